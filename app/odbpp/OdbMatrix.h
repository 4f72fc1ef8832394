#pragma once
// The layer matrix of an ODB++ job and the names its layers get in the
// output.  The layer table is process-wide: the import empties it at its
// start and every ReadMatrix refills it; the signal row range is computed
// from it.  The layer file table maps a layer to the file extension by which
// the layer import recognises the layer's kind.  Names, keywords and types
// are compared ignoring ASCII case unless a function says otherwise.

#include <cstdint>
#include <string>

constexpr int kMaxMatrixLayers = 256;
constexpr int kNoSignalLowRow = 999999;
constexpr int kNoSignalHighRow = -1;

// One LAYER block of the matrix; texts hold at most their size minus one
// characters (longer values are cut).
struct MatrixLayerRecord {
    char name[128];
    char type[64];
    char context[32];
    int32_t row;
    char startName[128];
    char endName[128];
    char addType[64];  // the subtype (COVERLAY, COVERCOAT, ...); empty: none
    bool negative;     // POLARITY=NEGATIVE: the layer's image is its features' inverse
};

// The layers of the last matrix read, in file order, and the rows of the
// SIGNAL layers (kNoSignalLowRow and kNoSignalHighRow when there is none).
struct MatrixLayerTable {
    MatrixLayerRecord layers[kMaxMatrixLayers];
    int count;
    int lowestSignalRow;
    int highestSignalRow;
};

MatrixLayerTable& LayerTable();

// No layers and no signal rows: the state at the start of an import.
void ResetLayerTable();

// Fills the layer table from matrixFolder/matrix.  False, with the table as
// it was, when the file cannot be opened (logged as a warning).
bool ReadMatrix(const char* matrixFolder);

// The rows of the SIGNAL layers of the board context (a layer without a
// context is one of the board's).
void ComputeSignalRowRange();

// The output extension of one matrix layer by its type and side; an empty
// extension is a success for inner signal and component layers and for
// mechanical layer 0.  False for types without output (planes, mixed layers,
// a rout layer that is not the board outline, ...), for signal and solder
// mask layers outside the board context, and for a solder mask with a
// subtype (a coverlay, a covercoat) or inside the stack.
bool ClassifyMatrixLayer(const MatrixLayerRecord& record, std::string& extension);

// The side of a component layer: 1 top, 0 bottom, -1 unknown.  A COMPONENT
// layer of the matrix above the signal rows is the top, below them the
// bottom; otherwise the names "comp_+_top" and "comp_+_bot" decide.
int ComponentLayerSide(const char* layerName);

// For a DRILL layer of the matrix whose START_NAME and END_NAME name layers
// that do not span the whole stack of signal rows (a blind or buried
// span): true, with "START to END" in `span`.  False for a through drill,
// a span not given, and a layer the matrix does not hold.
bool IsPartialDrillSpan(const char* layerName, std::string& span);

// The name is one of the board-outline names (whole name).
bool IsBoardOutlineName(const char* name);

// One row of the layer file table.
struct LayerFileRow {
    const char* name;
    const char* extension;
};

int LayerFileRowCount();
const LayerFileRow& LayerFileRowAt(int row);

// The layer of the last matrix read named `layerName` (ASCII case
// ignored); null for none.
const MatrixLayerRecord* FindMatrixLayer(const char* layerName);

// The row of the layer file table that names the layer's output.  A layer
// the matrix gives a type takes the row of the extension that type
// classifies to, or none (-1) when the matrix refuses it or gives it no
// slot; its name never decides.  Only a layer whose matrix row gives no
// type, or any layer when no layer of the matrix has a type, takes the row
// of its own name, with `byName` set.
int FindLayerFileRow(const char* layerName, bool* byName = nullptr);

// The extension of FindLayerFileRow's row, empty for none.
std::string LayerFileExtension(const char* layerName, bool* byName = nullptr);
