/*
 * Turns the job's matrix into a table of layers and decides from it which output file each layer
 * goes to. One table, private to this file but handed out by reference, holds the layers and the
 * range of signal rows; the lookups read it, so the matrix must be read and the row range computed
 * before they are asked. A layer's type and its row relative to that range give an extension,
 * which is then looked up in a fixed table of output files. Names decide only where the matrix
 * gives no types. Drill spans and component sides are judged against the same row range.
 */
#include "app/odbpp/OdbMatrix.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/odbpp/OdbFiles.h"

namespace {

// Longer matrix lines are cut to this many characters before they are trimmed and parsed.
constexpr size_t kMatrixLineLength = 511;
constexpr int kMechanicalRows = 32;

// The two row values stand for "no signal row yet"; a lowest row above the highest is how the
// lookups recognise an empty range.
MatrixLayerTable layerTable{{}, 0, kNoSignalLowRow, kNoSignalHighRow};

constexpr const char* kBoardOutlineNames[] = {
    "ODB_BOARD_OUTLINE", "EDGE.CUTS",           "EDGE_CUTS",           "EDGE-CUTS",           "BOARD_OUTLINE",
    "BOARD.OUTLINE",     "BOARD_OUTLINE_LAYER", "BOARD.OUTLINE.LAYER", "BOARD-OUTLINE-LAYER",
};

// The layer file table in search order: eleven named layers, mechanical 1
// to 32, then the assembly and documentation layers.
struct LayerFileTable {
    // The mechanical rows take their texts from these buffers, which therefore live in the same
    // object as the rows. FileTable hands out its one table by reference.
    std::array<std::array<char, 24>, kMechanicalRows> mechanicalNames{};
    std::array<std::array<char, 16>, kMechanicalRows> mechanicalExtensions{};
    // 11 + 32 + 4 = 47 rows. The constructor fills them by a running index without a bounds check,
    // so a layer added to either list needs this size raised too.
    std::array<LayerFileRow, 11 + kMechanicalRows + 4> rows{};

    LayerFileTable() {
        const LayerFileRow first[] = {
            {"bottom_layer", ".GBL"}, {"bottom_overlay", ".GBO"}, {"bottom_paste", ".GBP"},   {"bottom_solder", ".GBS"},
            {"comp_+_top", ".CPT"},   {"drill", ".TXT"},          {"keep-out_layer", ".GKO"}, {"top_layer", ".GTL"},
            {"top_overlay", ".GTO"},  {"top_paste", ".GTP"},      {"top_solder", ".GTS"},
        };
        size_t row = 0;
        for (const LayerFileRow& named : first) rows[row++] = named;
        // Numbers start at 1 and indexes at 0: mechanical_1 with .GM1 uses buffer 0 and lands in
        // row 11, mechanical_32 in row 42, and assemt follows in row 43.
        for (int n = 1; n <= kMechanicalRows; ++n) {
            std::snprintf(mechanicalNames[n - 1].data(), mechanicalNames[n - 1].size(), "mechanical_%d", n);
            std::snprintf(mechanicalExtensions[n - 1].data(), mechanicalExtensions[n - 1].size(), ".GM%d", n);
            rows[row++] = {mechanicalNames[n - 1].data(), mechanicalExtensions[n - 1].data()};
        }
        for (const LayerFileRow& named : {LayerFileRow{"assemt", ".Gmt"}, LayerFileRow{"assemb", ".Gmb"},
                                          LayerFileRow{"ddt", ".Gdt"}, LayerFileRow{"ddb", ".Gdb"}})
            rows[row++] = named;
    }
};

const LayerFileTable& FileTable() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const LayerFileTable table;
    return table;
}

// The text after a prefix of exact case, when the line begins with it.
bool ValueAfter(std::string_view line, std::string_view prefix, std::string_view& value) {
    if (!StartsWith(line, prefix)) return false;
    value = line.substr(prefix.size());
    return true;
}

// Keys are matched in exact case at the very start of the line, which is why "START_NAME=" is not
// taken for "NAME=". Other lines, such as an opening brace, change nothing, and a repeated key
// overwrites the earlier value.
void ReadLayerLine(std::string_view line, MatrixLayerRecord& record) {
    std::string_view value;
    if (ValueAfter(line, "ROW=", value))
        record.row = ReadDecimalInt(value);
    else if (ValueAfter(line, "CONTEXT=", value))
        CopyToField(record.context, value);
    else if (ValueAfter(line, "TYPE=", value))
        CopyToField(record.type, value);
    else if (ValueAfter(line, "NAME=", value))
        CopyToField(record.name, value);
    else if (ValueAfter(line, "START_NAME=", value))
        CopyToField(record.startName, value);
    else if (ValueAfter(line, "END_NAME=", value))
        CopyToField(record.endName, value);
    else if (ValueAfter(line, "ADD_TYPE=", value))
        CopyToField(record.addType, value);
    else if (ValueAfter(line, "POLARITY=", value))
        record.negative = EqualsNoCase(TrimOdbLine(value), "NEGATIVE");
}

enum class Side { None, Top, Bottom, Inner };

bool OfTheBoard(const MatrixLayerRecord& record) {
    // A layer without a context counts as part of the board.
    return !record.context[0] || EqualsNoCase(record.context, "BOARD");
}

// The row is compared before the type, so that masks, silk and paste get a side from lying outside
// the signal rows. With signals in rows 3 to 6, a mask in row 2 is Top and one in row 7 Bottom, a
// drill in row 4 is None, and signals in rows 3, 4 and 6 are Top, Inner and Bottom. A single
// signal row counts as Top.
Side SideOf(const MatrixLayerRecord& record) {
    const MatrixLayerTable& table = layerTable;
    if (record.row < table.lowestSignalRow) return Side::Top;
    if (record.row > table.highestSignalRow) return Side::Bottom;
    if (!EqualsNoCase(record.type, "SIGNAL")) return Side::None;
    if (record.row == table.lowestSignalRow) return Side::Top;
    if (record.row == table.highestSignalRow) return Side::Bottom;
    return Side::Inner;
}

}  // namespace

MatrixLayerTable& LayerTable() {
    return layerTable;
}

void ResetLayerTable() {
    // Only the count is cleared; old records stay in the array but lie beyond the count the loops
    // stop at.
    layerTable.count = 0;
    layerTable.lowestSignalRow = kNoSignalLowRow;
    layerTable.highestSignalRow = kNoSignalHighRow;
}

// A file that cannot be read leaves the table as it was. The signal row range is not updated here:
// ComputeSignalRowRange has to follow before sides are asked for.
bool ReadMatrix(const char* matrixFolder) {
    const std::string path = OdbPath({matrixFolder ? matrixFolder : "", "matrix"});
    std::string text;
    if (!ReadOdbTextFile(path, text)) {
        DebugPrintf("WARNING: Cannot open matrix file: %s\n", path.c_str());
        return false;
    }
    layerTable.count = 0;
    MatrixLayerRecord record{};
    bool inBlock = false;
    for (std::string_view line : SplitOdbLines(text)) {
        line = TrimOdbLine(line.substr(0, kMatrixLineLength));
        if (!inBlock) {
            if (StartsWith(line, "LAYER")) {
                // Starts from an empty record so that fields missing in this block do not keep the
                // previous layer's values.
                record = MatrixLayerRecord{};
                inBlock = true;
            }
        } else if (line == "}" || StartsWith(line, "END_LAYER")) {
            // Layers beyond kMaxMatrixLayers are dropped, and so is a block still open at the end
            // of the file, since a record is stored only at its closing line.
            if (layerTable.count < kMaxMatrixLayers) layerTable.layers[layerTable.count++] = record;
            inBlock = false;
        } else {
            ReadLayerLine(line, record);
        }
    }
    for (int i = 0; i < layerTable.count; ++i) {
        const MatrixLayerRecord& layer = layerTable.layers[i];
        DebugPrintf("[L%i] '%s' '%s' '%s' %i '%s' '%s'\r\n", i, layer.name, layer.context, layer.type, layer.row,
                    layer.startName, layer.endName);
    }
    return true;
}

void ComputeSignalRowRange() {
    layerTable.lowestSignalRow = kNoSignalLowRow;
    layerTable.highestSignalRow = kNoSignalHighRow;
    for (int i = 0; i < layerTable.count; ++i) {
        const MatrixLayerRecord& layer = layerTable.layers[i];
        // Signal layers outside the board context must not widen the range, or the board's own
        // outer layers would be classed as inner ones.
        if (!EqualsNoCase(layer.type, "SIGNAL") || !OfTheBoard(layer)) continue;
        if (layer.row < layerTable.lowestSignalRow) layerTable.lowestSignalRow = layer.row;
        if (layer.row > layerTable.highestSignalRow) layerTable.highestSignalRow = layer.row;
    }
}

bool IsBoardOutlineName(const char* name) {
    if (!name) return false;
    for (const char* outline : kBoardOutlineNames)
        if (EqualsNoCase(name, outline)) return true;
    return false;
}

// False means the layer is not taken. True with an empty extension means its kind is known but it
// has no file here, as for components and inner signal layers; FindLayerFileRow answers -1 to
// both.
bool ClassifyMatrixLayer(const MatrixLayerRecord& record, std::string& extension) {
    const Side side = SideOf(record);
    const std::string_view type = record.type;
    extension.clear();
    if (EqualsNoCase(type, "SIGNAL")) {
        if (!OfTheBoard(record)) return false;
        if (side == Side::Top) extension = ".GTL";
        if (side == Side::Bottom) extension = ".GBL";
        return true;
    }
    if (EqualsNoCase(type, "SILK_SCREEN")) {
        extension = side == Side::Top ? ".GTO" : ".GBO";
        return true;
    }
    if (EqualsNoCase(type, "SOLDER_MASK")) {
        // A coverlay or covercoat, or a mask between signal layers, covers
        // a flex part of the stack: it is no solder mask of the board.
        if (!OfTheBoard(record) || record.addType[0] || (side != Side::Top && side != Side::Bottom)) return false;
        extension = side == Side::Top ? ".GTS" : ".GBS";
        return true;
    }
    if (EqualsNoCase(type, "SOLDER_PASTE")) {
        extension = side == Side::Top ? ".GTP" : ".GBP";
        return true;
    }
    if (EqualsNoCase(type, "COMPONENT")) return true;
    if (EqualsNoCase(type, "DRILL")) {
        extension = ".TXT";
        return true;
    }
    if (EqualsNoCase(type, "ROUT")) {
        // Of the rout layers only those named as a board outline are taken; they share .GM1 with
        // mechanical 1.
        if (!IsBoardOutlineName(record.name)) return false;
        extension = ".GM1";
        return true;
    }
    if (EqualsNoCase(type, "DOCUMENT")) {
        const std::string_view name = record.name;
        constexpr std::string_view kMechanical = "MECHANICAL_";
        if (StartsWithNoCase(name, kMechanical)) {
            // MECHANICAL_3 gives .GM3. A number below 1 leaves the extension empty, and one above
            // 32 gives an extension the file table has no row for.
            const int number = ReadDecimalInt(name.substr(kMechanical.size()));
            if (number >= 1) extension = ".GM" + std::to_string(number);
        } else if (IsBoardOutlineName(record.name)) {
            extension = ".GM1";
        } else if (EqualsNoCase(name, "assemt")) {
            extension = ".Gmt";
        } else if (EqualsNoCase(name, "assemb")) {
            extension = ".Gmb";
        } else if (EqualsNoCase(name, "ddt")) {
            extension = ".Gdt";
        } else if (EqualsNoCase(name, "ddb")) {
            extension = ".Gdb";
        } else {
            extension = ".GM15";
        }
        return true;
    }
    return false;
}

int LayerFileRowCount() {
    return static_cast<int>(FileTable().rows.size());
}

const LayerFileRow& LayerFileRowAt(int row) {
    // at() throws for a row outside the table; a negative row becomes a huge index and throws as
    // well.
    return FileTable().rows.at(static_cast<size_t>(row));
}

// The first layer of that name wins. The pointer leads into the shared table, so the next
// ReadMatrix may change the record behind it.
const MatrixLayerRecord* FindMatrixLayer(const char* layerName) {
    for (int i = 0; layerName && i < layerTable.count; ++i)
        if (EqualsNoCase(layerTable.layers[i].name, layerName)) return &layerTable.layers[i];
    return nullptr;
}

int FindLayerFileRow(const char* layerName, bool* byName) {
    if (byName) *byName = false;
    if (!layerName) return -1;
    const auto& rows = FileTable().rows;
    const MatrixLayerRecord* layer = FindMatrixLayer(layerName);
    const bool typed = std::any_of(layerTable.layers, layerTable.layers + layerTable.count,
                                   [](const MatrixLayerRecord& record) { return record.type[0] != '\0'; });
    // A layer found in the matrix is judged by its own type when it has one. A layer not found is
    // refused as soon as any matrix layer is typed; the name search below is left for untyped
    // layers and matrices without types.
    if (layer ? layer->type[0] != '\0' : typed) {
        std::string extension;
        if (!layer || !ClassifyMatrixLayer(*layer, extension) || extension.empty()) return -1;
        // A drill layer, for example, yields .TXT and so row 5, whatever its own name is.
        for (size_t row = 0; row < rows.size(); ++row)
            if (EqualsNoCase(rows[row].extension, extension)) return static_cast<int>(row);
        return -1;
    }
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!EqualsNoCase(rows[row].name, layerName)) continue;
        if (byName) *byName = true;
        return static_cast<int>(row);
    }
    return -1;
}

std::string LayerFileExtension(const char* layerName, bool* byName) {
    const int row = FindLayerFileRow(layerName, byName);
    return row < 0 ? std::string() : std::string(LayerFileRowAt(row).extension);
}

// Tells whether a drill layer stops short of an outer signal row; span is written only on true.
// With signals in rows 3 to 6, a drill from row 3 to 4 is partial and one from 3 to 6 is not.
bool IsPartialDrillSpan(const char* layerName, std::string& span) {
    const MatrixLayerTable& table = layerTable;
    auto rowOf = [&](const char* name) {
        for (int i = 0; i < table.count; ++i)
            if (EqualsNoCase(table.layers[i].name, name)) return table.layers[i].row;
        return -1;
    };
    for (int i = 0; layerName && i < table.count; ++i) {
        const MatrixLayerRecord& record = table.layers[i];
        if (!EqualsNoCase(record.name, layerName)) continue;
        if (!EqualsNoCase(record.type, "DRILL") || !record.startName[0] || !record.endName[0]) return false;
        const int start = rowOf(record.startName), end = rowOf(record.endName);
        // A start or end name missing from the matrix, or a matrix without signal rows, gives
        // nothing to compare with, so the span is not reported as partial.
        if (start < 0 || end < 0 || table.highestSignalRow < table.lowestSignalRow) return false;
        // Minimum and maximum make the order of start and end irrelevant; ends lying outside the
        // signal rows count as reaching them.
        if (std::min(start, end) <= table.lowestSignalRow && std::max(start, end) >= table.highestSignalRow)
            return false;
        span = std::string(record.startName) + " to " + record.endName;
        return true;
    }
    return false;
}

// Result: 1 for the top, 0 for the bottom, -1 when neither the matrix row nor the name tells.
int ComponentLayerSide(const char* layerName) {
    if (!layerName) return -1;
    const MatrixLayerTable& table = layerTable;
    const bool signalRows = table.highestSignalRow >= table.lowestSignalRow;
    for (int i = 0; i < table.count && i < kMaxMatrixLayers; ++i) {
        const MatrixLayerRecord& record = table.layers[i];
        if (!EqualsNoCase(record.name, layerName) || !EqualsNoCase(record.type, "COMPONENT")) continue;
        if (signalRows && record.row < table.lowestSignalRow) return 1;
        if (signalRows && record.row > table.highestSignalRow) return 0;
        // A component layer lying between the signal rows, or a matrix without them, leaves the
        // decision to the two fixed names below.
        break;
    }
    if (EqualsNoCase(layerName, "comp_+_top")) return 1;
    if (EqualsNoCase(layerName, "comp_+_bot")) return 0;
    return -1;
}
