// The gerbv the tests start by name (tests/quickpng: the installed gerbv
// with its PNG compression made cheap) is the one on the tests' PATH, and
// its pictures hold the installed gerbv's dots exactly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/GerbvPresence.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The first gerbv on PATH that is not the reference folder's.
std::string InstalledGerbv() {
    // An unset PATH is read as an empty one, as a string must not be built from a null pointer.
    // The loop then finds no folder and the result is empty.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string folder;
    while (std::getline(path, folder, ':')) {
        // Without this skip the search would return the reference gerbv itself and the test would
        // compare it with itself. Empty entries are passed over too.
        if (folder.empty() || fs::path(folder) == fs::path(MIVRA_REFERENCE_BIN_DIR_VALUE)) continue;
        const fs::path candidate = fs::path(folder) / "gerbv";
        std::error_code ec;
        // The error_code form answers false for a folder that is missing or can't be read, where
        // the other form would throw. The file must also be executable by the user running the
        // tests.
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

TEST(ReferenceGerbv, IsTheTestsGerbvAndDrawsTheInstalledGerbvsDots) {
    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed (scripts/install-deps.sh --test)";
    const mivra::test::CommandResult which = mivra::test::RunCommand("command -v gerbv");
    // `command -v` prints the path the shell would start, with a newline, so this holds when no
    // folder earlier on PATH has a gerbv.
    EXPECT_EQ(which.output, (fs::path(MIVRA_REFERENCE_BIN_DIR_VALUE) / "gerbv").string() + "\n");
    const std::string installed = InstalledGerbv();
    ASSERT_FALSE(installed.empty());

    mivra::test::TestEnvironment env;
    const struct {
        const char* layer;
        const char* options;
    } cases[] = {
        {"gerber/MacroClearOverPads.gbx", "-B 0 -D 1000 -b '#000000' -f '#ffffffff'"},
        {"gerber/OffGridTracks.gbx", "-D 2400 -b '#102030' -f '#c08040ff'"},
    };
    for (const auto& c : cases) {
        const std::string layer = mivra::test::TestDataPath(c.layer).string();
        const fs::path ours = env.root() / "reference.png";
        const fs::path theirs = env.root() / "installed.png";
        // Both programs get the same options and layer and differ just in the output file, so a
        // difference in the dots comes from the program.
        const std::string common = std::string(" -x png ") + c.options + " " + mivra::test::Quoted(layer) + " -o ";
        // Started by its bare name, so the shell finds it through PATH as the other tests do; the
        // installed one below is started by its full path.
        ASSERT_EQ(mivra::test::RunCommand("gerbv" + common + mivra::test::Quoted(ours.string()) + " 2>&1").exitCode,
                  0)
            << c.layer;
        ASSERT_EQ(mivra::test::RunCommand(mivra::test::Quoted(installed) + common +
                                          mivra::test::Quoted(theirs.string()) + " 2>&1")
                      .exitCode,
                  0)
            << c.layer;
        const QImage reference(QString::fromStdString(ours.string()));
        const QImage original(QString::fromStdString(theirs.string()));
        // Two null pictures compare equal, so without this a pair of unreadable files would pass
        // the dot comparison.
        ASSERT_FALSE(original.isNull()) << c.layer;
        EXPECT_EQ(reference.size(), original.size()) << c.layer;
        EXPECT_TRUE(reference == original) << c.layer << ": the dots differ";
        // Written otherwise: the preloaded settings took effect.
        EXPECT_TRUE(mivra::test::ReadFileBytes(ours) != mivra::test::ReadFileBytes(theirs))
            << c.layer << ": the same bytes as the installed gerbv's";
    }
}

}  // namespace
