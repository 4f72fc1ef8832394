// Build step: writes the vector text's glyph table (a C++ include of
// {code unit, glyph} pairs in ascending order) from the glyph map and the
// Hershey font files.
//   hershey_glyph_table MAP FONT_FOLDER OUT.inc

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the map into a table of code units and stroke glyphs: main takes each glyph from the map
// line itself or from a font file read at its first use, and checks it before storing it. The
// table is an ordered map, so its entries come out ascending whatever the order of the lines. The
// output file is opened only after the whole map has been read, so an error reported here leaves
// an earlier output untouched.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "hershey_glyph_table: %s\n", text.c_str());
    std::exit(1);
}

// The glyphs of a ".jhf" file, in the order of its lines (ASCII 0x20 on).
// A line is a 5-character number, a 3-character vertex count and the glyph.
std::vector<std::string> ReadFontFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path + " (is hershey-fonts-data installed?)");
    std::vector<std::string> glyphs;
    std::string line;
    while (std::getline(in, line)) {
        // A carriage return left in place would give the glyph an odd length, which ValidGlyph
        // rejects.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 10) continue;
        glyphs.push_back(line.substr(8));
    }
    return glyphs;
}

bool ValidGlyph(const std::string& glyph) {
    if (glyph.size() < 2 || glyph.size() % 2 != 0) return false;
    for (size_t i = 0; i < glyph.size(); i += 2) {
        // The blank (32) lies below the coordinate range of 62 to 102, so a pen lift must be
        // accepted before the range check; the first pair holds the bounds and cannot be one.
        if (glyph[i] == ' ' && glyph[i + 1] == 'R' && i >= 2) continue;
        for (size_t k = 0; k < 2; ++k)
            if (glyph[i + k] < 'R' - 20 || glyph[i + k] > 'R' + 20) return false;
    }
    return true;
}

std::string Escaped(const std::string& glyph) {
    std::string out;
    for (char c : glyph) {
        // A backslash is a valid coordinate (92 - 82 = 10) and would otherwise start an escape in
        // the generated string literal.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) Fail("usage: hershey_glyph_table MAP FONT_FOLDER OUT.inc");
    std::ifstream map(argv[1]);
    if (!map) Fail(std::string("cannot read ") + argv[1]);
    std::map<std::string, std::vector<std::string>> fonts;
    std::map<unsigned, std::string> table;
    std::string line;
    int number = 0;
    while (std::getline(map, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = std::string(argv[1]) + ":" + std::to_string(number);
        std::istringstream words(line);
        std::string units, second;
        words >> units >> second;
        const size_t dash = units.find('-');
        const unsigned first = std::stoul(units.substr(0, dash), nullptr, 16);
        const unsigned last = dash == std::string::npos ? first : std::stoul(units.substr(dash + 1), nullptr, 16);
        if (last < first || last > 0xFFFF) Fail(where + ": bad code units");
        if (second == "=") {
            // Cut from the whole line, because reading by words would lose the blank of each " R".
            std::string glyph = line.substr(line.find('=') + 2);
            if (first != last || !ValidGlyph(glyph)) Fail(where + ": bad glyph");
            table[first] = glyph;
            continue;
        }
        std::string place;
        words >> place;
        auto& font = fonts[second];
        if (font.empty()) font = ReadFontFile(std::string(argv[2]) + "/" + second + ".jhf");
        const unsigned at = std::stoul(place, nullptr, 16);
        for (unsigned unit = first; unit <= last; ++unit) {
            // With 41 as the place, the third unit of a range gets 0x41 - 0x20 + 2 = 35. A place
            // below 0x20 wraps around and could come back to a small index later in the range,
            // hence its own test.
            const unsigned index = at - 0x20 + (unit - first);
            if (at < 0x20 || index >= font.size()) Fail(where + ": no such glyph in " + second);
            if (!ValidGlyph(font[index])) Fail(where + ": glyph out of range in " + second);
            if (table.count(unit)) Fail(where + ": code unit given twice");
            table[unit] = font[index];
        }
    }
    std::ostringstream out;
    out << "// Generated from the glyph map and the Hershey font files.\n";
    for (const auto& [unit, glyph] : table) out << "{0x" << std::hex << unit << ", \"" << Escaped(glyph) << "\"},\n";
    std::ofstream file(argv[3]);
    file << out.str();
    // Flushing first brings out a failed buffered write; a file that did not open fails here too.
    if (!file.flush()) Fail(std::string("cannot write ") + argv[3]);
    return 0;
}
