// Symbol names come from layer files: a line "UNIT NAME ORIENTATION ANGLE"
// (UNIT "MM" or anything else for inches) is parsed as the converter parses
// a symbol and, when it parses, defined as an aperture and flashed.  A
// refusal must leave the Gerber text as it was; a definition must end in
// its "%ADD" line and register its number.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/TODBpp.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr size_t kMaxLine = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxLine) return 0;
    TODBpp converter;
    converter.SetLine(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!converter.NextToken()) return 0;
    converter.SetUnits(std::string_view(converter.token) != "MM");
    if (!converter.NextToken()) return 0;
    const std::string name = converter.token;
    int orientation = 0;
    double angle = 0;
    converter.NextInt(orientation);
    converter.NextDouble(angle);

    std::memcpy(converter.token, name.c_str(), name.size() + 1);
    ODB_APERTURE_STRUCT symbol;
    symbol.dCode = 10 + static_cast<int>(size % 90);
    const bool parsed = converter.ParseStandardSymbol(symbol);
    if (parsed) Check(IsStandardSymbolName(name) || symbol.kind > 1000);
    if (!parsed) {
        Check(symbol.kind == 0 && symbol.count == 0);
        return 0;
    }
    Check(symbol.count >= 1 && symbol.count <= 8);
    converter.GerberHeader(nullptr);
    const int32_t before = converter.outLength;
    const std::string header(converter.out, static_cast<size_t>(before));
    if (converter.DefineAperture(&symbol, orientation, angle)) {
        const std::string text(converter.out, static_cast<size_t>(converter.outLength));
        Check(text.compare(0, header.size(), header) == 0);
        Check(text.find("%ADD", header.size()) != std::string::npos);
        Check(text.size() >= 3 && text.compare(text.size() - 3, 3, "%\r\n") == 0);
        Check(converter.definedApertures->Find(static_cast<uint64_t>(symbol.dCode)) >= 0);
        Check(converter.nextDCode > symbol.dCode);
        converter.GerberSelectAperture(symbol.dCode);
        Check(converter.GerberFlash(true, 0, 0));
    } else {
        Check(converter.outLength == before);
        Check(std::string(converter.out, static_cast<size_t>(before)) == header);
        Check(converter.definedApertures->Find(static_cast<uint64_t>(symbol.dCode)) < 0);
    }
    converter.GerberFooter();
    return 0;
}
