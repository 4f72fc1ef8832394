// mvtool apertures LAYER LIST OUT.gbr [--format U,T,I,D,Z]: gives the missing
// apertures of an RS-274-D layer from an aperture list, as the missing
// apertures dialog's automatic import does, and writes the layer as an
// RS-274X file.  The format is inch|mm, abs|inc, integer and decimal digits,
// and L|T|D zero omission; without it the layer's own.  Prints:
//   missing N        undefined D codes of the layer
//   applied N        entries the list replaced
//   defined N        aperture lines written
//   still-missing L  D codes left undefined, or "-"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/ApertureList.h"
#include "app/gerber/Gerber.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr const char* kUsage = "usage: apertures LAYER LIST OUT.gbr [--format U,T,I,D,Z]";

bool ParseFormat(const std::string& text, Rs274dSettings& format) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
    if (items.size() != 5) return false;
    if (items[0] != "inch" && items[0] != "mm") return false;
    if (items[1] != "abs" && items[1] != "inc") return false;
    if (items[2].size() != 1 || items[2][0] < '1' || items[2][0] > '5') return false;
    if (items[3].size() != 1 || items[3][0] < '0' || items[3][0] > '6') return false;
    if (items[4] != "L" && items[4] != "T" && items[4] != "D") return false;
    format.inch = items[0] == "inch";
    format.absolute = items[1] == "abs";
    format.integerDigits = items[2][0] - '0';
    format.decimalDigits = items[3][0] - '0';
    format.zeroOmission = items[4][0];
    return true;
}

std::unique_ptr<Gerber> ReadLayer(const std::string& path) {
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) return nullptr;
    auto layer = std::make_unique<Gerber>(file, 1000.0, 0.0, false, false, false, 0, false);
    std::fclose(file);
    return layer;
}

}  // namespace

int AperturesCommand(const CommandArguments& arguments, std::FILE* out) {
    std::vector<std::string> files;
    std::string formatText;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--format") {
            if (i + 1 >= arguments.size()) return CommandError(out, "--format needs a value");
            formatText = arguments[++i];
        } else if (!arguments[i].empty() && arguments[i][0] == '-') {
            return CommandError(out, "unknown option: " + arguments[i]);
        } else {
            files.push_back(arguments[i]);
        }
    }
    if (files.size() != 3) return CommandError(out, kUsage);
    const std::string& layerPath = files[0];
    const std::string& listPath = files[1];
    const std::string& outPath = files[2];

    auto layer = ReadLayer(layerPath);
    if (!layer) return CommandError(out, "cannot open " + layerPath + ": " + std::strerror(errno));
    if (layer->failed) {
        return CommandError(out, layerPath + ": " +
                                     (layer->errorText.empty() ? "not a readable Gerber layer" : layer->errorText));
    }
    Rs274dSettings format = LayerNumberFormat(*layer);
    if (!formatText.empty() && !ParseFormat(formatText, format)) {
        return CommandError(out, "--format must be inch|mm,abs|inc,I,D,L|T|D: " + formatText);
    }
    std::map<int, ApertureListEntry> list;
    if (!ReadApertureList(listPath.c_str(), &list)) return CommandError(out, "invalid aperture file: " + listPath);

    std::vector<ApertureListEntry> table = MissingApertureTable(*layer);
    const int applied = ApplyApertureList(list, table);
    if (!WriteRs274xLayerFile(layerPath.c_str(), outPath.c_str(), format, table)) {
        return CommandError(out, "cannot write " + outPath);
    }
    std::string stillMissing;
    auto written = ReadLayer(outPath);
    if (written) {
        for (int code : written->MissingDCodes()) {
            if (!stillMissing.empty()) stillMissing += ',';
            stillMissing += std::to_string(code);
        }
    }
    std::fprintf(out, "missing %d\n", static_cast<int>(table.size()));
    std::fprintf(out, "applied %d\n", applied);
    std::fprintf(out, "defined %d\n", CountDefinedApertures(table));
    std::fprintf(out, "still-missing %s\n", stillMissing.empty() ? "-" : stillMissing.c_str());
    return 0;
}
