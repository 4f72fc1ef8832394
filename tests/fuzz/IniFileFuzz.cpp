// Settings files come from outside (edited by hand, embedded in projects):
// any bytes must parse, read with any buffer size and survive edits.

#include "app/core/IniSettings.h"
#include "platform/IniFile.h"
#include "tests/fuzz/FuzzTempFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Writes the input to two files of equal bytes, reads one through the profile functions, then
// makes the same edits in both: one directly, the other under an IniWriteBatch. A broken
// expectation aborts, which the fuzzer sees as a crash. The folder is made once per process and
// both file names are reused, so each input replaces the bytes of the one before.
std::string FuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-ini");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

bool WriteBytes(const std::string& file, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    return true;
}

// Reads in binary, so that line ends and NUL bytes count in a comparison; a file that can't be
// opened reads as empty.
std::string ReadBytes(const std::string& file) {
    std::string bytes;
    if (FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, got);
        std::fclose(in);
    }
    return bytes;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivra::platform;
    const std::string file = FuzzFolder() + "/fuzz.ini";
    const std::string batched = FuzzFolder() + "/batched.ini";
    if (!WriteBytes(file, data, size) || !WriteBytes(batched, data, size)) return 0;

    std::string sections = GetPrivateProfileText(nullptr, nullptr, nullptr, file.c_str());
    Check(!sections.empty() && sections.back() == '\0');
    // A list that is a lone NUL gives an empty name here, and the reads below run with it all the
    // same.
    std::string first = sections.substr(0, sections.find('\0'));
    std::string keys = GetPrivateProfileText(first.c_str(), nullptr, nullptr, file.c_str());
    std::string key = keys.substr(0, keys.find('\0'));
    for (uint32_t bufferSize : {1u, 2u, 7u, 64u}) {
        char buffer[64];
        uint32_t got = GetPrivateProfileString(first.c_str(), key.c_str(), "d", buffer, bufferSize, file.c_str());
        // The count leaves out the terminator: size 1 allows only 0, size 7 at most 6.
        Check(got < bufferSize);
        got = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, bufferSize, file.c_str());
        Check(bufferSize < 2 ? got == 0 : got <= bufferSize - 1);
    }
    char utf8[32];
    IniFileGetUtf8Value(file.c_str(), first.c_str(), key.c_str(), utf8, sizeof utf8, "d");

    // The edits need a name that fits on one header line, so other inputs end after the reads.
    if (first.empty() || first.find_first_of("\r\n") != std::string::npos) return 0;
    // The same edits in one batch leave the bytes that they leave one by one.
    IniWriteBatch batch(batched.c_str());
    const bool wrote = WritePrivateProfileString(first.c_str(), "FuzzKey", "fuzz value", file.c_str());
    Check(WritePrivateProfileString(first.c_str(), "FuzzKey", "fuzz value", batched.c_str()) == wrote);
    if (wrote) {
        Check(GetPrivateProfileText(first.c_str(), "FuzzKey", "", file.c_str()) == "fuzz value");
        // The batch is not committed yet, so this read must already see the edit made under it.
        Check(GetPrivateProfileText(first.c_str(), "FuzzKey", "", batched.c_str()) == "fuzz value");
    }
    // A null key deletes the whole section, after which its key list must be a lone NUL.
    const bool deleted = WritePrivateProfileString(first.c_str(), nullptr, nullptr, file.c_str());
    Check(WritePrivateProfileString(first.c_str(), nullptr, nullptr, batched.c_str()) == deleted);
    if (deleted) {
        Check(GetPrivateProfileText(first.c_str(), nullptr, nullptr, file.c_str()) == std::string(1, '\0'));
    }
    // Commit comes before the comparison because ReadBytes looks at the file itself, not through
    // the profile functions.
    Check(batch.Commit());
    Check(ReadBytes(file) == ReadBytes(batched));
    return 0;
}
