// mvtool gerber-info FILE [--dpi N]: reads a Gerber layer and prints what it
// holds, one value a line:
//   flashes N, draws N, arcs N   D03 flashes and D01 strokes outside regions
//   regions N                    G36 to G37 blocks that drew a contour
//   apertures N                  D codes defined by %AD
//   macros N                     aperture macros defined by %AM
//   missing-dcodes LIST          selected but undefined D codes, or "-"
//   bbox X0 Y0 X1 Y1             bounding box in dots, y up as in the file
//   step-repeat ignored          when a step and repeat was read past

#include <charconv>
#include <cstring>
#include <set>
#include <string>

#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "tools/mvtool/Commands.h"

namespace {

struct LayerCounts {
    int flashes = 0;
    int draws = 0;
    int arcs = 0;
    int regions = 0;
    int apertures = 0;
    int macros = 0;
};

LayerCounts CountLayer(const Gerber& layer) {
    LayerCounts counts;
    for (const GerberObject* object = layer.objectHead; object; object = object->next) {
        if (object->regionState == kRegionFirst) ++counts.regions;
        if (object->regionState != kOutsideRegion) continue;
        if (object->kind == kObjectFlash) {
            // A macro flash makes one object per primitive; count the flash.
            if (!object->aperture || object->aperture->dCode != -1) ++counts.flashes;
        } else if (object->kind == kObjectDraw) {
            ++counts.draws;
        } else {
            ++counts.arcs;
        }
    }
    std::set<int> defined;
    for (const Aperture* aperture = layer.standardList.head; aperture; aperture = aperture->next) {
        if (aperture->dCode > 0 && aperture->dCode != Aperture::kRegionDCode) defined.insert(aperture->dCode);
    }
    counts.apertures = static_cast<int>(defined.size());
    std::set<std::string> macros;
    for (const Aperture* macro = layer.macroList.head; macro; macro = macro->next) macros.insert(macro->macroName);
    counts.macros = static_cast<int>(macros.size());
    return counts;
}

std::string FormatDots(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

int GerberInfoCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string path;
    double dpi = 1000.0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dpi") {
            if (i + 1 >= arguments.size()) return CommandError(out, "--dpi needs a value");
            const std::string& text = arguments[++i];
            auto result = std::from_chars(text.data(), text.data() + text.size(), dpi);
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
                !(dpi >= 1.0 && dpi <= 100000.0)) {
                return CommandError(out, "--dpi must be a number from 1 to 100000: " + text);
            }
        } else if (path.empty() && (argument.empty() || argument[0] != '-')) {
            path = argument;
        } else {
            return CommandError(out, "unexpected argument: " + argument);
        }
    }
    if (path.empty()) return CommandError(out, "usage: gerber-info FILE [--dpi N]");
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) return CommandError(out, "cannot open " + path + ": " + std::strerror(errno));
    Gerber layer(file, dpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    if (layer.failed) {
        return CommandError(out,
                            path + ": " + (layer.errorText.empty() ? "not a readable Gerber layer" : layer.errorText));
    }
    LayerCounts counts = CountLayer(layer);
    std::fprintf(out, "flashes %d\n", counts.flashes);
    std::fprintf(out, "draws %d\n", counts.draws);
    std::fprintf(out, "arcs %d\n", counts.arcs);
    std::fprintf(out, "regions %d\n", counts.regions);
    std::fprintf(out, "apertures %d\n", counts.apertures);
    std::fprintf(out, "macros %d\n", counts.macros);
    std::string missing;
    for (int code : layer.MissingDCodes()) {
        if (!missing.empty()) missing += ',';
        missing += std::to_string(code);
    }
    std::fprintf(out, "missing-dcodes %s\n", missing.empty() ? "-" : missing.c_str());
    // The layer keeps y downwards; the box is given with y up as in the file.
    std::fprintf(out, "bbox %s %s %s %s\n", FormatDots(layer.minX).c_str(), FormatDots(-layer.maxY).c_str(),
                 FormatDots(layer.maxX).c_str(), FormatDots(-layer.minY).c_str());
    if (layer.stepRepeatIgnored) std::fprintf(out, "step-repeat ignored\n");
    return 0;
}
