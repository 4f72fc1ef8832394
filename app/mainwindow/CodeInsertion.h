#pragma once
// DataMatrix and QR codes put on the board: one code kind's settings
// (`DataMatrixQrSettings`, a slot per kind kept for the program's run and
// in the main settings file's sections "DataMatrix" and "QRcode"), the
// record exchanged with the code dialog (`DataMatrixQrRequest`: the written
// files, the symbol's size), and the generation of the files from the
// settings.  Lengths in inches, the rotation in radians.

#include <cstdint>
#include <string>

constexpr int kCodeDataMatrix = 0;
constexpr int kCodeQr = 1;
// The object table takes no insertion beyond this many items.
constexpr int kCodeInsertItemLimit = 8176;

struct DataMatrixQrSettings {
    int32_t Mode = kCodeDataMatrix;  // 0 DataMatrix, 1 QR code
    int32_t Positive = 1;            // dark modules become features
    double PixelSize = 0.0394;       // module pitch
    double HoleSize = 0.0276;        // hole diameter
    bool RectApperture = true;       // square Gerber aperture
    std::string Message = "Mivra DataMatrix";
    bool TopLayer = true;
    bool BottomLayer = true;
    bool Excellon = true;
    bool Gerber = true;
    bool AddRubout = true;
    int32_t DataMatrixSymbol = 26;   // libdmtx size index
    int32_t DataMatrixEncoding = 2;  // libdmtx scheme
    int32_t InsertCount = 0;         // codes inserted with this slot since start (not stored)
    double Rotate = 0;               // radians
};

struct DataMatrixQrRequest {
    int32_t Columns = 0, Rows = 0;
    double Width = 0, Height = 0;  // between the outermost module centres
    std::string GerberPath, ExcellonPath;
    DataMatrixQrSettings Settings;
    bool Regenerate = false;  // accept at once after showing
    // A request handed in from outside carries its insertion point (board
    // inches, Y up).
    bool hasPoint = false;
    double pointX = 0, pointY = 0;
};

// The slot of a kind (0 DataMatrix, 1 QR code), process-wide.
DataMatrixQrSettings& DataMatrixQrSlot(int kind);
// The slots as before the settings are read.
void ResetDataMatrixQrSlots();
// Both slots from sections "DataMatrix" and "QRcode" (their values as
// defaults); a slot is written only when a code of its kind was inserted.
bool LoadDataMatrixQrSettings();
bool SaveDataMatrixQrSettings();

// Lengths as the dialog keeps them: a pitch or hole outside 0.001 .. 0.125
// inch (or not a number) is held to that range.
double ClampCodeLength(double inches);
// The stem of the file names: the first 31 characters of the message, made
// safe for a file name; the tick count in hexadecimal when nothing is left.
std::string CodeFileStem(const std::string& message);

// Encodes the message of the request's settings (QR when Mode is 1) and
// writes the Gerber file (Gerber set) and the Excellon file (Excellon set)
// into a new folder of the work folder; fills the paths and sizes.  False
// with a message, and no path of an unwritten file, when the text cannot be
// encoded or a file cannot be written.
bool GenerateDataMatrixQrFiles(DataMatrixQrRequest& request, std::string& error);
