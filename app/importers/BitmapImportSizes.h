#pragma once
// The sizes of the bitmap import without widgets: a picture's pixel size,
// its physical size (inches) and resolution (dots per inch), the edits of
// the four boxes applied with the aspect ratio kept or not, and the
// validation with its error text.

#include <cstdint>
#include <string>

// What "Import" hands back.  Mode: 1 positive Gerber, 2 negative Gerber,
// 0 engraving.
struct BitmapImportResult {
    double resolutionX = 0, resolutionY = 0;
    int32_t width = 0, height = 0;
    int32_t mode = 0;
};

enum class BitmapEdit { kSizeX = 0, kSizeY = 1, kResX = 2, kResY = 3 };

class BitmapImportSizes {
public:
    static constexpr double kSmallestSize = 0.01;       // inch
    static constexpr double kSmallestResolution = 1.0;  // dpi
    static constexpr double kMillimetreFactor = 0.03937007874015748;

    // A picture of width x height pixels at 1,000 dpi; the largest sizes are
    // the usable table; millimetres when unitsMm.
    BitmapImportSizes(int width, int height, double largestX, double largestY, bool unitsMm);

    // Applies a typed value (in the display unit for sizes); a value out of
    // range stays in the state, the others are not recomputed.
    void Apply(BitmapEdit edit, double value, bool keepAspect);

    // Usable: a side above 7 pixels and no failed test.  The error text
    // ("Error(s): " and the failed parts joined by " && "), empty when
    // every test passed.
    bool Validate(std::string& error) const;

    // The display texts ("%.3f") of the four boxes.
    std::string Text(BitmapEdit edit) const;

    double sizeX = 0, sizeY = 0;  // inches
    double resX = 1000, resY = 1000;
    double aspect = 1;
    int width = 0, height = 0;
    double unitFactor = 1;  // display unit to inches
    double largestX = 0, largestY = 0;
    bool unitsMm = false;
};
