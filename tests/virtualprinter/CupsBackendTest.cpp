// The CUPS backend run directly, as cupsd runs it, on rasters written here
// with libcups: a page whose bytes per line disagree with its width, a page
// larger than the printer's largest, and a job whose user is not the
// submitter cupsd authenticated are refused (CUPS_BACKEND_FAILED, an ERROR
// line, no file); the printer's largest page arrives whole; a second page
// claiming gigabytes costs nothing; jobs nobody takes wait side by side up
// to the bound, and the next one fails at once; a job whose page could
// write more than the owner may have waiting is refused before a row of it
// is read.

#include <cups/backend.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/virtualprinter/BackendLimits.h"
#include "tests/virtualprinter/RasterFile.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::RasterPage;
using mivra::test::WriteRaster;

struct BackendRun {
    int exitCode;
    std::string log;
};

// The backend on the file for `user` with the environment cupsd gives a
// job it authenticated: AUTH_USERNAME and AUTH_UID as given (left out when
// empty) and AUTH_INFO_REQUIRED; spool folders below `base`.  Run after the
// shell commands `limits`.
BackendRun RunBackend(const fs::path& base, const std::string& user, const std::string& authName,
                      const std::string& authUid, const fs::path& file, const std::string& authInfo = "none",
                      const std::string& limits = "") {
    const std::string auth = "-u AUTH_USERNAME -u AUTH_UID AUTH_INFO_REQUIRED=" + authInfo +
                             (authName.empty() ? std::string() : " AUTH_USERNAME='" + authName + "'") +
                             (authUid.empty() ? std::string() : " AUTH_UID=" + authUid);
    const auto result = mivra::test::RunCommand(limits + "env " + auth + " MIVRA_TEMP_DIR='" + base.string() +
                                                "' timeout 60 '" MIVRA_CUPS_BACKEND_PATH "' 7 '" + user +
                                                "' page 1 '' '" + file.string() + "' 2>&1");
    return {result.exitCode, result.output};
}

// cupsd's AUTH_UID for the test's own user: none for root.
std::string OwnAuthUid() {
    return getuid() == 0 ? std::string() : std::to_string(getuid());
}

// Every regular file below base.
std::vector<std::string> FilesBelow(const fs::path& base) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path().string());
    return files;
}

std::string OwnName() {
    const passwd* own = getpwuid(getuid());
    return own ? own->pw_name : "";
}

// The page a placed job file holds; false when it does not decode.
bool DecodedPage(const std::string& placed, SpoolPage& page) {
    CreateSpoolList();
    TNTPRNDecode decoder;
    const bool decoded = decoder.Decode(placed.c_str());
    const bool taken = decoded && TakeNextSpoolJob(page);
    FreeSpoolList();
    return taken;
}

TEST(CupsBackend, RefusesPagesItCannotCarryWholeAndLeavesNoFile) {
    struct Case {
        const char* name;
        RasterPage page;
        const char* reason;  // in the ERROR line
    };
    const Case cases[] = {
        {"1-bit rows shorter than the width", {500, 100, 50, 1, 4, CUPS_CSPACE_K}, "bytes per line"},
        {"8-bit rows shorter than the width", {500, 100, 50, 8, 13, CUPS_CSPACE_W}, "bytes per line"},
        {"1-bit rows longer than the width", {500, 100, 50, 1, 200, CUPS_CSPACE_K}, "bytes per line"},
        {"a 4 x 24 inch page at 500 dpi", {500, 2000, 12000, 1, 250, CUPS_CSPACE_K}, "larger than the largest page"},
        {"a page wider than 12 inches", {1000, 12008, 100, 1, 1501, CUPS_CSPACE_K}, "larger than the largest page"},
        {"a colour space beyond those libcups names", {500, 100, 50, 1, 13, 2162691}, "not 1- or 8-bit black or white"},
        {"a resolution the printer does not offer", {300, 300, 300, 1, 38, CUPS_CSPACE_K}, "no resolution of 300"},
    };
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    for (const Case& c : cases) {
        mivra::test::TestEnvironment env;
        const fs::path base = env.root() / "spool-base", raster = env.root() / "page.ras";
        fs::create_directories(base);
        WriteRaster(raster, c.page);
        const BackendRun run = RunBackend(base, user, user, OwnAuthUid(), raster);
        EXPECT_EQ(run.exitCode, CUPS_BACKEND_FAILED) << c.name << "\n" << run.log;
        EXPECT_NE(run.log.find("ERROR: page refused: "), std::string::npos) << c.name << "\n" << run.log;
        EXPECT_NE(run.log.find(c.reason), std::string::npos) << c.name << "\n" << run.log;
        EXPECT_EQ(FilesBelow(base), std::vector<std::string>{}) << c.name;
    }
}

TEST(CupsBackend, PlacesTheLargestPageWholeAndOnlyForTheAuthenticatedSubmitter) {
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    mivra::test::TestEnvironment env;
    const fs::path base = env.root() / "spool-base", raster = env.root() / "page.ras";
    fs::create_directories(base);
    // 12 x 16 inches at 500 dpi, ink in its first and last ten rows.
    WriteRaster(raster, {500, 6000, 8000, 1, 750, CUPS_CSPACE_K});

    // Not authenticated, or authenticated as someone else: refused.
    const std::string otherUid = std::to_string(getuid() == 0 ? 65534 : 0);
    const std::pair<std::string, std::string> strangers[] = {
        {"", ""}, {"", otherUid}, {"nobody", ""}, {user, otherUid}, {user, "0x0"}};
    for (const auto& [name, uid] : strangers) {
        const BackendRun run = RunBackend(base, user, name, uid, raster);
        EXPECT_EQ(run.exitCode, CUPS_BACKEND_FAILED) << name << " " << uid << "\n" << run.log;
        EXPECT_NE(run.log.find("ERROR: "), std::string::npos) << run.log;
        EXPECT_EQ(FilesBelow(base), std::vector<std::string>{}) << name << " " << uid;
    }
    // A name the submitter typed as auth-info is no authentication.
    const BackendRun typed = RunBackend(base, user, user, OwnAuthUid(), raster, "username,password");
    EXPECT_EQ(typed.exitCode, CUPS_BACKEND_FAILED) << typed.log;
    EXPECT_EQ(FilesBelow(base), std::vector<std::string>{});

    const BackendRun run = RunBackend(base, user, user, OwnAuthUid(), raster);
    ASSERT_EQ(run.exitCode, CUPS_BACKEND_OK) << run.log;
    const std::string placed = (base / ("mivra-" + std::to_string(getuid())) / "spool" / SpoolJobFileName(1)).string();
    ASSERT_EQ(FilesBelow(base), std::vector<std::string>{placed});
    SpoolPage page;
    ASSERT_TRUE(DecodedPage(placed, page));
    EXPECT_EQ(page.ResolutionX, 500);
    // Both ink bands are there: the page spans all 8,000 rows.
    EXPECT_GE(page.Height, 8000);
    EXPECT_GE(page.Width, 6000);
}

// The first page is placed; the second, whatever its header claims, is
// read as bytes and dropped: the backend ends well within 20 s of CPU and
// 1 GiB.  Before, libcups decoded the claimed line: 2 GiB, or hours of
// copying a 512 MiB line.
TEST(CupsBackend, ALaterPageIsDroppedUnreadWhateverItsHeaderClaims) {
    struct Case {
        const char* name;
        unsigned bytesPerLine, height;
    };
    const Case cases[] = {
        {"bytes per line 2^31 - 1", 2147483647u, 1000},
        {"bytes per line 2^29, a million rows", 1u << 29, 1000000},
    };
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    for (const Case& c : cases) {
        mivra::test::TestEnvironment env;
        const fs::path base = env.root() / "spool-base", raster = env.root() / "job.ras";
        fs::create_directories(base);
        WriteRaster(raster, {500, 100, 50, 8, 100, CUPS_CSPACE_W}, CUPS_RASTER_WRITE_COMPRESSED);
        mivra::test::AppendClaimedPage(raster, c.bytesPerLine, c.height);
        const BackendRun run =
            RunBackend(base, user, user, OwnAuthUid(), raster, "none", mivra::test::BackendLimitCommands());
        EXPECT_EQ(run.exitCode, CUPS_BACKEND_OK) << c.name << "\n" << run.log;
        EXPECT_NE(run.log.find("INFO: page placed for " + user), std::string::npos) << c.name << "\n" << run.log;
        const std::string placed =
            (base / ("mivra-" + std::to_string(getuid())) / "spool" / SpoolJobFileName(1)).string();
        ASSERT_EQ(FilesBelow(base), std::vector<std::string>{placed}) << c.name;
        SpoolPage page;
        ASSERT_TRUE(DecodedPage(placed, page)) << c.name;
        EXPECT_GE(page.Height, 50) << c.name;
    }
}

// Nobody takes the jobs: each is placed at once under the next number, up
// to kSpoolWaitingLimit; the next fails at once, saying why, and leaves no
// file.  A job taken makes room, and the next one still comes after the
// newest.  Before, the second job waited 60 s and then failed.
TEST(CupsBackend, JobsNobodyTakesWaitSideBySideUpToTheBound) {
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    mivra::test::TestEnvironment env;
    const fs::path base = env.root() / "spool-base", raster = env.root() / "page.ras";
    fs::create_directories(base);
    const fs::path spool = base / ("mivra-" + std::to_string(getuid())) / "spool";
    auto waiting = [&] {
        std::vector<std::string> names;
        for (const std::string& file : FilesBelow(base)) names.push_back(fs::path(file).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> expected;
    for (size_t job = 1; job <= kSpoolWaitingLimit; ++job) {
        // Each job's page is 10 rows taller than the one before.
        WriteRaster(raster, {500, 100, static_cast<unsigned>(30 + 10 * job), 1, 13, CUPS_CSPACE_K});
        const auto started = std::chrono::steady_clock::now();
        const BackendRun run = RunBackend(base, user, user, OwnAuthUid(), raster);
        ASSERT_EQ(run.exitCode, CUPS_BACKEND_OK) << job << "\n" << run.log;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << job;
        expected.push_back(SpoolJobFileName(job));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(waiting(), expected);
    // Oldest first: the numbers follow the order the jobs came in.
    int lastHeight = 0;
    for (size_t job = 1; job <= kSpoolWaitingLimit; ++job) {
        SpoolPage page;
        ASSERT_TRUE(DecodedPage((spool / SpoolJobFileName(job)).string(), page)) << job;
        EXPECT_GT(page.Height, lastHeight) << job;
        lastHeight = page.Height;
    }

    const auto started = std::chrono::steady_clock::now();
    const BackendRun full = RunBackend(base, user, user, OwnAuthUid(), raster);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(full.exitCode, CUPS_BACKEND_FAILED) << full.log;
    EXPECT_NE(full.log.find("ERROR: the page of " + user + " is not placed in "), std::string::npos) << full.log;
    EXPECT_NE(full.log.find(std::to_string(kSpoolWaitingLimit) + " jobs already wait for Mivra to take them"),
              std::string::npos)
        << full.log;
    EXPECT_EQ(waiting(), expected) << "a refused job leaves nothing";

    fs::remove(spool / SpoolJobFileName(1));
    const BackendRun next = RunBackend(base, user, user, OwnAuthUid(), raster);
    EXPECT_EQ(next.exitCode, CUPS_BACKEND_OK) << next.log;
    EXPECT_TRUE(fs::exists(spool / SpoolJobFileName(kSpoolWaitingLimit + 1)));
}

}  // namespace

namespace {

// The printer's largest page, 12 x 16 inches at 4,000 dpi, black all over:
// libcups packs its 64,000 equal rows into a few kilobytes, while the
// stream of the page would take 386 MB.  With 200 MB waiting for the owner
// the job is refused at once, naming the bytes, with nothing written and no
// row read (the same raster cut after its first rows is refused alike, not
// as a raster that ends inside its page).  Before, the backend wrote the
// 386 MB beside what waited.
TEST(CupsBackend, AJobThatCouldPassTheOwnersWaitingBytesIsRefusedBeforeItIsDecoded) {
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    mivra::test::TestEnvironment env;
    const fs::path base = env.root() / "spool-base", raster = env.root() / "black.ras";
    const fs::path spool = base / ("mivra-" + std::to_string(getuid())) / "spool";
    fs::create_directories(spool);
    fs::permissions(spool.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(spool, fs::perms::owner_all, fs::perm_options::replace);
    const int waiting = open((spool / SpoolJobFileName(1)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(waiting, 0);
    ASSERT_EQ(ftruncate(waiting, 200 << 20), 0);
    close(waiting);

    constexpr unsigned kWidth = 48000, kHeight = 64000;
    ASSERT_GT(SpoolStreamLargestBytes(kWidth, kHeight) + (200u << 20), kSpoolWaitingBytesLimit);
    mivra::test::WriteBlackRaster(raster, 4000, kWidth, kHeight);
    const uintmax_t jobBytes = fs::file_size(raster);
    EXPECT_LT(jobBytes, 100000u) << "the job is small";

    for (const bool cut : {false, true}) {
        if (cut) fs::resize_file(raster, 2000);
        const BackendRun run = RunBackend(base, user, user, OwnAuthUid(), raster);
        EXPECT_EQ(run.exitCode, CUPS_BACKEND_FAILED) << run.log;
        EXPECT_NE(run.log.find("a user's jobs may hold"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("ends inside its page"), std::string::npos) << run.log;
        EXPECT_EQ(FilesBelow(base), std::vector<std::string>{(spool / SpoolJobFileName(1)).string()}) << cut;
    }
}

}  // namespace

namespace {

// The runtime folder's plain name held by another user: the backend places
// the page in the user's own folder beside it, the one the user's spool
// watcher looks in.  Before, the job failed: "no spool folder ... belongs to
// someone else".
TEST(CupsBackend, APlainNameAnotherUserHoldsLeadsThePageToTheUsersOwnFolder) {
    if (getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const std::string user = OwnName();
    ASSERT_FALSE(user.empty());
    mivra::test::TestEnvironment env;
    const fs::path base = env.root() / "spool-base", raster = env.root() / "page.ras";
    const fs::path held = base / ("mivra-" + std::to_string(getuid()));
    fs::create_directories(held);
    fs::permissions(held, fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(chown(held.c_str(), 65534, 65534), 0);
    WriteRaster(raster, {500, 100, 50, 1, 13, CUPS_CSPACE_K});
    const BackendRun run = RunBackend(base, user, user, OwnAuthUid(), raster);
    ASSERT_EQ(run.exitCode, CUPS_BACKEND_OK) << run.log;
    env.SetVariable("MIVRA_TEMP_DIR", base.string());
    const fs::path spool = SpoolFolderPath(getuid());
    EXPECT_EQ(spool.parent_path().parent_path(), base);
    EXPECT_NE(spool.parent_path(), held);
    EXPECT_EQ(FilesBelow(base), std::vector<std::string>{(spool / SpoolJobFileName(1)).string()});
}

}  // namespace
