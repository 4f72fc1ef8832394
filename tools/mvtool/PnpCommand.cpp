// mvtool pnp FILE [--mirror 0-3]: loads a pick-and-place list as the program
// does (the reader dispatch, the mirror bits X 1 and Y 2) and prints
//   reader NAME          kicad, report, delimited, two-section or fixed
//   components N, top N, bottom N
//   units inch|mil|mm    the unit lengths without a unit word were read in
//   columns 0xHEX        the found-columns word
//   extents-in MINX MAXX MINY MAXY   of the values read, mirrored, Y up
// then one tab-separated line per component:
//   part DESIGNATOR SIDE X Y ROTATION FOOTPRINT COMMENT
// X and Y in inches at the point the board shows (the reference point, else
// the middle), Y up as in the file; "-" for a list without either pair.

#include <cstdlib>
#include <string>

#include "app/writers/PickAndPlaceList.h"
#include "tools/mvtool/Commands.h"

int PnpCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string path;
    int mirror = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--mirror" && i + 1 < arguments.size()) {
            const std::string& value = arguments[++i];
            if (value.size() != 1 || value[0] < '0' || value[0] > '3')
                return CommandError(out, "--mirror takes 0 to 3");
            mirror = value[0] - '0';
        } else if (path.empty()) {
            path = arguments[i];
        } else {
            return CommandError(out, "unexpected argument " + arguments[i]);
        }
    }
    if (path.empty()) return CommandError(out, "usage: pnp FILE [--mirror 0-3]");
    TPickAndPlaceClass list(path.c_str(), static_cast<uint8_t>(mirror), -1);
    if (!list.Load()) return CommandError(out, list.ErrorText.empty() ? "no reader takes " + path : list.ErrorText);
    int top = 0, bottom = 0;
    for (const PNP_COMPONENT_STRUCT& record : list.Items) (record.Layer == 'B' ? bottom : top) += 1;
    static const char* const kUnits[] = {"inch", "mil", "mm"};
    std::fprintf(out, "reader %s\ncomponents %i\ntop %i\nbottom %i\n", list.ReaderName.c_str(), list.Count(), top,
                 bottom);
    std::fprintf(out, "units %s\n", list.Units >= 0 && list.Units <= 2 ? kUnits[list.Units] : "mil");
    std::fprintf(out, "columns 0x%X\n", list.FoundColumns);
    std::fprintf(out, "extents-in %.6f %.6f %.6f %.6f\n", list.MinX, list.MaxX, list.MinY, list.MaxY);
    if (!list.Note.empty()) std::fprintf(out, "note %s\n", list.Note.c_str());
    for (const PNP_COMPONENT_STRUCT& record : list.Items) {
        double x = 0, y = 0;
        std::string place = "-\t-";
        if (SelectComponentPosition(record, list.FoundColumns, x, y)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6f\t%.6f", x, 0.0 - y);
            place = text;
        }
        std::fprintf(out, "part\t%.32s\t%c\t%s\t%.6f\t%.64s\t%.128s\n", record.Designator,
                     record.Layer ? record.Layer : '-', place.c_str(), record.Rotation, record.Footprint,
                     record.Comment);
    }
    return 0;
}
