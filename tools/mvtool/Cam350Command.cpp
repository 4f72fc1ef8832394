// mvtool cam350 FILE OUTDIR: a CAM350 text export converted into layer
// files and "Drill.drl" in OUTDIR.  Prints
//   layers N                      layers of the export
//   apertures N                   aperture definitions
//   macros N                      macros of the export's library
//   layer INDEX FILE FLASHES      one line per layer file written
//   drill-tools N, drill-hits N   the converted drill data

#include "app/importers/Cam350Export.h"
#include "tools/mvtool/Commands.h"

int Cam350Command(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 2) return CommandError(out, "usage: cam350 FILE OUTDIR");
    Cam350Export parse;
    if (!parse.ParseExport(arguments[0], arguments[1]))
        return CommandError(out, "cannot read the CAM350 export " + arguments[0]);
    std::fprintf(out, "layers %d\napertures %zu\nmacros %d\n", parse.LayerCount(), parse.ApertureCount(),
                 parse.MacroCount());
    for (int layer = 0; layer < parse.LayerCount(); ++layer)
        if (parse.LayerFileWritten(layer))
            std::fprintf(out, "layer %d %s %d\n", layer, parse.LayerFileNames()[static_cast<size_t>(layer)].c_str(),
                         parse.LayerFlashCount(layer));
    std::fprintf(out, "drill-tools %d\ndrill-hits %d\n", parse.DrillToolCount(), parse.DrillHitCount());
    return 0;
}
