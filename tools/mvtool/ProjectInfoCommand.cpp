// mvtool project-info FILE.MVJ: runs the project reader without a window,
// extracting the embedded files into a temporary folder that is removed
// afterwards, and prints
//   description TEXT, version N, items N (every item, grouped ones too),
//   groups N (nested ones too), embedded N, rubout-tools N
// A damaged file fails with "error kind K code C" (the loader's failure kind
// and code); a file without items, groups or embedded files with "error
// nothing loaded".

#include <cstdlib>
#include <filesystem>

#include "app/importers/DrillReaders.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "tools/mvtool/Commands.h"

int ProjectInfoCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    for (const std::string& argument : arguments)
        if (!TakeFileArgument(argument, input, output, error)) return CommandError(out, error);
    if (input.empty() || !output.empty()) return CommandError(out, "usage: project-info FILE.MVJ");
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "mvtool-project-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return CommandError(out, "cannot make a temporary folder");
    InstallDrillLayerReaders();
    ClearObjectTable();
    const ProjectLoad load = ReadProjectRecords(input, false, ProjectSettings{}, nullptr, pattern);
    const int items = ObjectCount;
    const size_t groups = RegisteredGroups().size();
    FreeObjectTable();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    if (load.kind != kLoadNone)
        return CommandError(out, "kind " + std::to_string(load.kind) + " code " + std::to_string(load.code) + ": " +
                                     ProjectLoadMessage(load.kind, load.code, input, load.problem));
    if (!load.succeeded) return CommandError(out, "nothing loaded");
    std::fprintf(out, "description %s\n", load.header.description.c_str());
    std::fprintf(out, "version %i\n", load.header.version);
    std::fprintf(out, "items %i\n", items);
    std::fprintf(out, "groups %zu\n", groups);
    std::fprintf(out, "embedded %i\n", load.embedded);
    std::fprintf(out, "rubout-tools %zu\n", load.header.settings.ruboutTools.size());
    return 0;
}
