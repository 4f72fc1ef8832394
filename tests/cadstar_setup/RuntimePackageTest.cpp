// The runtime package against synthetic catalogs: verification, the first
// install's times, an update that fails half-way, owned entries, and the
// activation marker's rules.

#include "platform/FileTime.h"
#include "setup/cadstar/ActivationMarker.h"
#include "setup/cadstar/PackageFolders.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

// Packages are built from short strings, and the catalog is computed from the same strings, so a
// package verifies until a test alters its files.
class RuntimePackageTest : public CadstarHostFixture {
protected:
    // A package folder of two files with a manifest, and its catalog.
    cadstar_setup::PayloadCatalog MakePackage(const fs::path& folder, const std::string& name, const std::string& a,
                                              const std::string& b) {
        // The two paths are those the catalog below lists, relative to the package folder.
        WriteBytes(folder / "build/Release/CadstarOdbExport", a);
        WriteBytes(folder / "build/Release/CadstarExportHandoff", b);
        // The asterisk stands outside the quotes so that the shell expands it, while the folder
        // itself may contain spaces.
        mivra::test::RunCommand("touch -d '2024-05-06 07:08:09' '" + (folder / "build/Release").string() + "'/*");
        cadstar_setup::PayloadCatalog catalog{name, {}};
        // Each entry holds the relative path, the size and the SHA-256 of the content.
        // Verification has nothing else to compare a file with.
        for (const auto& [path, bytes] : {std::pair{"build/Release/CadstarOdbExport", a},
                                          std::pair{"build/Release/CadstarExportHandoff", b}})
            catalog.Entries.push_back({path, bytes.size(), mivra::platform::Sha256Hex(bytes)});
        return catalog;
    }
};

TEST_F(RuntimePackageTest, VerificationTable) {
    const fs::path folder = Root() / "pkg";
    const cadstar_setup::PayloadCatalog catalog = MakePackage(folder, "0.1.1-x86", "exporter", "handoff");
    // Verifies the same folder anew on each call, so each line below judges the folder as the
    // steps before it left it.
    auto verdict = [&] { return ErrorOf([&] { cadstar_setup::VerifyPackage(folder.string(), catalog); }); };
    EXPECT_EQ(verdict(), "passed");
    WriteBytes(folder / "build/Release/BFM_extra.ini", "");
    EXPECT_EQ(verdict(), "passed") << "manifests are not package content";
    WriteBytes(folder / "build/readme.txt", "");
    EXPECT_EQ(verdict(), "Unexpected package content; no merge/overwrite allowed");
    // Taken away again, otherwise the extra file could hide the result of the content cases that
    // follow.
    fs::remove(folder / "build/readme.txt");
    // Eight bytes like "exporter", so the size still matches and only the digest can tell the
    // difference.
    WriteBytes(folder / "build/Release/CadstarOdbExport", "exportes");
    EXPECT_EQ(verdict(), "Package hash/size verification failed");
    // One byte shorter: the size is wrong as well, and the message stays the same.
    WriteBytes(folder / "build/Release/CadstarOdbExport", "exporte");
    EXPECT_EQ(verdict(), "Package hash/size verification failed");
    fs::remove_all(folder);
    EXPECT_EQ(verdict(), "Required Bridge package missing");
    // A catalog without digests (an earlier release this build does not
    // carry) verifies nothing, not even an empty folder.
    fs::create_directories(folder);
    EXPECT_EQ(ErrorOf([&] {
                  cadstar_setup::VerifyPackage(folder.string(), *cadstar_setup::HistoricalCatalog("0.1.0-x86"));
              }),
              "Unexpected package content; no merge/overwrite allowed");
}

TEST_F(RuntimePackageTest, OwnedEntriesMustLieInKnownPackages) {
    const fs::path root = DataFolder() / "Packages";
    // Makes 0.1.0-x86 a release the program knows, with digests that match the files just written.
    cadstar_setup::InstallHistoricalCatalogForTesting(MakePackage(root / "0.1.0-x86", "0.1.0-x86", "old", "older"));
    // The returned catalog is dropped on purpose of the case below: these files exist on disk, but
    // no known catalog covers them.
    MakePackage(root / "0.2.0-x86", "0.2.0-x86", "x", "y");
    struct Case {
        std::string command, result;
    };
    // 0.1.1-x86 passes although no such folder was written here. A bridge command must be an
    // absolute path to build/Release inside a package under the data folder. The editor is no
    // bridge command, so its location is not judged.
    const Case cases[] = {
        {(root / "0.1.0-x86/build/Release/CadstarOdbExport").string(), "passed"},
        {(root / "0.1.1-x86/build/Release/CadstarOdbExport").string(), "passed"},
        {(root / "0.2.0-x86/build/Release/CadstarOdbExport").string(),
         "Historical package not in this migration catalog; do not overwrite"},
        {(Root() / "elsewhere/p/build/Release/CadstarOdbExport").string(),
         "Unapproved Bridge location; use reviewed migration"},
        {"relative/p/build/Release/CadstarOdbExport", "Unapproved Bridge location; use reviewed migration"},
        {(root / "0.1.1-x86/CadstarOdbExport").string(), "Unapproved Bridge location; use reviewed migration"},
        {"/usr/bin/editor", "passed"},
    };
    for (const Case& c : cases) {
        cadstar::ValueSnapshot menu;
        // Each entry gets its five values, and only the command differs from case to case, so the
        // verdict depends on the command alone.
        for (const char* field : {"Menu", "Args", "InitDir"}) menu[cadstar::UserToolValueName(1, field)] = cadstar::MakeString("");
        menu[u"Item1User"] = cadstar::MakeString(c.command);
        menu[u"Item1Menu_Usage"] = cadstar::MakeNumber(0);
        EXPECT_EQ(ErrorOf([&] { cadstar_setup::ScanOwnedMenuEntries(menu); }), c.result) << c.command;
    }
    // An earlier package that was altered is not migrated.
    WriteBytes(root / "0.1.0-x86/build/Release/CadstarOdbExport", "old!");
    // The same command passed above. Now the file holds "old!", four bytes where the catalog has
    // three, and the scan must check the content and not just the path.
    cadstar::ValueSnapshot menu{{u"Item1User", cadstar::MakeString((root / "0.1.0-x86/build/Release/CadstarOdbExport").string())},
                                {u"Item1Menu", cadstar::MakeString("")}, {u"Item1Args", cadstar::MakeString("")},
                                {u"Item1InitDir", cadstar::MakeString("")}, {u"Item1Menu_Usage", cadstar::MakeNumber(0)}};
    EXPECT_EQ(ErrorOf([&] { cadstar_setup::ScanOwnedMenuEntries(menu); }), "Package hash/size verification failed");
}

TEST_F(RuntimePackageTest, MarkerTexts) {
    // Nothing has been installed in this test, so the folder for the marker has to be made first.
    fs::create_directories(DataFolder());
    const std::string marker = (DataFolder() / "Installed.ini").string();
    struct Case {
        std::string content, result;
    };
    // Just two exact texts are known. A missing last line end, a byte order mark or bare line
    // feeds each make the marker unknown, though an ini parser might accept them.
    const Case cases[] = {
        {"[Bridge]\r\nEnabled=1\r\n", "passed"},
        {"[Bridge]\r\nEnabled=0\r\n", "passed"},
        {"[Bridge]\r\nEnabled=1", "Unknown activation marker; do not overwrite"},
        {"\xEF\xBB\xBF[Bridge]\r\nEnabled=1\r\n", "Unknown activation marker; do not overwrite"},
        {"[Bridge]\nEnabled=1\n", "Unknown activation marker; do not overwrite"},
    };
    for (const Case& c : cases) {
        WriteBytes(marker, c.content);
        // No path is passed: the reader finds the marker in the data folder by itself.
        EXPECT_EQ(ErrorOf([] { cadstar_setup::ReadActivationMarker(); }), c.result);
        // A replacement that expects another text leaves the file alone.
        EXPECT_EQ(ErrorOf([&] {
                      cadstar_setup::ReplaceActivationMarker(marker, std::string("other"), std::string("x"),
                                                             (Root() / "backup.ini").string());
                  }),
                  "Concurrent marker change; do not overwrite");
        // Checked for the valid texts as well as the unknown ones: a replacement that finds
        // unexpected content must not touch it.
        EXPECT_EQ(ReadWhole(marker), c.content);
    }
    // Replaced: the old file kept at the backup path; removed: moved there.
    WriteBytes(marker, cadstar_setup::kMarkerDisabled);
    // The arguments are the marker, the text it must hold now, the new text and the place for the
    // old file.
    cadstar_setup::ReplaceActivationMarker(marker, std::string(cadstar_setup::kMarkerDisabled),
                                           std::string(cadstar_setup::kMarkerEnabled), (Root() / "b1.ini").string());
    EXPECT_EQ(ReadWhole(marker), cadstar_setup::kMarkerEnabled);
    EXPECT_EQ(ReadWhole(Root() / "b1.ini"), cadstar_setup::kMarkerDisabled);
    // The expected text is right this time. The refusal comes from b1.ini, left by the replacement
    // above: an earlier backup is not overwritten.
    EXPECT_EQ(ErrorOf([&] {
                  cadstar_setup::ReplaceActivationMarker(marker, std::string(cadstar_setup::kMarkerEnabled),
                                                         std::nullopt, (Root() / "b1.ini").string());
              }),
              "Recovery artifact already exists; do not overwrite it");
    // No new text means removal, and a free backup path lets it go through.
    cadstar_setup::ReplaceActivationMarker(marker, std::string(cadstar_setup::kMarkerEnabled), std::nullopt,
                                           (Root() / "b2.ini").string());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(ReadWhole(Root() / "b2.ini"), cadstar_setup::kMarkerEnabled);
}

}  // namespace cadstar_setup_test
