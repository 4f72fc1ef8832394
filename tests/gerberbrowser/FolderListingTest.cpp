// The browser's folder listing: sorts, type-ahead, "..", the history file.

#include <gtest/gtest.h>

#include <fstream>

#include "app/gerberbrowser/FolderListing.h"
#include "tests/support/CaseLocales.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

namespace fs = std::filesystem;

class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = environment.root() / "listing";
        fs::create_directories(folder / "sub");
        fs::create_directories(folder / "Zeta");
        // The sizes give another order than the names, and the mixed case shows that sorting by
        // name ignores case.
        Write("a.TXT", 3000);
        Write("B.gbr", 10);
        Write("c.drl", 500);
        listing.ListFolder(folder.string());
    }
    void Write(const std::string& name, size_t size) { std::ofstream(folder / name) << std::string(size, 'x'); }
    std::string Names() const {
        std::string names;
        for (int i = 0; i < listing.Count(); ++i) names += listing.Entry(i).name + " ";
        return names;
    }

    TestEnvironment environment;
    fs::path folder;
    FolderListing listing;
};

TEST_F(FolderListingTest, SortsPutFoldersFirstAndDescendingTurnsTheWholeOrder) {
    EXPECT_EQ(Names(), ".. sub Zeta a.TXT B.gbr c.drl ");
    // SortBy takes the selected row and returns where that entry went, so the caller must carry
    // the result on to the next call; the old index may name another file.
    int selected = listing.SortBy(kSortBySize, 4);  // B.gbr stays selected
    EXPECT_EQ(Names(), ".. sub Zeta B.gbr c.drl a.TXT ");
    EXPECT_EQ(listing.Entry(selected).name, "B.gbr");
    // The same column again turns the direction. The whole list is reversed, so the folders and
    // \"..\" end up last.
    selected = listing.SortBy(kSortBySize, selected);
    EXPECT_TRUE(listing.Descending());
    EXPECT_EQ(Names(), "a.TXT c.drl B.gbr Zeta sub .. ");
    EXPECT_EQ(listing.Entry(selected).name, "B.gbr");
    listing.SortBy(kSortByExtension, selected);  // another column keeps the direction
    EXPECT_TRUE(listing.Descending());
    EXPECT_EQ(Names(), "a.TXT B.gbr c.drl Zeta sub .. ");
    listing.SortBy(kSortByExtension, selected);
    // drl, gbr, TXT is the order without regard to case; by plain ASCII codes TXT would come
    // first.
    EXPECT_EQ(Names(), ".. sub Zeta c.drl B.gbr a.TXT ");
}

TEST_F(FolderListingTest, TypeAheadFindsTheNextNameEitherCaseAndWraps) {
    // The search starts after the given row, runs on past the end to the top, and gives -1 when no
    // name begins with the text.
    EXPECT_EQ(listing.Entry(listing.TypeAheadFind("b", 0)).name, "B.gbr");
    EXPECT_EQ(listing.Entry(listing.TypeAheadFind("Z", 1)).name, "Zeta");
    EXPECT_EQ(listing.Entry(listing.TypeAheadFind("s", 4)).name, "sub");  // wraps to the top
    EXPECT_EQ(listing.TypeAheadFind("q", 0), -1);
}

// In a Turkish locale tolower leaves 'I' as it is (UTF-8) or makes it a
// dotless i (ISO-8859-9); the type-ahead compares the ASCII way.
TEST(FolderListingLocaleTest, TypeAheadIgnoresTheLocale) {
    TestEnvironment environment;
    const fs::path folder = environment.root() / "turkish";
    fs::create_directories(folder);
    // The last name starts with a byte outside ASCII. It and the 0xFD typed below differ by 0x20,
    // as ASCII capitals and small letters do, so folding that reached beyond ASCII could match
    // them.
    for (const char* name : {"Inner.gbr", "drill.TXT", "\xDDz.gbr"}) std::ofstream(folder / name) << "x";
    const int tried = ForEachCaseLocale([&] {
        FolderListing listing;
        listing.ListFolder(folder.string());
        for (const char* typed : {"i", "IN", "inNER", "DRILL.t"}) {
            const int found = listing.TypeAheadFind(typed, -1);
            ASSERT_GE(found, 0) << typed;
            EXPECT_TRUE(listing.Entry(found).name == "Inner.gbr" || listing.Entry(found).name == "drill.TXT") << typed;
        }
        EXPECT_EQ(listing.TypeAheadFind("\xFDz", -1), -1);  // no folding beyond ASCII
    });
    // With no suitable locale installed the body has not run at all, so the test is reported as
    // skipped rather than passed.
    if (tried == 0) GTEST_SKIP() << kNoCaseLocale;
}

TEST_F(FolderListingTest, ParentsAndTheRoot) {
    EXPECT_EQ(FolderListing::ParentFolder("/b/a"), "/b");
    EXPECT_EQ(FolderListing::ParentFolder("/a"), "/");
    // The root is its own parent, so going up from it stays there.
    EXPECT_EQ(FolderListing::ParentFolder("/"), "/");
    EXPECT_EQ(FolderListing::NormalFolder("//b//a/"), "/b/a");
    FolderListing root;
    root.ListFolder("/");
    EXPECT_TRUE(root.AtRoot());
    for (int i = 0; i < root.Count(); ++i) EXPECT_NE(root.Entry(i).name, "..");
    FolderListing missing;
    // A folder that can't be listed still offers the way up, so the user is not stuck in it.
    EXPECT_EQ(missing.ListFolder((folder / "gone").string()), 1);  // ".." alone
    EXPECT_EQ(missing.Entry(0).name, "..");
}

TEST_F(FolderListingTest, RowTexts) {
    const int a = 3;
    ASSERT_EQ(listing.Entry(a).name, "a.TXT");
    // 3000 bytes are 2.93 KB: the row drops the fraction and shows 2, while the status text below
    // shows 3.
    EXPECT_EQ(listing.SizeText(a), "2 KB");
    EXPECT_EQ(listing.ExtensionText(a), "TXT");
    EXPECT_EQ(listing.DateText(0), "");
    // The time is that of the test run, so just the length of the text can be checked.
    EXPECT_EQ(listing.DateText(a).size(), 19u);
    EXPECT_EQ(listing.EntryText(1), "D^" + (folder / "sub").string());
    EXPECT_EQ(FileStatus(listing.EntryPath(a)).size, "3 KB");
}

TEST_F(FolderListingTest, HistoryMovesAFolderToTheTopAndRewritesOnlyThen) {
    const fs::path data = environment.root() / "datafolder";
    fs::create_directories(data);
    std::ofstream(data / "Mivra.GP.utf8") << "/one\r\n/two\r\n/three\r\n/four\r\n";
    std::vector<std::string> items = LoadFolderHistory(data.string());
    ASSERT_EQ(items.size(), 4u);
    // This folder is already at the top, so there is nothing to move and the save returns false.
    EXPECT_FALSE(SaveFolderHistory(data.string(), "/work", "/one", items));
    EXPECT_FALSE(SaveFolderHistory(data.string(), "/work", "/work/~12AB", items));
    EXPECT_TRUE(SaveFolderHistory(data.string(), "/work", "/four", items));
    // Read again from disk, so the file itself is checked: the moved folder leaves its old place,
    // and the others keep their order.
    EXPECT_EQ(LoadFolderHistory(data.string()), (std::vector<std::string>{"/four", "/one", "/two", "/three"}));
}

TEST_F(FolderListingTest, OlderHistoryFileIsReadAsWindows1252) {
    const fs::path data = environment.root() / "old";
    fs::create_directories(data);
    // With no .utf8 file in the folder, this one is read. Byte E9 is the accented e of
    // Windows-1252, which becomes the two bytes C3 A9 in UTF-8.
    std::ofstream(data / "Mivra.GP", std::ios::binary) << "/caf\xE9\r\n/x\r\n";
    EXPECT_EQ(LoadFolderHistory(data.string()), (std::vector<std::string>{"/caf\xC3\xA9", "/x"}));
}

}  // namespace
}  // namespace mivra::test
