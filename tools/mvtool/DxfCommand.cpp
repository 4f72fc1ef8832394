// mvtool dxf FILE.dxf [--units CODE] [--origin] [--cut L,..] [--info L,..]
//                     [--mill L,..:DEPTH:top|bottom]... [--drill D,..] OUTDIR
// Loads, prepares and measures a DXF drawing, then converts it as the DXF
// import's "Export Gerbers" does (drill sizes D are diameters in drawing
// units, on every layer; mill depths in inches); --origin keeps the
// drawing's own origin ("UseOrigin").  Prints
//   layers N, entities N, closed N, circles N   the prepared drawing
//   size-in W H                                 its size in inches
//   refused TEXT                                an entity left out, and why
// A drawing refused whole (its insertions expand beyond the bound) is an
// error naming the count.
//   file ROLE PATH                              one line per file written

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/importers/DxfConversion.h"
#include "tools/mvtool/Commands.h"

namespace {

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool LayerTable(const DXF_CClass& model, const std::string& list, DxfLayerTable& table, std::string& error) {
    for (const std::string& name : SplitList(list, ',')) {
        int32_t id = -1;
        for (const DxfLayerRecord& layer : model.layers)
            if (layer.name == name) id = layer.id;
        if (id < 0) {
            error = "no layer " + name;
            return false;
        }
        table[id] = {0, 0};
    }
    return true;
}

}  // namespace

int DxfCommand(const CommandArguments& arguments, std::FILE* out) {
    const char* usage =
        "usage: dxf FILE.dxf [--units CODE] [--origin] [--cut L,..] [--info L,..] [--mill L,..:DEPTH:top|bottom] "
        "[--drill D,..] OUTDIR";
    std::string file, folder, units, cut, info, drill;
    std::vector<std::string> mills;
    bool keepOrigin = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--origin") {
            keepOrigin = true;
            continue;
        }
        const bool valued = a == "--units" || a == "--cut" || a == "--info" || a == "--mill" || a == "--drill";
        if (valued && i + 1 >= arguments.size()) return CommandError(out, usage);
        if (a == "--units") units = arguments[++i];
        else if (a == "--cut") cut = arguments[++i];
        else if (a == "--info") info = arguments[++i];
        else if (a == "--mill") mills.push_back(arguments[++i]);
        else if (a == "--drill") drill = arguments[++i];
        else if (file.empty()) file = a;
        else if (folder.empty()) folder = a;
        else return CommandError(out, usage);
    }
    if (file.empty() || folder.empty()) return CommandError(out, usage);
    std::unique_ptr<DXF_CClass> model = LoadDxfFile(file);
    if (!model) return CommandError(out, "cannot read the DXF file " + file);
    if (!model->refusal.empty()) return CommandError(out, "the DXF file " + file + " is refused: " + model->refusal);
    model->PrepareEntities();
    model->Measure();
    model->useOrigin = keepOrigin;
    if (!units.empty()) {
        char* end = nullptr;
        const long code = std::strtol(units.c_str(), &end, 10);
        if (!end || *end || code < 0 || code > 21) return CommandError(out, "bad unit code " + units);
        model->insUnits = static_cast<int>(code);
        model->insUnitsSeen = true;
    }

    DxfChoices choices;
    std::string error;
    if (!LayerTable(*model, cut, choices.cut, error) || !LayerTable(*model, info, choices.info, error))
        return CommandError(out, error);
    for (const std::string& mill : mills) {
        const std::vector<std::string> parts = SplitList(mill, ':');
        if (parts.size() != 3 || (parts[2] != "top" && parts[2] != "bottom")) return CommandError(out, usage);
        char* end = nullptr;
        const double depth = std::strtod(parts[1].c_str(), &end);
        const int side = parts[2] == "top" ? 1 : 2;
        const int64_t key = DxfProgramKey(depth, side);
        if (!end || *end || key == 0) return CommandError(out, "bad mill depth " + parts[1]);
        DxfMillProgram program;
        program.value = depth;
        program.side = side;
        program.name = DxfAddedProgramName(depth, side);
        if (!LayerTable(*model, parts[0], program.layers, error)) return CommandError(out, error);
        choices.programs[key] = program;
    }
    for (const std::string& size : SplitList(drill, ',')) {
        char* end = nullptr;
        const double diameter = std::strtod(size.c_str(), &end);
        if (!end || *end || !(diameter > 0)) return CommandError(out, "bad drill size " + size);
        for (const auto& [key, record] : model->holesByLayer)
            if (std::fabs(2 * record.radius - diameter) < 0.0005) choices.drill[key] = {0x00FFFF, 1};
    }

    int closed = 0, circles = 0;
    for (const DxfEntity& entity : model->entities) {
        closed += entity.closed ? 1 : 0;
        circles += entity.HasCircle() ? 1 : 0;
    }
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    DxfOutputSet set;
    const std::string base = std::filesystem::path(file).stem().string();
    DxfWriteGerberExport(*model, choices, folder, base, set);
    std::fprintf(out, "layers %zu\nentities %zu\nclosed %d\ncircles %d\nsize-in %.6f %.6f\n", model->layers.size(),
                 model->entities.size(), closed, circles, set.widthInch, set.heightInch);
    for (const std::string& reason : model->refusedEntities) std::fprintf(out, "refused %s\n", reason.c_str());
    for (const auto& [role, path] : set.files) std::fprintf(out, "file %s %s\n", role.c_str(), path.c_str());
    return 0;
}
