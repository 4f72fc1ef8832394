#pragma once
// The main settings of the program: every value that the main settings file
// "Mivra.INI" holds for the main window and its neighbours, in memory.  The
// initial values are the defaults that apply when a key is absent; reading
// normalises each value as its key demands, so what is held here is always
// in range.  Units are those of the keys; the desk sizes include the desk
// margins.  Read once at start-up and written back once at the close, on the
// GUI thread.

#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/MachineKinematics.h"

// The section of the main settings file that holds most keys.
inline constexpr const char* kMainSettingsSection = "SettingsVRKE";

struct MainSettings {
    // Fixed by the program, not by the file.
    static constexpr double kRasterDpi = 1000.0;
    static constexpr double kMaxZoomEntry = 20000.0;  // last entry of the zoom table
    static constexpr double kDefaultIrOffsetX = 0.188;
    static constexpr double kDefaultIrOffsetY = -2.087;

    MainSettings();

    // --- Inputs that reading takes from the rest of the program ---
    int processorCount;           // workers the machine can run
    std::string programFolder;    // default for "OpenPathG"
    std::string language;         // the language code in force ("EN" at start)
    bool languageLocked = false;  // the language choice may not be saved
    // Desk margins in inches (the extended-desk offset is 0 on this desk).
    double deskMarginLeftIn = 1.5;
    double deskMarginRightIn = 0.5;
    double deskMarginBottomIn = 0.75;
    double deskMarginTopIn = 0.75;

    // --- Section "SettingsVRKE" ---
    bool dblClkSel = true;
    int toolChangeModeVRKE = 0;
    bool apuBar = true;
    bool z0m = false;
    bool cepbl = false;
    bool modernLook = false;
    bool cvr = false;
    bool dnrt = false;
    bool ci = false;
    std::string odbFile;
    std::string odbFolder;
    bool odbpp = true;
    bool angularGrig = true;
    double angularGrigDeg = 15.0;
    bool coh = false;
    int screenRotationQuarterTurns = 0;  // 0..3; stored in degrees
    int materialAreaColor = 20480;
    bool optimizeAtc = true;
    bool hpglTraversePaths = true;
    bool finalCutTool = false;
    int pdi = 0;
    int rtdi = 0;
    int bmit = 0;
    std::string biPath;
    bool centerPanel = true;
    bool centerObjs = true;
    int cdm = 1;
    bool showOrigin2 = false;
    int maxAxomots = 3;
    int dmqrScale = 8;
    bool disableMw = false;
    bool useImpWiz = false;
    bool wizDualLayer = true;
    bool apsd = false;
    bool runTimeInfo = true;
    bool enableGcodeFr = false;
    double originX = 0.0;
    double originY = 0.0;
    bool useOrigin = false;
    double originXInch = 0.0;
    double originYInch = 0.0;
    double mtdiMil = 2.95;
    double mtdcMil = 2.999;
    double mtdsMil = 2.999;
    int ppc = 2;
    std::string sufSnnn;
    bool arcIj = false;
    bool razirezo = false;
    std::string cgic;
    int accMode = 0;
    double irOffsetX = kDefaultIrOffsetX;
    double irOffsetY = kDefaultIrOffsetY;
    bool gppae = true;
    bool hrhcm = true;
    int gcodeUnitsMm = 0;
    bool dumpTty = true;
    bool drillFirst = false;
    bool fishTailFix = true;
    std::string pathFt;
    std::string gerberExportProjectName = "Output";
    std::string gerberExportPath;
    double gesfxPct = 1.0;
    double gesfyPct = 1.0;
    double geoxIn = 0.0;
    double geoyIn = 0.0;
    std::string targetMvf = "Target 3";
    int t0 = 0;
    int rohd = 1;
    bool ropol = true;
    bool ito = false;
    bool mro = true;
    bool exRo = false;
    bool sde = false;
    double arcPrecision = 0.1;
    double crnrPrecision = 0.0;
    double roTolMil = 1.8;
    bool autoHomeZ = false;
    double maxZoom = kMaxZoomEntry;
    bool sarsl = false;
    bool enableHomeZ = false;
    double centralLineOffsetYInch = 0.0;  // held negated, -3..3
    int multithreading2;                  // 1..processorCount
    double spindleSpinUpS = 4.0;
    bool slowVacuum = true;
    bool adminMode = false;
    std::string spindleStartCommand = "M03";  // spindle-stop and tool-change texts live with the tool paths
    double machineResolutionDpi = 10000.0;
    double extraPathMil = 0.0;
    bool saveProfileSettings = false;
    double endMillDepthMil = 3.5;
    int mouseWheel = 16;
    bool firstStart = true;
    double deskWidthIn;
    double deskHeightIn;
    double deskZIn = 0.94;
    // "ExecutionBudget[s]": the time a run's interpreter may spend on its
    // own before the program counts as a runaway (1 to 3,600 s).
    double executionBudgetSeconds = 5;
    int deskHeightSteps = 0;  // desk height in machine steps
    int skin = 9;
    std::string openPath;
    std::string openPathG;
    std::string openPath2;
    std::string openPathDxf;
    std::string openPathCam;
    double screenDpi = 96.0;
    double deskWidthPixels = 0.0;
    double deskHeightPixels = 0.0;
    int defDrillLayer = 0;
    double gerberBorderIn = 0.15;
    double innerBorderIn = 0.1;  // "Border[in]" less "GerberBorder[in]"
    double insRuboutIn = 0.0;
    std::string colorProfile = "Default.cpf";
    std::string configProfile = "Default.mpf";
    int maxDpi = 8000;
    int tooltableSortField = 2;
    bool tooltableSortDescending = false;
    bool drillToolsOrderDescending = false;
    int sfMs = 1000;
    bool checkLs = true;
    bool checkSf = true;
    double fiducialHoleIn = 0.0394;
    double fiducialThroughHoleIn = 0.0394;
    double fiducialPadIn = 0.06;
    bool contactPadTest = true;
    double breakoutTabIn = 0.02;
    double breakoutTabWorkingIn = 0.02;  // the size panelisation and projects use
    int unitsMm = 0;
    bool undoAsk = true;

    // --- Other sections ---
    double drillSlotsOverlapping = 0.7;
    double drillSlotsDistanceIn = 0.04;
    double clOyInch = 0.0;  // "TolvikVRKE"
    double ipdMin = 1.0;
    double ipdMax = 2.0;
    int ipdSize = 0;
    bool guiOldStyle = false;
    double stencilThicknessMil = 4.0;
    double stencilToolTipMil = 0.0;
    double stencilOffsetMil = 2.0;
    double toolTestDIn = 0.01;
    double toolTestLIn = 0.04;
    int vectorFontItalic = 0;
    int vectorFontWidth = 100;
    int vectorFontSpace = 3;
    int vectorFontLineSpace = 8;
    double vectorFontSize = 5.0;
    bool enableSystemSleep = false;
    bool enableSystemRestart = false;
    bool displayOn = true;
    bool screensaverOff = true;
    std::string gcodeExportPath;
    std::string gcodeExportName;
    bool gcodeExportOpenFolder = true;
    bool gcodeExportSimulator = true;
    std::string gcodeExportExt = "G";
    bool gcodeExportUseProjectName = true;
    bool ttsDepth = false;
    bool ttsMessages = false;
    // The update service: its address and its Ed25519 public key as 64
    // hexadecimal digits; empty until configured (never written back).
    std::string updateServiceUrl;
    std::string updatePublicKey;

    // Sections "HomeVRKE", "KinematicsVRKE", "TolvikVRKE".
    MachineKinematics kinematics;

    // Always off, whatever the file says.
    bool depthLimiter = false;

    bool operator==(const MainSettings&) const = default;
};

// Reads every key of the main settings file at `iniPath` into `settings`,
// using the values already there as defaults and normalising each; a missing
// file or key keeps the default.  Also sets the spindle-stop and tool-change
// command texts and the Gerber border of the layer renderer.
void LoadMainSettings(MainSettings& settings, const std::string& iniPath);

// The section and name of every key LoadMainSettings reads, in its order.
std::vector<std::pair<std::string, std::string>> MainSettingsKeys();

// Writes every saved key back in one replacement of the file; other keys and
// sections of the file stay.  False when the file could not be replaced: it
// then stays as it was.
bool SaveMainSettings(const MainSettings& settings, const std::string& iniPath);
