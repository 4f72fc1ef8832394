#include "app/mainwindow/OpenFileHandOff.h"

#include <cstring>
#include <filesystem>

#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/QuotedParameter.h"
#include "app/core/Utf8Text.h"

namespace {

PendingOpenFile pendingOpenFile;

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool RefuseTooLong(const char* what, size_t bytes) {
    pendingOpenFile.refusedTooLong = true;
    DebugPrintf("HandOffOpenFile: %s of %zu bytes: %s, starting without a file\r\n", what, bytes, kUtf8CopyErrorText);
    return true;
}

}  // namespace

bool HandOffOpenFile(const char* arguments, bool secondInstance) {
    if (!arguments) return false;
    pendingOpenFile = PendingOpenFile{};
    pendingOpenFile.secondInstance = secondInstance;

    char buffer[kHandOffArgumentsSize];
    try {
        CopyUtf8Text(buffer, arguments, kHandOffArgumentsSize);
    } catch (const EConvertError&) {
        return RefuseTooLong("arguments", std::strlen(arguments));
    }
    std::string path = GetQuotedParameter(buffer, "open");
    if (path.size() >= static_cast<size_t>(kPendingFileSize)) return RefuseTooLong("file name", path.size());
    if (path.empty()) return true;
    pendingOpenFile.exists = IsExistingFile(path);
    pendingOpenFile.path = std::move(path);
    DebugPrintf("Pending file: %s (%s)\r\n", pendingOpenFile.path.c_str(),
                pendingOpenFile.exists ? "exists" : "not found");
    return true;
}

const PendingOpenFile& GetPendingOpenFile() {
    return pendingOpenFile;
}

void ClearPendingOpenFile() {
    pendingOpenFile = PendingOpenFile{};
}
