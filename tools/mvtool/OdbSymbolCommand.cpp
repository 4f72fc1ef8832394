// mvtool odb-symbol NAME [--mm] [--orient CODE [--angle A]] OUT.gbr: parses
// an ODB++ standard or stencil-design symbol name as the converter does,
// defines its aperture (D10) at the orientation code (0 to 9) and angle, and
// writes a Gerber file of one flash at the origin through the converter's
// writer.  --mm reads the name's numbers as micrometres.  Prints
//   kind K               the aperture record's kind
//   params N             its parameter count
//   dcode D              the aperture number
//   macro NAME           the aperture macro's name, or "none"
//   primitives N         the macro's primitives (0 without a macro)
//   diagnostic TEXT      one per line of the converter's diagnostics
// A name that does not parse, or a shape the generator refuses, ends with
// "error TEXT" (exit 1) and writes no file.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/FileHandles.h"
#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/TODBpp.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr int kSymbolDCode = 10;

struct SymbolOptions {
    std::string name;
    std::string output;
    bool millimetres = false;
    int orientation = 0;
    double angle = 0;
};

bool ReadWhole(const std::string& text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ReadOptions(const CommandArguments& arguments, SymbolOptions& options, std::string& error) {
    bool oriented = false, angled = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        double value = 0;
        if (argument == "--mm") {
            options.millimetres = true;
        } else if (argument == "--orient") {
            if (!hasValue || !ReadWhole(arguments[++i], value) || value != std::floor(value) || value < 0 ||
                value > 9) {
                error = "--orient needs a code from 0 to 9";
                return false;
            }
            options.orientation = static_cast<int>(value);
            oriented = true;
        } else if (argument == "--angle") {
            if (!hasValue || !ReadWhole(arguments[++i], value)) {
                error = "--angle needs a number of degrees";
                return false;
            }
            options.angle = value;
            angled = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            error = "unknown option " + argument;
            return false;
        } else if (options.name.empty()) {
            options.name = argument;
        } else if (options.output.empty()) {
            options.output = argument;
        } else {
            error = "too many arguments";
            return false;
        }
    }
    if (angled && !oriented) {
        error = "--angle needs --orient";
        return false;
    }
    if (options.name.empty() || options.output.empty()) {
        error = "usage: odb-symbol NAME [--mm] [--orient CODE [--angle A]] OUT.gbr";
        return false;
    }
    return true;
}

// The first macro of the text and the primitive lines of its body.
void MacroSummary(std::string_view text, std::string& name, int& primitives) {
    name = "none";
    primitives = 0;
    const size_t head = text.find("%AM");
    if (head == std::string_view::npos) return;
    const size_t star = text.find('*', head);
    name = std::string(text.substr(head + 3, star - head - 3));
    size_t line = text.find('\n', star);
    while (line != std::string_view::npos && line + 1 < text.size() && text[line + 1] != '%') {
        ++primitives;
        line = text.find('\n', line + 1);
    }
}

void PrintDiagnostics(const TODBpp& converter, std::FILE* out) {
    std::string_view text(converter.diagnostics ? converter.diagnostics : "",
                          static_cast<size_t>(converter.diagLength));
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::fprintf(out, "diagnostic %.*s\n", static_cast<int>(line.size()), line.data());
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

}  // namespace

int OdbSymbolCommand(const CommandArguments& arguments, std::FILE* out) {
    SymbolOptions options;
    std::string error;
    if (!ReadOptions(arguments, options, error)) return CommandError(out, error);
    if (options.name.size() > static_cast<size_t>(kOdbLineMaxLength)) return CommandError(out, "symbol name too long");

    TODBpp converter;
    converter.SetUnits(!options.millimetres);
    std::memcpy(converter.token, options.name.data(), options.name.size());
    converter.token[options.name.size()] = '\0';
    ODB_APERTURE_STRUCT symbol;
    symbol.dCode = kSymbolDCode;
    if (!converter.ParseStandardSymbol(symbol)) return CommandError(out, "symbol name does not parse: " + options.name);

    std::fprintf(out, "kind %i\nparams %i\n", symbol.kind, symbol.count);
    converter.GerberHeader(nullptr);
    if (!converter.DefineAperture(&symbol, options.orientation, options.angle)) {
        PrintDiagnostics(converter, out);
        return CommandError(out, "symbol refused: " + options.name);
    }
    std::string macro;
    int primitives = 0;
    MacroSummary(std::string_view(converter.out, static_cast<size_t>(converter.outLength)), macro, primitives);
    converter.GerberSelectAperture(symbol.dCode);
    converter.GerberFlash(true, 0, 0);
    converter.GerberFooter();
    std::fprintf(out, "dcode %i\nmacro %s\nprimitives %i\n", symbol.dCode, macro.c_str(), primitives);
    PrintDiagnostics(converter, out);
    if (!WriteWholeFile(options.output.c_str(), converter.out, converter.outLength))
        return CommandError(out, "cannot write " + options.output);
    return 0;
}
