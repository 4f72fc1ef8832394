/*
 * Turns a prepared drawing and the operator's choices into Gerber, drill and engraving files, in
 * one of two sets. Both entry points clear the output set, measure the drawing and then send each
 * file through WriteOne, which calls the model's exporter and records the path on success. The
 * order of these calls is therefore the order of the file list. Programs come from a map sorted by
 * key, so smaller values are written first and, for equal values, top before bottom.
 */
#include "app/importers/DxfConversion.h"

#include <cmath>
#include <cstdio>

namespace {

std::string PathIn(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Writes one file through the converter; the path is kept and listed only
// when the file was written.
template <class Convert>
std::string WriteOne(DxfOutputSet& out, const std::string& role, const std::string& path, Convert&& convert) {
    // A failed export yields an empty path and no list entry, and the caller carries on with the
    // next file. An empty field in the output set therefore means that the file was not written.
    if (!convert(path)) return std::string();
    out.files.emplace_back(role, path);
    return path;
}

void WriteDrills(DXF_CClass& model, const DxfChoices& c, const std::string& folder, const std::string& base,
                 DxfOutputSet& out) {
    out.drill = WriteOne(out, "drill", PathIn(folder, base + " Drill.DRL"),
                         [&](const std::string& p) { return model.ExportExcellon(p, c.drill, 0); });
    out.countersinkTop = WriteOne(out, "countersink-top", PathIn(folder, base + " Countersink (Top).DRL"),
                                  [&](const std::string& p) { return model.ExportExcellon(p, c.countersink, 1); });
    out.countersinkBottom =
        WriteOne(out, "countersink-bottom", PathIn(folder, base + " Countersink (Bottom).DRL"),
                 [&](const std::string& p) { return model.ExportExcellon(p, c.countersink, 2); });
}

std::string WriteCut(DXF_CClass& model, const DxfChoices& c, const std::string& folder, const std::string& base,
                     DxfOutputSet& out) {
    return WriteOne(out, "cut", PathIn(folder, base + " Cut.GBR"), [&](const std::string& p) {
        return model.ExportGerber(p, c.cut, c.drill, c.countersink, false, false, false);
    });
}

std::string WriteInfo(DXF_CClass& model, const DxfChoices& c, const std::string& folder, const std::string& base,
                      DxfOutputSet& out) {
    return WriteOne(out, "info", PathIn(folder, base + " Info.GBR"), [&](const std::string& p) {
        return model.ExportGerber(p, c.info, c.drill, c.countersink, false, false, true);
    });
}

}  // namespace

int64_t DxfProgramKey(double value, int side) {
    // Accepted values run from 0.0001 to 1 and from 32 up to just below 1e9. The negated
    // comparisons also turn away NaN, which would pass plain "less than" tests.
    if (!(value >= 0.0001) || (value > 1 && value < 32) || !(value < 1e9)) return 0;
    // Values one step of 0.0001 apart differ by ten in the key, which leaves room for the side.
    // For example 0.0100 gives 1000, so its top program is 1001 and its bottom program 1002.
    return static_cast<int64_t>(std::floor(value * 100000 + 0.5)) + side;
}

std::string DxfAddedProgramName(double value, int side) {
    char name[96];
    std::snprintf(name, sizeof name, "%s %.4f (%s)", value >= 32 ? "Engraving" : "Mill", value,
                  side == 2 ? "Bottom" : "Top");
    return name;
}

void DxfDrawingSize(const DXF_CClass& model, double& widthInch, double& heightInch) {
    const double f = model.UnitFactor();
    // Extents whose minimum lies above their maximum would give a negative width, which is raised
    // to 0.
    widthInch = std::max(0.0, (model.extents.maxX - model.extents.minX) * f);
    heightInch = std::max(0.0, (model.extents.maxY - model.extents.minY) * f);
}

bool DxfWriteImportFiles(DXF_CClass& model, const DxfChoices& c, const std::string& folder,
                         const std::string& base, DxfOutputSet& out) {
    out = DxfOutputSet{};
    DxfDrawingSize(model, out.widthInch, out.heightInch);
    out.cut = WriteCut(model, c, folder, base, out);
    WriteDrills(model, c, folder, base, out);
    out.extras[kDxfInfoSlot] = WriteInfo(model, c, folder, base, out);
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    for (const auto& entry : c.programs) {
        const DxfMillProgram& program = entry.second;
        if (program.layers.empty()) continue;
        // The test counts programs already written, so one without layers or with a failed export
        // uses up no slot. The flag is set only when a further program with layers turns up after
        // the last slot is taken.
        if (static_cast<int>(out.programs.size()) >= kDxfProgramSlots) {
            out.programsDropped = true;
            break;
        }
        const bool engraving = program.value >= 32;
        const std::string path = PathIn(folder, base + " " + program.name + (engraving ? ".PNC" : ".GBR"));
        const std::string written = WriteOne(out, engraving ? "engraving" : "mill", path, [&](const std::string& p) {
            return engraving ? model.ExportVectorProgram(p, program.layers, c.drill, c.countersink, true)
                             : model.ExportGerber(p, program.layers, c.drill, c.countersink, true, false, false);
        });
        if (!written.empty()) out.programs.push_back({written, program.value, program.side});
    }
    // One written file is enough for true, so callers that need a particular file must look at its
    // path.
    return !out.files.empty();
}

bool DxfWriteGerberExport(DXF_CClass& model, const DxfChoices& c, const std::string& folder,
                          const std::string& base, DxfOutputSet& out) {
    out = DxfOutputSet{};
    DxfDrawingSize(model, out.widthInch, out.heightInch);
    out.extras[kDxfInfoSlot] = WriteInfo(model, c, folder, base, out);
    out.cut = WriteCut(model, c, folder, base, out);
    WriteDrills(model, c, folder, base, out);
    for (const auto& entry : c.programs) {
        const DxfMillProgram& program = entry.second;
        // Engraving programs, from 32 up, have no Gerber form in this set and are passed over.
        if (program.layers.empty() || program.value >= 32) continue;
        for (const bool positive : {false, true}) {
            const std::string path =
                PathIn(folder, base + " " + program.name + (positive ? " Pos" : " Neg") + ".GBR");
            // The returned path is dropped on purpose: these files appear only in the file list
            // with their roles, and the programs vector stays empty after this export.
            WriteOne(out, positive ? "mill-pos" : "mill-neg", path, [&](const std::string& p) {
                return model.ExportGerber(p, program.layers, c.drill, c.countersink, true, positive, false);
            });
        }
    }
    return !out.files.empty();
}
