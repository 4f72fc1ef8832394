/*
 * Edits start-up text in memory; reading and writing the files is left to the caller. SkillBlock
 * and TclBlock build the block for a data folder, with the path escaped for the language
 * concerned, and ApplyManagedBlock puts that block into the text, or takes it out, by searching
 * for its two markers. The block builders take the line end as an argument, which should be that
 * of the TextFile the block goes into. When ApplyManagedBlock fails, the text is unchanged.
 */
#include "setup/orcad/ManagedBlock.h"

#include "platform/AnsiCodePage.h"

namespace orcad_setup {

namespace {

std::u16string Escaped(std::u16string_view text, std::u16string_view special) {
    std::u16string out;
    for (char16_t c : text) {
        if (special.find(c) != std::u16string_view::npos) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

// A line break in the path would cut the loading line in two, so such a path is refused.
bool BlockPath(const std::string& dataFolder, const char* relative, std::u16string& path) {
    return mivra::platform::DecodeUtf8(dataFolder + relative, path) && path.find_first_of(u"\r\n") == std::u16string::npos;
}

}  // namespace

size_t CountOccurrences(std::u16string_view text, std::u16string_view marker) {
    // An empty marker is found at each position without moving the search on, so the loop below
    // would not end.
    if (marker.empty()) return 0;
    size_t count = 0;
    for (size_t at = text.find(marker); at != std::u16string_view::npos; at = text.find(marker, at + marker.size())) {
        ++count;
    }
    return count;
}

bool ApplyManagedBlock(TextFile& file, std::u16string_view begin, std::u16string_view end,
                       std::u16string_view block, bool remove, std::string& error) {
    std::u16string& text = file.Text;
    const std::u16string lineEnd = file.LineEnd;
    const size_t begins = CountOccurrences(text, begin);
    const size_t ends = CountOccurrences(text, end);
    // Markers are counted as plain substrings wherever they stand; only none of both or one of
    // both gets past this check.
    if (begins != ends || begins > 1) {
        std::string marker;
        mivra::platform::EncodeUtf8(begin, marker);
        error = "Malformed or duplicate managed block: " + marker;
        return false;
    }
    if (begins == 1) {
        const size_t first = text.find(begin);
        // With one marker of each kind, finding no end marker from here on means that it stands
        // before the begin marker.
        const size_t last = text.find(end, first + 1);
        if (last == std::u16string::npos) {
            error = "Managed block END marker was not found.";
            return false;
        }
        const size_t markerEnd = last + end.size();
        size_t spanEnd = markerEnd;
        if (text.compare(spanEnd, 2, u"\r\n") == 0) {
            spanEnd += 2;
        } else if (spanEnd < text.size() && text[spanEnd] == u'\n') {
            spanEnd += 1;
        }
        const std::u16string trailing = text.substr(markerEnd, spanEnd - markerEnd);
        if (!remove) {
            // Only the block changes; the line end behind it stays as it was.
            text.replace(first, spanEnd - first, std::u16string(block) + trailing);
            return true;
        }
        size_t cut = first;
        if (spanEnd == text.size()) {
            // The separation that adding put before a block at the end: one
            // empty line (the text ended with a line end), or two line ends
            // and no line end behind the block (it did not).
            const std::u16string before = text.substr(0, first);
            const std::u16string spacer = trailing.empty() ? lineEnd + lineEnd : lineEnd;
            const bool emptyLineBefore = before.size() > lineEnd.size() &&
                                         before.compare(before.size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0 &&
                                         before[before.size() - lineEnd.size() - 1] == u'\n';
            if (before.size() >= spacer.size() && emptyLineBefore &&
                before.compare(before.size() - spacer.size(), spacer.size(), spacer) == 0) {
                // With LF line ends, "a" LF had become "a" LF LF block LF: one LF is cut and "a"
                // LF remains. A bare "a" had become "a" LF LF block: nothing trails the block, so
                // both are cut.
                cut -= spacer.size();
            }
        }
        text.erase(cut, spanEnd - cut);
        return true;
    }
    // Having no block to take out counts as success, so a removal can be repeated.
    if (remove) return true;
    if (text.empty()) {
        text = std::u16string(block) + lineEnd;
    } else if (text.back() == u'\n') {
        text += lineEnd + std::u16string(block) + lineEnd;
    } else {
        // A text whose last line has no line end keeps that form, so that
        // removing the block gives it back exactly.
        text += lineEnd + lineEnd + std::u16string(block);
    }
    return true;
}

std::u16string EscapeSkillString(std::u16string_view text) {
    return Escaped(text, u"\"\\");
}

std::u16string TclPathWord(std::u16string_view path) {
    // The path /a b becomes {/a b}, while /a{b becomes "/a\{b" with the double quotes.
    if (path.find_first_of(u"\\{}") == std::u16string_view::npos) return u"{" + std::u16string(path) + u"}";
    return u"\"" + Escaped(path, u"\\\"$[]{}") + u"\"";
}

bool SkillBlock(const std::string& dataFolder, std::u16string_view lineEnd, std::u16string& block) {
    std::u16string path;
    if (!BlockPath(dataFolder, "/Skill/orcad_lon_vex.il", path)) return false;
    // The block ends right at its end marker; whether a line end follows is settled in
    // ApplyManagedBlock.
    block = std::u16string(kSkillBegin) + std::u16string(lineEnd) + u"load(\"" +
            EscapeSkillString(path) + u"\")" + std::u16string(lineEnd) + std::u16string(kSkillEnd);
    return true;
}

bool TclBlock(const std::string& dataFolder, std::u16string_view lineEnd, std::u16string& block) {
    std::u16string path;
    if (!BlockPath(dataFolder, "/Tcl/orcad_odbpp_menu.tcl", path)) return false;
    block = std::u16string(kTclBegin) + std::u16string(lineEnd) + u"source " + TclPathWord(path) +
            std::u16string(lineEnd) + std::u16string(kTclEnd);
    return true;
}

}  // namespace orcad_setup
