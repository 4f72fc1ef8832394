// mvtool code qr|datamatrix TEXT --pitch P [--size-index N] [--scheme S]
// OUT.gbr [OUT.drl]: the text encoded byte for byte as a QR or DataMatrix
// symbol, written as a positive Gerber layer of round modules (and, when a
// second file is named, as an Excellon file with a hole of the pitch at every
// dark module).  Prints
//   rows R
//   columns C
//   modules N     rows x columns

#include <dmtx.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/writers/DataMatrixQr.h"
#include "tools/mvtool/Commands.h"

int CodeCommand(const CommandArguments& arguments, std::FILE* out) {
    const char* usage = "usage: code qr|datamatrix TEXT --pitch P [--size-index N] [--scheme S] OUT.gbr [OUT.drl]";
    if (arguments.size() < 2) return CommandError(out, usage);
    const std::string& type = arguments[0];
    if (type != "qr" && type != "datamatrix")
        return CommandError(out, "the code type must be qr or datamatrix: " + type);
    const std::string& text = arguments[1];
    double pitch = 0, sizeIndex = DmtxSymbolSquareAuto, scheme = DmtxSchemeAscii;
    std::string gerber, drill, error;
    for (size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--pitch" || argument == "--size-index" || argument == "--scheme") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--pitch" && !ReadNumber(value, 0.001, 1, pitch))
                return CommandError(out, "--pitch must be a number from 0.001 to 1 inch: " + value);
            if (argument == "--size-index" &&
                (!ReadNumber(value, DmtxSymbolRectAuto, 29, sizeIndex) || sizeIndex != std::floor(sizeIndex) ||
                 sizeIndex == static_cast<double>(DmtxSymbolShapeAuto)))
                return CommandError(out, "--size-index must be a whole number from 0 to 29, -2 or -3: " + value);
            if (argument == "--scheme" && (!ReadNumber(value, 0, 5, scheme) || scheme != std::floor(scheme)))
                return CommandError(out, "--scheme must be a whole number from 0 to 5: " + value);
        } else if (!TakeFileArgument(argument, gerber, drill, error)) {
            return CommandError(out, error);
        }
    }
    if (pitch <= 0 || gerber.empty()) return CommandError(out, usage);
    if (text.size() > TClassDataMatrixQR::kTextLength)
        return CommandError(out, "TEXT is longer than " + std::to_string(TClassDataMatrixQR::kTextLength) + " bytes");
    auto symbol = std::make_unique<TClassDataMatrixQR>();
    const bool encoded =
        type == "qr" ? symbol->EncodeQr(text.c_str())
                     : symbol->EncodeDataMatrix(text.c_str(), static_cast<int>(sizeIndex), static_cast<int>(scheme));
    if (!encoded) return CommandError(out, "the text does not fit a " + type + " symbol of these settings");
    // Round modules: zero-length draws of a square aperture are drawn by no
    // reader we know (gerbv leaves them out).
    if (!symbol->WriteGerber(gerber.c_str(), true, false, pitch)) return CommandError(out, "cannot write " + gerber);
    if (!drill.empty() && !symbol->WriteExcellon(drill.c_str(), true, pitch, pitch))
        return CommandError(out, "cannot write " + drill);
    std::fprintf(out, "rows %d\ncolumns %d\nmodules %d\n", symbol->Rows(), symbol->Columns(), symbol->ModuleCount());
    return 0;
}
