// mvtool gerber-export FILE.gbr OUT.gbr [--flags F] [--origin X,Y]
// [--scale SX,SY]: reads a Gerber layer with the construction mirror bits F
// (1 mirror X, 2 mirror Y) and writes it back as RS-274X with the same bits
// as export flags, so that the file shows the source's image; origin in
// inches, scale factors (1 = 100 %).  Prints
//   elements N   elements written
//   apertures N  round apertures defined
//   regions N    G36 blocks
//   arcs N       arc strokes
//   bytes N      size of the file

#include <memory>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/GerberWriter.h"
#include "tools/mvtool/Commands.h"

int GerberExportCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double flags = 0;
    GerberExportPlacement placement;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--flags") {
            if (!hasValue || !ReadNumber(arguments[++i], 0, 3, flags) || flags != static_cast<int>(flags)) {
                return CommandError(out, "--flags must be 0, 1, 2 or 3");
            }
        } else if (argument == "--origin") {
            std::vector<double> values;
            if (!hasValue || !ReadNumberList(arguments[++i], -1000, 1000, values) || values.size() != 2) {
                return CommandError(out, "--origin must be X,Y in inches");
            }
            placement.OriginXInch = values[0];
            placement.OriginYInch = values[1];
        } else if (argument == "--scale") {
            std::vector<double> values;
            if (!hasValue || !ReadNumberList(arguments[++i], 0.001, 1000, values) || values.size() != 2) {
                return CommandError(out, "--scale must be SX,SY, factors from 0.001 to 1000");
            }
            placement.ScaleXPercent = values[0] * 100;
            placement.ScaleYPercent = values[1] * 100;
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: gerber-export FILE.gbr OUT.gbr");
    const int mirror = static_cast<int>(flags);
    std::unique_ptr<CNCGerber> reader;
    try {
        reader = std::make_unique<CNCGerber>(input, true, false);
    } catch (const std::exception& e) {
        return CommandError(out, e.what());
    }
    if (!reader->Parse(1000, 0, false, false, mirror, false) || !reader->Layer() || reader->Layer()->failed) {
        return CommandError(out,
                            "cannot read " + input + (reader->failureText.empty() ? "" : ": " + reader->failureText));
    }
    Gerber& gerber = *reader->Layer();
    std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = TakeIntoGerberToolLayer(gerber, 0, arcSources.get());
    layer->Resolution = gerber.dotsPerInch;
    GerberWriteCounts counts;
    int64_t bytes = 0;
    if (!ExportGerberFile(*layer, output, nullptr, static_cast<uint32_t>(mirror), placement, &counts, &bytes)) {
        return CommandError(out, "cannot write " + output);
    }
    std::fprintf(out, "elements %d\napertures %d\nregions %d\narcs %d\nbytes %lld\n", counts.elements, counts.apertures,
                 counts.regions, counts.arcs, static_cast<long long>(bytes));
    return 0;
}
