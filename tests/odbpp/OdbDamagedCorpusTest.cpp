// The corpus job damaged by a table of removals and cuts: a layer folder
// removed, a drill layer's tools file removed, a record of every kind the
// job holds cut short.  Every file that lands on the board is the undamaged
// job's, byte for byte, or its layer is named in the notes with the cause
// the damage gives, and no note names a layer that was not damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odbpp/OdbConvertCommandRun.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// The extensions of the files the board takes from a converted step.
const std::set<std::string> kLandingExtensions = {".GTL", ".GBL", ".GM1", ".GM2", ".TXT", ".GTP", ".GBP", ".Gmt",
                                                  ".Gmb", ".Gdt", ".Gdb", ".GTO", ".GBO", ".GTS", ".GBS", ".CSV"};

// The fields of each record kind in the order the format gives them, and
// the name the notes give the record.
struct RecordKind {
    const char* start;  // the line's first token
    const char* named;
    std::vector<const char*> fields;
};
const RecordKind kPad{"P", "pad", {"x", "y", "symbol number", "polarity", "D code", "orientation"}};
const RecordKind kLine{"L", "line", {"start x", "start y", "end x", "end y", "symbol number", "polarity", "D code"}};
const RecordKind kArc{"A",
                      "arc",
                      {"start x", "start y", "end x", "end y", "centre x", "centre y", "symbol number", "polarity",
                       "D code", "direction"}};
const RecordKind kSurface{"S", "surface", {"polarity", "D code"}};
const RecordKind kIsland{"OB", "contour", {"x", "y", "island/hole flag"}};
const RecordKind kSegment{"OS", "contour", {"x", "y"}};
const RecordKind kSymbol{"$", "symbol", {"name"}};
const RecordKind kDrillPad{"P", "drill pad", {"x", "y", "symbol number", "polarity", "D code", "orientation"}};

fs::path LayerFolder(const fs::path& job, const std::string& layer) {
    return job / "steps" / "pcb" / "layers" / layer;
}

std::vector<std::string> Tokens(const std::string& line) {
    std::istringstream text(line);
    std::vector<std::string> tokens;
    for (std::string token; text >> token;) tokens.push_back(token);
    return tokens;
}

// One damage of a job and the note that names it: a layer that gave the
// board nothing loses nothing, and needs no note.
struct Damage {
    std::string layer;
    std::string note;  // the start of the note
    bool required = true;
};

Damage RemoveFolder(const fs::path& job, const std::string& layer, const std::string& matrixName, bool landed) {
    fs::remove_all(LayerFolder(job, layer));
    return {layer, "layer '" + matrixName + "' of the matrix has no folder in the step: nothing of it is imported",
            landed};
}

Damage RemoveTools(const fs::path& job, const std::string& layer) {
    fs::remove(LayerFolder(job, layer) / "tools");
    return {layer, "drill layer '" + layer + "' has no tools file"};
}

// Cuts one record of the kind, picked by the seed, to its first `kept`
// fields (a number the seed picks below the kind's count of fields); the
// file keeps its line ends.  The symbol's number is part of its first token.
Damage CutRecord(const fs::path& job, const std::string& layer, const RecordKind& kind, std::mt19937& random) {
    const fs::path file = LayerFolder(job, layer) / "features";
    std::vector<std::string> lines;
    std::istringstream text(ReadText(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::vector<size_t> ofKind;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> tokens = Tokens(lines[i]);
        const bool symbol = std::string(kind.start) == "$";
        if (!tokens.empty() && (symbol ? tokens[0][0] == '$' : tokens[0] == kind.start) &&
            tokens.size() > kind.fields.size())
            ofKind.push_back(i);
    }
    EXPECT_FALSE(ofKind.empty()) << layer << " holds no " << kind.named << " record";
    if (ofKind.empty()) return {layer, "?"};
    const size_t at = ofKind[std::uniform_int_distribution<size_t>(0, ofKind.size() - 1)(random)];
    const size_t kept = std::uniform_int_distribution<size_t>(0, kind.fields.size() - 1)(random);
    const std::vector<std::string> tokens = Tokens(lines[at]);
    std::string cut = tokens[0];
    for (size_t k = 1; k <= kept; ++k) cut += " " + tokens[k];
    lines[at] = cut;
    std::string written;
    for (const std::string& line : lines) written += line + "\n";
    WriteText(file, written);
    return {layer, "layer '" + layer + "' not read whole: " + kind.named + " record at input line " +
                       std::to_string(at + 1) + " lacks its " + kind.fields[kept] + ": " + cut};
}

// The step's converted files that land on the board, by name, and the notes.
struct Conversion {
    std::map<std::string, std::string> landed;
    std::vector<std::string> notes;
};

Conversion Convert(const fs::path& job, const fs::path& scratch) {
    const fs::path out = scratch / "out";
    fs::remove_all(out);
    const ConvertRun run = OdbConvert(scratch / "tmp", Quoted(job) + " " + Quoted(out));
    EXPECT_EQ(run.exitCode, 0);
    Conversion conversion;
    for (const std::string& line : run.lines)
        if (line.rfind("note ", 0) == 0) conversion.notes.push_back(line.substr(5));
    for (const auto& entry : fs::directory_iterator(out))
        if (kLandingExtensions.count(entry.path().extension().string()))
            conversion.landed[entry.path().filename().string()] = ReadText(entry.path());
    return conversion;
}

// The layers a converted file is made from: its own, and for the pick-and-
// place list every component layer (both sides end in one list).
std::vector<std::string> LayersOf(const std::string& file, const std::vector<std::string>& layers) {
    if (file.find("_Pick&Place") != std::string::npos) return {"comp_+_top", "comp_+_bot"};
    std::vector<std::string> found;
    for (const std::string& layer : layers)
        if (file.rfind("pcb_" + layer, 0) == 0 &&
            (file.size() == 4 + layer.size() || file[4 + layer.size()] == '.' || file[4 + layer.size()] == '_'))
            found.push_back(layer);
    return found.empty() ? std::vector<std::string>{"profile"} : found;
}

TEST(OdbDamagedCorpusJob, EveryLayerLandsWholeOrIsNamedWithItsCause) {
    const std::optional<fs::path> corpus = CorpusPath("odbpp/stage-test-ok/odb");
    if (!corpus) GTEST_SKIP() << "the ODB++ corpus is not there";
    TestEnvironment env;
    const fs::path scratch = env.root();
    const Conversion whole = Convert(*corpus, scratch);
    EXPECT_TRUE(whole.notes.empty()) << whole.notes.front();
    ASSERT_GE(whole.landed.size(), 10u);

    // The layer folders and the names the matrix gives them.
    std::vector<std::string> layers;
    for (const auto& entry : fs::directory_iterator(LayerFolder(*corpus, "")))
        layers.push_back(entry.path().filename());
    std::sort(layers.begin(), layers.end());
    auto upper = [](std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    const std::string drill = "drill_plated_bottom_layer-top_layer";
    std::set<std::string> landing;
    for (const auto& entry : whole.landed)
        for (const std::string& layer : LayersOf(entry.first, layers)) landing.insert(layer);

    std::mt19937 random(133);
    using Variant = std::function<std::vector<Damage>(const fs::path&)>;
    std::vector<Variant> variants;
    // Every layer folder removed, half of them in each of two jobs; the
    // drill layer that stays loses its tools file.
    for (const size_t half : {0, 1}) {
        variants.push_back([&, half](const fs::path& job) {
            std::vector<Damage> damages;
            for (size_t i = half; i < layers.size(); i += 2)
                damages.push_back(RemoveFolder(job, layers[i], upper(layers[i]), landing.count(layers[i]) > 0));
            if (fs::exists(LayerFolder(job, drill))) damages.push_back(RemoveTools(job, drill));
            return damages;
        });
    }
    // A record of every kind the job holds, each in a layer of its own.
    variants.push_back([&](const fs::path& job) {
        return std::vector<Damage>{CutRecord(job, "top_paste", kSymbol, random),
                                   CutRecord(job, "top_solder", kPad, random),
                                   CutRecord(job, "drill_guide_top_layer-bottom_layer", kLine, random),
                                   CutRecord(job, "bottom_overlay", kArc, random),
                                   CutRecord(job, "bottom_layer", kSurface, random),
                                   CutRecord(job, "top_layer", kIsland, random),
                                   CutRecord(job, drill, kDrillPad, random)};
    });
    variants.push_back([&](const fs::path& job) {
        return std::vector<Damage>{
            CutRecord(job, "top_layer", kSegment, random),    CutRecord(job, "bottom_layer", kLine, random),
            CutRecord(job, "bottom_paste", kPad, random),     CutRecord(job, "top_overlay", kArc, random),
            CutRecord(job, "bottom_solder", kSymbol, random), CutRecord(job, "bottom_overlay", kIsland, random)};
    });

    for (size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE("variant " + std::to_string(v));
        const fs::path job = scratch / ("job" + std::to_string(v));
        fs::copy(*corpus, job, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(job))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        const std::vector<Damage> damages = variants[v](job);
        const Conversion damaged = Convert(job, scratch);
        std::string printed;
        for (const std::string& note : damaged.notes) printed += note + "\n";

        std::set<std::string> named;
        for (const Damage& damage : damages) {
            const bool said = std::any_of(damaged.notes.begin(), damaged.notes.end(),
                                          [&](const std::string& note) { return note.rfind(damage.note, 0) == 0; });
            EXPECT_TRUE(said || !damage.required) << damage.note << "\n" << printed;
            named.insert(damage.layer);
        }
        for (const std::string& note : damaged.notes) {
            const bool ofADamage = std::any_of(damages.begin(), damages.end(), [&](const Damage& damage) {
                return note.find("'" + damage.layer + "'") != std::string::npos ||
                       note.find("'" + upper(damage.layer) + "'") != std::string::npos;
            });
            EXPECT_TRUE(ofADamage) << "a note of a layer that was not damaged: " << note;
        }
        for (const auto& [file, bytes] : whole.landed) {
            const std::vector<std::string> from = LayersOf(file, layers);
            if (std::any_of(from.begin(), from.end(), [&](const std::string& layer) { return named.count(layer); }))
                continue;
            const auto found = damaged.landed.find(file);
            ASSERT_NE(found, damaged.landed.end()) << file << " is gone without a note\n" << printed;
            EXPECT_TRUE(found->second == bytes) << file << " differs without a note\n" << printed;
        }
        // The drill layer without its tools file gives every hole it gave.
        if (v < 2 && fs::exists(LayerFolder(job, drill) / "features")) {
            const std::string excellon = "pcb_" + drill + "_plated.TXT";
            EXPECT_TRUE(damaged.landed.count(excellon) && damaged.landed.at(excellon) == whole.landed.at(excellon));
        }
    }
}

}  // namespace
}  // namespace mivra::test
