// mvtool browse FOLDER [--profile NAME|FILE.CGIC] [--mirror M]: lists the
// folder as the Gerber browser does and applies the import profile as its
// "Apply" does (drill formats found automatically, no dialogs), then prints
//   files N              the files of the folder
//   layer NAME KIND      per file that loads: gerber, drill or pnp
//   role NAME CODE       per layer-list entry with a role (a drill: 0 or 1 by its side)
//   board-in W H         the board of the sized roles, inches
//   fits 0|1             whether it fits the desk (the Import button)
// An unlistable folder or a missing profile prints "error TEXT" and returns 1.

#include <cstdlib>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/gerberbrowser/GerberBrowserSession.h"
#include "tools/mvtool/Commands.h"

namespace {

const char* KindName(const BrowserLayer& layer) {
    return layer.IsDrill() ? "drill" : layer.IsPickAndPlace() ? "pnp" : "gerber";
}

// The role code a layer-list entry shows, or -1.
int RoleCodeOf(const BrowserLayerTable& table, int index) {
    const LayerRoleState& roles = table.roles;
    if (table.View(index)->IsDrill()) return roles.drills.Has(index) ? roles.drillSide : -1;
    if (index == roles.pickAndPlace) return LayerRoleCode::kPickAndPlace;
    if (index == roles.top) return LayerRoleCode::kTop;
    if (index == roles.bottom) return LayerRoleCode::kBottom;
    if (roles.mechanical.Has(index)) return LayerRoleCode::kMechanical;
    if (index == roles.stencilTop) return LayerRoleCode::kStencilTop;
    if (index == roles.stencilBottom) return LayerRoleCode::kStencilBottom;
    const int extra = roles.FindExtraRole(index);
    return extra >= 0 ? ExtraRoleCode(extra) : -1;
}

std::string ProfilePath(const std::string& profile) {
    std::error_code error;
    if (EndsWithNoCase(profile, kImportProfileExtension) && std::filesystem::is_regular_file(profile, error))
        return profile;
    char data[kDataPathSize] = {};
    GetDataPath(data, sizeof data, nullptr);
    return FindImportProfile(data, profile);
}

}  // namespace

int BrowseCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string folder, profile;
    int mirror = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--profile" && i + 1 < arguments.size())
            profile = arguments[++i];
        else if (arguments[i] == "--mirror" && i + 1 < arguments.size())
            mirror = std::atoi(arguments[++i].c_str()) & 3;
        else if (folder.empty())
            folder = arguments[i];
        else
            return CommandError(out, "unexpected argument " + arguments[i]);
    }
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return CommandError(out, "cannot list the folder " + folder);
    std::string profilePath;
    if (!profile.empty() && (profilePath = ProfilePath(profile)).empty())
        return CommandError(out, "no import profile " + profile);

    BrowserLayerEvents events;
    GerberBrowserSession session(events);
    const BoardFitInputs inputs;
    session.Layers().borderInches = inputs.borderInches;
    session.Layers().mirrorFlags = mirror;
    session.ListFolder(std::filesystem::absolute(folder).string());
    const FolderListing& files = session.Files();
    int fileCount = 0;
    for (int i = 0; i < files.Count(); ++i) fileCount += files.Entry(i).folder ? 0 : 1;
    std::fprintf(out, "files %i\n", fileCount);
    for (int i = 0; i < files.Count(); ++i) {
        if (files.Entry(i).folder) continue;
        std::unique_ptr<TDrill> drill;
        std::unique_ptr<TPickAndPlaceClass> list;
        const auto layer = LoadBrowserLayer(files.EntryPath(i), mirror, inputs.borderInches, drill, list);
        if (layer) std::fprintf(out, "layer %s %s\n", files.Entry(i).name.c_str(), KindName(*layer));
    }
    if (!profilePath.empty()) session.ApplyProfile(profilePath);
    const BrowserLayerTable& table = session.Layers();
    for (int i = 0; i < table.Count(); ++i) {
        const int code = RoleCodeOf(table, i);
        if (code >= 0)
            std::fprintf(out, "role %s %i\n", std::filesystem::path(table.EntryPath(i)).filename().c_str(), code);
    }
    const BoardSize size = session.CurrentBoardSize(inputs);
    std::fprintf(out, "board-in %.3f %.3f\n", size.widthInches, size.heightInches);
    std::fprintf(out, "fits %i\n", size.importEnabled ? 1 : 0);
    return 0;
}
