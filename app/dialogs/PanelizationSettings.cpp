/*
 * Keeps the panelization values in one shared object, moves them to and from the settings file,
 * and works out how many copies a panel holds. Loading and saving walk the same key tables, so a
 * field added to a table is handled in both directions. CountPanelCopies turns the dialog's
 * numbers into a PanelCount, and PanelCountText shows it or reports invalid settings.
 */
#include "app/dialogs/PanelizationSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/core/IniSettings.h"

namespace {

constexpr const char* kSection = "Panelization";
// Includes the terminating zero, so at most 260 bytes of the file name are saved.
constexpr int kFileChars = 261;

// The keys of the section by the field they hold; "FFN" and "Mode" apart.
const std::pair<const char*, double PanelizationSettings::*> kDoubleKeys[] = {
    {"PanelSizeX[in]", &PanelizationSettings::panelSizeX},
    {"PanelSizeY[in]", &PanelizationSettings::panelSizeY},
    {"PanelSpaceX[in]", &PanelizationSettings::panelSpaceX},
    {"PanelSpaceY[in]", &PanelizationSettings::panelSpaceY},
    {"ObjDistanceX[in]", &PanelizationSettings::objDistanceX},
    {"ObjDistanceY[in]", &PanelizationSettings::objDistanceY},
    {"ObjOffsetX[in]", &PanelizationSettings::objOffsetX},
    {"ObjOffsetY[in]", &PanelizationSettings::objOffsetY},
    {"HS[in]", &PanelizationSettings::holeSize},
    {"PFOffsetX", &PanelizationSettings::markOffsetX},
    {"PFOffsetY", &PanelizationSettings::markOffsetY},
    {"PFHOffsetX", &PanelizationSettings::holeOffsetX},
    {"PFHOffsetY", &PanelizationSettings::holeOffsetY},
};
// Each key is paired with a pointer to the member it fills; changing a key's text would lose touch
// with values already saved under it.
const std::pair<const char*, int32_t PanelizationSettings::*> kIntKeys[] = {
    {"Nx", &PanelizationSettings::nx},
    {"Ny", &PanelizationSettings::ny},
    {"PF", &PanelizationSettings::fiducialFlags},
    {"CNG", &PanelizationSettings::createGroup},
};

// Copies along one axis of a panel; 0 when none fit or the count is out of
// any sensible range.
int64_t CopiesAlong(double size, double border, double gap, double pitch) {
    // Written as negated comparisons so that NaN is refused too, and a zero pitch never divides.
    if (!(size >= 0.0001) || !(pitch > 0)) return 0;
    // The last copy needs no gap after it, so one gap is added back: size 10, border 0.5, gap 0.1
    // and pitch 2.1 give 9.1 / 2.1 = 4.33, so 4 copies.
    const double copies = std::floor((size - 2 * border + gap) / pitch);
    if (!std::isfinite(copies) || copies < 0) return 0;
    // One more than the limit marks the count as too large for CountPanelCopies and keeps the cast
    // in range.
    return copies > static_cast<double>(kMostCopiesPerAxis) ? kMostCopiesPerAxis + 1 : static_cast<int64_t>(copies);
}

}  // namespace

PanelizationSettings& PanelizationValues() {
    static PanelizationSettings values;
    return values;
}

bool& PanelizationOpened() {
    static bool opened = false;
    return opened;
}

// Current values serve as defaults, so a missing key changes nothing. Any nonzero mode becomes 1.
void LoadPanelizationSettings() {
    PanelizationSettings& s = PanelizationValues();
    s.mode = IniReadInt(kSection, "Mode", s.mode) != 0 ? 1 : 0;
    for (auto [key, field] : kDoubleKeys) s.*field = IniReadDouble(kSection, key, s.*field);
    for (auto [key, field] : kIntKeys) s.*field = IniReadInt(kSection, key, s.*field);
    char file[kFileChars];
    IniReadString(kSection, "FFN", file, sizeof file, s.fiducialFile.c_str());
    s.fiducialFile = file;
    // Saving stays off after a load until this flag is set again, so untouched settings are not
    // written back.
    PanelizationOpened() = false;
}

bool SavePanelizationSettings() {
    if (!PanelizationOpened()) return false;
    const PanelizationSettings& s = PanelizationValues();
    IniWriteInt(kSection, "Mode", s.mode);
    for (auto [key, field] : kDoubleKeys) IniWriteDouble(kSection, key, s.*field);
    for (auto [key, field] : kIntKeys) IniWriteInt(kSection, key, s.*field);
    IniWriteString(kSection, "FFN", s.fiducialFile.substr(0, kFileChars - 1).c_str());
    return true;
}

// Mode 1 derives the copies from the panel size; other modes take nx and ny as given. The axis
// limits are checked before multiplying, which keeps the product bounded.
PanelCount CountPanelCopies(const PanelCountInput& in) {
    PanelCount count;
    if (in.mode == 1) {
        count.copiesX = CopiesAlong(in.sizeX, in.borderX, in.gapX, in.pitchX);
        count.copiesY = CopiesAlong(in.sizeY, in.borderY, in.gapY, in.pitchY);
    } else {
        count.copiesX = in.nx;
        count.copiesY = in.ny;
    }
    const bool axesFit = count.copiesX > 0 && count.copiesY > 0 && count.copiesX <= kMostCopiesPerAxis &&
                         count.copiesY <= kMostCopiesPerAxis;
    if (!axesFit) return count;
    count.total = count.copiesX * count.copiesY;
    count.items = count.total * in.selected;
    // A single copy is enough only in mode 0 with marks or holes; otherwise 1 x 1 is invalid.
    const int64_t least = in.mode == 0 && in.marksOrHoles ? 0 : 1;
    // The new items must fit in the object table beside those already there, with 12 entries held
    // back.
    count.valid = count.total > least && count.items < kObjectTableSize - in.tableItems - 12;
    return count;
}

// A valid 3 x 4 panel of 2 selected objects reads "3 x 4 = 12 (24)".
std::string PanelCountText(const PanelCount& count) {
    if (!count.valid) return "Invalid settings!";
    char text[128];
    std::snprintf(text, sizeof text, "%lld x %lld = %lld (%lld)", static_cast<long long>(count.copiesX),
                  static_cast<long long>(count.copiesY), static_cast<long long>(count.total),
                  static_cast<long long>(count.items));
    return text;
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first. "+12
// pcs" gives 12; text without a number, or a number too large for 64 bits, gives 0. Negative
// numbers pass through and are refused by CountPanelCopies.
int64_t ReadCopyCount(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    if (text[start] == '+') ++start;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}
