#include "app/dialogs/PanelizationSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/core/IniSettings.h"

namespace {

constexpr const char* kSection = "Panelization";
constexpr int kFileChars = 261;

void Read(const char* key, double& value) {
    value = IniReadDouble(kSection, key, value);
}

void Read(const char* key, int32_t& value) {
    value = IniReadInt(kSection, key, value);
}

// Copies along one axis of a panel; 0 when none fit or the count is out of
// any sensible range.
int64_t CopiesAlong(double size, double border, double gap, double pitch) {
    if (!(size >= 0.0001) || !(pitch > 0)) return 0;
    const double copies = std::floor((size - 2 * border + gap) / pitch);
    if (!std::isfinite(copies) || copies < 0) return 0;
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

void LoadPanelizationSettings() {
    PanelizationSettings& s = PanelizationValues();
    Read("Mode", s.mode);
    s.mode = s.mode != 0 ? 1 : 0;
    Read("PanelSizeX[in]", s.panelSizeX);
    Read("PanelSizeY[in]", s.panelSizeY);
    Read("PanelSpaceX[in]", s.panelSpaceX);
    Read("PanelSpaceY[in]", s.panelSpaceY);
    Read("ObjDistanceX[in]", s.objDistanceX);
    Read("ObjDistanceY[in]", s.objDistanceY);
    Read("ObjOffsetX[in]", s.objOffsetX);
    Read("ObjOffsetY[in]", s.objOffsetY);
    char file[kFileChars];
    IniReadString(kSection, "FFN", file, sizeof file, s.fiducialFile.c_str());
    s.fiducialFile = file;
    Read("HS[in]", s.holeSize);
    Read("PFOffsetX", s.markOffsetX);
    Read("PFOffsetY", s.markOffsetY);
    Read("PFHOffsetX", s.holeOffsetX);
    Read("PFHOffsetY", s.holeOffsetY);
    Read("Nx", s.nx);
    Read("Ny", s.ny);
    Read("PF", s.fiducialFlags);
    Read("CNG", s.createGroup);
    PanelizationOpened() = false;
}

bool SavePanelizationSettings() {
    if (!PanelizationOpened()) return false;
    const PanelizationSettings& s = PanelizationValues();
    IniWriteInt(kSection, "Mode", s.mode);
    IniWriteDouble(kSection, "PanelSizeX[in]", s.panelSizeX);
    IniWriteDouble(kSection, "PanelSizeY[in]", s.panelSizeY);
    IniWriteDouble(kSection, "PanelSpaceX[in]", s.panelSpaceX);
    IniWriteDouble(kSection, "PanelSpaceY[in]", s.panelSpaceY);
    IniWriteDouble(kSection, "ObjDistanceX[in]", s.objDistanceX);
    IniWriteDouble(kSection, "ObjDistanceY[in]", s.objDistanceY);
    IniWriteDouble(kSection, "ObjOffsetX[in]", s.objOffsetX);
    IniWriteDouble(kSection, "ObjOffsetY[in]", s.objOffsetY);
    IniWriteString(kSection, "FFN", s.fiducialFile.substr(0, kFileChars - 1).c_str());
    IniWriteDouble(kSection, "HS[in]", s.holeSize);
    IniWriteDouble(kSection, "PFOffsetX", s.markOffsetX);
    IniWriteDouble(kSection, "PFOffsetY", s.markOffsetY);
    IniWriteDouble(kSection, "PFHOffsetX", s.holeOffsetX);
    IniWriteDouble(kSection, "PFHOffsetY", s.holeOffsetY);
    IniWriteInt(kSection, "Nx", s.nx);
    IniWriteInt(kSection, "Ny", s.ny);
    IniWriteInt(kSection, "PF", s.fiducialFlags);
    IniWriteInt(kSection, "CNG", s.createGroup);
    return true;
}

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
    const int64_t least = in.mode == 0 && in.marksOrHoles ? 0 : 1;
    count.valid = count.total > least && count.items < kObjectTableSize - in.tableItems - 12;
    return count;
}

std::string PanelCountText(const PanelCount& count) {
    if (!count.valid) return "Invalid settings!";
    char text[128];
    std::snprintf(text, sizeof text, "%lld x %lld = %lld (%lld)", static_cast<long long>(count.copiesX),
                  static_cast<long long>(count.copiesY), static_cast<long long>(count.total),
                  static_cast<long long>(count.items));
    return text;
}

int64_t ReadCopyCount(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    if (text[start] == '+') ++start;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}
