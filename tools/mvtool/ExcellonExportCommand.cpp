// mvtool excellon-export FILE.drl OUT.drl [--flags F] [--format CODE]: reads
// a drill file strictly under the program's default format with the mirror
// flags F and writes it back with the same flags, as the drill layer's own
// save does; with --format, as a layer set's drill member in that format
// code (decimal or 0x hex; the holes at the file's coordinates, origin 0,
// scale 100 %), with its drill drawing beside OUT (".GM9").  Prints
//   tools N, holes N (plain), slots N   as written

#include <filesystem>
#include <memory>

#include "app/core/FileHandles.h"
#include "app/writers/DrillData.h"
#include "app/writers/ExcellonWriter.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr const char* kUsage = "usage: excellon-export FILE.drl OUT.drl [--flags F] [--format CODE]";

bool ReadCode(const std::string& text, uint32_t& code) {
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 10) return false;
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        return false;
    }
    if (used != digits.size() || value > 0xFFFFFFFFull || digits[0] == '-' || digits[0] == '+') return false;
    code = static_cast<uint32_t>(value);
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}

}  // namespace

int ExcellonExportCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output;
    double flags = 0;
    bool setMember = false;
    uint32_t code = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--flags" || argument == "--format") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--flags") {
                if (!ReadNumber(value, 0, 3, flags) || flags != static_cast<int>(flags))
                    return CommandError(out, "--flags must be 0, 1, 2 or 3: " + value);
            } else {
                if (!ReadCode(value, code)) return CommandError(out, "--format must be a format code: " + value);
                setMember = true;
            }
        } else if (std::string error; !TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, kUsage);

    std::string error;
    const std::unique_ptr<TDrill> drill = ReadDrillFile(input, static_cast<int>(flags), ExcellonDefaults(), error);
    if (!drill) return CommandError(out, error);
    std::vector<DrillHole> holes = DrillHolesOf(*drill);
    if (holes.empty()) return CommandError(out, input + ": no holes to write");

    int32_t tools = 0, plain = 0, slots = 0;
    if (setMember) {
        // The hole list keeps Y negated; a set member takes hits with Y up.
        for (DrillHole& hole : holes) {
            hole.Y = -hole.Y;
            hole.EndY = -hole.EndY;
        }
        const DrillLayerTexts files =
            DrillLayerFiles(holes, nullptr, code, "Drill Top", GerberExportPlacement{}, false);
        if (files.excellon.empty()) return CommandError(out, input + ": a coordinate does not fit the format");
        if (!WriteText(output, files.excellon)) return CommandError(out, "cannot write " + output);
        const std::string drawing = DrillDrawingPath(output);
        if (!WriteText(drawing, files.drawing)) return CommandError(out, "cannot write " + drawing);
        tools = files.toolCount;
        plain = files.holeCount;
        slots = files.slotCount;
    } else {
        const std::string title = std::filesystem::path(input).filename().string();
        const ExcellonText file =
            ExcellonFileText(holes, title.c_str(), static_cast<int>(flags), GerberExportPlacement{});
        if (!WriteText(output, file.text)) return CommandError(out, "cannot write " + output);
        tools = file.toolCount;
        plain = file.holeCount;
        slots = file.slotCount;
    }
    std::fprintf(out, "tools %d\n", tools);
    std::fprintf(out, "holes %d\n", plain);
    std::fprintf(out, "slots %d\n", slots);
    return 0;
}
