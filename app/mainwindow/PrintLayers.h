#pragma once
// The print layers: the job's layer roles drawn each into a print picture
// (a metafile) for the print preview.  Free of widgets: the main window
// hands in its items as LayerSetItem records, so the table can be filled and
// checked on plain records.
//
// What always holds: a record keeps a picture only when something was drawn
// into it (its content mark says so); an empty picture is dropped at once;
// FreePrintLayers leaves no picture behind.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/PrintSettings.h"
#include "app/writers/LayerMetafile.h"

// A picture's box in metafile units (y as recorded).
struct PrintBounds {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

// One print layer (a page of the print preview).  Id 4 and 5 are the two
// mechanical pages; Id -1 ends the defined pages.
struct PrintLayerRecord {
    int32_t Id = -1;
    int32_t Negative = 0;  // drawn inverted
    int32_t MirrorX = 0;
    int32_t MirrorY = 0;                       // drawn mirrored (the preview's "Mirror")
    std::string Name;                          // at most 63 bytes
    std::unique_ptr<MetafileSurface> Picture;  // the closed metafile, or null
    bool HasContent = false;
    bool Enabled = false;  // printed; set by a collection for a page with content
    int32_t CaptionVisible = 0;
    int32_t MirrorCaption = 0;
    int32_t IncludeMechanical = 0;
    // Kept for the preview; each collection resets them.
    PrintBounds Bounds;
    int32_t ListIndex = -1;
    int32_t TabIndex = -2;
};

constexpr int kPrintLayerCount = 32;
using PrintLayerTable = std::array<PrintLayerRecord, kPrintLayerCount>;
// The process-wide table; the first 14 records carry their names and the
// bottom copper, paste, silk and mask records mirror Y.
PrintLayerTable& PrintLayers();
// Every record back to those defaults, its picture freed.
void ResetPrintLayers();

// Whether a print layer takes the item: its copper vector layer, visible,
// on the side, of the filter's kinds (paste: only stencil layers; copper:
// copper and vector text; any other: that kind; stencil layers only for
// paste).
bool PrintLayerTakes(const LayerSetItem& item, LayerKind filter, int32_t side);

// Renders and keeps the print layers of a set of items.  The board's
// vertical origin (inches) is added to every picture's y.
class PrintLayerCollector {
public:
    PrintLayerCollector(std::vector<LayerSetItem> items, double boardOffsetYInch);

    // Resets the table (pictures, Enabled, Bounds, ListIndex), then renders
    // each role in the order of the print layers; a record with content is
    // enabled.  The number of records with content.
    int CollectPrintLayers();
    // One record: unless nested, opens a picture with the record's mirror
    // and negative flags, draws the items, adds the mechanical layer
    // (of the side, else the bottom, else the top one) when asked, and keeps
    // or drops the picture.  Nested: whether it drew.
    bool RenderPrintLayer(LayerKind filter, int32_t side, bool nested, int index, int32_t option, const char* name);

private:
    std::vector<LayerSetItem> items_;
    double boardOffsetYInch_;
};

// Deletes every kept picture and clears the handles and content marks.
void FreePrintLayers();
