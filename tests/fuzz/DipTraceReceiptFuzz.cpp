// The DipTrace bridge reads receipts and ownership records that lie in
// folders other programs and users can write: any bytes must read without
// harm, values stay within their limit, and a record can only prove files
// whose digests it really holds.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/bridges/DipTraceBridge.h"
#include "app/bridges/InstallerRoutines.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string& FuzzFolderPath() {
    static std::string path;
    return path;
}

// The folder goes with the fuzzer's normal exit.
void RemoveFuzzFolder() {
    if (!FuzzFolderPath().empty()) std::filesystem::remove_all(FuzzFolderPath());
}

std::string FuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-diptrace");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        std::string path(name);
        FuzzFolderPath() = path;
        std::atexit(RemoveFuzzFolder);
        for (const char* file : {"/DipTraceOdbExport.exe", "/settings.xml"}) {
            if (FILE* out = std::fopen((path + file).c_str(), "wb")) {
                std::fputs(file, out);
                std::fclose(out);
            }
        }
        return path;
    }();
    return folder;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = FuzzFolder();
    const std::string record = folder + "/ownership.ini";
    const std::string temporary = record + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    if (rename(temporary.c_str(), record.c_str()) != 0) return 0;

    torvane::diptrace::Receipt receipt = torvane::diptrace::ReadReceipt(record);
    Check(receipt.target.size() <= 1023 && receipt.operation.size() <= 1023 && receipt.result.size() <= 1023);
    if (torvane::diptrace::VerifyOwnership(folder + "/no-package", folder)) {
        Check(torvane::diptrace::ReadOwnershipValue(record, "Owner") == torvane::diptrace::kOwnerText);
        Check(torvane::diptrace::ReadOwnershipValue(record, "ExeSHA256") ==
              torvane::installer::ComputeFileSha256(folder + "/DipTraceOdbExport.exe"));
    }
    return 0;
}
