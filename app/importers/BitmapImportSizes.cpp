/*
 * Keeps a picture's size in inches and its resolution in step while one of four values is edited.
 * Apply stores the typed value even when it is out of range and then skips the recomputing;
 * Validate tests the whole state and words what fails. Text turns the state back into display
 * units, so millimetres exist only at the edges.
 */
#include "app/importers/BitmapImportSizes.h"

#include <cstdio>
#include <vector>

// resX and resY still hold their default of 1000 here, so 2000 pixels give 2 inches. An empty side
// gives aspect 1, which keeps the divisions by aspect defined.
BitmapImportSizes::BitmapImportSizes(int w, int h, double largestXIn, double largestYIn, bool mm)
    : width(w), height(h), unitFactor(mm ? kMillimetreFactor : 1.0), largestX(largestXIn), largestY(largestYIn),
      unitsMm(mm) {
    aspect = w > 0 && h > 0 ? static_cast<double>(w) / h : 1.0;
    sizeX = w / resX;
    sizeY = h / resY;
}

void BitmapImportSizes::Apply(BitmapEdit edit, double value, bool keepAspect) {
    switch (edit) {
        case BitmapEdit::kSizeX:
            sizeX = value * unitFactor;
            // For 1000 x 500 pixels (aspect 2), 50.8 mm typed gives 2 inches; with the aspect kept
            // sizeY becomes 1 and both resolutions 500. The derived side is not compared with its
            // own limit here; Validate does that.
            if (sizeX >= kSmallestSize && sizeX <= largestX) {
                if (keepAspect) sizeY = sizeX / aspect;
                resX = width / sizeX;
                resY = height / sizeY;
            }
            break;
        case BitmapEdit::kSizeY:
            sizeY = value * unitFactor;
            if (sizeY >= kSmallestSize && sizeY <= largestY) {
                if (keepAspect) sizeX = sizeY * aspect;
                resX = width / sizeX;
                resY = height / sizeY;
            }
            break;
        case BitmapEdit::kResX:
            resX = value;
            if (resX >= kSmallestResolution) {
                sizeX = width / resX;
                if (keepAspect) {
                    sizeY = sizeX / aspect;
                    // 1000 x 5 pixels at 1000 dpi give a sizeY of 0.005 inch, below the smallest
                    // size, so resY stays as it was.
                    if (sizeY > kSmallestSize) resY = height / sizeY;
                }
            }
            break;
        case BitmapEdit::kResY:
            resY = value;
            if (resY >= kSmallestResolution) {
                sizeY = height / resY;
                if (keepAspect) {
                    sizeX = sizeY * aspect;
                    if (sizeX > kSmallestSize) resX = width / sizeX;
                }
            }
            break;
    }
}

bool BitmapImportSizes::Validate(std::string& error) const {
    std::vector<std::string> parts;
    const double shown = unitsMm ? 25.4 : 1.0;
    char text[160];
    auto size = [&](double value, double limit, bool below) {
        if (unitsMm)
            std::snprintf(text, sizeof text, below ? "%.3fmm < %.3fmm" : "%.3fmm > %.3fmm ", value * shown,
                          limit * shown);
        else
            std::snprintf(text, sizeof text, below ? "%.3fin < %.3fin " : "%.3fin > %.3fin ", value, limit);
        parts.push_back(text);
    };
    if (sizeX < kSmallestSize) size(sizeX, kSmallestSize, true);
    if (sizeY < kSmallestSize) size(sizeY, kSmallestSize, true);
    if (sizeX > largestX) size(sizeX, largestX, false);
    if (sizeY > largestY) size(sizeY, largestY, false);
    for (double res : {resX, resY})
        if (res < kSmallestResolution) {
            std::snprintf(text, sizeof text, "%.3fdpi < %.3fdpi ", res, kSmallestResolution);
            parts.push_back(text);
        }
    error.clear();
    if (!parts.empty()) {
        error = "Error(s): ";
        for (size_t i = 0; i < parts.size(); ++i) error += (i ? " && " : "") + parts[i];
    }
    // A picture of at most 7 x 7 pixels can fail with an empty error text, so callers have to test
    // the return value, not the text.
    return (width > 7 || height > 7) && parts.empty();
}

std::string BitmapImportSizes::Text(BitmapEdit edit) const {
    double value = 0;
    switch (edit) {
        case BitmapEdit::kSizeX: value = unitsMm ? sizeX * 25.4 : sizeX; break;
        case BitmapEdit::kSizeY: value = unitsMm ? sizeY * 25.4 : sizeY; break;
        case BitmapEdit::kResX: value = resX; break;
        case BitmapEdit::kResY: value = resY; break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}
