#pragma once
// What reached a running Mivra through a bridge: the input its log says it
// imported, the number of items that import added, and the identity of the
// board at that input (the layer digest of tests/support/BoardJob.h; an
// archive is unpacked with unzip into a scratch folder of the test).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/app/MivraProcess.h"
#include "tests/support/BoardJob.h"
#include "tests/support/CommandRun.h"

namespace mivra::test {

struct ArrivedBoard {
    std::string input;   // empty when the log names no bridge import
    int items = -1;      // -1 when the log reports no result for it
    std::string digest;  // empty when the input holds no job
};

// The identity of the job in a folder or an archive (ZIP, else tar,
// compressed or not); `scratch` is a folder of the test that the archive is
// unpacked into.
inline std::string JobDigestAt(const std::filesystem::path& input, const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(input, error)) return JobLayerDigest(JobRootIn(input));
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    const std::string unpack = input.extension() == ".zip"
                                   ? "unzip -qq -o '" + input.string() + "' -d '" + scratch.string() + "'"
                                   : "tar -xf '" + input.string() + "' -C '" + scratch.string() + "'";
    const auto unpacked = RunCommand(unpack + " >/dev/null 2>&1 && echo ok");
    if (unpacked.output != "ok\n") return {};
    return JobLayerDigest(JobRootIn(scratch));
}

// The last bridge import in `log`, with what it added and the identity of
// the board it read.
inline ArrivedBoard LastBridgeImport(const std::string& log, const std::filesystem::path& scratch) {
    ArrivedBoard arrived;
    const std::regex line("Bridge import: '([^']*)'");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        arrived.input = (*it)[1];
    if (arrived.input.empty()) return arrived;
    arrived.items = BridgeImportedItems(log, arrived.input);
    arrived.digest = JobDigestAt(arrived.input, scratch);
    return arrived;
}

// Whether Mivra's last bridge import read the board of `expectedDigest` and
// added `expectedItems` items (any positive number when it is 0).
inline ::testing::AssertionResult BoardArrived(const std::string& log, const std::filesystem::path& scratch,
                                               const std::string& expectedDigest, int expectedItems = 0) {
    const ArrivedBoard arrived = LastBridgeImport(log, scratch);
    if (expectedDigest.empty()) return ::testing::AssertionFailure() << "the test has no digest of the board asked";
    if (arrived.input.empty()) return ::testing::AssertionFailure() << "Mivra imported nothing:\n" << log;
    if (arrived.digest != expectedDigest)
        return ::testing::AssertionFailure()
               << "Mivra imported '" << arrived.input << "' of board digest \"" << arrived.digest
               << "\", not the board asked (\"" << expectedDigest << "\")";
    if (expectedItems > 0 ? arrived.items != expectedItems : arrived.items <= 0)
        return ::testing::AssertionFailure() << "Mivra's import of '" << arrived.input << "' added " << arrived.items
                                             << " items, expected " << expectedItems << ":\n"
                                             << log;
    return ::testing::AssertionSuccess();
}

}  // namespace mivra::test
