/*
 * Turns a CAM350 text export into one Gerber text per layer and one Excellon drill text. ParseText
 * takes the sections in a fixed order, because the graphics need the layer list and the pad lines,
 * and the drill hits must follow the tool header. SourceText finds the sections and ForEachLine
 * splits them; a record collects its numbers over indented lines and is written when the next
 * unindented line or the block's end comes. The current layer, aperture and fill carry over from
 * one graphic block to the next, and Out() leads the text to the current layer. WriteLayerFiles
 * comes last, and a parse that fails leaves the object empty.
 */
#include "app/importers/Cam350Export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/TrackedHeap.h"
#include "app/importers/Cam350Tokens.h"
#include "app/writers/ExcellonWriter.h"
#include "platform/Beep.h"

using namespace cam350;

namespace {

constexpr size_t kLineSize = 511;  // longer lines are cut

// The source text with the spans taken out so far.  Instead of moving the
// rest of the text over a span, a search skips the spans; blocks that are
// read one after another are found from an advancing offset, so a parse
// reads the text a bounded number of times whatever its block count.
class SourceText {
public:
    // The object keeps a view, so the text must outlive it and stay unchanged.
    explicit SourceText(std::string_view text) : text_(text) {}

    // The content between the first opener at or after `from` and the first
    // closer behind it (ASCII case ignored; spans taken out do not count);
    // false when absent or empty.  `spanStart`/`spanEnd` bound the whole
    // span, opener and closer included.
    bool Find(std::string_view opener, std::string_view closer, size_t from, std::string& content,
              size_t* spanStart = nullptr, size_t* spanEnd = nullptr) const {
        const size_t open = Search(opener, from);
        if (open == std::string_view::npos) return false;
        const size_t begin = open + opener.size();
        // The closer is looked for behind the opener, so a stray closer ahead of the block does no
        // harm.
        const size_t close = Search(closer, begin);
        if (close == std::string_view::npos) return false;
        content = Visible(begin, close);
        if (spanStart) *spanStart = open;
        if (spanEnd) *spanEnd = close + closer.size();
        return !content.empty();
    }
    void Remove(size_t start, size_t end) {
        // The list stays sorted by start, which the binary searches in Holding and Visible rely
        // on.
        auto at = std::lower_bound(removed_.begin(), removed_.end(), std::make_pair(start, end));
        removed_.insert(at, {start, end});
    }

private:
    // The removed span that holds the position, or the end.
    std::vector<std::pair<size_t, size_t>>::const_iterator Holding(size_t pos) const {
        // SIZE_MAX makes the search pass a span that starts exactly at pos, so the step back lands
        // on it. For a span 10 to 20, positions 10 to 19 are held and 20 is not.
        auto it = std::upper_bound(removed_.begin(), removed_.end(), std::make_pair(pos, SIZE_MAX));
        if (it == removed_.begin()) return removed_.end();
        --it;
        return pos < it->second ? it : removed_.end();
    }
    size_t Search(std::string_view key, size_t from) const {
        if (key.empty()) return std::string_view::npos;
        const char first = AsciiLowerChar(key[0]);
        const bool letter = first >= 'a' && first <= 'z';
        for (size_t i = from; i + key.size() <= text_.size(); ++i) {
            // A key that starts with a sign such as '*' lets memchr jump from one candidate to the
            // next; a key that starts with a letter needs the test in both cases at each position.
            if (!letter) {
                // Section keys start with a sign that has no case.
                const void* hit = std::memchr(text_.data() + i, first, text_.size() - i);
                if (!hit) break;
                i = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
                // memchr searches to the end of the text, so the room for the whole key is checked
                // again before the compare.
                if (i + key.size() > text_.size()) break;
            } else if (AsciiLowerChar(text_[i]) != first) {
                continue;
            }
            size_t k = 1;
            while (k < key.size() && AsciiLowerChar(text_[i + k]) == AsciiLowerChar(key[k])) ++k;
            if (k < key.size()) continue;
            auto hold = Holding(i);
            if (hold != removed_.end()) {
                // A hit inside a removed span does not count, and the search goes on at the span's
                // end; the -1 makes up for the loop's ++i.
                i = hold->second - 1;
                continue;
            }
            return i;
        }
        return std::string_view::npos;
    }
    // Copies the range without the removed spans: from 0 to 30 with 10 to 20 removed, it takes 0
    // to 10, jumps to 20 and takes the rest.
    std::string Visible(size_t begin, size_t end) const {
        std::string out;
        size_t pos = begin;
        while (pos < end) {
            auto hold = Holding(pos);
            if (hold != removed_.end()) {
                pos = hold->second;
                continue;
            }
            auto next = std::upper_bound(removed_.begin(), removed_.end(), std::make_pair(pos, SIZE_MAX));
            const size_t stop = next == removed_.end() ? end : std::min(end, next->first);
            out.append(text_.substr(pos, stop - pos));
            pos = stop;
        }
        return out;
    }

    std::string_view text_;
    std::vector<std::pair<size_t, size_t>> removed_;
};

// Calls visit(index, line) for every line of a section's content: lines end
// at CR LF, CR or LF, a break at the very end adds no line, and each line is
// cut to 511 characters.  Line 0 is the rest of the opener's line.
template <typename Visit>
void ForEachLine(std::string_view content, Visit visit) {
    size_t pos = 0;
    int index = 0;
    while (pos < content.size()) {
        size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        if (line.size() > kLineSize) line = line.substr(0, kLineSize);
        // A visitor that returns false ends the walk; the macro reader uses this to give up on a
        // block.
        if (!visit(index++, line)) return;
        pos = end;
        if (pos < content.size() && content[pos] == '\r') ++pos;
        // The LF is taken as part of a CR LF pair or as a break of its own, one per line end, so
        // "a\r\nb" gives two lines and "a\n\nb" gives three, the middle one empty.
        if (pos < content.size() && content[pos] == '\n' && (pos == end || content[end] == '\r')) ++pos;
    }
}

// An indented line carries on the record above it. An empty line does not count as indented, so it
// ends the pending record.
bool StartsWithBlank(std::string_view line) {
    return !line.empty() && line[0] != '\0' && static_cast<unsigned char>(line[0]) <= ' ';
}

// A file name made of the name's safe characters: letters, digits, '-',
// '_' and '.' (not in front); everything else becomes '_'.
std::string SafeFileName(const std::string& name) {
    // With separators replaced and no leading dot, the result stays a plain name inside the work
    // folder: "../top" becomes "_._top". At most 180 characters are kept, and an empty name stays
    // empty for the caller to replace.
    std::string safe;
    for (char c : name.substr(0, 180)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || (c == '.' && !safe.empty());
        safe += ok ? c : '_';
    }
    return safe;
}

}  // namespace

// The ids map to D codes without a clash: 0 to 9 give 10 to 19, 10 and 11 give 70 and 71, 12 to 21
// give 20 to 29, 22 and 23 give 72 and 73, 24 to 63 give 30 to 69, and 64 goes on at 74. A
// negative id comes back as it is.
int ApertureIdToDCode(int id) {
    static constexpr int kTable[24] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 70, 71,
                                       20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 72, 73};
    if (id < 0) return id;
    if (id < 24) return kTable[id];
    if (id <= 63) return id + 6;  // 30 .. 69
    // Above 2147483637 adding 10 would overflow an int, so such ids stay unchanged.
    return id > 2147483637 ? id : id + 10;
}

Cam350Export::Cam350Export() {
    ResetParseState();
}

// ---- the parse ------------------------------------------------------------------

bool Cam350Export::ParseExport(const std::string& path, const std::string& workFolder) {
    FreeParseData();
    if (path.empty()) return false;
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path.c_str(), &block, &size)) return false;
    // The view borrows the block, which is freed right after; ParseText must not keep pointers
    // into it.
    const bool parsed = ParseText(std::string_view(block, static_cast<size_t>(size)), workFolder);
    TrackedFree(&block);
    return parsed;
}

// Without a given folder, a name made from a tick number is used under the work path. A folder
// that cannot be made does not stop the parse: the layer texts build up in memory, and written_
// tells later which files exist.
bool Cam350Export::BeginParse(const std::string& workFolder) {
    if (!workFolder.empty()) {
        workFolder_ = workFolder;
    } else {
        char name[32];
        std::snprintf(name, sizeof name, "~%X", UniqueTickNumber());
        char path[kDataPathSize] = {};
        if (GetWorkPath(path, sizeof path, name)) workFolder_ = path;
    }
    if (workFolder_.empty() || !EnsureFolder(workFolder_.c_str())) LoggedBeep(mivra::platform::kBeepOk);
    return true;
}

// -1 stands for no layer and no aperture, so the first aperture selected always counts as a
// change.
void Cam350Export::ResetParseState() {
    currentLayer_ = -1;
    currentAperture_ = -1;
    currentDCode_ = -1;
    clearPolarity_ = false;
    fill_ = 0;
    exposure_ = 0;
    macroWidth_ = 0;
}

// Runs before each parse and on its failures, so a caller never sees results of an earlier export
// or of one read halfway. It clears workFolder_ too, so it must come before BeginParse.
void Cam350Export::FreeParseData() {
    workFolder_.clear();
    layerNames_.clear();
    layerFiles_.clear();
    streams_.clear();
    flashes_.clear();
    written_.clear();
    padLines_.clear();
    apertures_.clear();
    drillTools_.clear();
    macroText_.clear();
    drillText_.clear();
    discard_.clear();
    drillName_.clear();
    drillPath_.clear();
    layerCount_ = 0;
    macroCount_ = 0;
    drillHits_ = 0;
    ResetParseState();
}

bool Cam350Export::ParseText(std::string_view text, const std::string& workFolder) {
    FreeParseData();
    // The export is read as one NUL-terminated text.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    BeginParse(workFolder);
    ResetParseState();
    SourceText source(text);
    std::string content;

    if (!source.Find("*SETTINGS", "*END_SETTINGS", 0, content)) {
        FreeParseData();
        return false;
    }
    ForEachLine(content, [](int, std::string_view line) {
        Cursor c{line, 0};
        c.SkipBlanks();
        // "UNITS" is tried first, because "UNIT" would match its beginning and leave the S in
        // front of the number.
        if (!MatchWord(c, "UNITS") && !MatchWord(c, "UNIT")) return true;
        c.SkipBlanks();
        double value = 0;
        Cursor number = c;
        if (!ReadRealToken(number, value) || value != kCam350UnitsPerInch)
            DebugPrintf("CAM350: unit line \"%.*s\" differs from %.0f per inch; that scale is used\r\n",
                        static_cast<int>(line.size()), line.data(), kCam350UnitsPerInch);
        return true;
    });

    // The layers come before the pads and graphics because ReadLayers sizes the per-layer lists
    // that these fill.
    if (!source.Find("*LAYERSWID4", "*END_LAYERS", 0, content) || !ReadLayers(content)) {
        FreeParseData();
        return false;
    }
    // The second pad section is used when the first is absent or empty. The lines are kept as text
    // and read in SwitchLayer when a layer first becomes current.
    if (source.Find("*PADS1", "*END_PADS", 0, content) || source.Find("*PADS2", "*END_PADS", 0, content))
        ForEachLine(content, [this](int index, std::string_view line) {
            if (index > 0) padLines_.emplace_back(line);
            return true;
        });

    size_t spanStart = 0, spanEnd = 0;
    if (source.Find("*CAP_LIBRARY", "*END_CAP_LIBRARY", 0, content, &spanStart, &spanEnd)) {
        // Taking the library out keeps later searches from hitting a key inside it.
        source.Remove(spanStart, spanEnd);
        // The copy is needed because blocks views this text while each Find overwrites content.
        const std::string library = content;
        SourceText blocks(library);
        size_t from = 0;
        while (blocks.Find("*CAP", "*END_CAP", from, content, &spanStart, &spanEnd)) {
            // One macro block that cannot be read fails the whole export.
            if (!ReadMacroBlock(content)) {
                FreeParseData();
                return false;
            }
            from = spanEnd;
        }
    }
    if (source.Find("*APERTURES2", "*END_APERTURES", 0, content))
        ForEachLine(content, [this](int index, std::string_view line) {
            if (index == 0) return true;
            std::string definition = Cam350ApertureDefinition(line);
            if (!definition.empty()) apertures_.push_back(std::move(definition));
            return true;
        });
    // Tools come before paths since both append to the same drill text, and the header with the
    // tool definitions must stand in front of the hits.
    if (source.Find("*NC_TOOL_TBLS", "*END_NC_TOOL_TBLS", 0, content, &spanStart, &spanEnd)) {
        source.Remove(spanStart, spanEnd);
        ReadDrillTools(content);
    }
    if (source.Find("*NC_PATHS", "*END_NC_PATHS", 0, content)) ReadDrillPaths(content);

    size_t from = 0;
    while (source.Find("*GRAPHIC", "*END_GRAPHIC", from, content, &spanStart, &spanEnd)) {
        ReadGraphicBlock(content);
        source.Remove(spanStart, spanEnd);
        from = spanEnd;
    }
    // Ends the last layer's turn, so nothing more goes into its stream by way of Out().
    SwitchLayer(-1);
    WriteLayerFiles();
    return true;
}

// A layer's index is its line's place in the section, counted from 0; the number on the line is
// read but not used. A line without a number or name still makes a layer, since leaving it out
// would shift the indexes of those behind it. The first such line would be called "Layer [1]".
bool Cam350Export::ReadLayers(std::string_view section) {
    ForEachLine(section, [this](int index, std::string_view line) {
        if (index == 0) return true;
        Cursor c{line, 0};
        int64_t number = 0;
        std::string name;
        if (ReadIntToken(c, number))
            while (!c.AtEnd() && name.size() < 255 && static_cast<unsigned char>(c.line[c.pos]) > ' ')
                name += c.line[c.pos++];
        if (name.empty()) {
            char fallback[32];
            std::snprintf(fallback, sizeof fallback, "Layer [%i]", index);
            name = fallback;
        }
        layerNames_.push_back(std::move(name));
        return true;
    });
    layerCount_ = static_cast<int>(layerNames_.size());
    const size_t slots = static_cast<size_t>(layerCount_) + 1;
    streams_.assign(slots, {});
    flashes_.assign(slots, 0);
    written_.assign(slots, false);
    AssignLayerFileNames();
    return true;
}

// Each layer's file name is its safe name, unless that is empty, the drill
// file's or an earlier layer's name: then "Layer-%i.gbr" with its index
// (and a further number while that is taken).
void Cam350Export::AssignLayerFileNames() {
    layerFiles_.clear();
    // Names are compared without case, as two that differ only in case would be one file on some
    // file systems.
    auto taken = [this](const std::string& name) {
        if (EqualsNoCase(name, kCam350DrillName)) return true;
        for (const std::string& earlier : layerFiles_)
            if (EqualsNoCase(earlier, name)) return true;
        return false;
    };
    for (int layer = 0; layer < layerCount_; ++layer) {
        std::string name = SafeFileName(layerNames_[static_cast<size_t>(layer)]);
        // The loop ends because each attempt gives a new name and only a limited number are taken.
        // For layer 2 it tries "Layer-2.gbr", then "Layer-2-1.gbr".
        for (int attempt = 0; name.empty() || taken(name); ++attempt) {
            char fallback[48];
            if (attempt == 0)
                std::snprintf(fallback, sizeof fallback, "Layer-%i.gbr", layer);
            else
                std::snprintf(fallback, sizeof fallback, "Layer-%i-%i.gbr", layer, attempt);
            name = fallback;
        }
        layerFiles_.push_back(std::move(name));
    }
}

bool Cam350Export::LayerFileWritten(int layer) const {
    return layer >= 0 && layer < layerCount_ && written_[static_cast<size_t>(layer)];
}

std::string Cam350Export::LayerFilePath(int layer) const {
    if (layer < 0 || layer >= layerCount_) return {};
    return workFolder_ + "/" + layerFiles_[static_cast<size_t>(layer)];
}

int Cam350Export::LayerFlashCount(int layer) const {
    return layer >= 0 && layer < layerCount_ ? flashes_[static_cast<size_t>(layer)] : 0;
}

const std::string& Cam350Export::LayerStream(int layer) const {
    // A reference is returned, so the empty text for a bad index has to outlive the call.
    static const std::string kNone;
    return layer >= 0 && layer < layerCount_ ? streams_[static_cast<size_t>(layer)] : kNone;
}

// ---- records --------------------------------------------------------------------

// The written text of the current layer; before the first layer a scratch
// text that is thrown away.
std::string& Cam350Export::Out() {
    if (currentLayer_ >= 0) return streams_[static_cast<size_t>(currentLayer_)];
    discard_.clear();
    return discard_;
}

namespace {

// Keyword order decides: "LINES" is "LINE", "POLYGON" comes before
// "POLYTYPE" only by its own letters.
template <typename Keyword>
Keyword MatchRecordKeyword(Cursor& c) {
    static constexpr std::pair<const char*, Keyword> kWords[] = {
        {"LINE", Keyword::Line},   {"ARC", Keyword::Arc},         {"APERID", Keyword::Aperid},
        {"LAYER", Keyword::Layer}, {"WIDTH", Keyword::Width},     {"FILL", Keyword::Fill},
        {"GR_ID", Keyword::GrId},  {"POLYGON", Keyword::Polygon}, {"POLYTYPE", Keyword::Polytype},
        {"CIRC", Keyword::Circ},
    };
    for (const auto& [word, keyword] : kWords) {
        if (MatchWord(c, word)) {
            c.SkipBlanks();
            return keyword;
        }
    }
    return Keyword::None;
}

void ReadNumbers(Cursor& c, std::vector<double>& numbers, size_t needed) {
    c.SkipBlanks();
    double value = 0;
    while (numbers.size() < needed && ReadRealToken(c, value)) {
        numbers.push_back(value);
        c.SkipBlanks();
    }
}

}  // namespace

// A record that needs numbers becomes pending; a count outside 1..10^6
// makes no record.
bool Cam350Export::StartRecord(Record& record, Keyword keyword, int64_t count, bool macro) {
    // The record is emptied first, so after a refusal its keyword is None and the indented lines
    // that follow are passed over.
    record.keyword = Keyword::None;
    record.numbers.clear();
    if (keyword == Keyword::Line || keyword == Keyword::Polygon) {
        // The check comes before the count is doubled, which keeps the product small and bounds
        // the numbers held.
        if (count < 1 || count > kCam350MaxPoints) {
            DebugPrintf("CAM350: %s %lld refused (1 to %lld points)\r\n", keyword == Keyword::Line ? "LINE" : "POLYGON",
                        static_cast<long long>(count), static_cast<long long>(kCam350MaxPoints));
            return false;
        }
        record.needed = static_cast<size_t>(count) * 2;
    } else if (keyword == Keyword::Arc) {
        // An arc has no count: centre, start and end take six numbers, and the seventh is read but
        // not used.
        record.needed = 7;
    } else if (keyword == Keyword::Circ && macro) {
        record.needed = 3;
    } else {
        return false;
    }
    record.keyword = keyword;
    return true;
}

// The rest of the opener's line is the macro's name, and a block without one adds nothing yet
// still counts as read. The text goes into macroText_ at the end, so a block that fails leaves no
// half macro there.
bool Cam350Export::ReadMacroBlock(std::string_view block) {
    Record record;
    std::string text;
    bool ok = true, named = false;
    macroWidth_ = 0;
    ForEachLine(block, [&](int index, std::string_view line) {
        if (index == 0) {
            Cursor c{line, 0};
            c.SkipBlanks();
            if (c.AtEnd()) return false;
            const std::string name(line.substr(c.pos, 255));
            Emit(text, "%%AM%s*\r\n", name.c_str());
            named = true;
            return true;
        }
        if (StartsWithBlank(line)) {
            if (record.keyword != Keyword::None) {
                Cursor c{line, 0};
                ReadNumbers(c, record.numbers, record.needed);
            }
            return true;
        }
        // The finished record is written before this line can change the width or exposure, so it
        // gets the values that were in force for it.
        FlushMacroRecord(record, text);
        Cursor c{line, 0};
        const Keyword keyword = MatchRecordKeyword<Keyword>(c);
        int64_t value = 0;
        double real = 0;
        switch (keyword) {
            case Keyword::Line:
            case Keyword::Polygon:
                if (!ReadIntToken(c, value)) {
                    // Without a point count the record's length is unknown, and the block is given
                    // up.
                    ok = false;
                    return false;
                }
                if (StartRecord(record, keyword, value, true)) ReadNumbers(c, record.numbers, record.needed);
                break;
            case Keyword::Arc:
            case Keyword::Circ:
                if (StartRecord(record, keyword, 0, true)) ReadNumbers(c, record.numbers, record.needed);
                break;
            case Keyword::Width:
                if (ReadRealToken(c, real)) macroWidth_ = real;
                break;
            case Keyword::Fill:
                // The value 3 flips the exposure, so 0 becomes 1 and any other value becomes 0;
                // other numbers are taken as they are.
                if (ReadIntToken(c, value)) exposure_ = value == 3 ? (exposure_ == 0 ? 1 : 0) : ClampToInt(value);
                break;
            default:
                break;
        }
        return true;
    });
    if (!ok) return false;
    if (!named) return true;
    // No line follows the last record to push it out, so it is written here.
    FlushMacroRecord(record, text);
    text += "%\r\n";
    macroText_ += text;
    ++macroCount_;
    return true;
}

void Cam350Export::FlushMacroRecord(Record& record, std::string& text) {
    const Keyword keyword = record.keyword;
    record.keyword = Keyword::None;
    // A record whose numbers never came in full is dropped. The keyword was reset before this, so
    // a second flush cannot write the same record again.
    if (keyword == Keyword::None || record.numbers.size() < record.needed) return;
    const std::vector<double>& n = record.numbers;
    switch (keyword) {
        case Keyword::Line: {
            // A one-point line ends where it starts.
            const size_t end = n.size() >= 4 ? 2 : 0;
            Emit(text, "20,%i,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f*\r\n", exposure_, ToInches(macroWidth_), ToInches(n[0]),
                 ToInches(n[1]), ToInches(n[end]), ToInches(n[end + 1]), 0.0);
            break;
        }
        case Keyword::Polygon: {
            // The count leaves out the first corner that is repeated to close the outline: three
            // corners give "4,1,3" with exposure 1, four pairs and a rotation of 0.
            const int count = static_cast<int>(n.size() / 2);
            Emit(text, "4,%i,%i", exposure_, count);
            for (int i = 0; i < count; ++i) Emit(text, ",%.4f,%.4f", ToInches(n[2 * i]), ToInches(n[2 * i + 1]));
            Emit(text, ",%.4f,%.4f", ToInches(n[0]), ToInches(n[1]));
            Emit(text, ",%.4f*\r\n", 0.0);
            break;
        }
        case Keyword::Circ:
            // The numbers are centre and radius, while the circle primitive wants a diameter,
            // hence the 2.
            Emit(text, "1,%i,%.4f,%.4f,%.4f*\r\n", exposure_, 2 * ToInches(n[2]), ToInches(n[0]), ToInches(n[1]));
            break;
        default:  // an arc is read and not converted
            break;
    }
}

void Cam350Export::ReadGraphicBlock(std::string_view block) {
    Record record;
    clearPolarity_ = false;
    ForEachLine(block, [&](int index, std::string_view line) {
        if (index == 0) return true;
        if (StartsWithBlank(line)) {
            if (record.keyword != Keyword::None) {
                Cursor c{line, 0};
                ReadNumbers(c, record.numbers, record.needed);
            }
            return true;
        }
        FlushGraphicRecord(record);
        Cursor c{line, 0};
        const Keyword keyword = MatchRecordKeyword<Keyword>(c);
        if (keyword == Keyword::None) return true;
        int64_t value = 0;
        // All keywords but the arc are followed by an integer; without one the line is passed
        // over.
        if (keyword != Keyword::Arc && !ReadIntToken(c, value)) return true;
        switch (keyword) {
            case Keyword::Line:
                if (!StartRecord(record, keyword, value, false)) break;
                // The flush adds the coordinates straight behind this. Just indented lines can
                // come in between, so both parts land in the same layer.
                Out() += "G01";
                ReadNumbers(c, record.numbers, record.needed);
                break;
            case Keyword::Polygon:
            case Keyword::Arc:
                if (StartRecord(record, keyword, value, false)) ReadNumbers(c, record.numbers, record.needed);
                break;
            case Keyword::Aperid:
                SelectAperture(ClampToInt(value));
                break;
            case Keyword::Layer:
                // A negative index must not reach SwitchLayer, where it means that no layer is
                // current.
                if (value < 0) {
                    DebugPrintf("CAM350: LAYER %lld skipped\r\n", static_cast<long long>(value));
                    break;
                }
                SwitchLayer(ClampToInt(value));
                break;
            case Keyword::Fill:
                SetFill(ClampToInt(value));
                break;
            default:  // widths, ids, polygon types and circles change nothing here
                break;
        }
        return true;
    });
    // The last record of the block is still pending here.
    FlushGraphicRecord(record);
}

void Cam350Export::FlushGraphicRecord(Record& record) {
    const Keyword keyword = record.keyword;
    record.keyword = Keyword::None;
    if (keyword == Keyword::None || record.numbers.size() < record.needed) return;
    const std::vector<double>& n = record.numbers;
    std::string& out = Out();
    const size_t points = n.size() / 2;
    auto at = [&](size_t i) { return LayerCoordinate(n[i]); };
    switch (keyword) {
        case Keyword::Line:
            // A line of two equal points has no length and becomes a flash of the current
            // aperture.
            if (points == 2 && n[0] == n[2] && n[1] == n[3]) {
                Emit(out, "X%.0fY%.0fD03*\r\n", at(0), at(1));
                break;
            }
            Emit(out, "X%.0fY%.0fD02*\r\n", at(0), at(1));
            for (size_t i = 1; i < points; ++i) Emit(out, "X%.0fY%.0fD01*\r\n", at(2 * i), at(2 * i + 1));
            break;
        case Keyword::Arc:
            Emit(out, "G00X%.0fY%.0fD02*\r\n", at(2), at(3));
            Emit(out, "G03X%.0fY%.0fI%.0fJ%.0fD01*\r\n", at(4), at(5), LayerCoordinate(n[0] - n[2]),
                 LayerCoordinate(n[1] - n[3]));
            break;
        // With a fill other than 0 the outline becomes a filled region between G36 and G37; with 0
        // it is drawn as a stroke with the current aperture.
        case Keyword::Polygon:
            // Every further corner is drawn (D01: after a D02 a bare coordinate
            // would only move) and the outline ends at its first corner.
            if (fill_ != 0) out += "G36*\r\n";
            Emit(out, "X%.0fY%.0fD02*\r\n", at(0), at(1));
            out += "G01";
            for (size_t i = 1; i < points; ++i) Emit(out, "X%.0fY%.0fD01*\r\n", at(2 * i), at(2 * i + 1));
            if (points > 1 && (at(0) != at(2 * points - 2) || at(1) != at(2 * points - 1)))
                Emit(out, "X%.0fY%.0fD01*\r\n", at(0), at(1));
            if (fill_ != 0) out += "G37*\r\n";
            break;
        default:
            break;
    }
}

// ---- apertures, fill and layers --------------------------------------------------

void Cam350Export::SelectAperture(int id) {
    // Selecting the current aperture again writes nothing. The value is one for all layers, not
    // one per stream, so SwitchLayer repeats the selection when the stream changes.
    if (id < 0 || id == currentAperture_) return;
    currentAperture_ = id;
    currentDCode_ = ApertureIdToDCode(id);
    Emit(Out(), "G54D%i*\r\n", currentDCode_);
}

// From 128 on the polarity is clear and the lowest bit is the fill: 128 gives an unfilled and 129
// a filled clear shape. Below 128 it is dark and n itself is the fill. The polarity command is
// written just when it changes.
void Cam350Export::SetFill(int n) {
    if (n >= 128) {
        if (!clearPolarity_) {
            Out() += "%LPC*%\r\n";
            clearPolarity_ = true;
        }
        fill_ = n & 1;
    } else {
        if (clearPolarity_) {
            Out() += "%LPD*%\r\n";
            clearPolarity_ = false;
        }
        fill_ = n;
    }
}

// Makes a layer current and, the first time, puts its pad flashes in front of its graphics. An
// index past the last layer is ignored and the current layer stays; a negative one leaves none
// current.
void Cam350Export::SwitchLayer(int index) {
    if (index >= layerCount_) return;
    if (index < 0) {
        currentLayer_ = -1;
        return;
    }
    // This must come before the flashes, since SelectAperture writes through Out(), which has to
    // be the same stream.
    currentLayer_ = index;
    const int remembered = currentAperture_;
    std::string& stream = streams_[static_cast<size_t>(index)];
    // An empty stream marks a layer not visited before, so coming back to a layer does not flash
    // its pads again.
    if (stream.empty()) {
        int written = 0;
        for (const std::string& line : padLines_) {
            Cursor c{line, 0};
            double x = 0, y = 0;
            int64_t layer = 0, aperture = 0;
            // A pad line holds x, y, layer and aperture in this order. Lines that cannot be read
            // in full and pads of other layers are passed over.
            if (!ReadRealToken(c, x) || !ReadRealToken(c, y) || !ReadIntToken(c, layer) || !ReadIntToken(c, aperture) ||
                layer != index)
                continue;
            SelectAperture(ClampToInt(aperture));
            Emit(stream, "G01X%.0fY%.0fD03*\r\n", LayerCoordinate(x), LayerCoordinate(y));
            ++written;
        }
        if (written > 0) {
            flashes_[static_cast<size_t>(index)] += written;
            stream += "G04 end flash *\r\n";
        }
    }
    // The flashes may have changed the aperture, and the last selection may stand in another
    // layer's stream. The one in force before the switch is therefore written again here.
    if (remembered >= 0) {
        currentAperture_ = remembered;
        currentDCode_ = ApertureIdToDCode(remembered);
        Emit(stream, "G54D%i*\r\n", currentDCode_);
    }
}

// ---- drill data -------------------------------------------------------------------

namespace {

// The drill text: tool numbers as the export gives them, diameters in
// inches to 0.0001, hits to 0.00001.
constexpr ExcellonTextForm kDrillForm{"\r\n", false, false, 4, {5}};

// "NC_TOOL" and the like at the line's start, one more non-blank character
// when present, then one blank.
bool MatchDrillKeyword(Cursor& c, std::string_view keyword) {
    if (!MatchWord(c, keyword)) return false;
    // With "NC_TOOL: 3" the colon and the blank are skipped and the cursor stands on the 3.
    if (!c.AtEnd() && static_cast<unsigned char>(c.line[c.pos]) > ' ') ++c.pos;
    if (!c.AtEnd() && c.line[c.pos] == ' ') ++c.pos;
    return true;
}

}  // namespace

void Cam350Export::ReadDrillTools(std::string_view section) {
    const std::string copy(section);
    SourceText tables(copy);
    std::string block;
    size_t from = 0, spanStart = 0, spanEnd = 0;
    bool header = false;
    ExcellonLines drill(drillText_, kDrillForm);
    while (tables.Find("NC_TOOL_TBL", "END_NC_TOOL_TBL", from, block, &spanStart, &spanEnd)) {
        // The search goes on behind the closer, because "END_NC_TOOL_TBL" contains the opener's
        // text itself.
        from = spanEnd;
        // Several tables share one header, which is opened at the first and closed after the last.
        if (!header) {
            drill.Header({"INCH", "VER,1", "FMAT,2"});
            header = true;
        }
        ForEachLine(block, [this, &drill](int index, std::string_view line) {
            Cursor c{line, 0};
            if (index == 0 || !MatchDrillKeyword(c, "NC_TOOL")) return true;
            int64_t tool = 0, unused = 0;
            double diameter = 0;
            // The diameter is the fourth value; the two integers between it and the tool number
            // are skipped.
            if (!ReadIntToken(c, tool) || !ReadIntToken(c, unused) || !ReadIntToken(c, unused) ||
                !ReadRealToken(c, diameter))
                return true;
            const int number = ClampToInt(tool);
            // The first definition of a tool number counts, also across tables, and later ones are
            // ignored.
            if (std::find(drillTools_.begin(), drillTools_.end(), number) != drillTools_.end()) return true;
            drillTools_.push_back(number);
            drill.DefineTool(number, ToInches(diameter));
            return true;
        });
    }
    if (header) drill.EndHeader();
}

void Cam350Export::ReadDrillPaths(std::string_view section) {
    const std::string copy(section);
    SourceText paths(copy);
    std::string block;
    size_t from = 0, spanStart = 0, spanEnd = 0;
    bool any = false;
    ExcellonLines drill(drillText_, kDrillForm);
    while (paths.Find("PLATED_DRILL_PATH", "END_NC_LOCS", from, block, &spanStart, &spanEnd)) {
        // The offset moves on before the test below, so a path that is passed over is not found
        // again.
        from = spanEnd;
        // Only plated paths are drilled: "NON_PLATED_DRILL_PATH" holds the
        // key too and is passed over.
        if (spanStart > 0) {
            const char before = copy[spanStart - 1];
            if (before == '_' || (before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z')) continue;
        }
        any = true;
        ForEachLine(block, [this, &drill](int index, std::string_view line) {
            Cursor c{line, 0};
            if (index == 0) {
                c.SkipBlanks();
                // The opener's line ends with three integers, of which the third is the tool for
                // the hits of this block.
                int64_t a = 0, b = 0, tool = 0;
                if (ReadIntToken(c, a) && ReadIntToken(c, b) && ReadIntToken(c, tool))
                    drill.SelectTool(ClampToInt(tool));
                return true;
            }
            if (!MatchDrillKeyword(c, "NC_LOC HIT")) return true;
            double x = 0, y = 0;
            // A hit without both coordinates is passed over and not counted.
            if (!ReadRealToken(c, x) || !ReadRealToken(c, y)) return true;
            drill.Hole(ToInches(x), ToInches(y));
            ++drillHits_;
            return true;
        });
    }
    // With neither tools nor plated paths nothing is added, so drillText_ stays empty and
    // WriteLayerFiles makes no drill file.
    if (any || !drillText_.empty()) drill.End();
}
