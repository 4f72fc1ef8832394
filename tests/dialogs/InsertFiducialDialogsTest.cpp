// The fiducial aperture files and the insert-fiducial dialogs offscreen:
// which files are listed (size 10 to 8,000 bytes, folders skipped, sorted
// ignoring case), the preselection, the preview that enables "Insert", a
// file gone before "Insert", Enter and Escape in the list, the placement
// kept inside the limits and the hole variant's diameter.  The shipped
// targets load as previews.  With MIVRA_SCREENSHOT_DIR set the dialog's
// picture is kept there.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/dialogs/FiducialPicker.h"
#include "app/dialogs/HoleDiameterEntry.h"
#include "app/dialogs/TFormInsertFiducial.h"
#include "app/mainwindow/FiducialFiles.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

namespace fs = std::filesystem;

// The tests write small aperture files into a Fiducial folder under the fixture's folder, build a
// dialog over it and drive its combo box and Insert button directly. The chosen file passes in and
// out through ProgramMainSettings().targetMvf, so that setting and the files must be in place
// before a dialog is constructed, unless the list is filled again. The bytes of kDot are a valid
// layer with a single flash, enough for a preview; text that is not Gerber gives a file that is
// listed but has no preview.
const std::string kDot = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0400*%\nG54D10*\nX0Y0D03*\nM02*\n";

class InsertFiducialDialogs : public DialogTest {
public:
    // The folder is made before the test body runs, so a test that writes no target still opens
    // its dialog over an existing, empty folder.
    InsertFiducialDialogs() { fs::create_directories(folder / "Fiducial"); }
    void Target(const std::string& name, const std::string& bytes) const { Write("Fiducial/" + name, bytes); }
    // Names are read in the order the combo box shows them, so comparing the result checks the
    // sorting as well as the content.
    std::vector<std::string> Listed(const TFormInsertFiducial& dialog) const {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.picker.ComboBoxTargets->count(); ++i)
            names.push_back(dialog.picker.ComboBoxTargets->itemText(i).toStdString());
        return names;
    }
};

// Gives a valid layer of exactly size bytes by putting a G04 comment block before kDot. The 6
// counts "G04 " and "*\n"; kDot has 61 bytes, so Padded(8000) gets 7,933 filler characters. A size
// below 67 would wrap the unsigned subtraction.
std::string Padded(size_t size) {
    std::string text = kDot;
    text.insert(0, "G04 " + std::string(size - kDot.size() - 6, 'x') + "*\n");
    return text;
}

TEST_F(InsertFiducialDialogs, ListsFilesOfTheAllowedSizesSortedIgnoringCase) {
    // The sizes stand on both sides of each limit: 9 and 10 bytes here, 8,000 and 8,001 below.
    Target("nine.MVF", "123456789");
    Target("ten.MVF", "0123456789");
    Target("Big.MVF", Padded(8000));
    Target("toobig.MVF", Padded(8001));
    Target("Alpha.MVF", kDot);
    // The content and size would be accepted, so it is the extension alone that keeps this file
    // out.
    Target("other.GBR", kDot);
    fs::create_directories(folder / "Fiducial" / "folder.MVF");
    // Checks the padding arithmetic first; with a wrong size the upper limit would not really be
    // tested.
    ASSERT_EQ(fs::file_size(folder / "Fiducial" / "Big.MVF"), 8000u);
    int examined = 0;
    const std::vector<std::string> names =
        ListFiducialFiles((folder / "Fiducial").string(), kFiducialPattern, &examined);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Big", "ten"}));
    // Six is the five .MVF files plus folder.MVF. Files of a refused size count as examined, while
    // other.GBR does not match the pattern and is not counted.
    EXPECT_EQ(examined, 6) << "the folder is examined and skipped, the listing goes on";

    // The stored path differs from the file on disk in case, "BIG" against "Big", and must still
    // find its entry.
    ProgramMainSettings().targetMvf = (folder / "Fiducial" / "BIG.MVF").string();
    TFormInsertFiducial dialog(nullptr);
    EXPECT_EQ(Listed(dialog), names);
    EXPECT_EQ(dialog.picker.ComboBoxTargets->currentText(), "Big") << "preselected by its name, case ignored";
    EXPECT_TRUE(dialog.picker.HasPreview());
    EXPECT_TRUE(dialog.TntSpeedButtonInsert->isEnabled());
}

TEST_F(InsertFiducialDialogs, AVanishedLastFileSelectsTheFirstAndAnUnreadableOneNoPreview) {
    // These 25 bytes are within the size limits, so the file is listed and sorts first, but it
    // cannot be loaded as a layer.
    Target("b.MVF", "not a Gerber layer at all");
    Target("c.MVF", kDot);
    ProgramMainSettings().targetMvf = "/gone/Target 9.MVF";
    TFormInsertFiducial dialog(nullptr);
    EXPECT_EQ(dialog.picker.ComboBoxTargets->currentText(), "b");
    EXPECT_FALSE(dialog.picker.HasPreview());
    EXPECT_FALSE(dialog.TntSpeedButtonInsert->isEnabled());
    // Moving to the valid c.MVF must load its preview and enable Insert again, so the state
    // follows the selection and not just the opening.
    dialog.picker.ComboBoxTargets->setCurrentIndex(1);
    EXPECT_TRUE(dialog.picker.HasPreview());
    EXPECT_TRUE(dialog.TntSpeedButtonInsert->isEnabled());

    // A missing folder must behave as an empty list with Insert disabled.
    fs::remove_all(folder / "Fiducial");
    TFormInsertFiducial none(nullptr);
    EXPECT_EQ(none.picker.ComboBoxTargets->count(), 0);
    EXPECT_FALSE(none.TntSpeedButtonInsert->isEnabled());
}

TEST_F(InsertFiducialDialogs, InsertTakesTheChosenFileOnlyWhileItExists) {
    Target("a.MVF", kDot);
    Target("b.MVF", kDot);
    {
        TFormInsertFiducial dialog(nullptr);
        dialog.picker.ComboBoxTargets->setCurrentIndex(1);
        // click() does nothing on a disabled button, so a true resultFlag also shows that Insert
        // was enabled.
        dialog.TntSpeedButtonInsert->click();
        EXPECT_TRUE(dialog.resultFlag);
        EXPECT_EQ(ProgramMainSettings().targetMvf, FiducialFileOf((folder / "Fiducial").string(), "b"));
    }
    // Preselects a.MVF and gives the setting a known value, so the last check can tell that a
    // refused Insert leaves it alone.
    ProgramMainSettings().targetMvf = "a";
    TFormInsertFiducial dialog(nullptr);
    dialog.show();
    // The file goes after its preview was loaded, so the button is still enabled and the check has
    // to happen at the click.
    fs::remove(folder / "Fiducial" / "a.MVF");
    dialog.TntSpeedButtonInsert->click();
    EXPECT_FALSE(dialog.resultFlag) << "a file gone before Insert is not returned";
    EXPECT_EQ(ProgramMainSettings().targetMvf, "a");
}

TEST_F(InsertFiducialDialogs, EnterInTheListInsertsAndEscapeCloses) {
    Target("a.MVF", kDot);
    {
        TFormInsertFiducial dialog(nullptr);
        dialog.show();
        // The key goes to the combo box and not to the dialog, because that is where the focus may
        // be when the user presses it.
        QTest::keyClick(dialog.picker.ComboBoxTargets, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.resultFlag);
    }
    TFormInsertFiducial dialog(nullptr);
    dialog.show();
    QTest::keyClick(dialog.picker.ComboBoxTargets, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.resultFlag);
}

TEST_F(InsertFiducialDialogs, PlacedInsideTheLimits) {
    TFormInsertFiducial dialog(nullptr);
    PlaceWithinLimits(&dialog, 100, 120, 2000, 2000);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(100, 120));
    // Only 100 by 50 pixels remain at this position, less than the dialog needs, so both
    // coordinates have to be pulled back.
    PlaceWithinLimits(&dialog, 1900, 1950, 2000, 2000);
    // QRect::right() is left + width - 1, so one is added to get the edge that is compared with
    // the limit.
    EXPECT_EQ(dialog.frameGeometry().right() + 1, 2000) << "moved left to end at the right limit";
    EXPECT_EQ(dialog.frameGeometry().bottom() + 1, 2000);
}

TEST_F(InsertFiducialDialogs, HoleVariantNeedsAPreviewAndADiameterWithinTheLimits) {
    Target("a.MVF", kDot);
    ProgramMainSettings().fiducialHoleIn = 0.0394;
    TFormInsertFiducialHole dialog(nullptr, 0.0394);
    dialog.show();
    EXPECT_EQ(dialog.ComboBoxDiameter->currentText(), "39.40 mil");
    EXPECT_TRUE(dialog.TntSpeedButtonInsert->isEnabled());
    // 251 mil is just over the 250 mil limit for a hole, while the preview stays valid.
    dialog.ComboBoxDiameter->setEditText("251");
    EXPECT_FALSE(dialog.TntSpeedButtonInsert->isEnabled());
    // Another file chosen while the diameter is out: still disabled.
    Target("b.MVF", kDot);
    // The dialog was built before b.MVF existed, so the list is filled again to make index 1
    // available.
    dialog.picker.FillFiducialList((folder / "Fiducial").string(), kFiducialPattern, "");
    dialog.picker.ComboBoxTargets->setCurrentIndex(1);
    EXPECT_FALSE(dialog.TntSpeedButtonInsert->isEnabled());
    dialog.ComboBoxDiameter->setEditText("50");
    ASSERT_TRUE(dialog.TntSpeedButtonInsert->isEnabled());

    // The timer is queued before the modal call and fires inside that dialog's own event loop. The
    // earlier dialog is still open but not modal, so activeModalWidget() finds the new one.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QComboBox*>("ComboBoxDiameter")->setEditText("62.5");
        const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) d->grab().save(QString::fromLocal8Bit(shots) + "/insert-fiducial-hole.png");
        d->findChild<QToolButton*>("TntSpeedButtonInsert")->click();
    });
    ASSERT_TRUE(ShowInsertFiducialHoleDialog(nullptr, 10, 10, 4000, 4000));
    // The 62.5 mil typed in the dialog is stored in inches, 62.5 / 1000 = 0.0625.
    EXPECT_NEAR(ProgramMainSettings().fiducialHoleIn, 0.0625, 1e-12);
}

// The shipped targets: each lies in the size range and loads as a preview
// that draws copper in its box.
TEST_F(InsertFiducialDialogs, ShippedTargetsLoadAsPreviews) {
    const fs::path shipped = mivra::test::TestDataPath("../../data/Fiducial");
    for (const char* name : {"Target 1", "Target 2", "Target 3"}) {
        const fs::path file = shipped / (std::string(name) + ".MVF");
        ASSERT_TRUE(fs::exists(file)) << name;
        // The copies keep their file names, since the list entries and the preselection are made
        // from them.
        fs::copy_file(file, folder / "Fiducial" / file.filename());
    }
    ProgramMainSettings().targetMvf = kDefaultFiducial;
    TFormInsertFiducial dialog(nullptr);
    dialog.show();
    EXPECT_EQ(Listed(dialog), (std::vector<std::string>{"Target 1", "Target 2", "Target 3"}));
    EXPECT_EQ(dialog.picker.ComboBoxTargets->currentText(), "Target 3");
    for (int i = 0; i < 3; ++i) {
        dialog.picker.ComboBoxTargets->setCurrentIndex(i);
        ASSERT_TRUE(dialog.picker.HasPreview()) << i;
        const QImage image = dialog.picker.PaintBoxTargetView->grab().toImage();
        // The corner pixel is taken as the background, which relies on no target reaching the
        // corner of its box.
        const QRgb background = image.pixel(0, 0);
        int other = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != background;
        EXPECT_GT(other, 20) << "the target is drawn: " << i;
    }
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) dialog.grab().save(QString::fromLocal8Bit(shots) + "/insert-fiducial.png");
}

}  // namespace
