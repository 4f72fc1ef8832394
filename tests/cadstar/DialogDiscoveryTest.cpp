/*
 * Builds small resource libraries, writes them to files below the test environment's root and
 * checks which verdict the search for the export dialog gives on each. Verdict turns the search's
 * boolean or its exception text into one string, so accepted and refused libraries can share a
 * table. The table adds its special resources to a dozen unrelated dialogs, so a match has to be
 * found among others. A last test holds the resource lister against objdump, and is skipped where
 * that tool does not run or cannot list PE resources.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridgecommon/PeResources.h"
#include "exporters/cadstar/DialogDiscovery.h"
#include "tests/cadstar/PeFixture.h"
#include "tests/support/TestEnvironment.h"

namespace dialog_discovery_test {

namespace fs = std::filesystem;
using namespace pe_fixture;

// A dozen dialogs of other commands, as a resource library holds them.
std::vector<Resource> OtherDialogs() {
    // Even ids are built in the extended form and odd ones in the classic form, so a search
    // through these twelve has to read both. Their titles run from "Dialog A" for 100 to "Dialog
    // L" for 111.
    std::vector<Resource> resources;
    for (std::uint16_t id = 100; id < 112; ++id) {
        Dialog dialog;
        dialog.extended = id % 2 == 0;
        dialog.title = Text(u"Dialog " + std::u16string(1, static_cast<char16_t>(u'A' + (id - 100))));
        // Control 1000 exists in the export dialog too, so a shared control number must not make
        // one of these a match.
        dialog.items = {Button(1, u"OK"), Button(2, u"Cancel"), {1000, Ordinal(kEdit), Text(u""), {}}};
        resources.push_back({5, id, {}, 0x409, BuildDialog(dialog), {}, false});
    }
    return resources;
}

class DialogDiscoveryTest : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the whole file is on
    // disk before the path is used. A second call with the same name overwrites the first library.
    // A name with a directory in it needs that directory to exist already.
    std::string WriteLibrary(const std::vector<Resource>& resources, const std::string& name = "resource.dll") {
        fs::path path = env_.root() / name;
        std::ofstream(path, std::ios::binary) << BuildResourceLibrary(resources);
        return path.string();
    }

    // Failure messages are compared whole, so rewording one in the search means changing the
    // tables here. An exception that is not a runtime_error is not caught and fails the test.
    static std::string Verdict(const std::string& path) {
        try {
            return cadstar::FindExportDialog(path) ? "first pad" : "no first pad";
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }

    mivra::test::TestEnvironment env_;
};

// Type 5 is the Windows dialog resource type and 0x409 is US English. Callers that pass id 0 set a
// name on the result afterwards.
Resource ExportResource(std::uint16_t id, bool extended, bool firstPad) {
    return {5, id, {}, 0x409, BuildDialog(ExportDialog(extended, firstPad)), {}, false};
}

TEST_F(DialogDiscoveryTest, SearchTableGivesEachVerdict) {
    struct Row {
        const char* name;
        std::vector<Resource> extra;
        const char* verdict;
    };
    // Three valid export dialogs with one change each. A changed title makes the search pass over
    // the dialog, so nothing is recognized. The extra control 1020 leaves the title alone, so that
    // dialog is found and then fails its check.
    Dialog lowerCase = ExportDialog(false, true);
    lowerCase.title = Text(u"odb++ export");
    Dialog blankAfter = ExportDialog(false, true);
    blankAfter.title = Text(u"ODB++ Export ");
    Dialog damaged = ExportDialog(false, true);
    damaged.items.push_back(Button(1020, u"Extra"));
    Resource named = ExportResource(0, true, true);
    named.name = u"ODBEXPORT";
    Resource german = ExportResource(300, false, true);
    german.language = 0x407;
    Resource empty{5, 400, {}, 0x409, "", {}, false};
    // One byte more than 1 MiB, which is 1,048,576 bytes.
    Resource huge{5, 400, {}, 0x409, std::string(1'048'577, '\0'), {}, false};
    Resource outside = ExportResource(400, false, true);
    outside.dataOutsideImage = true;
    // Id 99 sorts ahead of the other dialogs' 100 to 111. The cut at 40 bytes falls before the end
    // of the title: 18 bytes of header, at least 4 for menu and class, and 26 for the title need
    // 48.
    Resource truncated{5, 99, {}, 0x409, BuildDialog(ExportDialog(false, true)).substr(0, 40), {}, false};
    // One name in three languages: the neutral one is read, then US English.
    Resource neutral = ExportResource(300, false, true);
    neutral.language = 0;
    // The broken copies share id 300 with the good one, so picking the wrong language shows up as
    // "Truncated dialog" and not as the expected verdict.
    Resource englishBroken = truncated;
    englishBroken.id = 300;
    Resource germanBroken = englishBroken;
    germanBroken.language = 0x407;
    Resource englishGood = ExportResource(300, true, false);

    // Several failing rows also hold a valid export dialog with id 200, and the bad resource has
    // id 400. They show that the search goes on after a match and that a later bad dialog still
    // spoils the result.
    const Row rows[] = {
        {"one export dialog among many, with first pad", {ExportResource(200, false, true)}, "first pad"},
        {"one export dialog, extended, without first pad", {ExportResource(200, true, false)}, "no first pad"},
        {"named resource", {named}, "first pad"},
        {"another language only", {german}, "first pad"},
        {"neutral language before the others", {germanBroken, englishBroken, neutral}, "first pad"},
        {"US English before another language", {germanBroken, englishGood}, "no first pad"},
        {"two export dialogs",
         {ExportResource(200, false, true), ExportResource(201, true, true)},
         "Ambiguous export dialog"},
        {"title in lower case",
         {{5, 200, {}, 0x409, BuildDialog(lowerCase), {}, false}},
         "No recognized export dialog"},
        {"title with a blank after it",
         {{5, 200, {}, 0x409, BuildDialog(blankAfter), {}, false}},
         "No recognized export dialog"},
        {"export dialog fails the check",
         {{5, 200, {}, 0x409, BuildDialog(damaged), {}, false}},
         "Unknown export control"},
        {"empty dialog resource", {ExportResource(200, false, true), empty}, "Invalid dialog resource size"},
        {"dialog resource over 1 MiB", {ExportResource(200, false, true), huge}, "Invalid dialog resource size"},
        {"dialog data outside the file", {ExportResource(200, false, true), outside}, "Cannot load dialog"},
        // The first damaged template ends the search, even before the export
        // dialog was met.
        {"damaged template first", {truncated, ExportResource(200, false, true)}, "Truncated dialog"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Resource> resources = OtherDialogs();
        resources.insert(resources.end(), row.extra.begin(), row.extra.end());
        EXPECT_EQ(Verdict(WriteLibrary(resources)), row.verdict);
    }
}

TEST_F(DialogDiscoveryTest, LibraryWithoutDialogsOrNotALibrary) {
    // Type 16 is version information. A library with resources but no dialog gets the same verdict
    // as one with no resources at all.
    std::string version = VersionResource({{0x409, 1200}}, {{u"040904b0", {{u"FileVersion", u"1.0"}}}});
    EXPECT_EQ(Verdict(WriteLibrary({{16, 1, {}, 0x409, version, {}, false}})), "No recognized export dialog");
    EXPECT_EQ(Verdict(WriteLibrary({})), "No recognized export dialog");

    fs::path text = env_.root() / "text.dll";
    std::ofstream(text) << "not a library";
    EXPECT_EQ(Verdict(text.string()), "Cannot read CADSTAR resources");
    EXPECT_EQ(Verdict((env_.root() / "missing.dll").string()), "Cannot read CADSTAR resources");

    fs::create_directory(env_.root() / "real");
    std::string library = WriteLibrary({ExportResource(200, false, true)}, "real/resource.dll");
    // The link is a directory on the way to the library, not the library itself. The last check
    // opens the same file by its real path and succeeds, so the refusal comes from the link alone.
    fs::create_directory_symlink(env_.root() / "real", env_.root() / "linked");
    EXPECT_EQ(Verdict((env_.root() / "linked" / "resource.dll").string()), "Symbolic link is not allowed");
    EXPECT_EQ(Verdict(library), "first pad");
}

// The fixture library, read by binutils' PE reader: its resource tree holds
// the entries our reader lists, with the same sizes.
TEST_F(DialogDiscoveryTest, ResourceTreeAgreesWithObjdump) {
    for (bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        std::vector<Resource> resources = OtherDialogs();
        resources.push_back(ExportResource(200, false, true));
        Resource named = ExportResource(0, true, false);
        named.name = u"NAMED";
        resources.push_back(named);
        std::string image = BuildResourceLibrary(resources, pe32Plus);
        std::string path = (env_.root() / "objdump.dll").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        EXPECT_EQ(Verdict(path), "Ambiguous export dialog");  // both dialogs are read

        // The error output is joined to the listing so that the skip message below can show why
        // objdump gave nothing useful.
        std::string command = "objdump -p '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        // A skip leaves the whole test, so the second PE format is not tried either.
        if (pipe == nullptr) GTEST_SKIP() << "objdump cannot be run";
        std::string listing;
        char buffer[4096];
        while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, got);
        int status = pclose(pipe);
        if (status != 0 || listing.find("Resource Directory") == std::string::npos) {
            GTEST_SKIP() << "objdump does not list PE resources here: " << listing.substr(0, 200);
        }
        // "Leaf: Addr: 0x001234, Size: 0x000123, Codepage: 0"
        std::vector<std::uint32_t> objdumpSizes;
        std::regex leaf("Leaf: Addr: 0x[0-9a-fA-F]+, Size: 0x([0-9a-fA-F]+)");
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), leaf); it != std::sregex_iterator(); ++it) {
            // The capture holds the hex digits after 0x, so "000123" becomes 291.
            objdumpSizes.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
        }
        std::vector<bridgecommon::PeResource> listed;
        ASSERT_EQ(bridgecommon::ListPeResources(image, bridgecommon::kPeResourceDialog, listed),
                  bridgecommon::PeStatus::Ok);
        std::vector<std::uint32_t> ourSizes;
        for (const bridgecommon::PeResource& resource : listed) ourSizes.push_back(resource.size);
        // Comparing the vectors element by element also requires both readers to walk the tree in
        // the same order.
        EXPECT_EQ(ourSizes, objdumpSizes);
        ASSERT_FALSE(listed.empty());
        EXPECT_FALSE(listed.front().namedById);  // named entries come first
        EXPECT_EQ(listed.front().name, u"NAMED");
        EXPECT_NE(listing.find("NAMED"), std::string::npos);
        EXPECT_NE(listing.find(pe32Plus ? "pei-x86-64" : "pei-i386"), std::string::npos);
    }
}

}  // namespace dialog_discovery_test
