// mvtool browse on real folders: the roles an import profile gives, and the
// board size against gerbv's box of the same files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

namespace fs = std::filesystem;

// Single quotes let the shell take a path with spaces as one word; a path that itself holds a
// single quote would break out of them.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::map<std::string, int> Roles(const std::string& output) {
    std::map<std::string, int> roles;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("role ", 0) != 0) continue;
        const size_t last = line.rfind(' ');
        roles[line.substr(5, last - 5)] = std::stoi(line.substr(last + 1));
    }
    return roles;
}

// Width and height in pixels of a PNG file.
bool PngSize(const fs::path& path, uint32_t& width, uint32_t& height) {
    // A PNG starts with an 8-byte signature, then the length and name of the IHDR chunk, so width
    // and height stand at bytes 16 and 20. A missing or shorter file gives false and leaves both
    // values alone.
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    auto word = [&](int at) {
        // PNG numbers have the high byte first: 0, 0, 7, 208 is 7 * 256 + 208 = 2000. The casts
        // come before the shifts so that a high byte of 128 or more does not run into the sign of
        // an int.
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    width = word(16);
    height = word(20);
    return true;
}

// One corpus folder with the profile to browse it by and the roles expected from that.
struct Case {
    const char* folder;
    std::string profile;  // a profile text of the test, or the path of a shipped one
    // Expected role code by file name. A drill file has code 0, the same as the top copper, so the
    // code alone does not tell them apart.
    std::map<std::string, int> roles;
    bool drillsInGerbvBox = true;  // gerbv places the drill file as we do
    double tolerance = 0.02;       // inches
};

// GoogleTest builds a new fixture for each test, so each has its own environment for the profiles
// and pictures it writes.
class BrowseCommandTest : public ::testing::Test {
protected:
    // Gives the path to hand to --profile. A text that starts with [GerberImport] is first written
    // to a file named after the folder; anything else is taken as a file name in the data folder.
    std::string ProfileFile(const Case& c) {
        if (c.profile.rfind("[GerberImport]", 0) != 0) return TestDataPath("../../data/" + c.profile).string();
        const fs::path path = environment.root() / (std::string(c.folder) + ".CGIC");
        std::ofstream(path) << c.profile;
        return path.string();
    }
    TestEnvironment environment;
};

TEST_F(BrowseCommandTest, ProfilesGiveTheRolesOfTheFileNamesAndTheBoardMatchesGerbv) {
    // In the profile texts written here the values are endings of file names: Top=.front.gbr picks
    // hellboard.front.gbr.
    const Case cases[] = {
        {"protel-pnp", "Altium Designer.CGIC",
         {{"SE_SG_IF_V2.GTL", 0}, {"SE_SG_IF_V2.GBL", 1}, {"SE_SG_IF_V2.GM1", 2}, {"SE_SG_IF_V2.GTO", 12},
          {"SE_SG_IF_V2.GBO", 13}, {"SE_SG_IF_V2.GTS", 14}, {"SE_SG_IF_V2.GBS", 15}, {"SE_SG_IF_V2.GD1", 8},
          {"SE_SG_IF_V2.GG1", 10}, {"SE_SG_IF_V2.TXT", 0}, {"Pick_Place_for_SE_SG_IF_V2.txt", 20}}},
        {"orcad", "OrCAD.CGIC",
         {{"rs232_cm.top", 0}, {"rs232_cm.bot", 1}, {"rs232_cm.sst", 12}, {"rs232_cm.ssb", 13},
          {"rs232_cm.smt", 14}, {"rs232_cm.smb", 15}, {"rs232_cm.ast", 8}, {"rs232_cm.asb", 9},
          {"thruhole.tap", 0}},
         // The reader's box takes a rectangular pad's half diagonal, so it
         // reaches further than the pads that gerbv draws.
         true, 0.04},
        {"hellboard", "[GerberImport]\r\nTop=.front.gbr\r\nBottom=.back.gbr\r\nInfoLayer1=.fab.gbr\r\nDRILL=.cnc\r\n",
         {{"hellboard.front.gbr", 0}, {"hellboard.back.gbr", 1}, {"hellboard.fab.gbr", 8},
          {"hellboard.plated-drill.cnc", 0}}},
        {"numpres",
         "[GerberImport]\r\nTop=group1.grb\r\nBottom=group2.grb\r\nSilkTop=componentsilk.grb\r\n"
         "MaskTop=componentmask.grb\r\nMaskBottom=soldermask.grb\r\nDRILL=drill.grb\r\n",
         {{"numpres.pcb.output_group1.grb", 0}, {"numpres.pcb.output_group2.grb", 1},
          {"numpres.pcb.output_componentsilk.grb", 12}, {"numpres.pcb.output_componentmask.grb", 14},
          {"numpres.pcb.output_soldermask.grb", 15}, {"numpres.pcb.output_plated-drill.grb", 0}},
         // gerbv reads the trailing-zero numbers as tenths of what the format
         // search fits on the copper, a 0.3 inch cluster beside the board.
         false},
        {"ekf2",
         "[GerberImport]\r\nTop=l0.grb\r\nBottom=l5.grb\r\nStencilTop=stp0.grb\r\nStencilBottom=stp1.grb\r\n"
         "MaskTop=sieb0.grb\r\nMaskBottom=sieb1.grb\r\nDRILL=drill0.exc\r\n",
         // The drill file's second M48 header block adds its tools; its
         // holes follow.
         {{"l0.grb", 0}, {"l5.grb", 1}, {"stp0.grb", 3}, {"stp1.grb", 4}, {"sieb0.grb", 14}, {"sieb1.grb", 15},
          {"drill0.exc", 0}}},
    };
    // gerbv is optional: without it the roles are still checked, but no board size is.
    const bool gerbv = RunCommand("command -v gerbv >/dev/null 2>&1").exitCode == 0;
    for (const Case& c : cases) {
        const auto folder = CorpusPath(std::string("gerbv/example/") + c.folder);
        // The skip leaves the whole test, so the cases after an absent folder do not run either.
        if (!folder) GTEST_SKIP() << "the corpus is absent";
        const Result result = RunMvtool("browse " + Quoted(*folder) + " --profile " + Quoted(ProfileFile(c)));
        ASSERT_EQ(result.exitCode, 0) << c.folder << "\n" << result.output;
        // The maps must be equal, so a file with an unexpected role fails as much as one without
        // its role.
        EXPECT_EQ(Roles(result.output), c.roles) << c.folder << "\n" << result.output;
        if (!gerbv || c.roles.count("Pick_Place_for_SE_SG_IF_V2.txt")) continue;  // gerbv reads no list
        std::string files;
        for (const auto& [name, code] : c.roles) {
            // The name has to decide what is a drill file, because its code 0 would pass for top
            // copper below.
            const bool drill = name.find(".cnc") != std::string::npos || name.find(".tap") != std::string::npos ||
                               name.find("drill") != std::string::npos;
            // Codes 0 to 4 are the copper, mechanical and stencil files of the cases. Silk, mask
            // and information layers stay out of the picture, and a drill file goes in only where
            // gerbv places it alike.
            if (drill ? c.drillsInGerbvBox : code <= 4) files += " " + Quoted(*folder / name);
        }
        const fs::path png = environment.root() / (std::string(c.folder) + ".png");
        // With 1000 dots per inch and no border a pixel is a thousandth of an inch, and the
        // picture is as large as the box of the files. The exit code is not looked at; a picture
        // that was not written fails at PngSize.
        RunCommand("gerbv -x png -D 1000 -B 0 -o " + Quoted(png) + files + " 2>/dev/null");
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(PngSize(png, width, height)) << c.folder;
        std::istringstream board(result.output.substr(result.output.find("board-in ")));
        std::string key;
        double boardWidth = 0, boardHeight = 0;
        board >> key >> boardWidth >> boardHeight;
        // A width of 2000 pixels is 2.000 inches, and the usual tolerance of 0.02 allows 20 pixels
        // either way.
        EXPECT_NEAR(boardWidth, width / 1000.0, c.tolerance) << c.folder << "\n" << result.output;
        EXPECT_NEAR(boardHeight, height / 1000.0, c.tolerance) << c.folder << "\n" << result.output;
    }
}

// KiCad's position files of a board lie on the board that KiCad plotted:
// with the list the board measures what its layers measure, and fits.
TEST_F(BrowseCommandTest, KicadPositionFilesLieOnTheirBoard) {
    const std::string folder = Quoted(TestDataPath("kicad"));
    // Every call writes the same profile file anew with another PnP ending. The stream is a
    // temporary, so the file is complete before mvtool opens it.
    auto browse = [&](const std::string& list) {
        const fs::path profile = environment.root() / "kicad.CGIC";
        std::ofstream(profile, std::ios::binary)
            << "[GerberImport]\r\nTop=F_Cu.gbr\r\nBottom=B_Cu.gbr\r\nMech=Edge_Cuts.gbr\r\nPnP=" << list << "\r\n";
        return RunMvtool("browse " + folder + " --profile " + Quoted(profile));
    };
    const Result layers = browse("");
    ASSERT_EQ(layers.exitCode, 0) << layers.output;
    // Takes everything from board-in to the end of the output, the fits line included, as the
    // measure for the runs with a list.
    const std::string board = layers.output.substr(layers.output.find("board-in "));
    EXPECT_NE(board.find("fits 1"), std::string::npos) << board;
    for (const char* list : {"-all-pos.csv", "-all.pos", "-all-inch.pos"}) {
        const Result result = browse(list);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(std::string("role ecc83-pp") + list + " 20\n"), std::string::npos)
            << list << "\n"
            << result.output;
        // The texts are compared, not numbers with a tolerance: millimetre and inch lists alike
        // must leave the printed board size and the fit as they were.
        EXPECT_EQ(result.output.substr(result.output.find("board-in ")), board) << list;
    }
}

// Without a profile the files are still listed with their kinds, but the board stays 0 by 0 and
// does not fit.
TEST_F(BrowseCommandTest, ListsFilesAndTheirKindsWithoutAProfile) {
    const Result result = RunMvtool("browse " + Quoted(TestDataPath("gerberbrowser/board")));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("files 12\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("layer board.GTL gerber\n"), std::string::npos);
    EXPECT_NE(result.output.find("layer board.drl drill\n"), std::string::npos);
    EXPECT_NE(result.output.find("layer board-pos.csv pnp\n"), std::string::npos);
    EXPECT_EQ(result.output.find("layer notes.txt"), std::string::npos);
    EXPECT_NE(result.output.find("board-in 0.000 0.000\nfits 0\n"), std::string::npos) << result.output;
}

// The folder is never created, and no profile goes by the other name; either way the output has to
// begin with the error.
TEST_F(BrowseCommandTest, UnlistableFolderAndMissingProfileAreErrors) {
    Result missing = RunMvtool("browse " + Quoted(environment.root() / "none"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output.rfind("error ", 0), 0u);
    Result profile = RunMvtool("browse " + Quoted(TestDataPath("gerberbrowser/board")) + " --profile NoSuchCad");
    EXPECT_EQ(profile.exitCode, 1);
    EXPECT_EQ(profile.output.rfind("error ", 0), 0u);
}

}  // namespace
}  // namespace mivra::test
