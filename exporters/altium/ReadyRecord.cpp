// The ready record: which board and which preparation the temporary folder
// holds.

#include <sys/random.h>

#include <filesystem>
#include <stdexcept>

#include "exporters/altium/AltiumExport.h"
#include "platform/AtomicFileWrite.h"

namespace fs = std::filesystem;

namespace altium_export {

namespace {

// Also listed, in lower case, among the reserved names of the preparation; a change here has to be
// made there too.
constexpr const char* kReadyName = "ready.txt";
constexpr std::string_view kBoardKey = "Board=";
constexpr std::string_view kRunKey = "Run=";

}  // namespace

// Makes one spelling for a board, so that paths can be compared as text: from /work,
// "old/../main.PcbDoc" gives "/work/main.PcbDoc". Links are not resolved. If the current directory
// cannot be found, the path is normalised as given.
std::string PreparedBoardPath(const std::string& sourcePcb) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(sourcePcb, ec);
    return (ec ? fs::path(sourcePcb) : absolute).lexically_normal().string();
}

// Sixteen random bytes become 32 hexadecimal digits, high half first: the byte A7 gives "a7".
// Fewer bytes than asked for count as a failure.
std::string NewRunIdentity() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw std::runtime_error("Cannot make a run identity");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string run;
    for (unsigned char byte : bytes) {
        run += kDigits[byte >> 4];
        run += kDigits[byte & 0x0F];
    }
    return run;
}

// For /work/main.PcbDoc the lines are "main", "Board=/work/main.PcbDoc" and "Run=" with the
// identity. A failed write raises, which makes the preparation fail.
void WriteReadyRecord(const std::string& tempFolder, const std::string& sourcePcb, const std::string& run) {
    const std::string record = fs::path(sourcePcb).stem().string() + "\r\n" + std::string(kBoardKey) +
                               PreparedBoardPath(sourcePcb) + "\r\n" + std::string(kRunKey) + run + "\r\n";
    const std::string path = (fs::path(tempFolder) / kReadyName).string();
    if (mivra::platform::ReplaceFileContents(path, record.data(), record.size(), mivra::platform::TargetLink::Replace,
                                             nullptr, 0644) != mivra::platform::ReplaceResult::Replaced)
        throw std::runtime_error("Cannot write " + path);
}

// True means only that the file could be read. A missing line leaves its field empty, so callers
// have to look at the fields themselves.
bool ReadReadyRecord(const std::string& project, ReadyRecord& record) {
    record = ReadyRecord{};
    std::string bytes;
    if (!ReadWholeFile((fs::path(project) / kReadyName).string(), bytes, 64 * 1024)) return false;
    size_t at = 0;
    for (int line = 0; at < bytes.size(); ++line) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view text = std::string_view(bytes).substr(at, end - at);
        // The first line is the stem whatever it contains, so a board named "Run=1" is not
        // mistaken for a key. Later lines are known by their key, in any order; others are
        // skipped.
        if (line == 0)
            record.stem = text;
        else if (text.starts_with(kBoardKey))
            record.board = text.substr(kBoardKey.size());
        else if (text.starts_with(kRunKey))
            record.run = text.substr(kRunKey.size());
        // Steps over the CRLF. After a last line without one this lies past the end, which stops
        // the loop.
        at = end + 2;
    }
    return true;
}

}  // namespace altium_export
