/*
 * Turns the role paths gathered in a GerberBrowserResult into what the layer import reads.
 * MoveInto fills the request, while MergeMechanicalTexts joins several mechanical programs into a
 * single text. A bottom-only design is recognised by IsSingleSidedBottom and turned over by
 * FlipBottomToTop, which has to run before MoveInto because the request gets its own set of paths.
 * An empty string means "no file" throughout.
 */
#include "app/gerberbrowser/GerberHandOver.h"

#include <cctype>

#include "app/core/AsciiText.h"
#include "app/gerber/CircleFootprintCache.h"

namespace {

// (bottom, top) pairs of the extra slots.
constexpr std::pair<int, int> kExtraFlips[] = {
    {ExtraRole::kBottomRubout, ExtraRole::kTopRubout},   {ExtraRole::kBottomOverlay, ExtraRole::kTopOverlay},
    {ExtraRole::kBottomSolder, ExtraRole::kTopSolder},   {ExtraRole::kInfo2Bottom, ExtraRole::kInfo1Top},
    {ExtraRole::kInfo4Bottom, ExtraRole::kInfo3Top},     {ExtraRole::kVCutBottom, ExtraRole::kVCutTop},
};

constexpr int kTopSideExtras[] = {ExtraRole::kTopRubout, ExtraRole::kInfo1Top,   ExtraRole::kInfo3Top,
                                  ExtraRole::kTopOverlay, ExtraRole::kTopSolder, ExtraRole::kVCutTop};

// Length of an end-of-program word "M02*" or "M2*" at `at`, case ignored; 0 when none.
size_t EndWordAt(const std::string& text, size_t at) {
    const std::string_view rest = std::string_view(text).substr(std::min(at, text.size()));
    for (std::string_view word : {"M02*", "M2*"})
        if (StartsWithNoCase(rest, word)) return word.size();
    return 0;
}

// The text is copied byte by byte, and end words are looked for after each CR or LF. The line
// break itself stays, so "X1*\nM02*\nY2*" becomes "X1*\n\nY2*".
std::string WithoutEndWords(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] != '\r' && text[i] != '\n') continue;
        // Repeated: a line of end words after a line break goes whole.
        while (size_t length = EndWordAt(text, i + 1)) i += length;
    }
    return result;
}

}  // namespace

int GerberBrowserResult::CountedPaths() const {
    int count = 0;
    for (const std::string* path : {&top, &bottom, &mechanical, &pickAndPlace, &stencilTop, &stencilBottom})
        count += path->empty() ? 0 : 1;
    for (const std::string& drill : drills) count += drill.empty() ? 0 : 1;
    count += extras[ExtraRole::kVCutTop].empty() ? 0 : 1;
    count += extras[ExtraRole::kVCutBottom].empty() ? 0 : 1;
    return count;
}

// Paths are copied, but the drill readers change owner, so a second call would pass on null
// readers. The drill side, machine profile and problems stay in the result.
void GerberBrowserResult::MoveInto(LayerImportRequest& request) {
    request.centreObjects = centreObjects;
    request.invertCopper = changeImagePolarity ? 1 : 0;
    request.topCopper = top;
    request.bottomCopper = bottom;
    request.mechanical1 = mechanical;
    request.mechanical2 = mechanical2;
    request.stencilTop = stencilTop;
    request.stencilBottom = stencilBottom;
    request.pickAndPlace = pickAndPlace;
    request.mirrorFlags = mirrorFlags;
    // Both array sizes bound the loop, so neither side is indexed past its end if the two
    // constants differ.
    for (int i = 0; i < kMemberSetSize && i < kImportDrillSlots; ++i) {
        request.drills[i] = drills[i];
        request.readers[i] = std::move(drillReaders[i]);
    }
    for (int s = 0; s < kExtraRoleSlots && s < kImportExtraSlots; ++s) request.extras[s] = extras[s];
}

std::string MergeMechanicalTexts(const std::vector<std::string>& texts) {
    std::string merged;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string text = i + 1 < texts.size() ? WithoutEndWords(texts[i]) : texts[i];
        // The length is tested after the end words are gone: "G04*\r\nM02*\r\n" has 12 bytes but
        // shrinks to 8, so it is left out unless it is the last text.
        if (text.size() > 10) merged += text;
    }
    return merged;
}

bool IsSingleSidedBottom(const GerberBrowserResult& result) {
    if (!result.top.empty() || result.bottom.empty() || !result.stencilTop.empty()) return false;
    for (int slot : kTopSideExtras)
        if (!result.extras[slot].empty()) return false;
    return true;
}

void FlipBottomToTop(GerberBrowserResult& result) {
    auto move = [](std::string& from, std::string& to) {
        // An empty bottom path must not wipe out a path already held on the top side.
        if (from.empty()) return;
        to = std::move(from);
        from.clear();
    };
    move(result.bottom, result.top);
    move(result.stencilBottom, result.stencilTop);
    for (const auto& [bottom, top] : kExtraFlips) move(result.extras[bottom], result.extras[top]);
    result.drillSide = 0;
}

bool FreeFootprintCacheWhenIdle(int runningJobs) {
    if (runningJobs > 0) return false;
    return FreeFootprintCache();
}
