#pragma once
// The one process-wide memory of the G-code writers: what was last written
// (GCodeWriterState), the output switches (GCodeFormat, GCodeOutputSettings),
// the machine profile and the per-program values the program builders set.
// There is no lock: programs are written on one thread, one at a time.

#include <cstdint>
#include <string>

#include "app/writers/MachineProfile.h"

// A move argument equal to it has no such coordinate; a remembered value
// equal to it makes the next value be written whatever it is.
constexpr double UnknownCoordinate = -1e20;
// The machine's Z travel either side of zero before the desk is known (inches).
constexpr double kDefaultZTravelInch = 0.94;

struct GCodeWriterState {
    int32_t LineNumber = 0;            // the step is added before each use
    double LastX = UnknownCoordinate;  // layer dots, before the output transform
    double LastY = UnknownCoordinate;
    double LastZ = UnknownCoordinate;     // inches
    double LastFeed = UnknownCoordinate;  // inches per minute
    // -1 none, 0 G0, 1 G1, 2 or 3 after an arc, 81..83 after a drill cycle.
    int32_t LastMotion = -1;
    // The tool of the last tool change, as its writer identifies it (a slot
    // selector, a T number or a list index); the T word written is the
    // tool's ToolID.  -1 none.
    int32_t LastTool = -1;
    double LastRetract = UnknownCoordinate;
    double LastPeck = UnknownCoordinate;
    double LastDwell = UnknownCoordinate;
    double LastSpindleSpeed = -1.0;

    // Every value unknown and the line number 0 (a program's start).
    void Reset();
    // The position part unknown, so that the first move after a tool change
    // writes every word; LineNumber, LastTool and the spindle speed stay.
    void ForgetPosition();
};

// Section "GCode" of the main settings.
struct GCodeFormat {
    bool ModalX = true;
    bool ModalY = true;
    bool ModalZ = true;
    bool ModalF = true;
    bool ModalG = true;
    bool IncludeN = true;
    int32_t StepN = 1;
    // Fixed switches of the cycle and tool-change writers.
    static constexpr bool ModalT = true;
    static constexpr bool ModalR = true;
    static constexpr bool ModalQ = true;
    static constexpr bool ModalS = false;
};

// Values of the main section and the machine section read at start-up.
struct GCodeOutputSettings {
    int32_t MetricOutput = 0;          // 1: millimetres (G21); every other value: inches (G20)
    bool ArcIJ = false;                // arcs with I and J instead of R
    bool LaserRapids = false;          // rapid moves in the laser form
    double MachineResolution = 10000;  // steps per inch; I, J and R round to a tenth of a step
    int32_t ToolChangeMode = 0;        // 0 "T%i M06", 1 "M00 T%i M06" (manual pause)
    int32_t ToolNumberOffset = 0;      // "T0", 0..10000: added to the T word of re-written programs
    double MaxSpindleRpm = 120000;     // 60,000 once read and absent
    // "DeskZ[in]": the machine's Z travel either side of zero (SetZTravel).
    double ZTravelIn = kDefaultZTravelInch;
    double GlobalShiftX = 0;           // dots, set for an export by the output dialog
    double GlobalShiftY = 0;
};

// The machining window: two corners in machine inches; while enabled every
// program cuts only inside it (edges count as inside).
struct MachiningWindow {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool enabled = false;
};

class TCNCSelect;
class TSurfaceTrans;

// Program-writing switches of the main settings.
struct ProgramSettings {
    int32_t CuttingDirection = 1;  // "CDM": 1 conventional, 2 climb
    bool AutoEntryPoints = false;  // "CEPBL"
    bool ForcedInsulation = false;
    bool InsulationProblemDetector = false;  // IPD
    double ExtraPathMil = 0;                 // "ExtraPath[mil]": 0, or 1 to 100
    double BreakoutTabSize = 0;              // saved with the breakout tabs
    // Hole programs.
    bool RoutedHoleEntryInside = false;   // "HRHCM": a routed hole is entered 0.002 inch inside its circle
    std::string SpindleSpeedSuffix;       // "SufSnnn" as stored: written after a drill's S word
    double DrillSlotOverlapping = 0.7;    // "DrillSlots"/"overlapping": row spacing over the hole diameter
    double DrillSlotDistanceInch = 0.04;  // "DrillSlots"/"distance[in]": longer slots always get a row
    bool DepthLimiter = false;            // "DepthLimiter"
    int32_t DefDrillLayer = 0;            // "DefDrillLayer": the side of the drill programs (1 mirrors)
    bool DrillToolsDescending = false;    // "drill_tools_order_descending": largest tools first
    bool MarkingDrill = false;            // "SDE": the marking-drill program is built
    bool DisplayMillimetres = false;      // display units: millimetres (short hole lists in mm)
};

struct GCodeWriterGlobals {
    GCodeWriterState State;
    GCodeFormat Format;
    GCodeOutputSettings Output;
    MachineProfile Profile = StartMachineProfile();
    std::string PassDepthNote;  // appended inside every tool comment; at most 84 bytes
    int32_t StencilSide = 0;    // 0 no stencil program, 1 top, other values bottom
    ProgramSettings Programs;
    MachiningWindow Window;
    const TCNCSelect* WorkArea = nullptr;              // the board view's work-area selection, not owned
    const TSurfaceTrans* SurfaceCorrection = nullptr;  // fiducial correction of drill hits, not owned
};

extern GCodeWriterGlobals WriterGlobals;

// Everything back to its start values (tests, and tools that write several
// independent programs).
void ResetWriterGlobals();

// Millimetre output multiplies every written length and feed by 25.4.
double OutputUnits(double inches);
// The decimals of a written feed: a tenth of a millimetre a minute in
// millimetre programs, and in inch programs the thousandth of an inch a
// minute, which keeps the feed as fine (the two programs' run times agree).
int FeedDecimals();

// Section "GCode" of the main settings file: "Modal_X", "Modal_Y",
// "Modal_Z", "Modal_F", "Modal_G", "IncludeN" (0 or 1) and "StepN".  Reading
// keeps the current values as defaults.
constexpr const char* kGCodeSettingsSection = "GCode";
void ReadGCodeFormatSettings(const char* iniPath);
void WriteGCodeFormatSettings(const char* iniPath);
