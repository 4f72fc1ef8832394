// The CUPS backend run directly, as cupsd runs it, on rasters written here
// with libcups: a page whose bytes per line disagree with its width, a page
// larger than the printer's largest, and a job whose user is not the
// submitter cupsd authenticated are refused (CUPS_BACKEND_FAILED, an ERROR
// line, no file); the printer's largest page arrives whole.

#include <cups/backend.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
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
// empty) and AUTH_INFO_REQUIRED; spool folders below `base`.
BackendRun RunBackend(const fs::path& base, const std::string& user, const std::string& authName,
                      const std::string& authUid, const fs::path& file, const std::string& authInfo = "none") {
    const std::string auth = "-u AUTH_USERNAME -u AUTH_UID AUTH_INFO_REQUIRED=" + authInfo +
                             (authName.empty() ? std::string() : " AUTH_USERNAME='" + authName + "'") +
                             (authUid.empty() ? std::string() : " AUTH_UID=" + authUid);
    const auto result = mivra::test::RunCommand("env " + auth + " MIVRA_TEMP_DIR='" + base.string() +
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
    const std::string placed = (base / ("mivra-" + std::to_string(getuid())) / "spool" / kSpoolFileName).string();
    ASSERT_EQ(FilesBelow(base), std::vector<std::string>{placed});
    CreateSpoolList();
    TNTPRNDecode decoder;
    EXPECT_TRUE(decoder.Decode(placed.c_str()));
    SpoolPage page;
    const bool taken = TakeNextSpoolJob(page);
    FreeSpoolList();
    ASSERT_TRUE(taken);
    EXPECT_EQ(page.ResolutionX, 500);
    // Both ink bands are there: the page spans all 8,000 rows.
    EXPECT_GE(page.Height, 8000);
    EXPECT_GE(page.Width, 6000);
}

}  // namespace
