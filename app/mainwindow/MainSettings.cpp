/*
 * Loads and saves the main window's settings through one table, kKeys, in which each row ties a
 * section and key name to a MainSettings field and, where needed, to functions of its own.
 * LoadMainSettings walks the table from top to bottom, reads each row and then adjusts the value;
 * SaveMainSettings walks it again and writes inside one batch. Some rows use fields filled by
 * earlier rows, so the table's order is part of the logic. Two command texts, the Gerber border
 * and the contour direction are also kept outside MainSettings, and a load sets them too.
 */
#include "app/mainwindow/MainSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "app/core/IniSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/SysInfo.h"
#include "app/core/qt/LanguageTables.h"
#include "app/gerber/CNCGerber.h"
#include "app/machine/MachineSteps.h"
#include "app/mainwindow/SettingsFile.h"
#include "app/toolpath/MachineCommandTexts.h"
#include "app/toolpath/PathDirection.h"

namespace {

constexpr const char* kMain = kMainSettingsSection;

// std::monostate: a key whose value is not held here.
using Field = std::variant<std::monostate, bool MainSettings::*, int MainSettings::*, double MainSettings::*,
                           std::string MainSettings::*>;

// One key of the file.  Plain keys are read with the field's current value
// as the default, then normalised; keys with their own read or write code
// (stored form differs from the held form) bring it.
struct Key {
    const char* section;
    const char* name;
    Field field;
    // Looked at only when write is null; a row with false is loaded, but SaveMainSettings leaves
    // its key in the file alone.
    bool saved;
    int textSize = 0;  // texts: buffer size with the terminator
    bool utf8 = false;
    // Runs after either kind of read, also when the key was missing, and may set other fields than
    // the row's own.
    void (*normalise)(MainSettings&) = nullptr;
    // Takes the place of ReadPlain. A function that does nothing, such as ReadIgnored, therefore
    // keeps the file's value out of the settings.
    void (*read)(MainSettings&, const SettingsFile&) = nullptr;
    void (*write)(const MainSettings&, const SettingsFile&) = nullptr;
};

double Clamp(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

void ReadScreenRotation(MainSettings& s, const SettingsFile& f) {
    // The file holds degrees and the field quarter turns. Division drops the remainder, so 100
    // gives 1; 450 gives 5 and then 1, and -90 gives -1 and then 3.
    int degrees = f.ReadInt(kMain, "ScreenRotation", s.screenRotationQuarterTurns * 90);
    // A negative angle turns the other way round: always 0..3 quarter turns.
    s.screenRotationQuarterTurns = ((degrees / 90) % 4 + 4) % 4;
}

void WriteScreenRotation(const MainSettings& s, const SettingsFile& f) {
    f.WriteInt(kMain, "ScreenRotation", s.screenRotationQuarterTurns * 90);
}

// Until a unit is chosen for the programs (in Setup or the export dialog,
// and then kept), they are written in the unit the window shows.
void ReadGCodeUnits(MainSettings& s, const SettingsFile& f) {
    // The unit is taken straight from the file because the Units[mm] row comes later in kKeys, so
    // s.unitsMm still has its value from before this load. Anything but 1 counts as 0 here, as
    // OneOf does for that row.
    const int shown = f.ReadInt(kMain, "Units[mm]", s.unitsMm) == 1 ? 1 : 0;
    s.gcodeUnitsMm = f.ReadInt(kMain, "GCodeUnits[mm]", shown);
}

void ReadLanguage(MainSettings& s, const SettingsFile& f) {
    std::string code = f.ReadText(kMain, "Language", "", 7);
    // A code that is refused leaves s.language at its former value, which is EN on a newly built
    // object.
    if (IsBuiltInLanguage(code)) s.language = code;
}

void WriteLanguage(const MainSettings& s, const SettingsFile& f) {
    if (!s.languageLocked) f.WriteText(kMain, "Language", s.language);
}

void ReadCentralLineOffset(MainSettings& s, const SettingsFile& f) {
    // The sign is opposite in file and field, and the default is negated to match: 0.5 in the file
    // is held as -0.5, and -4 as 3 after the clamp. The row is not saved, so there is no matching
    // write.
    double value = f.ReadDouble(kMain, "CentralLineOffsetY[inch]", -s.centralLineOffsetYInch);
    s.centralLineOffsetYInch = Clamp(-value, -3.0, 3.0);
}

void ReadMultithreading(MainSettings& s, const SettingsFile& f) {
    // Only the low byte counts, then the result is held between 1 and processorCount. With 8
    // processors 300 becomes 44 and then 8, while 256 becomes 0 and then 1.
    int workers = f.ReadInt(kMain, "Multithreading2", s.processorCount) & 0xFF;
    if (workers > s.processorCount) workers = s.processorCount;
    s.multithreading2 = std::max(workers, 1);
}

void ReadSpindleStop(MainSettings&, const SettingsFile& f) {
    // The text is kept behind the reference that SpindleStopCommandText returns, not in
    // MainSettings, so loading a second settings object replaces it too. SpindleStopCommandSpaced
    // is called after the new text is in place.
    SpindleStopCommandText() = f.ReadText("ToolChange M0x", "M5", "M05", 30);
    SpindleStopCommandSpaced();
}

void WriteSpindleStop(const MainSettings&, const SettingsFile& f) {
    f.WriteText("ToolChange M0x", "M5", SpindleStopCommandText());
}

void ReadToolChange(MainSettings&, const SettingsFile& f) {
    ToolChangeCommandText() = f.ReadText("ToolChange M0x", "M6", "M06", 30);
    ToolChangeCommandSpaced();
}

void WriteToolChange(const MainSettings&, const SettingsFile& f) {
    f.WriteText("ToolChange M0x", "M6", ToolChangeCommandText());
}

// Being non-null is its use: LoadMainSettings then skips ReadPlain, and the row's normalise, if it
// has one, still runs.
void ReadIgnored(MainSettings&, const SettingsFile&) {}

void ReadKinematics(MainSettings& s, const SettingsFile& f) {
    LoadMachineKinematics(s.kinematics, f);
}
void WriteKinematics(const MainSettings& s, const SettingsFile& f) {
    SaveMachineKinematics(s.kinematics, f);
}

void WriteFirstStart(const MainSettings&, const SettingsFile& f) {
    // The value is 0 whatever the settings hold, so once a save has succeeded the next load finds
    // 0, while the field in memory stays as it was.
    f.WriteInt(kMain, "FirstStart", 0);
}
void WriteDepthLimiter(const MainSettings&, const SettingsFile& f) {
    f.WriteInt(kMain, "DepthLimiter", 0);
}
void WriteRasterDpi(const MainSettings&, const SettingsFile& f) {
    // kRasterDpi is a constant, so the key is written for the file only, and ReadIgnored keeps a
    // changed value from coming back.
    f.WriteDouble(kMain, "Raster[DPI]", MainSettings::kRasterDpi);
}
void WriteDefRasterDpi(const MainSettings&, const SettingsFile& f) {
    f.WriteDouble(kMain, "DefRaster[DPI]", MainSettings::kRasterDpi);
}
// The insulation and cut tools' sizes are their tool records' (the tool
// tables and entries); the keys name them for other readers of the file.
void WriteRouteTool(const MainSettings&, const SettingsFile& f) {
    f.WriteDouble(kMain, "RouteTool[mil]", JobInsulationWidth().Mil());
}
void WriteCutTool(const MainSettings&, const SettingsFile& f) {
    f.WriteDouble(kMain, "CutTool[mil]", JobCutWidth().Mil());
}

void DeskHeightSteps(MainSettings& s) {
    // Derived from two fields, so it has to be run again after a change to the height or the
    // machine resolution.
    s.deskHeightSteps = InchesToMachineSteps(s.deskHeightIn, s.machineResolutionDpi);
}

void ReadDeskWidth(MainSettings& s, const SettingsFile& f) {
    double margins = s.deskMarginLeftIn + s.deskMarginRightIn;
    // The file holds the width without margins and the field the width with them. The margins come
    // off the default first, so a missing key leaves the width as it was; with margins of 2 in
    // together, 12 in the file is held as 14.
    s.deskWidthIn = f.ReadDouble(kMain, "DeskWidth[in]", s.deskWidthIn - margins) + margins;
}

void ReadDeskHeight(MainSettings& s, const SettingsFile& f) {
    double margins = s.deskMarginBottomIn + s.deskMarginTopIn;
    s.deskHeightIn = f.ReadDouble(kMain, "DeskHeight[in]", s.deskHeightIn - margins) + margins;
    DeskHeightSteps(s);
}

void ReadBorder(MainSettings& s, const SettingsFile& f) {
    // The key holds the sum of both borders, so gerberBorderIn must be loaded and clamped first.
    // With a Gerber border of 0.1, 0.3 gives an inner border of 0.2; 0.05 would give -0.05 and
    // ends as 0.02; 0 is first replaced by 0.3.
    double border = f.ReadDouble(kMain, "Border[in]", s.innerBorderIn + s.gerberBorderIn);
    if (border <= 0) border = 0.3;
    s.innerBorderIn = border - s.gerberBorderIn;
    if (s.innerBorderIn < 0) s.innerBorderIn = 0.02;
}

void WriteBorder(const MainSettings& s, const SettingsFile& f) {
    f.WriteDouble(kMain, "Border[in]", s.innerBorderIn + s.gerberBorderIn);
}

// A clearance value: 0.0001 less than read, then held inside its range.
template <double MainSettings::*field, int lowMicro, int highMicro>
void NormaliseClearance(MainSettings& s) {
    // The bounds come in millionths, so 787000 means 0.787. A value of 1 becomes 0.9999, and 0.787
    // falls to 0.7869 and is lifted back. The rows using this are not saved, so the reduction does
    // not build up in the file.
    s.*field = Clamp(s.*field - 0.0001, lowMicro / 1e6, highMicro / 1e6);
}

template <double MainSettings::*field, int lowMilli, int highMilli>
void ClampDouble(MainSettings& s) {
    // The bounds come in thousandths: 5000 and 45000 hold a value between 5 and 45.
    s.*field = Clamp(s.*field, lowMilli / 1e3, highMilli / 1e3);
}

template <int MainSettings::*field, int low, int high>
void ClampInt(MainSettings& s) {
    // Out-of-range values go to the nearer bound, unlike OneOf, which replaces them with the
    // fallback: for MaxAxomots 7 becomes 4.
    s.*field = std::min(std::max(s.*field, low), high);
}

// Values other than the two accepted ones become `fallback`.
template <int MainSettings::*field, int a, int b, int fallback>
void OneOf(MainSettings& s) {
    if (s.*field != a && s.*field != b) s.*field = fallback;
}

// Rows are processed from top to bottom, and some depend on it: MachineResolution[DPI] before
// DeskHeight[in], both desk sizes before CutTool[mil], GerberBorder[in] before Border[in], and
// TOOLTEST D[in] before L[in]. Swapping such a pair would compute from values held before the
// load. Row members are given by position, so the 0 and false before a function only fill textSize
// and utf8.
const Key kKeys[] = {
    {kMain, "DblClkSel", &MainSettings::dblClkSel, false},
    {kMain, "ToolChangeModeVRKE", &MainSettings::toolChangeModeVRKE, true, 0, false,
     OneOf<&MainSettings::toolChangeModeVRKE, 0, 1, 0>},
    {kMain, "APUBar", &MainSettings::apuBar, false},
    {kMain, "Z0M", &MainSettings::z0m, false},
    {kMain, "CEPBL", &MainSettings::cepbl, false},
    {kMain, "ModernLook", &MainSettings::modernLook, true},
    {kMain, "CVR", &MainSettings::cvr, false},
    {kMain, "DNRT", &MainSettings::dnrt, false},
    {kMain, "CI", &MainSettings::ci, false},
    {kMain, "ODBFILE", &MainSettings::odbFile, true, 1040, true},
    {kMain, "ODBFOLDER", &MainSettings::odbFolder, true, 1040, true},
    {kMain, "ODBpp", &MainSettings::odbpp, false},
    {kMain, "AngularGrig", &MainSettings::angularGrig, true},
    {kMain, "AngularGrig[deg]", &MainSettings::angularGrigDeg, true, 0, false,
     ClampDouble<&MainSettings::angularGrigDeg, 5000, 45000>},
    {kMain, "COH", &MainSettings::coh, true},
    {kMain, "ScreenRotation", &MainSettings::screenRotationQuarterTurns, true, 0, false, nullptr, ReadScreenRotation,
     WriteScreenRotation},
    {kMain, "MaterialAreaColor", &MainSettings::materialAreaColor, true},
    {kMain, "OptimizeATC", &MainSettings::optimizeAtc, true},
    {kMain, "HPGLTraversePaths", &MainSettings::hpglTraversePaths, true},
    {kMain, "FinalCutTool", &MainSettings::finalCutTool, false},
    {kMain, "PDI", &MainSettings::pdi, true},
    {kMain, "RTDI", &MainSettings::rtdi, true},
    {kMain, "BMIT", &MainSettings::bmit, true},
    {kMain, "BIPATH", &MainSettings::biPath, true, 1040, true},
    {kMain, "CenterPanel", &MainSettings::centerPanel, true},
    {kMain, "CenterObjs", &MainSettings::centerObjs, true},
    {kMain, "CDM", &MainSettings::cdm, true, 0, false, OneOf<&MainSettings::cdm, 1, 2, 1>},
    {kMain, "ShowOrigin2", &MainSettings::showOrigin2, true},
    {kMain, "MaxAxomots", &MainSettings::maxAxomots, false, 0, false, ClampInt<&MainSettings::maxAxomots, 3, 4>},
    {kMain, "DMQRscale", &MainSettings::dmqrScale, true},
    {kMain, "DisableMW", &MainSettings::disableMw, false},
    {kMain, "UseImpWiz", &MainSettings::useImpWiz, true},
    {kMain, "WizDualLayer", &MainSettings::wizDualLayer, true},
    {kMain, "APSD", &MainSettings::apsd, false},
    {kMain, "RunTimeInfo", &MainSettings::runTimeInfo, true},
    {kMain, "EnableGcodeFR", &MainSettings::enableGcodeFr, false},
    {kMain, "OriginX", &MainSettings::originX, true},
    {kMain, "OriginY", &MainSettings::originY, true},
    {kMain, "UseOrigin", &MainSettings::useOrigin, true},
    {kMain, "OriginX[inch]", &MainSettings::originXInch, true},
    {kMain, "OriginY[inch]", &MainSettings::originYInch, true},
    {kMain, "MTDI[mil]", &MainSettings::mtdiMil, false, 0, false,
     NormaliseClearance<&MainSettings::mtdiMil, 787000, 2950000>},
    {kMain, "MTDC[mil]", &MainSettings::mtdcMil, false, 0, false,
     NormaliseClearance<&MainSettings::mtdcMil, 999000, 2999000>},
    {kMain, "MTDS[mil]", &MainSettings::mtdsMil, false, 0, false,
     NormaliseClearance<&MainSettings::mtdsMil, 999000, 2999000>},
    {kMain, "PPC", &MainSettings::ppc, false},
    {kMain, "SufSnnn", &MainSettings::sufSnnn, false, 62, false,
     [](MainSettings& s) {
         // An empty text stays empty, otherwise one space is appended. The row is not saved, so
         // load and save rounds do not pile up spaces.
         if (!s.sufSnnn.empty()) s.sufSnnn += ' ';
     }},
    {kMain, "ArcIJ", &MainSettings::arcIj, true},
    {kMain, "RAZIREZO", &MainSettings::razirezo, false},
    {kMain, "CGIC", &MainSettings::cgic, true, 127, true},
    {kMain, "ACCMODE", &MainSettings::accMode, false},
    {kMain, "IRoffsetX", &MainSettings::irOffsetX, false, 0, false,
     [](MainSettings& s) {
         // Zero means not set, so a 0 in the file and a missing key on a zero field both end as
         // the default.
         if (s.irOffsetX == 0) s.irOffsetX = MainSettings::kDefaultIrOffsetX;
     }},
    {kMain, "IRoffsetY", &MainSettings::irOffsetY, false, 0, false,
     [](MainSettings& s) {
         if (s.irOffsetY == 0) s.irOffsetY = MainSettings::kDefaultIrOffsetY;
     }},
    {kMain, "GPPAE", &MainSettings::gppae, false},
    {kMain, "HRHCM", &MainSettings::hrhcm, false},
    {kMain, "GCodeUnits[mm]", &MainSettings::gcodeUnitsMm, true, 0, false,
     OneOf<&MainSettings::gcodeUnitsMm, 0, 1, 0>, ReadGCodeUnits},
    {kMain, "DumpTTY", &MainSettings::dumpTty, false},
    {kMain, "DrillFirst", &MainSettings::drillFirst, false},
    {kMain, "FishTailFix", &MainSettings::fishTailFix, true},
    {kMain, "Language", &MainSettings::language, true, 7, false, nullptr, ReadLanguage, WriteLanguage},
    {kMain, "PathFT", &MainSettings::pathFt, true, 260, true},
    {kMain, "GerberExportProjectName", &MainSettings::gerberExportProjectName, true, 1040, true},
    {kMain, "GerberExportPath", &MainSettings::gerberExportPath, true, 1040, true},
    {kMain, "GESFX[pct]", &MainSettings::gesfxPct, true},
    {kMain, "GESFY[pct]", &MainSettings::gesfyPct, true},
    {kMain, "GEOX[in]", &MainSettings::geoxIn, true},
    {kMain, "GEOY[in]", &MainSettings::geoyIn, true},
    {kMain, "TargetMVF", &MainSettings::targetMvf, true, 260, true},
    {kMain, "UpdateServiceURL", &MainSettings::updateServiceUrl, false, 2048, true},
    {kMain, "UpdatePublicKey", &MainSettings::updatePublicKey, false, 130},
    {kMain, "T0", &MainSettings::t0, false, 0, false,
     [](MainSettings& s) {
         // Out of range resets to 0 rather than to the nearer bound: 10000 stays, 10001 becomes 0.
         if (s.t0 < 0 || s.t0 > 10000) s.t0 = 0;
     }},
    {kMain, "ROHD", &MainSettings::rohd, true, 0, false,
     [](MainSettings& s) {
         if (s.rohd < 1 || s.rohd > 3) s.rohd = 1;
     }},
    {kMain, "ROPOL", &MainSettings::ropol, true},
    {kMain, "ITO", &MainSettings::ito, true},
    {kMain, "MRO", &MainSettings::mro, true},
    {kMain, "ExRO", &MainSettings::exRo, true},
    {kMain, "SDE", &MainSettings::sde, true},
    {kMain, "arc_precision", &MainSettings::arcPrecision, true, 0, false,
     ClampDouble<&MainSettings::arcPrecision, 100, 500>},
    {kMain, "crnr_precision", &MainSettings::crnrPrecision, true, 0, false,
     ClampDouble<&MainSettings::crnrPrecision, 0, 700>},
    {kMain, "ROTOL[mil]", &MainSettings::roTolMil, true, 0, false, ClampDouble<&MainSettings::roTolMil, 1000, 2600>},
    {kMain, "AutoHomeZ", &MainSettings::autoHomeZ, false},
    {"DrillSlots", "overlapping", &MainSettings::drillSlotsOverlapping, false},
    {"DrillSlots", "distance[in]", &MainSettings::drillSlotsDistanceIn, false},
    {kMain, "MaxZoom", &MainSettings::maxZoom, false, 0, false,
     [](MainSettings& s) { s.maxZoom = Clamp(s.maxZoom, 0.2 * MainSettings::kMaxZoomEntry, MainSettings::kMaxZoomEntry); }},
    {kMain, "SARSL", &MainSettings::sarsl, false},
    {kMain, "EnableHomeZ", &MainSettings::enableHomeZ, false},
    {kMain, "CentralLineOffsetY[inch]", &MainSettings::centralLineOffsetYInch, false, 0, false, nullptr,
     ReadCentralLineOffset},
    {"TolvikVRKE", "CLOY[inch]", &MainSettings::clOyInch, true},
    {kMain, "Multithreading2", &MainSettings::multithreading2, true, 0, false, nullptr, ReadMultithreading},
    {kMain, "SpindleSpinUp[s]", &MainSettings::spindleSpinUpS, true, 0, false,
     ClampDouble<&MainSettings::spindleSpinUpS, 2000, 10000>},
    {kMain, "SlowVacuum", &MainSettings::slowVacuum, false},
    {"IPD", "min", &MainSettings::ipdMin, true, 0, false,
     [](MainSettings& s) {
         if (s.ipdMin <= 0) s.ipdMin = 0;
         if (s.ipdMin >= 2.5) s.ipdMin = 2.5;
     }},
    {"IPD", "max", &MainSettings::ipdMax, true, 0, false,
     [](MainSettings& s) {
         if (s.ipdMax <= 0) s.ipdMax = 0;
         if (s.ipdMax >= 4) s.ipdMax = 4;
     }},
    {"IPD", "size", &MainSettings::ipdSize, true, 0, false,
     [](MainSettings& s) {
         // The two ends differ: 3 becomes 1, not 2, while -1 becomes 0.
         if (s.ipdSize > 2) s.ipdSize = 1;
         if (s.ipdSize < 0) s.ipdSize = 0;
     }},
    {"GUI", "OldStyle", &MainSettings::guiOldStyle, false},
    {kMain, "AdminMode", &MainSettings::adminMode, false},
    {"ToolChange M0x", "M5", std::monostate(), true, 30, false, nullptr, ReadSpindleStop,
     WriteSpindleStop},
    {"ToolChange M0x", "M6", std::monostate(), true, 30, false, nullptr, ReadToolChange,
     WriteToolChange},
    {"ToolChange M0x", "M3", &MainSettings::spindleStartCommand, true, 30, false,
     [](MainSettings& s) {
         size_t end = s.spindleStartCommand.find_last_not_of(' ');
         // For M3 followed by two spaces, end is 1 and the text is cut from index 2. A text of
         // nothing but spaces gives npos, and erase(0) then empties it.
         s.spindleStartCommand.erase(end == std::string::npos ? 0 : end + 1);
     }},
    {kMain, "MachineResolution[DPI]", &MainSettings::machineResolutionDpi, true},
    {kMain, "ExtraPath[mil]", &MainSettings::extraPathMil, false, 0, false,
     [](MainSettings& s) {
         if (s.extraPathMil > 100) s.extraPathMil = 100;
         // Values below 1, negative ones included, become 0, so the field ends as 0 or as 1 to
         // 100: -5 gives 0 and 150 gives 100.
         if (s.extraPathMil < 1) s.extraPathMil = 0;
     }},
    {kMain, "SaveProfileSettings", &MainSettings::saveProfileSettings, true},
    {kMain, "EndMillDepth[mil]", &MainSettings::endMillDepthMil, true},
    {kMain, "MouseWheel", &MainSettings::mouseWheel, false, 0, false,
     [](MainSettings& s) { s.mouseWheel = s.mouseWheel == INT32_MIN ? INT32_MAX : std::max(std::abs(s.mouseWheel), 1); }},
    {kMain, "FirstStart", &MainSettings::firstStart, true, 0, false, nullptr, nullptr, WriteFirstStart},
    {kMain, "DepthLimiter", &MainSettings::depthLimiter, true, 0, false, nullptr, ReadIgnored, WriteDepthLimiter},
    {kMain, "Raster[DPI]", std::monostate(), true, 0, false, nullptr, ReadIgnored, WriteRasterDpi},
    {kMain, "DefRaster[DPI]", std::monostate(), true, 0, false, nullptr, ReadIgnored, WriteDefRasterDpi},
    {kMain, "Skin", &MainSettings::skin, true, 0, false, [](MainSettings& s) { s.skin = (s.skin % 10 + 10) % 10; }},
    {kMain, "OpenPath", &MainSettings::openPath, true, 1039, true},
    {kMain, "OpenPathG", &MainSettings::openPathG, true, 1040, true,
     [](MainSettings& s) {
         // programFolder has no row in this table, so it must be set before the load for this
         // fallback to give a folder.
         if (s.openPathG.empty()) s.openPathG = s.programFolder;
     }},
    {kMain, "OpenPath2", &MainSettings::openPath2, true, 1040, true},
    {kMain, "OpenPathDXF", &MainSettings::openPathDxf, true, 1040, true},
    {kMain, "OpenPathCAM", &MainSettings::openPathCam, true, 1040, true},
    {kMain, "DeskWidth[in]", &MainSettings::deskWidthIn, false, 0, false, nullptr, ReadDeskWidth},
    {kMain, "DeskHeight[in]", &MainSettings::deskHeightIn, false, 0, false, nullptr, ReadDeskHeight},
    {kMain, "DeskZ[in]", &MainSettings::deskZIn, false},
    {kMain, "ExecutionBudget[s]", &MainSettings::executionBudgetSeconds, false, 0, false,
     ClampDouble<&MainSettings::executionBudgetSeconds, 1000, 3600000>},
    // The zoom formula divides by the screen resolution.
    {kMain, "Screen[DPI]", &MainSettings::screenDpi, true, 0, false,
     ClampDouble<&MainSettings::screenDpi, 12000, 960000>},
    {kMain, "RouteTool[mil]", std::monostate(), true, 0, false, nullptr, ReadIgnored, WriteRouteTool},
    {kMain, "CutTool[mil]", std::monostate(), true, 0, false,
     [](MainSettings& s) {
         // These derived sizes hang on a row below both desk sizes, so they are computed from
         // loaded values. The row's own read is ReadIgnored, and normalise runs all the same.
         s.deskWidthPixels = s.deskWidthIn * MainSettings::kRasterDpi;
         s.deskHeightPixels = s.deskHeightIn * MainSettings::kRasterDpi;
         DeskHeightSteps(s);
     },
     ReadIgnored, WriteCutTool},
    {kMain, "DefDrillLayer", &MainSettings::defDrillLayer, true},
    {kMain, "GerberBorder[in]", &MainSettings::gerberBorderIn, true, 0, false,
     ClampDouble<&MainSettings::gerberBorderIn, 0, 500>},
    {kMain, "Border[in]", &MainSettings::innerBorderIn, true, 0, false, nullptr, ReadBorder, WriteBorder},
    {kMain, "InsRubout[in]", &MainSettings::insRuboutIn, true, 0, false,
     [](MainSettings& s) {
         if (s.insRuboutIn < 0.001) s.insRuboutIn = 0;
         if (s.insRuboutIn > 0.15) s.insRuboutIn = 0.15;
     }},
    // The machine kinematics keys, read and written together.
    {"HomeVRKE", "pos_X[in]", std::monostate(), true, 0, false, nullptr, ReadKinematics, WriteKinematics},
    {kMain, "ColorProfile", &MainSettings::colorProfile, true, 1039, true},
    {kMain, "ConfigProfile", &MainSettings::configProfile, true, 1039, true},
    {kMain, "MaxDPI", &MainSettings::maxDpi, true, 0, false, ClampInt<&MainSettings::maxDpi, 8000, 16000>},
    {kMain, "tooltable_sort_field", &MainSettings::tooltableSortField, true},
    {kMain, "tooltable_sort_descending", &MainSettings::tooltableSortDescending, true},
    {kMain, "drill_tools_order_descending", &MainSettings::drillToolsOrderDescending, true},
    {kMain, "SF[ms]", &MainSettings::sfMs, true, 0, false,
     [](MainSettings& s) {
         // Only 0 to 19 is raised to 20; a negative value is kept, so -1 remains -1.
         if (s.sfMs >= 0 && s.sfMs < 20) s.sfMs = 20;
     }},
    {kMain, "CheckLS", &MainSettings::checkLs, true},
    {kMain, "CheckSF", &MainSettings::checkSf, true},
    {"Stencil", "Tickness[mil]", &MainSettings::stencilThicknessMil, true},
    {"Stencil", "ToolTip[mil]", &MainSettings::stencilToolTipMil, true},
    {"Stencil", "Offset[mil]", &MainSettings::stencilOffsetMil, true},
    {kMain, "FiducialHole[in]", &MainSettings::fiducialHoleIn, true},
    {kMain, "FiducialThroughHole[in]", &MainSettings::fiducialThroughHoleIn, true},
    {kMain, "FiducialPad[in]", &MainSettings::fiducialPadIn, true},
    {"TOOLTEST", "D[in]", &MainSettings::toolTestDIn, true, 0, false, ClampDouble<&MainSettings::toolTestDIn, 1, 50>},
    {"TOOLTEST", "L[in]", &MainSettings::toolTestLIn, true, 0, false,
     [](MainSettings& s) { s.toolTestLIn = std::min(std::max(4 * s.toolTestDIn, s.toolTestLIn), 0.2); }},
    {kMain, "ContactPadTest", &MainSettings::contactPadTest, true},
    {"VectorFont", "Italic", &MainSettings::vectorFontItalic, true},
    {"VectorFont", "Width", &MainSettings::vectorFontWidth, true},
    {"VectorFont", "Space", &MainSettings::vectorFontSpace, true},
    {"VectorFont", "LineSpace", &MainSettings::vectorFontLineSpace, true},
    {"VectorFont", "Size", &MainSettings::vectorFontSize, true},
    {kMain, "BreakoutTab[in]", &MainSettings::breakoutTabIn, true, 0, false,
     [](MainSettings& s) {
         // Written as a negated range test so that NaN fails it too. Anything outside gets 0.02,
         // not the nearer bound: 0.6 becomes 0.02.
         if (!(s.breakoutTabIn >= 0.001 && s.breakoutTabIn <= 0.5)) s.breakoutTabIn = 0.02;
         // The working value starts over from the loaded one. Saving writes breakoutTabIn, so a
         // change to the working value alone does not reach the file.
         s.breakoutTabWorkingIn = s.breakoutTabIn;
     }},
    {"PowerOptions", "EnableSystemSleep", &MainSettings::enableSystemSleep, true},
    {"PowerOptions", "EnableSystemRestart", &MainSettings::enableSystemRestart, true},
    {"PowerOptions", "DisplayOn", &MainSettings::displayOn, true},
    {"PowerOptions", "ScreensaverOff", &MainSettings::screensaverOff, true},
    {kMain, "Units[mm]", &MainSettings::unitsMm, true, 0, false, OneOf<&MainSettings::unitsMm, 0, 1, 0>},
    {kMain, "UndoAsk", &MainSettings::undoAsk, true},
    {"GCodeExport", "Path", &MainSettings::gcodeExportPath, true, 1040, true},
    {"GCodeExport", "Name", &MainSettings::gcodeExportName, true, 1040, true},
    {"GCodeExport", "OpenFolder", &MainSettings::gcodeExportOpenFolder, true},
    {"GCodeExport", "Simulator", &MainSettings::gcodeExportSimulator, true},
    {"GCodeExport", "Ext", &MainSettings::gcodeExportExt, true, 31},
    {"GCodeExport", "UseProjectName", &MainSettings::gcodeExportUseProjectName, true},
    {"TTS", "Depth", &MainSettings::ttsDepth, true},
    {"TTS", "Messages", &MainSettings::ttsMessages, true},
};

void ReadPlain(const Key& key, MainSettings& s, const SettingsFile& f) {
    std::visit(
        [&](auto member) {
            // The test has to be if constexpr: with std::monostate there is no member pointer, and
            // s.*member below would not compile.
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return;
            } else {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    s.*member = f.ReadBool(key.section, key.name, s.*member);
                } else if constexpr (std::is_same_v<T, int>) {
                    s.*member = f.ReadInt(key.section, key.name, s.*member);
                } else if constexpr (std::is_same_v<T, double>) {
                    s.*member = f.ReadDouble(key.section, key.name, s.*member);
                } else if (key.utf8) {
                    s.*member = f.ReadUtf8(key.section, key.name, (s.*member).c_str(), key.textSize);
                } else {
                    s.*member = f.ReadText(key.section, key.name, (s.*member).c_str(), key.textSize);
                }
            }
        },
        key.field);
}

void WritePlain(const Key& key, const MainSettings& s, const SettingsFile& f) {
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return;
            } else {
                using T = std::remove_cvref_t<decltype(s.*member)>;
                // The types are tested in the same order as in ReadPlain. Here s is const, so T
                // must also lose its const or none of the comparisons would match.
                if constexpr (std::is_same_v<T, bool>) {
                    f.WriteInt(key.section, key.name, s.*member ? 1 : 0);
                } else if constexpr (std::is_same_v<T, int>) {
                    f.WriteInt(key.section, key.name, s.*member);
                } else if constexpr (std::is_same_v<T, double>) {
                    f.WriteDouble(key.section, key.name, s.*member);
                } else if (key.utf8) {
                    f.WriteUtf8(key.section, key.name, s.*member);
                } else {
                    f.WriteText(key.section, key.name, s.*member);
                }
            }
        },
        key.field);
}

}  // namespace

// Members are initialised in the order the class declares them, so processorCount has to stand
// before multithreading2 there. The desk sizes, 13.3 by 11.4 in, include the margins that
// ReadDeskWidth and ReadDeskHeight take off for their defaults.
MainSettings::MainSettings()
    : processorCount(GetProcessorCount()),  // the processors this process may run on, as the settings dialog counts
      language("EN"),
      multithreading2(processorCount),
      deskWidthIn(11.3 + 1.5 + 0.5),
      deskHeightIn(9.9 + 0.75 + 0.75) {}

// For plain rows a key missing from the file falls back to the field's present value, so loading
// into a used object can differ from loading into a new one.
void LoadMainSettings(MainSettings& settings, const std::string& iniPath) {
    SettingsFile file(iniPath);
    settings.multithreading2 = settings.processorCount;
    for (const Key& key : kKeys) {
        if (key.read) {
            key.read(settings, file);
        } else {
            ReadPlain(key, settings, file);
        }
        // Runs after custom reads as well; ReadGCodeUnits relies on it to turn values other than 0
        // and 1 into 0. Defaults are checked the same way.
        if (key.normalise) key.normalise(settings);
    }
    settings.depthLimiter = false;
    SetGerberBorderInches(settings.gerberBorderIn);
    // cdm is 1 or 2 by now. Relaxed order makes the value itself atomic but does not order other
    // settings for a reading thread.
    ContourDirection.store(settings.cdm, std::memory_order_relaxed);
}

std::vector<std::pair<std::string, std::string>> MainSettingsKeys() {
    std::vector<std::pair<std::string, std::string>> keys;
    // Rows that are not saved are listed too, and the kinematics group appears under its one row
    // only.
    for (const Key& key : kKeys) keys.emplace_back(key.section, key.name);
    return keys;
}

bool SaveMainSettings(const MainSettings& settings, const std::string& iniPath) {
    SettingsFile file(iniPath);
    // Opened before the first write and committed after the last, so the whole save ends in one
    // Commit. Its result is the sole failure report, since the single writes are not checked.
    IniFileWriteBatch batch(iniPath.c_str());
    for (const Key& key : kKeys) {
        // A write function takes precedence over saved; rows with neither leave their key
        // untouched.
        if (key.write) {
            key.write(settings, file);
        } else if (key.saved) {
            WritePlain(key, settings, file);
        }
    }
    return batch.Commit();
}
