// mvtool drill-edit FILE.drl [--flags F] [--resize D:NEW] [--delete D] OUT.drl
// Reads a drill file (mirror flags F), gives every hole of size D (inches,
// by hole key) the new diameter or deletes it, in the order the options
// are given, and writes the result as the hole editing's drill-file
// rewrite does.  Prints:
//   tools N    tools in the written header
//   holes N    plain holes written
//   slots N    slots written

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/importers/DrillFileRewrite.h"
#include "app/writers/SelectedDrillHits.h"
#include "tools/mvtool/Commands.h"

namespace {

struct Edit {
    double size;
    double newSize;  // below 0: delete
};

bool ReadEdit(const std::string& option, const std::string& value, Edit& edit) {
    if (option == "--delete") {
        edit.newSize = -1;
        return ReadNumber(value, 0.0001, 10, edit.size);
    }
    const size_t colon = value.find(':');
    return colon != std::string::npos && ReadNumber(value.substr(0, colon), 0.0001, 10, edit.size) &&
           ReadNumber(value.substr(colon + 1), 0.0001, 10, edit.newSize);
}

}  // namespace

int DrillEditCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double flags = 0;
    std::vector<Edit> edits;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--resize" || argument == "--delete" || argument == "--flags") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--flags") {
                if (!ReadNumber(value, 0, 3, flags)) return CommandError(out, "--flags must be 0 to 3: " + value);
                continue;
            }
            Edit edit{};
            if (!ReadEdit(argument, value, edit))
                return CommandError(out, argument + " needs " + (argument == "--delete" ? "D" : "D:NEW") +
                                             " in inches from 0.0001 to 10: " + value);
            edits.push_back(edit);
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: drill-edit FILE.drl [--flags F] [--resize D:NEW] [--delete D] OUT.drl");
    std::unique_ptr<TDrill> drill = ReadDrillFile(input, static_cast<int>(flags), ExcellonDefaults(), error);
    if (!drill) return CommandError(out, error);
    for (const Edit& edit : edits) {
        ClearHoleMarks(drill.get());
        if (MarkHolesOfSize(*drill, edit.size) == 0) continue;
        if (edit.newSize < 0)
            DeleteSelectedHoles(drill.get());
        else
            ChangeSelectedHoles(drill.get(), edit.newSize);
    }
    ClearHoleMarks(drill.get());
    ExcellonText written;
    if (!ExportDrillItemExcellon(*drill, "Mivra Drill Export", nullptr, output.c_str(), &written))
        return CommandError(out, "cannot write " + output);
    std::fprintf(out, "tools %d\nholes %d\nslots %d\n", written.toolCount, written.holeCount, written.slotCount);
    return 0;
}
