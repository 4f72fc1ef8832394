#pragma once
// DataMatrix and QR codes put on the board: the record the code form fills
// (the symbol's settings, the files it wrote, the code's size and the
// outputs asked for), the settings remembered per code type for the next
// insertion, and the writing of the code's Gerber layer and drill file.

#include <string>

constexpr int kCodeDataMatrix = 0;
constexpr int kCodeQr = 1;
// The object table takes no insertion beyond this many items.
constexpr int kCodeInsertItemLimit = 8176;

// The settings part of the record: what the form edits and what is
// remembered per type.
struct CodeSettings {
    int type = kCodeDataMatrix;
    std::string text = "Mivra DataMatrix";
    int sizeIndex = -2;      // libdmtx's size request (DataMatrix), automatic square
    int scheme = 0;          // libdmtx's scheme (0 ASCII ... 5 Base 256)
    double pitchIn = 0.0394;  // module pitch
    double holeIn = 0.0276;   // drill diameter of a module
    bool negative = false;   // light modules are the ones made
    bool topLayer = true;    // "Top Layer"
    bool bottomLayer = true;  // "Bottom Layer"
    bool excellon = true;    // "Excellon (Drill)"
    bool gerber = true;      // "Gerber (Insulation)"
    bool addRubout = true;   // "Add rubout region"
    double rotation = 0;     // "Rotate [°]", degrees
};

struct CodeRecord {
    CodeSettings settings;
    std::string gerberPath, drillPath;
    double widthIn = 0, heightIn = 0;
    bool ok = false;
    // A record handed in from outside carries its insertion point (board
    // inches, Y in the machine's direction, up).
    bool hasPoint = false;
    double pointX = 0, pointY = 0;
};

// The remembered settings of a type (DataMatrix or QR), process-wide.
CodeSettings& RememberedCodeSettings(int type);

// Encodes the record's text and writes the Gerber layer (and, when
// "Excellon (Drill)" is on, the drill file) into the work folder; fills the
// paths, the size and the OK flag.  False with a message when the text
// cannot be encoded or a file cannot be written.
bool WriteCodeFiles(CodeRecord& record, std::string& error);
