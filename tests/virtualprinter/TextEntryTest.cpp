// "Text" over the main window, offscreen: typed text becomes a page of the
// virtual printer at its resolution, queued with the chosen polarity and
// imported by the window's spool check as that kind of item; "PDI" is never
// touched.  With MIVRA_SCREENSHOT_DIR set, the dialog and the placed text
// are kept there as pictures (run under Xvfb for screenshots to review).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <regex>

#include "app/core/WorkFolder.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/VirtualPrinter.h"
#include "app/virtualprinter/qt/TFormText.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// The window with the printer present and its page list made (no CUPS in
// tests: the printer's context comes from the table's defaults).
struct TextWindow {
    ShownWindow w;
    TextWindow() {
        VirtualPrinterPresent = true;
        CreateSpoolList();
        w.window->UpdateCaptions(true);
    }
    ~TextWindow() {
        FreeSpoolList();
        VirtualPrinterPresent = false;
    }
};

void KeepPicture(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    widget->grab().save(QString::fromUtf8(folder) + "/" + name);
}

fs::path TempFolder() {
    char path[1040];
    MakeTempFilePath(path, sizeof path, "x");
    return fs::path(path).parent_path();
}

TEST(TextEntry, NegativeTextBecomesANegativeGerberItemAndPdiStays) {
    TextWindow t;
    ProgramMainSettings().pdi = 1;
    ProgramMainSettings().rtdi = 0;
    TFormText form(t.w.window.get());
    form.show();
    EXPECT_TRUE(form.TntSpeedButtonEngraving->isChecked()) << "the stored text polarity";
    form.FontSize->setText("36");
    form.FontSizeChange();
    QTest::keyClicks(form.RichEditText, "TEST");
    form.TntSpeedButtonNegative->click();
    KeepPicture(&form, "text-dialog.png");
    form.TntSpeedButtonOKClick();
    EXPECT_TRUE(form.Accepted);
    EXPECT_EQ(ProgramMainSettings().rtdi, 2);
    EXPECT_EQ(ProgramMainSettings().pdi, 1);
    // The window's first spool check may come after the dialog's wait: the
    // page keeps its polarity however late it is taken.
    if (SpoolJobCount() > 0) {
        ASSERT_TRUE(t.w.window->CheckPrinterSpool());
    }
    ASSERT_EQ(ObjectCount, 1);
    const CNCObject* layer = ObjectTable[0]->Layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->CopperGerber(), nullptr) << "a Gerber item, not a bitmap";
    bool negativeFile = false;
    for (const auto& entry : fs::directory_iterator(TempFolder()))
        negativeFile |= std::regex_match(entry.path().filename().string(), std::regex(R"(Obj\d{2,}\(-\)\.gbr)"));
    EXPECT_TRUE(negativeFile);
    EXPECT_EQ(ProgramMainSettings().pdi, 1);
    t.w.window->resize(1024, 768);
    QCoreApplication::processEvents();
    KeepPicture(t.w.window.get(), "text-placed.png");
}

TEST(TextEntry, ThePageIsAtThePrintersResolutionAndCutAtItsBottom) {
    TextWindow t;
    TFormText form(t.w.window.get());
    form.show();
    form.RichEditText->setPlainText("TEST");
    double dpiX = 0, dpiY = 0;
    int pages = 0;
    ASSERT_TRUE(RenderRichTextPage(form.RichEditText, 400, 1, dpiX, dpiY, pages));
    EXPECT_EQ(pages, 1);
    SpoolPage page;
    ASSERT_TRUE(TakeNextSpoolJob(page));
    EXPECT_EQ(page.ResolutionX, kDefaultPrinterResolution);
    EXPECT_EQ(page.Polarity, 1);
    // 12-point capitals at 1,000 dpi: about 120 dots high.
    EXPECT_GT(page.Height, 80);
    EXPECT_LT(page.Height, 260);
    // Far more lines than an A4 page holds: the page ends at its bottom.
    QString tall;
    for (int i = 0; i < 400; ++i) tall += "line\n";
    form.RichEditText->setPlainText(tall);
    ASSERT_TRUE(RenderRichTextPage(form.RichEditText, 400, 1, dpiX, dpiY, pages));
    ASSERT_TRUE(TakeNextSpoolJob(page));
    const VirtualPrinterContext a4 = MakePrinterContext(kDefaultPrinterResolution, kPrinterPageSizes[0]);
    EXPECT_LE(page.Height, a4.verticalPixels + 5);
    EXPECT_GT(page.Height, a4.verticalPixels * 9 / 10);
    // An empty text renders nothing.
    form.RichEditText->clear();
    EXPECT_FALSE(RenderRichTextPage(form.RichEditText, 400, 1, dpiX, dpiY, pages));
    EXPECT_EQ(SpoolJobCount(), 0);
}

TEST(TextEntry, FontSizesOutOfRangeAreBroughtIn) {
    TextWindow t;
    TFormText form(t.w.window.get());
    form.show();
    form.RichEditText->setPlainText("x");
    form.RichEditText->selectAll();
    const struct {
        const char* typed;
        const char* shown;
        double size;
    } cases[] = {{"20", "20", 20}, {"0", "0", 20}, {"-5", "1", 1}, {"2000", "1000", 1000}};
    for (const auto& c : cases) {
        form.FontSize->setText(c.typed);
        form.FontSizeChange();
        EXPECT_EQ(form.FontSize->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(form.RichEditText->currentCharFormat().fontPointSize(), c.size) << c.typed;
    }
}

TEST(TextEntry, InsertTextNeedsThePrinterAndCamMode) {
    ShownWindow w;
    auto* button = w.window->findChild<QToolButton*>("TntSpeedButtonText");
    ASSERT_NE(button, nullptr);
    VirtualPrinterPresent = false;
    w.window->UpdateCaptions(true);
    EXPECT_FALSE(button->isEnabled());
    VirtualPrinterPresent = true;
    w.window->UpdateCaptions(true);
    EXPECT_TRUE(button->isEnabled());
    VirtualPrinterPresent = false;
    // Without the printer the dialog renders nothing and stays open.
    CreateSpoolList();
    TFormText form(w.window.get());
    form.show();
    form.RichEditText->setPlainText("TEST");
    form.TntSpeedButtonOKClick();
    EXPECT_FALSE(form.Accepted);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(SpoolJobCount(), 0);
    FreeSpoolList();
}

}  // namespace
