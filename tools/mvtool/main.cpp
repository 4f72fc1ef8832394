// mvtool: runs one subcommand of the developer command line.
//   mvtool SUBCOMMAND [ARGUMENTS...]

#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/core/HeapSettings.h"
#include "tools/mvtool/Commands.h"

namespace {

// One row of the command table, which serves both the dispatch in main and the usage list, so a
// command added there is runnable and listed at once.
struct Subcommand {
    // Compared exactly and with case, so "Trace" does not find "trace". Names must be unique,
    // because the search stops at the first match.
    const char* name;
    // Gets the arguments after the subcommand name and the stream for its report; its return value
    // becomes the exit code of the process.
    int (*run)(const CommandArguments&, std::FILE*);
    // The full call without the leading "mvtool ", which PrintUsage adds. It repeats the command
    // name, so renaming a command means changing both strings.
    const char* usage;
};

// One line per subcommand.
const Subcommand kSubcommands[] = {
    {"gcode-canon", GcodeCanonCommand, "gcode-canon FILE [--mm]"},
    {"gerber-info", GerberInfoCommand, "gerber-info FILE [--dpi N]"},
    {"gerber-raster", GerberRasterCommand, "gerber-raster FILE OUT.pbm [--dpi N] [--growth MIL]"},
    {"draw-board", DrawBoardCommand, "draw-board FILE.gbr OUT.png [--zoom Z]"},
    {"gcode-estimate", GcodeEstimateCommand, "gcode-estimate FILE"},
    {"gcode-demo", GcodeDemoCommand, "gcode-demo OUT.GNC [--mm]"},
    {"trace", TraceCommand, "trace IN.pbm OUT.svg"},
    {"contours", ContoursCommand, "contours FILE --tool-mil T [--passes N] [--side top|bottom] OUT.svg"},
    {"contours-gerber", ContoursGerberCommand, "contours-gerber FILE.gbr [--tool-mil T] OUT.gbr"},
    {"lpd", LpdCommand, "lpd FILE --tool-mil T [--dpi N] OUT.svg"},
    {"gcode-isolate", GcodeIsolateCommand,
     "gcode-isolate FILE.gbr --tools 8,16 [--rubout 32] [--mm] [--side top|bottom] [--rotate DEG] "
     "[--window X0,Y0,X1,Y1] [--geometry OUT.txt] OUT.GNC"},
    {"isolate", IsolateCommand, "isolate FILE --tools D1,D2,... [--workers N] OUT.svg"},
    {"gerber-export", GerberExportCommand, "gerber-export FILE.gbr OUT.gbr [--flags F] [--origin X,Y] [--scale SX,SY]"},
    {"drill-info", DrillInfoCommand,
     "drill-info FILE.drl [--format I.D:L|T|N:in|mm] [--detect LAYER.gbr] [--tbl OUT.tbl]"},
    {"rubout", RubOutCommand, "rubout FILE --isolation D --rubout D1,D2,... [--full] [--workers N] OUT.svg"},
    {"voronoi", VoronoiCommand, "voronoi FILE.gbr [--tool-mil T] OUT.svg"},
    {"project-info", ProjectInfoCommand, "project-info FILE.MVJ"},
    {"excellon-export", ExcellonExportCommand, "excellon-export FILE.drl OUT.drl [--flags F] [--format CODE]"},
    {"gcode-drill", GcodeDrillCommand,
     "gcode-drill FILE.drl [--mm] [--format I.D:L|T|N:in|mm] [--peck [1|2]] [--router-mil D] [--countersink] OUT.GNC"},
    {"sysinfo", SysInfoCommand, "sysinfo"},
    {"job-programs", JobProgramsCommand,
     "job-programs [--top F] [--bottom F] [--outline F] [--paste F] [--tools D1,D2,...] [--profile P.mpf] "
     "[--drill F.drl] [--drill-bottom F.drl] [--marking] [--entry-points] [--workarea RECTS] "
     "[--export DIR [--prefix P] [--ext E]] "
     "[--rubout-all] [--workers N] OUTDIR"},
    {"drill-edit", DrillEditCommand, "drill-edit FILE.drl [--flags F] [--resize D:NEW] [--delete D] OUT.drl"},
    {"gcode-path", GcodePathCommand, "gcode-path FILE OUT.png [--zoom Z] [--orientation Q] [--ucs A,OX,OY,TX,TY]"},
    {"vcut", VCutCommand, "vcut FILE.gbr OUT"},
    {"vtext", VTextCommand, "vtext TEXT [--italic I] [--width W] [--spacing S] [--line-spacing L] [--size F] OUT.PNC"},
    {"code", CodeCommand, "code qr|datamatrix TEXT --pitch P [--size-index N] [--scheme S] OUT.gbr [OUT.drl]"},
    {"cam350", Cam350Command, "cam350 FILE OUTDIR"},
    {"bitmap-gerber", BitmapGerberCommand, "bitmap-gerber IMAGE OUT.gbr [--negative]"},
    {"workarea", WorkAreaCommand, "workarea RECTS [POINTS]"},
    {"region-delete", RegionDeleteCommand, "region-delete FILE X1,Y1,X2,Y2 [--exclude] [--undo] OUT"},
    {"print-layer", PrintLayerCommand,
     "print-layer FILE.gbr OUT.png --dpi N [--inverted] [--mirrored] [--pdf OUT.pdf]"},
    {"apertures", AperturesCommand, "apertures LAYER LIST OUT.gbr [--format U,T,I,D,Z]"},
    {"browse", BrowseCommand, "browse FOLDER [--profile NAME|FILE.CGIC] [--mirror M]"},
    {"pnp", PnpCommand, "pnp FILE [--mirror 0-3]"},
    {"xlsx", XlsxCommand, "xlsx FILE.xlsx"},
    {"dxf", DxfCommand,
     "dxf FILE.dxf [--units CODE] [--cut L,..] [--info L,..] [--mill L,..:DEPTH:top|bottom] [--drill D,..] OUTDIR"},
    {"odb-info", OdbInfoCommand, "odb-info JOB"},
    {"odb-convert", OdbConvertCommand, "odb-convert JOB OUTDIR [--step NAME]"},
    {"odb-symbol", OdbSymbolCommand, "odb-symbol NAME [--mm] [--orient CODE [--angle A]] OUT.gbr"},
    {"stencil", StencilCommand,
     "stencil FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] [--lost-area P] [--threads N] "
     "[--apertures]"},
    {"stencil-report", StencilReportCommand,
     "stencil-report FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] [--lost-area P] [--threads N] "
     "[--title TEXT] OUT.pdf"},
    {"update-check", UpdateCheckCommand, "update-check --url URL --key HEX --version TEXT [--hd] [--x64] [--ca FILE]"},
    {"spool-encode", SpoolEncodeCommand, "spool-encode IN.pbm --dpi D OUT"},
    {"spool-decode", SpoolDecodeCommand, "spool-decode FILE OUT.pbm"},
    {"bridge-request", BridgeRequestCommand, "bridge-request LINE"},
};

// The caller picks the stream, because the same list is an answer when help was asked for and a
// diagnostic otherwise.
void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: mvtool SUBCOMMAND [ARGUMENTS...]\n");
    // Commands are listed in table order. The usage text is passed as an argument and not as the
    // format, so a percent sign in it would print as it stands.
    for (const Subcommand& command : kSubcommands) std::fprintf(out, "  mvtool %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so the heap settings are in place before a subcommand can start worker threads.
    mivra::SetHeapForWorkerThreads();
    // The C locale makes the printf family write a decimal point, so 2.5 cannot become "2,5" in
    // reports or in the SVG coordinates that commands format this way.
    std::setlocale(LC_ALL, "C");
    // The count is tested first, so argv[1] is not compared when there is no argument. Help is
    // recognised only in this place: in "mvtool trace --help" the word goes to the trace command
    // as an argument.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        // A call without arguments is an error, with the list on stderr and exit code 1; a request
        // for help prints it on stdout and exits with 0.
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    for (const Subcommand& command : kSubcommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            // Skips the program and subcommand names: "mvtool trace a.pbm b.svg" has argc 4 and
            // passes two arguments. With only a subcommand the range is empty, which is what
            // sysinfo requires.
            CommandArguments arguments(argv + 2, argv + argc);
            int code = command.run(arguments, stdout);
            // Pushes the buffered report out before main returns and static objects are destroyed.
            std::fflush(stdout);
            return code;
        }
    }
    // The error goes to stdout, the stream commands are given for their reports, and the usage
    // list to stderr, so a script reading stdout is not handed the whole list.
    CommandError(stdout, std::string("unknown subcommand: ") + argv[1]);
    PrintUsage(stderr);
    return 1;
}
