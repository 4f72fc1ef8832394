// mvtool drill-info FILE.drl [--format I.D:L|T|N:in|mm] [--detect LAYER.gbr]
// [--tbl OUT.tbl]: reads a drill file strictly, with the format of the option
// or the program's defaults, and prints
//   detected I.D Z U     with --detect: the format found against the layer
//   units in|mm, zeros L|T|N, format I.D
//   tools N, then one "tool T DIAM" per tool (inches)
//   holes N (plain), slots N (routed ones too), unread-routes N (circular
//   rout moves, not read)
//   bbox X0 Y0 X1 Y1     the hole centres, inches, the file's sign
// --tbl writes the tools as a list tool table (entry per tool, "Hole" its size).

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/core/EConvertError.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableFiles.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "app/importers/ExcellonFormatSearch.h"
#include "app/writers/DrillData.h"
#include "tools/mvtool/Commands.h"

namespace {

// Undoes the coding of ParseExcellonFormat, which stores N as 0: that 0, like any mode other than
// L or T, prints as N.
char ZeroLetter(int mode) {
    return mode == 'L' ? 'L' : mode == 'T' ? 'T' : 'N';
}

}  // namespace

// "I.D:Z:U", e.g. "2.4:L:in".
bool ParseExcellonFormat(const std::string& text, ExcellonFormat& format) {
    // Every field sits at a fixed place, one character per digit count: in "2.4:L:in" the dot is
    // at 1, the colons at 3 and 5, and the units start at 6. The length test comes first because
    // it makes those indexes valid; 8 is the shortest text with two-letter units.
    if (text.size() < 8 || text[1] != '.' || text[3] != ':' || text[5] != ':') return false;
    const char i = text[0], d = text[2], z = text[4];
    const std::string units = text.substr(6);
    if (i < '0' || i > '0' + ExcellonFormat::kMaxIntegerDigits) return false;
    if (d < '0' || d > '0' + ExcellonFormat::kMaxDecimalDigits) return false;
    if (z != 'L' && z != 'T' && z != 'N') return false;
    if (units != "in" && units != "mm") return false;
    // Nothing is stored until every check has passed, so a malformed text leaves the caller's
    // format as it was.
    format.IntegerDigits = i - '0';
    format.DecimalDigits = d - '0';
    format.ZeroMode = z == 'N' ? 0 : z;
    format.Inches = units == "in" ? 1 : 0;
    // The text has no field for the coordinate mode, so a format given this way is absolute.
    format.Absolute = 1;
    return true;
}

namespace {

// The extents of a Gerber layer, inches, Y negated as the board view keeps it.
bool GerberExtents(const std::string& path, LayerExtents& extents, std::string& error) {
    // The layer is read in dots of 1/10000 inch and divided by the same number below, so an edge
    // at 25000 dots becomes 2.5 inches.
    constexpr double kDpi = 10000.0;
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    Gerber layer(file, kDpi, 0.0, false, false, false, 0, false);
    // The constructor has done the reading by now, so closing here serves both the failure return
    // and the success path.
    std::fclose(file);
    if (layer.failed) {
        error = path + ": " + (layer.errorText.empty() ? "not a readable Gerber layer" : layer.errorText);
        return false;
    }
    extents.MinX = layer.minX / kDpi;
    extents.MaxX = layer.maxX / kDpi;
    extents.MinY = layer.minY / kDpi;
    extents.MaxY = layer.maxY / kDpi;
    // Set last, so extents count as known only when all four edges come from a layer that was
    // read.
    extents.Known = true;
    return true;
}

}  // namespace

std::unique_ptr<TDrill> ReadDrillFile(const std::string& path, int flags, const ExcellonFormat& format,
                                      std::string& error) {
    std::unique_ptr<TDrill> drill;
    try {
        // Construction can throw EConvertError; catching it here lets callers handle every failure
        // the same way, as null plus a text.
        drill = std::make_unique<TDrill>(path.c_str(), flags);
    } catch (const EConvertError& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
    drill->SetFormat(format);
    // Opened and closed again just to test access: a missing or locked file then gets the system's
    // reason, apart from the content errors that Read reports below. The format is set before Read
    // because it governs how the coordinates are understood.
    if (!drill->OpenInput()) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    drill->CloseInput();
    if (drill->Read()) return drill;
    if (drill->HoleLimitReached)
        error = path + ": more than " + std::to_string(TDrill::kMaxHoles) + " holes";
    else
        error = path + ": not a complete drill file (no end line, or a tool out of range)";
    return nullptr;
}

int DrillInfoCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string path, layerPath, tablePath;
    // The format is settled in three steps: the defaults, then --format, then whatever --detect
    // finds, each replacing the one before.
    ExcellonFormat format = ExcellonDefaults();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--format" || argument == "--detect" || argument == "--tbl") {
            if (!hasValue) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--format") {
                if (!ParseExcellonFormat(value, format))
                    return CommandError(out, "--format must be I.D:L|T|N:in|mm: " + value);
            } else if (argument == "--detect") {
                layerPath = value;
            } else {
                tablePath = value;
            }
        } else if (path.empty() && (argument.empty() || argument[0] != '-')) {
            // Only the first argument without a leading dash gets here; a second file or an
            // unknown option is refused below. An empty argument is accepted but leaves path
            // empty, so on its own it ends in the usage error.
            path = argument;
        } else {
            return CommandError(out, "unexpected argument: " + argument);
        }
    }
    if (path.empty())
        return CommandError(
            out, "usage: drill-info FILE.drl [--format I.D:L|T|N:in|mm] [--detect LAYER.gbr] [--tbl OUT.tbl]");

    if (!layerPath.empty()) {
        LayerExtents extents;
        std::string error;
        if (!GerberExtents(layerPath, extents, error)) return CommandError(out, error);
        std::vector<ExcellonCandidate> tried;
        // The result is an index into tried, or negative when no candidate fits. In that case the
        // format from the option or the defaults stays in force and the drill file is still read.
        const int best = FindExcellonFormat(path, "", extents, tried);
        if (best < 0) {
            std::fprintf(out, "detected none\n");
        } else {
            const ExcellonCandidate& c = tried[static_cast<size_t>(best)];
            // A detected format wins over --format: with --format 2.4:L:in and a detected 3.3 N
            // mm, the file is read as 3.3 N mm.
            format = FormatOf(c);
            std::fprintf(out, "detected %d.%d %c %s\n", c.IntegerDigits, c.DecimalDigits, ZeroLetter(c.ZeroMode),
                         c.Inches ? "in" : "mm");
        }
    }

    std::string error;
    std::unique_ptr<TDrill> drill = ReadDrillFile(path, 0, format, error);
    if (!drill) return CommandError(out, error);

    Tarray& tools = *drill->Tools();
    std::vector<DrillToolEntry> entries;
    // Tool records are fetched as raw bytes and decoded by LoadDrillToolEntry, so the buffer must
    // hold kDrillToolEntrySize bytes.
    unsigned char bytes[kDrillToolEntrySize];
    for (int i = 0; i < tools.Count(); ++i)
        if (tools.GetAt(i, bytes)) entries.push_back(LoadDrillToolEntry(bytes));
    // The table is saved before the listing starts, so a failed save returns its error without any
    // tool or hole lines. Its rows carry Tool, whereas the printed lines carry ToolIndex.
    if (!tablePath.empty()) {
        std::vector<ListToolEntry> table;
        for (const DrillToolEntry& entry : entries) table.push_back({entry.Tool, entry.HoleDiameter});
        std::string error;
        if (!SaveListToolTable(tablePath.c_str(), table, &error)) return CommandError(out, error);
    }

    std::fprintf(out, "units %s\n", drill->Inches ? "in" : "mm");
    std::fprintf(out, "zeros %c\n", ZeroLetter(drill->ZeroMode));
    std::fprintf(out, "format %d.%d\n", drill->IntegerDigitsX, drill->DecimalDigitsX);
    // Counts the entries actually fetched, so the number matches the tool lines that follow.
    std::fprintf(out, "tools %zu\n", entries.size());
    for (const DrillToolEntry& entry : entries)
        std::fprintf(out, "tool %d %.5f\n", entry.ToolIndex, entry.HoleDiameter);
    Tarray& holes = *drill->Holes();
    int plain = 0, slots = 0;
    for (int i = 0; i < holes.Count(); ++i) {
        DrillHole hole{};
        // The conditional picks which counter to raise, so each fetched hole counts once, as a
        // slot if Slot is set and as plain otherwise.
        if (holes.GetAt(i, &hole)) ++(hole.Slot ? slots : plain);
    }
    std::fprintf(out, "holes %d\n", plain);
    std::fprintf(out, "slots %d\n", slots);
    std::fprintf(out, "unread-routes %d\n", drill->UnreadRoutes);
    // The test covers slots as well as plain holes, so a file with slots alone still gets its box;
    // with neither, a dash stands in for the four numbers.
    if (holes.Count() > 0)
        std::fprintf(out, "bbox %.5f %.5f %.5f %.5f\n", drill->CentreMinX, drill->CentreMinY, drill->CentreMaxX,
                     drill->CentreMaxY);
    else
        std::fprintf(out, "bbox -\n");
    return 0;
}
