// mvtool gerber-raster FILE OUT.pbm [--dpi N] [--growth MIL]: renders a
// Gerber layer as the board does (default 1000 dpi, no growth) and writes it
// as a binary PBM (P4, black = copper).  Prints one value a line:
//   size W H           raster size in dots
//   copper-pixels N    dots that carry copper
//   area-cm2 A         copper area

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "app/core/EConvertError.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/PbmFile.h"
#include "app/gerber/CNCGerber.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

bool ParseNumber(const std::string& text, double low, double high, double* value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && *value >= low && *value <= high;
}

}  // namespace

int GerberRasterCommand(const CommandArguments& arguments, std::FILE* out) {
    const char* usage = "usage: gerber-raster FILE OUT.pbm [--dpi N] [--growth MIL]";
    std::string input;
    std::string output;
    double dpi = 1000.0;
    double growthMil = 0.0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dpi" || argument == "--growth") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--dpi" && !ParseNumber(text, 1.0, 100000.0, &dpi))
                return CommandError(out, "--dpi must be a number from 1 to 100000: " + text);
            if (argument == "--growth" && !ParseNumber(text, 0.0, 10000.0, &growthMil))
                return CommandError(out, "--growth must be a number of mil from 0 to 10000: " + text);
        } else if (!argument.empty() && argument[0] != '-' && input.empty()) {
            input = argument;
        } else if (!argument.empty() && argument[0] != '-' && output.empty()) {
            output = argument;
        } else {
            return CommandError(out, "unexpected argument: " + argument);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, usage);
    try {
        CNCGerber renderer(input, false, false);
        Raster1 raster;
        if (!renderer.LoadAndRender(dpi, growthMil * 0.001 * dpi, raster, false, false, 0, false))
            return CommandError(out, input + ": " + renderer.failureText);
        // P4 shows set bits black; the rendered raster holds copper as clear
        // bits.
        InvertBytes(raster.Bits(), raster.ImageBytes());
        const std::string image = EncodePbm(raster);
        if (mivra::platform::ReplaceFileContents(output, image.data(), image.size(),
                                                 mivra::platform::TargetLink::Follow) !=
            mivra::platform::ReplaceResult::Replaced)
            return CommandError(out, "cannot write " + output + ": " + std::strerror(errno));
        std::fprintf(out, "size %d %d\n", raster.Width(), raster.Height());
        std::fprintf(out, "copper-pixels %lld\n", static_cast<long long>(renderer.copperDots));
        std::fprintf(out, "area-cm2 %.6f\n", renderer.totalAreaCm2);
    } catch (const EConvertError& error) {
        return CommandError(out, error.what());
    }
    return 0;
}
