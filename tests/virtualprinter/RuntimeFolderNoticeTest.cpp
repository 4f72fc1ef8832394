// A main window started while another user holds the plain name of the
// runtime folder (no XDG_RUNTIME_DIR): the window tells the user who holds
// it and which folder is used instead, where the printer's spool folder
// lies.  Before, the printer was simply not ready and nothing was said.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/ImportDialogHooks.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;

TEST(RuntimeFolderNotice, TheWindowNamesWhoHoldsThePlainNameAndTheFolderUsedInstead) {
    if (getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    std::vector<std::pair<std::string, std::string>> shown;
    ImportDialogs().showWarning = [&shown](QWidget*, const std::string& title, const std::string& text) {
        shown.emplace_back(title, text);
    };
    fs::path held;
    mivra::test::ShownWindow w("", [&held](mivra::test::PrivateProgram& program) {
        program.env.SetVariable("XDG_RUNTIME_DIR", "");
        held = program.env.root() / "tmp" / ("mivra-" + std::to_string(getuid()));
        fs::create_directories(held);
        ASSERT_EQ(chown(held.c_str(), 65534, 65534), 0);
    });
    QCoreApplication::processEvents();
    ResetImportDialogs();
    std::string notice;
    for (const auto& [title, text] : shown)
        if (title == "Mivra") notice = text;
    EXPECT_NE(notice.find(held.string() + ", the name of your runtime folder, is held by "), std::string::npos)
        << notice;
    const std::string spool = SpoolFolderPath(getuid());
    EXPECT_NE(spool.rfind(held.string() + "-", 0), std::string::npos) << spool;
    EXPECT_NE(notice.find(fs::path(spool).parent_path().string()), std::string::npos) << notice;
}

}  // namespace
