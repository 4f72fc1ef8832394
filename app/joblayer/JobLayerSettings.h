#pragma once
// The program-wide settings that the job layers compute with: the arc
// precision, the pair option, the isolation post-processing (IPD) and the
// desk that new layers are centred on.  The main settings set them; a layer
// takes one copy per operation, so a change made meanwhile never mixes with
// the copy a computation uses.  The tools' widths are not among them: a
// layer takes those from the job's tools (app/core/JobToolWidths.h).
// Lengths are in mil unless the name says otherwise.

#include <cstdint>

// The IPD settings block; compared whole to tell whether post-processing
// must run again.
struct IpdSettings {
    double minMil = 1.0;        // section "IPD" key "min"
    double maxMil = 2.0;        // key "max"
    double widthFactor = 0.35;  // W
    double size = 0;            // key "size": 1 or 2 select a larger rim
    friend bool operator==(const IpdSettings&, const IpdSettings&) = default;
};

struct JobLayerSettings {
    double arcLimit = 0.49;  // the program-wide arc limit, dots
    double pairPercent = 100.0;
    bool ipdOption = false;
    IpdSettings ipd;
    bool fishTailFix = true;        // "FishTailFix": T2 to T8 lose their fish tails
    double cornerPrecision = 0;     // "crnr_precision"
    double rubOutToleranceMil = 2;  // "ROTOL[mil]"
    // Rub-out: the mechanical outline limits the area ("MRO"), the operator's
    // regions are cut out instead of selecting ("ExRO"), the imported regions
    // layer is positive ("ROPOL"), the insulation band width in inches, 0 for
    // the widest isolation tool ("InsRubout[in]"), the fill direction ("ROHD":
    // 1 X-serpentine, 2 Y-serpentine, 3 conical) and full or insulation
    // rub-out (the project's rub-out type).
    bool rubOutToMechanical = true;
    bool excludeRubOutRegions = false;
    bool positiveRubOutRegions = true;
    double insulationRubOutInch = 0;
    int rubOutDirection = 1;
    bool fullRubOut = true;
    double stencilSecondValue = 0;  // the job's second stencil setting
    double stencilOffsetMil = 0;    // section "Stencil" key "Offset[mil]"
    double stencilFirstValue = 0;   // the job's first stencil setting

    double layerResolution = 1000;  // dots per inch of every layer
    // The desk new layers are centred on: usable size (inches), the sum of
    // the two desk margins (inches) and the job resolution (dots per inch).
    double deskWidthInch = 24;
    double deskHeightInch = 16;
    double deskMarginInch = 0;
    double jobResolution = 1000;
};

JobLayerSettings CurrentJobLayerSettings();
void SetJobLayerSettings(const JobLayerSettings& settings);
