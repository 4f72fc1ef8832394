/*
 * Tests the folder pickers, which block in a modal dialog until it is answered. Each test
 * therefore queues an answer first and calls the picker second; the queued code runs inside the
 * dialog's own event loop, inspects it, and accepts or cancels. What counts afterwards is the
 * return value and the content of the caller's buffer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/core/qt/FolderPickers.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Runs `look` on the folder dialog once it is shown, then answers it: the
// typed folder is chosen, or (empty) the dialog is cancelled.
void AnswerDialog(std::function<void(QFileDialog*)> look, std::string typed) {
    // A zero timer fires only when an event loop runs, here the one of the dialog opened
    // afterwards. Both arguments are captured by copy because this function has returned by then.
    QTimer::singleShot(0, [look, typed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no folder dialog";
            return;
        }
        look(dialog);
        if (typed.empty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(typed));
        // QFileDialog makes accept protected, so it is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST(FolderPickers, ExTrimsTheStartShowsTheEditBoxNoNewFolderAndOpensBesideItsOwner) {
    mivra::test::TestEnvironment env;
    const fs::path start = env.root() / "boards";
    const fs::path chosen = start / "gerbers";
    fs::create_directories(chosen);
    QWidget owner;
    owner.setGeometry(200, 120, 640, 480);
    owner.show();
    QString directory;
    bool editVisible = false, newFolderVisible = true;
    QPoint position;
    // Capturing locals by reference works here because the picker call below does not return until
    // the dialog has been answered.
    AnswerDialog(
        [&](QFileDialog* dialog) {
            directory = dialog->directory().absolutePath();
            editVisible = dialog->findChild<QLineEdit*>("fileNameEdit")->isVisible();
            newFolderVisible = dialog->findChild<QToolButton*>("newFolderButton")->isVisible();
            position = dialog->frameGeometry().topLeft();
        },
        chosen.string());
    char out[1040] = "old";
    // The blanks on both sides have to be trimmed, or the dialog would not open in the start
    // folder.
    const std::string padded = "  " + start.string() + "  ";
    ASSERT_TRUE(BrowseForFolderEx(nullptr, &owner, "Select Folder ... ", padded.c_str(), out, sizeof out, true));
    EXPECT_EQ(directory.toStdString(), start.string());
    EXPECT_TRUE(editVisible);
    EXPECT_FALSE(newFolderVisible);
    // The dialog opens 150 to the right of and 90 below the corner of its owner's frame.
    EXPECT_EQ(position, owner.frameGeometry().topLeft() + QPoint(150, 90));
    EXPECT_STREQ(out, chosen.c_str());
}

TEST(FolderPickers, CancelKeepsTheBufferAndATooLongPathEmptiesIt) {
    mivra::test::TestEnvironment env;
    AnswerDialog([](QFileDialog*) {}, "");
    char out[260] = "kept";
    EXPECT_FALSE(BrowseForFolder(nullptr, "Select Folder ... ", env.root().c_str(), out, sizeof out));
    EXPECT_STREQ(out, "kept");

    // Each step adds 26 characters until the path has at least 300, too many for the 260 bytes of
    // out. Several levels are needed because common file systems limit a single name to 255 bytes.
    fs::path deep = env.root();
    while (deep.string().size() < 300) deep /= "a-rather-long-folder-name";
    fs::create_directories(deep);
    ASSERT_GE(deep.string().size(), 300u);
    AnswerDialog([](QFileDialog*) {}, deep.string());
    EXPECT_FALSE(BrowseForFolder(nullptr, "", env.root().c_str(), out, sizeof out));
    // Unlike a cancel, a path that does not fit wipes the earlier text, so no cut-off folder name
    // is left behind.
    EXPECT_STREQ(out, "");
}

}  // namespace
