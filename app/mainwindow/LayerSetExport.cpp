// The layer set and the target marks.

#include "app/mainwindow/LayerSetExport.h"

#include <algorithm>

#include "app/core/FileHandles.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/DrillLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillHits.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Follows the header comments and precedes the aperture definitions. Coordinates are absolute
// inches with five decimals and leading zeros omitted, so 1 inch is written as 100000; the bodies
// must use the same format.
const char* const kGerberFrame = "%FSLAX25Y25*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n";

bool WriteText(const std::string& path, const std::string& text) {
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}

// Called only after a file was written. A slot outside the table still counts the file but keeps
// no path, and a null output is allowed.
void Record(LayerSetOutput* output, int slot, const std::string& path) {
    if (!output) return;
    if (slot >= 0 && slot < LayerSetOutput::kSlots) output->paths[static_cast<size_t>(slot)] = path;
    ++output->filesWritten;
}

}  // namespace

// Row order is the order of writing, while the slot is the place in the output record; the two
// differ, as ".DRL" is the third row but reports in slot 4. Each slot from 0 to 15 appears once,
// so no member overwrites another's path.
const LayerSetMember kLayerSetMembers[16] = {
    {".GTL", true, LayerKind::kCopper, 0, 0, "Top Layer"},
    {".GTP", true, LayerKind::kPaste, 0, 2, "Top Paste"},
    {".DRL", false, LayerKind::kNone, 0, 4, "Drill Top"},
    {".DRLB", false, LayerKind::kNone, 1, 5, "Drill Bottom"},
    {".GBL", true, LayerKind::kCopper, 1, 1, "Bottom Layer"},
    {".GBP", true, LayerKind::kPaste, 1, 3, "Bottom Paste"},
    {".GM1", true, LayerKind::kMechanical, 1, 7, "Mechanical Bottom"},
    {".GM2", true, LayerKind::kMechanical, 0, 6, "Mechanical Top"},
    {".GTO", true, LayerKind::kSilkTop, 0, 8, "Silk Top"},
    {".GBO", true, LayerKind::kSilkBottom, 1, 9, "Silk Bottom"},
    {".GTS", true, LayerKind::kMaskTop, 0, 10, "Mask Top"},
    {".GBS", true, LayerKind::kMaskBottom, 1, 11, "Mask Bottom"},
    {".INFO1", true, LayerKind::kInfo1Top, 0, 12, "Top Info"},
    {".INFO2", true, LayerKind::kInfo2Bottom, 1, 13, "Bottom Info"},
    {".INFO3", true, LayerKind::kInfo3Top, 0, 14, "Top Info 2"},
    {".INFO4", true, LayerKind::kInfo4Bottom, 1, 15, "Bottom Info 2"},
};

LayerSetExportSettings& LayerSetSettings() {
    static LayerSetExportSettings settings;
    return settings;
}

// Chooses the shift so that the layer's origin cancels out. With ViewItemX 500 and OriginX 20 the
// shift is 480, and a writer then puts point x at 480 + 20 + x = 500 + x, where the drawing has
// it.
void PlaceLayerOnBoard(CNCVector& layer, double deskHeightIn) {
    // The drawing puts a layer point at View.ViewItemX + x (the layer's
    // origin is inside the view place); the writers add OutputShiftX and
    // OriginX to x.
    layer.OutputShiftX = layer.View.ViewItemX - layer.OriginX;
    layer.OutputShiftY = layer.View.ViewItemY - layer.OriginY;
    layer.LayerHeight = deskHeightIn;
}

// The items hold plain pointers into the objects and their layers, and the place function also
// keeps the view pointer, so the table's objects and the view record must outlive the returned
// list.
std::vector<LayerSetItem> LayerSetItemsOfTable(const ViewRecord* view, double deskHeightIn) {
    std::vector<LayerSetItem> items;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* object = ObjectTable[i];
        if (!object || !object->Layer()) continue;
        object->UpdateView(view);
        CNCObject& layer = *object->Layer();
        LayerSetItem item;
        item.kind = layer.Kind;
        // Any layer group other than 1 counts as the top side.
        item.side = layer.LayerGroup == 1 ? 1 : 0;
        item.visible = object->enabled != 0;
        item.stencil = object->IsStencilLayer();
        item.firstVector = layer.CopperLayer();
        item.secondVector = layer.GetToolLayer(0);
        item.drill = DrillOfSource(layer.Drill());
        if (deskHeightIn >= 0) {
            // Updates the view again instead of relying on the update above: when two items share
            // a job layer, the later item's update has replaced the view place of the earlier one
            // by the time the writing starts.
            item.place = [object, view, deskHeightIn] {
                object->UpdateView(view);
                CNCObject& placed = *object->Layer();
                if (CNCVector* copper = placed.CopperLayer()) PlaceLayerOnBoard(*copper, deskHeightIn);
                if (CNCVector* tool = placed.GetToolLayer(0)) PlaceLayerOnBoard(*tool, deskHeightIn);
            };
        }
        items.push_back(item);
    }
    return items;
}

// The order of the tests matters: paste is decided by the stencil flag alone, whatever the item's
// kind, and only then are stencil items turned away. A copper-kind stencil item therefore goes to
// the paste member and not to the copper one.
bool GerberMemberTakes(const LayerSetItem& item, LayerKind filter, int32_t side, bool includeHidden) {
    if (!item.firstVector && !item.secondVector) return false;
    if (!item.visible && !includeHidden) return false;
    if (item.side != side) return false;
    if (filter == LayerKind::kPaste) return item.stencil;
    if (item.stencil) return false;
    if (filter == LayerKind::kCopper) return IsIsolatedKind(item.kind) || item.kind == LayerKind::kVectorText;
    return item.kind == filter;
}

// The placement is copied into the function, so later changes to the caller's settings do not
// reach it, while the surface correction is read anew for each layer. The format code is not used
// here. A negative result from the writer is returned as 0, so it cannot lower the caller's
// totals.
GerberBodyWriter LayerGerberBodies(const GerberExportPlacement& placement) {
    return [placement](CNCVector& layer, GerberApertureTable& apertures, uint32_t, int pass, std::string& text) {
        GerberWriter writer(layer, apertures, placement, WriterGlobals.SurfaceCorrection);
        const int written =
            pass < 0 ? writer.WriteGerber() : writer.WriteGerberImagePolarity(layer.PolyVector.PolyPaths, pass);
        if (written > 0) text += writer.TakeText();
        return static_cast<long>(std::max(written, 0));
    };
}

LayerSetExporter::LayerSetExporter(std::vector<LayerSetItem> items, GerberBodyWriter bodyWriter,
                                   const Tarray* drillToolList, const LayerSetExportSettings& settings)
    : items_(std::move(items)),
      bodyWriter_(std::move(bodyWriter)),
      drillToolList_(drillToolList),
      settings_(settings) {}

// Writes the bodies first and puts the file together afterwards: the shared aperture table fills
// while the bodies are written, yet its definitions must stand before them in the file. An empty
// result means that nothing was written, and WriteGerberLayer then makes no file.
std::string LayerSetExporter::GerberLayerText(LayerKind filter, bool includeHidden, LayerSetOutput* output, int slot,
                                              uint32_t formatCode, const char* layerName, int32_t side) {
    GerberApertureTable apertures;
    double resolution = 0;  // of the first layer that wrote: the table's sizes are its dots
    std::string body;
    long written = 0;
    // Needs an item that GerberMemberTakes accepted, which guarantees that at least one of the two
    // layers is set.
    auto vectorOf = [](const LayerSetItem& item) { return item.firstVector ? item.firstVector : item.secondVector; };
    if (!settings_.transformationMode) {
        for (const LayerSetItem& item : items_)
            if (GerberMemberTakes(item, filter, side, includeHidden)) {
                // Placing must come right before the body is written, since another item may have
                // moved a shared layer in the meantime.
                if (item.place) item.place();
                const long amount = bodyWriter_(*vectorOf(item), apertures, formatCode, -1, body);
                if (amount > 0 && resolution == 0) resolution = vectorOf(item)->Resolution;
                written += amount;
            }
    } else {
        // Copper writes pass by pass (its image polarities); every other
        // layer once, in the first pass.  The passes end with the first
        // that wrote nothing.
        for (int pass = 0;; ++pass) {
            long inPass = 0;
            for (const LayerSetItem& item : items_) {
                if (!GerberMemberTakes(item, filter, side, includeHidden)) continue;
                // Raster images and vector text also belong to the copper member, but they are not
                // of the copper kind and so are written once, whole, in pass 0.
                const bool copper = item.kind == LayerKind::kCopper;
                if (!copper && pass > 0) continue;
                if (item.place) item.place();
                const long amount = bodyWriter_(*vectorOf(item), apertures, formatCode, copper ? pass : -1, body);
                inPass += amount;
                if (amount > 0 && resolution == 0) resolution = vectorOf(item)->Resolution;
                // Hidden items can be written here but are left out of the count.
                if (amount > 0 && item.visible && output && slot >= 0 && slot < LayerSetOutput::kSlots)
                    ++output->itemCounts[static_cast<size_t>(slot)];
            }
            written += inPass;
            // Pass 0 writing nothing ends the loop at once. Otherwise it runs until a pass adds
            // nothing, so the body writer has to return 0 once a layer has no further polarity
            // pass.
            if (inPass == 0) break;
        }
    }
    if (written <= 0) return {};

    std::string text;
    if (layerName) AppendExportComments(text, kGerberComments, layerName, settings_.frame);
    text += kGerberFrame;
    // The aperture sizes take a single factor, the larger of the two scales: 100 percent in X and
    // 102 percent in Y give 1.02.
    apertures.AppendDefinitions(text, resolution,
                                std::max(settings_.frame.ScaleXPercent, settings_.frame.ScaleYPercent) / 100);
    text += body;
    text += "M02*\r\n";
    return text;
}

bool LayerSetExporter::WriteGerberLayer(const std::string& path, LayerKind filter, bool includeHidden,
                                        LayerSetOutput* output, int slot, uint32_t formatCode, const char* layerName,
                                        int32_t side) {
    const std::string text = GerberLayerText(filter, includeHidden, output, slot, formatCode, layerName, side);
    if (text.empty() || !WriteText(path, text)) return false;
    Record(output, slot, path);
    return true;
}

// Hidden items are left out here, although ExportLayerSet includes them in the Gerber members.
// Items whose drill data has CounterSink set add no hits either.
std::vector<DrillHole> LayerSetExporter::DrillHits(int32_t side) {
    Tarray hits(sizeof(DrillHole), 1, 1000);
    for (const LayerSetItem& item : items_) {
        if (!item.visible || item.side != side || !item.drill || item.drill->CounterSink || !item.firstVector) continue;
        if (item.place) item.place();
        CollectDrillHits(*item.firstVector, item.drill, side == 1, hits, true);
    }
    // The array was made with records of sizeof(DrillHole), so GetAt can copy each one straight
    // into the vector's elements.
    std::vector<DrillHole> out(static_cast<size_t>(hits.Count()));
    for (int i = 0; i < hits.Count(); ++i) hits.GetAt(i, &out[static_cast<size_t>(i)]);
    return out;
}

bool LayerSetExporter::WriteExcellonLayer(const std::string& path, int32_t side, LayerSetOutput* output, int slot,
                                          uint32_t formatCode, const char* layerName) {
    std::vector<DrillHole> hits = DrillHits(side);
    if (hits.empty()) return false;
    const DrillLayerTexts files = DrillLayerFiles(std::move(hits), drillToolList_, formatCode, layerName,
                                                  settings_.frame, settings_.transformationMode);
    // The drawing goes to a path derived from the drill file's. Only the Excellon file decides the
    // result and is recorded, so the drawing does not add to filesWritten.
    if (!files.drawing.empty()) WriteText(DrillDrawingPath(path), files.drawing);
    if (files.excellon.empty() || !WriteText(path, files.excellon)) return false;
    Record(output, slot, path);
    return true;
}

// Members are independent: one that finds nothing or fails to write does not stop the rest, and
// the result only tells that at least one file was made. The Gerber members are asked to include
// hidden items.
bool LayerSetExporter::ExportLayerSet(const std::string& folder, const std::string& baseName, LayerSetOutput* output,
                                      uint32_t formatCode) {
    bool any = false;
    for (const LayerSetMember& member : kLayerSetMembers) {
        const std::string path = folder + "/" + baseName + member.extension;
        const bool wrote =
            member.gerber ? WriteGerberLayer(path, member.filter, true, output, member.slot, formatCode,
                                             member.layerName, member.side)
                          : WriteExcellonLayer(path, member.side, output, member.slot, formatCode, member.layerName);
        any = any || wrote;
    }
    return any;
}

// ---- target marks ----

std::string TargetMarkFileName(double sizeInch) {
    // Three decimals are kept, so 0.1 gives "Target 0.100", and sizes that differ only beyond the
    // third decimal share a name.
    std::string name = "Target ";
    AppendFixed(name, sizeInch, 3);
    return name;
}

std::string TargetMarkText(double sizeInch, double angleDegrees) {
    // In the aperture macro $1 is the size and $2 the angle. The second circle has exposure 0 and
    // clears the inside of the first; the bars come after it so that they stay visible across the
    // hole. Size 0.12 gives a ring of 0.06 outer and 0.06 - 0.02 = 0.04 inner diameter, with bars
    // 0.12 long and 0.01 wide.
    std::string text =
        "G04 Mivra RS274X GERBER FILE*\n"
        "%FSLAX24Y24*%\n"
        "%MOIN*%\n"
        "%AMTARGET_Mivra*0  Round-cornered rectangle *\r\n"
        "0 PARAMS: <diameter>,<angle>*\r\n"
        "1,1,$1/2,0.0000,0.0000*\r\n"
        "1,0,$1/2-$1/6,0.0000,0.0000*\r\n"
        "21,1,$1,$1/12,0.0000,0.0000,$2+0.0*\r\n"
        "21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%\r\n"
        "%ADD10TARGET_Mivra,";
    AppendFixed(text, sizeInch, 5);
    text += 'X';
    AppendFixed(text, angleDegrees, 5);
    text +=
        "*%G54D10*\n"
        "X+0Y+0D03*\n"
        "M00*\n";
    return text;
}

double TargetMarkItemPosition(double coordinateInch, double sizeInch, double dotsPerInch, double borderInch) {
    // At coordinate 2, size 0.5, border 0.05 and 1000 dots per inch, the item starts at (2 - 0.25
    // - 0.05) * 1000 = 1700 dots.
    return (coordinateInch - sizeInch * 0.5 - borderInch) * dotsPerInch;
}
