/*
 * Keeps the process-wide table of print layers and the print settings, moves both to and from the
 * settings file, and draws job items into the table's pictures. A collection clears the former
 * results, then sends fourteen roles through RenderPrintLayer, which opens a metafile, lets the
 * matching items draw and hands the closed surface to the record. The record's mirror and negative
 * flags steer that drawing, so stored flags count only when the settings are loaded before the
 * collection. Drawing goes through the shared MetafileState, one picture at a time.
 */
#include "app/mainwindow/PrintLayers.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/core/IniSettings.h"
#include "app/geometry/CNCVector.h"

namespace {

constexpr int32_t kSideTop = 0;
constexpr int32_t kSideBottom = 1;

// Records 0 to 13 get their index as Id and a name; records 14 to 31 keep the struct's defaults,
// among them the Id of -1.
PrintLayerTable MakeTable() {
    static const struct {
        const char* name;
        int32_t mirrorY;
    } kNamed[] = {{"Top Layer", 0},      {"Bottom Layer", 1},      {"Top Paste", 0}, {"Bottom Paste", 1},
                  {"Top Mechanical", 0}, {"Bottom Mechanical", 0}, {"Top Silk", 0},  {"Bottom Silk", 1},
                  {"Top Mask", 0},       {"Bottom Mask", 1},       {"Top Info", 0},  {"Bottom Info", 0},
                  {"Top Info 2", 0},     {"Bottom Info 2", 0}};
    PrintLayerTable table;
    for (size_t i = 0; i < std::size(kNamed); ++i) {
        table[i].Id = static_cast<int32_t>(i);
        table[i].Name = kNamed[i].name;
        table[i].MirrorY = kNamed[i].mirrorY;
        table[i].CaptionVisible = 1;
    }
    return table;
}

constexpr const char* kPrintSection = "Print";
// Room for 128 characters and the closing zero.
constexpr int kPrinterNameBytes = 129;

// The pointers lead into the given record, so a write through them changes the table itself.
// Loading and saving share this list, which keeps their key names the same.
std::array<std::pair<const char*, int32_t*>, 5> RecordFlags(PrintLayerRecord& record) {
    return {{{"N", &record.Negative},
             {"M", &record.MirrorY},
             {"C", &record.CaptionVisible},
             {"MC", &record.MirrorCaption},
             {"MCH", &record.IncludeMechanical}}};
}

// Index 3 with suffix "MC" gives "P3.MC".
std::string FlagKey(int index, const char* suffix) {
    return "P" + std::to_string(index) + "." + suffix;
}

}  // namespace

PrintLayerTable& PrintLayers() {
    static PrintLayerTable table = MakeTable();
    return table;
}

// Assigning a fresh table destroys the old pictures, since a record owns its picture through a
// unique_ptr. References to the table stay valid.
void ResetPrintLayers() {
    PrintLayers() = MakeTable();
}

PrintSettings& PrintSettingsState() {
    static PrintSettings settings;
    return settings;
}

// NaN fails both comparisons and so counts as invalid.
bool PrintScaleValid(double percent) {
    return percent >= 10 && percent <= 1000;
}

void LoadPrintSettings() {
    PrintSettings& settings = PrintSettingsState();
    char name[kPrinterNameBytes] = {};
    IniReadString(kPrintSection, "Printer", name, sizeof name, "");
    settings.PrinterName = name;
    for (auto [key, value] : {std::pair{"PrintScaleX", &settings.ScaleX}, {"PrintScaleY", &settings.ScaleY}}) {
        *value = IniReadDouble(kPrintSection, key, 100.0);
        if (!PrintScaleValid(*value)) *value = 100.0;
    }
    // The record's present value is the default, so a key absent from the file leaves the flag as
    // it was.
    for (int i = 0; i < kPrintLayerCount; ++i) {
        PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(i)];
        for (const auto& [suffix, field] : RecordFlags(record))
            *field = IniReadInt(kPrintSection, FlagKey(i, suffix).c_str(), *field);
    }
    settings.Changed = 0;
}

bool SavePrintSettings() {
    PrintSettings& settings = PrintSettingsState();
    if (settings.Changed == 0) return false;
    IniWriteString(kPrintSection, "Printer", settings.PrinterName.c_str());
    IniWriteDouble(kPrintSection, "PrintScaleX", settings.ScaleX);
    IniWriteDouble(kPrintSection, "PrintScaleY", settings.ScaleY);
    for (int i = 0; i < kPrintLayerCount; ++i) {
        PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(i)];
        for (const auto& [suffix, field] : RecordFlags(record))
            IniWriteInt(kPrintSection, FlagKey(i, suffix).c_str(), *field);
    }
    return true;
}

// firstVector must be set because RenderPrintLayer draws through it. A stencil item goes to paste
// whatever its kind, and the early return keeps it out of the copper and other pages.
bool PrintLayerTakes(const LayerSetItem& item, LayerKind filter, int32_t side) {
    if (!item.firstVector || !item.visible || item.side != side) return false;
    if (filter == LayerKind::kPaste) return item.stencil;
    if (item.stencil) return false;
    if (filter == LayerKind::kCopper) return item.kind == LayerKind::kCopper || item.kind == LayerKind::kVectorText;
    return item.kind == filter;
}

PrintLayerCollector::PrintLayerCollector(std::vector<LayerSetItem> items, double boardOffsetYInch)
    : items_(std::move(items)), boardOffsetYInch_(boardOffsetYInch) {}

int PrintLayerCollector::CollectPrintLayers() {
    // Names and the mirror, negative and caption flags are left alone, so the user's choices
    // survive a new collection.
    for (PrintLayerRecord& record : PrintLayers()) {
        record.Picture.reset();
        record.HasContent = false;
        record.Enabled = false;
        record.Bounds = PrintBounds{};
        record.ListIndex = -1;
    }
    // The index is the record's place in the table, not the drawing order: record 2 is drawn
    // before record 1.
    static const struct {
        int index;
        LayerKind filter;
        int32_t side;
        const char* name;
    } kRoles[] = {{0, LayerKind::kCopper, kSideTop, "Top Layer"},
                  {2, LayerKind::kPaste, kSideTop, "Top Paste"},
                  {1, LayerKind::kCopper, kSideBottom, "Bottom Layer"},
                  {3, LayerKind::kPaste, kSideBottom, "Bottom Paste"},
                  {5, LayerKind::kMechanical, kSideBottom, "Mechanical Bottom"},
                  {4, LayerKind::kMechanical, kSideTop, "Mechanical Top"},
                  {6, LayerKind::kSilkTop, kSideTop, "Silk Top"},
                  {7, LayerKind::kSilkBottom, kSideBottom, "Silk Bottom"},
                  {8, LayerKind::kMaskTop, kSideTop, "Mask Top"},
                  {9, LayerKind::kMaskBottom, kSideBottom, "Mask Bottom"},
                  {10, LayerKind::kInfo1Top, kSideTop, "Top Info"},
                  {11, LayerKind::kInfo2Bottom, kSideBottom, "Bottom Info"},
                  {12, LayerKind::kInfo3Top, kSideTop, "Top Info 2"},
                  {13, LayerKind::kInfo4Bottom, kSideBottom, "Bottom Info 2"}};
    int withContent = 0;
    for (const auto& role : kRoles)
        if (RenderPrintLayer(role.filter, role.side, false, role.index, 0, role.name)) ++withContent;
    return withContent;
}

bool PrintLayerCollector::RenderPrintLayer(LayerKind filter, int32_t side, bool nested, int index, int32_t,
                                           const char*) {
    if (index < 0 || index >= kPrintLayerCount) return false;
    PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(index)];
    if (!nested) {
        record.Picture.reset();
        if (!BeginMetafile(nullptr)) {
            record.HasContent = false;
            return false;
        }
        MetafileState().Mirrored = record.MirrorY != 0;
        MetafileState().Inverted = record.Negative != 0;
        MetafileState().BoardOffsetYInch = boardOffsetYInch_;
    }
    int drawn = 0;
    for (const LayerSetItem& item : items_)
        if (PrintLayerTakes(item, filter, side)) drawn += item.firstVector->DrawToMetafile();
    // A nested call draws into the picture its caller opened, so it returns before the closing
    // steps, which belong to the outer call.
    if (nested) return drawn > 0;
    // A mechanical page skips this, or its own contours would be drawn twice.
    if (filter != LayerKind::kMechanical && record.IncludeMechanical) {
        // The chain stops at the first side that draws something. A bottom page (side 1) without
        // bottom contours goes on to those of side 0.
        const bool mechanical = RenderPrintLayer(LayerKind::kMechanical, side, true, index, 0, nullptr) ||
                                RenderPrintLayer(LayerKind::kMechanical, kSideBottom, true, index, 0, nullptr) ||
                                RenderPrintLayer(LayerKind::kMechanical, kSideTop, true, index, 0, nullptr);
        if (mechanical) ++drawn;
    }
    EndMetafile();
    std::unique_ptr<MetafileSurface> closed = TakeMetafile();
    // MetafileState is shared, so these values go back to neutral before anything else draws.
    MetafileState().Mirrored = MetafileState().Inverted = false;
    MetafileState().BoardOffsetYInch = 0;
    record.HasContent = drawn > 0;
    record.Enabled = record.HasContent;
    // Without content the closed surface is destroyed on return, and the record's picture stays
    // null from the reset above.
    if (record.HasContent) record.Picture = std::move(closed);
    return record.HasContent;
}

void FreePrintLayers() {
    for (PrintLayerRecord& record : PrintLayers()) {
        record.Picture.reset();
        record.HasContent = false;
    }
}
