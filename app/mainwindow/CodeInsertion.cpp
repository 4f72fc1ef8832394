#include "app/mainwindow/CodeInsertion.h"

#include <memory>

#include "app/core/WorkFolder.h"
#include "app/writers/DataMatrixQr.h"

namespace {
constexpr int kPathBytes = 4096;
}  // namespace

CodeSettings& RememberedCodeSettings(int type) {
    static CodeSettings kept[2] = {[] {
                                       CodeSettings s;
                                       s.type = kCodeDataMatrix;
                                       return s;
                                   }(),
                                   [] {
                                       CodeSettings s;
                                       s.type = kCodeQr;
                                       s.text = "Mivra Qcode";
                                       return s;
                                   }()};
    return kept[type == kCodeQr ? 1 : 0];
}

bool WriteCodeFiles(CodeRecord& record, std::string& error) {
    record.ok = false;
    const CodeSettings& s = record.settings;
    if (!(s.pitchIn > 0) || s.pitchIn > 1) {
        error = "The module pitch must lie above 0 and at most 1 inch.";
        return false;
    }
    if (s.excellon && (!(s.holeIn > 0) || s.holeIn > 1)) {
        error = "The hole diameter must lie above 0 and at most 1 inch.";
        return false;
    }
    auto symbol = std::make_unique<TClassDataMatrixQR>();
    const bool encoded = s.type == kCodeQr ? symbol->EncodeQr(s.text.c_str())
                                           : symbol->EncodeDataMatrix(s.text.c_str(), s.sizeIndex, s.scheme);
    if (!encoded) {
        error = "The text cannot be encoded as this code.";
        return false;
    }
    char path[kPathBytes];
    const char* base = s.type == kCodeQr ? "QRcode" : "DataMatrix";
    if (!MakeUniqueTempPath(path, sizeof path, (std::string(base) + ".gbr").c_str()) ||
        !symbol->WriteGerber(path, !s.negative, false, s.pitchIn)) {
        error = "The code's Gerber file cannot be written.";
        return false;
    }
    record.gerberPath = path;
    record.drillPath.clear();
    if (s.excellon) {
        if (!MakeUniqueTempPath(path, sizeof path, (std::string(base) + ".drl").c_str()) ||
            !symbol->WriteExcellon(path, !s.negative, s.holeIn, s.pitchIn)) {
            error = "The code's drill file cannot be written.";
            return false;
        }
        record.drillPath = path;
    }
    record.widthIn = symbol->Columns() * s.pitchIn;
    record.heightIn = symbol->Rows() * s.pitchIn;
    record.ok = true;
    return true;
}
