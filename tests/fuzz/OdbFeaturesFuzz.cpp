// A layer features file comes from outside: any text must convert as a
// Gerber layer (in normal and outline mode, also as a user-defined symbol
// it places) and as plated and non-plated Excellon without reading past a
// line or a record, and the Gerber text must select only apertures it
// defines.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/TODBpp.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const std::string& Folder() {
    static const std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-odb-features");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        const std::string root = name;
        mkdir((root + "/fz").c_str(), 0700);
        FILE* font = std::fopen((root + "/standard").c_str(), "wb");
        Check(font != nullptr);
        std::fputs(
            "XSIZE 0.3\nYSIZE 0.3\nOFFSET 0\nCHAR A\nLINE 0 0 0.1 0.3 P R 0.012\nLINE 0.1 0.3 0.2 0 P R 0\n"
            "ECHAR\nCHAR .\nLINE 0 0 0 0 P S 0.012\nECHAR\n",
            font);
        std::fclose(font);
        return root;
    }();
    return folder;
}

// Every "G54Dnn" of the text names an aperture defined before it.
void CheckSelections(const TODBpp& converter) {
    Check(converter.outLength >= 0 && (!converter.out || converter.out[converter.outLength] == '\0'));
    const std::string text(converter.out ? converter.out : "", static_cast<size_t>(converter.outLength));
    std::string defined = ",";
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("%ADD", 0) == 0) defined += std::to_string(std::atoi(line.c_str() + 4)) + ",";
        if (line.rfind("G54D", 0) == 0)
            Check(defined.find("," + std::to_string(std::atoi(line.c_str() + 4)) + ",") != std::string::npos);
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string& folder = Folder();
    FILE* symbol = std::fopen((folder + "/fz/features").c_str(), "wb");
    Check(symbol != nullptr);
    std::fwrite(data, 1, size, symbol);
    std::fclose(symbol);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const OdbLines lines = SplitOdbLines(text);
    TODBpp converter;
    converter.standardFontPath = folder + "/standard";
    converter.symbolsPath = folder;
    for (int mode = 0; mode < 2; ++mode) {
        converter.Reset();
        converter.SetUnits(true);
        converter.isOutlineLayer = mode == 1;
        converter.ConvertFeatures(lines, "top");
        CheckSelections(converter);
    }
    // The text as a user-defined symbol placed at every orientation.
    const std::string placing =
        "$0 fz\nP 0 0 0 P 0 0\nP 1 1 0 N 0 5\nP 2 2 0 P 0 8 33\nP 3 3 0 P 0 9 271\nUNITS=MM\nP 4 4 0 P 0 3\n";
    const OdbLines placements = SplitOdbLines(placing);
    converter.Reset();
    converter.SetUnits(true);
    converter.ConvertFeatures(placements, "top");
    CheckSelections(converter);
    for (const bool plated : {true, false}) {
        converter.Reset();
        converter.SetUnits(true);
        converter.ConvertDrill(lines, "drill", plated);
        Check(converter.outLength > 0 && std::strncmp(converter.out, "M48\r\n", 5) == 0);
    }
    Check(converter.counts.features >= 0 && converter.counts.skipped >= 0);
    return 0;
}
