/*
 * Keeps the settings of the two code kinds in a two-slot array and turns a request into Gerber and
 * Excellon files. Loading and saving move the slots to and from the ini sections. Generation reads
 * only the settings held by the request, not the slots, and runs in a fixed order: encode, pick a
 * unique base path, write the files, then fill in the size. The slots are plain shared state
 * without a lock.
 */
#include "app/mainwindow/CodeInsertion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/core/IniSettings.h"
#include "app/core/ProgramClock.h"
#include "app/core/TextRewrites.h"
#include "app/core/WorkFolder.h"
#include "app/writers/DataMatrixQr.h"

namespace {

constexpr int kPathBytes = 4096;
constexpr int kStemCharacters = 31;
constexpr double kPi = 3.14159265358979323846;
const char* const kSections[2] = {"DataMatrix", "QRcode"};

DataMatrixQrSettings DefaultSlot(int kind) {
    DataMatrixQrSettings s;
    s.Mode = kind;
    if (kind == kCodeQr) s.Message = "Mivra Qcode";
    return s;
}

// Indexed by kind, in step with kSections: 0 is DataMatrix, 1 is QR.
DataMatrixQrSettings slots[2] = {DefaultSlot(kCodeDataMatrix), DefaultSlot(kCodeQr)};

void LoadSlot(int kind) {
    DataMatrixQrSettings& s = slots[kind];
    const char* section = kSections[kind];
    // Each read passes the slot's current value as the default, so loading over changed slots
    // keeps what the file lacks; calling ResetDataMatrixQrSlots first makes the built-in values
    // the defaults.
    s.Mode = IniReadInt(section, "Mode", s.Mode);
    s.Positive = IniReadInt(section, "Positive", s.Positive) != 0;
    s.PixelSize = IniReadDouble(section, "PixelSize[in]", s.PixelSize);
    s.HoleSize = IniReadDouble(section, "HoleSize[in]", s.HoleSize);
    s.RectApperture = IniReadInt(section, "RectApperture", s.RectApperture) != 0;
    std::vector<char> message(TClassDataMatrixQR::kTextLength + 1);
    ReadIniMultilineText(section, "Message", message.data(), static_cast<int>(message.size()), s.Message.c_str());
    s.Message = message.data();
    s.TopLayer = IniReadInt(section, "TopLayer", s.TopLayer) != 0;
    s.BottomLayer = IniReadInt(section, "BottomLayer", s.BottomLayer) != 0;
    s.Excellon = IniReadInt(section, "Excellon", s.Excellon) != 0;
    s.Gerber = IniReadInt(section, "Gerber", s.Gerber) != 0;
    s.AddRubout = IniReadInt(section, "AddRubout", s.AddRubout) != 0;
    s.DataMatrixSymbol = IniReadInt(section, "DataMatrixSymbol", s.DataMatrixSymbol);
    s.DataMatrixEncoding = IniReadInt(section, "DataMatrixEncoding", s.DataMatrixEncoding);
    double rotate = IniReadDouble(section, "Rotate", s.Rotate * 180 / kPi) * kPi / 180;
    // The file holds degrees, so 90 becomes about 1.5708. Angles under 1e-9 radian, such as
    // conversion residue, and values that are not finite become exactly 0.
    s.Rotate = std::fabs(rotate) < 1e-9 || !std::isfinite(rotate) ? 0 : rotate;
}

void SaveSlot(int kind) {
    const DataMatrixQrSettings& s = slots[kind];
    // InsertCount itself is neither loaded nor saved. A slot changed without an insertion leaves
    // its section as it was.
    if (s.InsertCount == 0) return;
    const char* section = kSections[kind];
    IniWriteInt(section, "Mode", s.Mode);
    IniWriteInt(section, "Positive", s.Positive);
    IniWriteDouble(section, "PixelSize[in]", s.PixelSize);
    IniWriteDouble(section, "HoleSize[in]", s.HoleSize);
    IniWriteInt(section, "RectApperture", s.RectApperture);
    WriteIniMultilineText(section, "Message", s.Message.c_str());
    IniWriteInt(section, "TopLayer", s.TopLayer);
    IniWriteInt(section, "BottomLayer", s.BottomLayer);
    IniWriteInt(section, "Excellon", s.Excellon);
    IniWriteInt(section, "Gerber", s.Gerber);
    IniWriteInt(section, "AddRubout", s.AddRubout);
    IniWriteInt(section, "DataMatrixSymbol", s.DataMatrixSymbol);
    IniWriteInt(section, "DataMatrixEncoding", s.DataMatrixEncoding);
    IniWriteDouble(section, "Rotate", s.Rotate * 180 / kPi);
}

}  // namespace

DataMatrixQrSettings& DataMatrixQrSlot(int kind) {
    // Any kind other than 1 gets the DataMatrix slot, so the index stays in range.
    return slots[kind == kCodeQr ? 1 : 0];
}

void ResetDataMatrixQrSlots() {
    slots[0] = DefaultSlot(kCodeDataMatrix);
    slots[1] = DefaultSlot(kCodeQr);
}

bool LoadDataMatrixQrSettings() {
    LoadSlot(kCodeDataMatrix);
    LoadSlot(kCodeQr);
    return true;
}

bool SaveDataMatrixQrSettings() {
    SaveSlot(kCodeDataMatrix);
    SaveSlot(kCodeQr);
    return true;
}

double ClampCodeLength(double inches) {
    // The negated test also catches NaN, for which >= is false; 0.5 passes it and comes back as
    // 0.125.
    if (!(inches >= 0.001)) return 0.001;
    return std::min(inches, 0.125);
}

std::string CodeFileStem(const std::string& message) {
    std::string stem = message.substr(0, kStemCharacters);
    if (stem.empty() || !IsSafeFileName(stem.c_str())) {
        // MakeFileNameSafe edits the text in place, so it gets a writable copy with a terminator.
        std::vector<char> text(stem.begin(), stem.end());
        text.push_back(0);
        MakeFileNameSafe(text.data());
        stem = text.data();
    }
    if (stem.empty() || !IsSafeFileName(stem.c_str())) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(GetTicks2ms() * 2));
        stem = hex;
    }
    return stem;
}

bool GenerateDataMatrixQrFiles(DataMatrixQrRequest& request, std::string& error) {
    DataMatrixQrSettings& s = request.Settings;
    // Cleared up front so that a failed run cannot leave paths from an earlier one. The size
    // fields, however, change only on success.
    request.GerberPath.clear();
    request.ExcellonPath.clear();
    auto symbol = std::make_unique<TClassDataMatrixQR>();
    const bool encoded = s.Mode == kCodeQr
                             ? symbol->EncodeQr(s.Message.c_str())
                             : symbol->EncodeDataMatrix(s.Message.c_str(), s.DataMatrixSymbol, s.DataMatrixEncoding);
    if (!encoded) {
        error = "ERR: Impossible combination of chars, size, encoding, ...";
        return false;
    }
    char base[kPathBytes];
    if (!MakeUniqueTempPath(base, sizeof base, CodeFileStem(s.Message).c_str())) {
        error = "The work folder cannot hold the code's files.";
        return false;
    }
    // The clamped pitch goes into both files and the size below, so all agree; the request's
    // PixelSize itself is not changed.
    const double pitch = ClampCodeLength(s.PixelSize);
    if (s.Gerber) {
        const std::string path = std::string(base) + ".GBR";
        if (!symbol->WriteGerber(path.c_str(), s.Positive != 0, s.RectApperture, pitch)) {
            error = "The Gerber file cannot be written:\n" + path;
            return false;
        }
        request.GerberPath = path;
    }
    if (s.Excellon) {
        const std::string path = std::string(base) + ".NCD";
        if (!symbol->WriteExcellon(path.c_str(), s.Positive != 0, ClampCodeLength(s.HoleSize), pitch)) {
            error = "The Excellon file cannot be written:\n" + path;
            // A Gerber file may already be written here, but its path is withdrawn so that a
            // failure reports neither file.
            request.GerberPath.clear();
            return false;
        }
        request.ExcellonPath = path;
    }
    request.Columns = symbol->Columns();
    request.Rows = symbol->Rows();
    // Measured between centres: 26 columns have 25 gaps, so a pitch of 0.0394 gives 0.985 inch.
    request.Width = (request.Columns - 1) * pitch;
    request.Height = (request.Rows - 1) * pitch;
    return true;
}
