/*
 * Builds the program's version text from its version block and appends raw version values to text
 * buffers. GetFileVersionText reads once and caches the text in a static buffer under
 * versionMutex; FileVersionTextOrDefault replaces its null by the default. The functions that
 * append values read the block afresh and take nothing from the cache but the program path.
 */
#include "app/core/ProgramVersion.h"

#include <cstring>
#include <mutex>

#include "app/core/TextBuffer.h"
#include "platform/LastError.h"
#include "platform/VersionBlock.h"

namespace {

std::mutex versionMutex;
std::string versionProgramPath = mivra::platform::kOwnProgramFile;
bool versionRead = false;
char versionText[kVersionTextSize] = "1.0.0.0";

}  // namespace

std::string VersionTextFromValue(std::string_view value) {
    size_t length = 0;
    // The unsigned comparison keeps bytes from 0x80 up, which would be negative in a signed char
    // and end the text early.
    while (length < value.size() && length < static_cast<size_t>(kVersionTextMaxChars) &&
           static_cast<unsigned char>(value[length]) >= ' ')
        ++length;
    // At most 42 characters plus the 5 of the suffix and a NUL make 48, exactly kVersionTextSize,
    // so the copy in GetFileVersionText fits. Raising one limit means raising the other.
    return std::string(value.substr(0, length)) + kVersionTextSuffix;
}

std::optional<std::string> ReadFileVersionText(const std::string& programPath) {
    mivra::platform::VersionBlock block = mivra::platform::ReadVersionBlock(programPath);
    if (block.status != mivra::platform::VersionBlockStatus::Ok) return std::nullopt;
    std::optional<std::string> value = mivra::platform::VersionBlockValue(block.text, kVersionValueNames[0]);
    if (!value) return std::nullopt;
    return VersionTextFromValue(*value);
}

const char* GetFileVersionText() {
    std::lock_guard<std::mutex> guard(versionMutex);
    if (versionRead) return versionText;
    // Set before the read so that a failure is not retried; versionText then still holds the
    // default for later calls.
    versionRead = true;
    std::optional<std::string> text = ReadFileVersionText(versionProgramPath);
    if (!text) return nullptr;
    std::memcpy(versionText, text->c_str(), text->size() + 1);
    return versionText;
}

const char* FileVersionTextOrDefault() {
    const char* version = GetFileVersionText();
    // After a failed first read the second call answers from the cache, which holds the default
    // text.
    if (!version) version = GetFileVersionText();
    return version ? version : kDefaultVersionText;
}

bool ReadVersionBlockTextOf(const std::string& programPath, TextBuffer* out) {
    mivra::platform::VersionBlock block = mivra::platform::ReadVersionBlock(programPath);
    if (block.status != mivra::platform::VersionBlockStatus::Ok) {
        mivra::platform::SetLastError(mivra::platform::ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return AppendVersionValues(block.text, out);
}

bool AppendVersionValues(std::string_view blockText, TextBuffer* out) {
    for (const char* name : kVersionValueNames) {
        std::optional<std::string> value = mivra::platform::VersionBlockValue(blockText, name);
        if (value) {
            TextBufferPrintf(out, "%s\r\n", value->c_str());
        } else {
            mivra::platform::SetLastError(mivra::platform::ERROR_RESOURCE_NAME_NOT_FOUND);
            TextBufferPrintf(out, "Error %lu\r\n", static_cast<unsigned long>(mivra::platform::GetLastError()));
        }
    }
    return true;
}

bool ReadVersionBlockText(TextBuffer* out) {
    std::string path;
    {
        // The path is copied so that the file is read without holding the lock.
        std::lock_guard<std::mutex> guard(versionMutex);
        path = versionProgramPath;
    }
    return ReadVersionBlockTextOf(path, out);
}

void ResetFileVersionTextForTesting(const std::string& programPath) {
    std::lock_guard<std::mutex> guard(versionMutex);
    versionProgramPath = programPath;
    versionRead = false;
    // Puts the default back, or a failed read would leave the previous program's text for later
    // calls.
    std::strcpy(versionText, kDefaultVersionText);
}
