/*
 * Feeds dialog templates, built from a small model, to the template reader and then to the check
 * that recognizes the export dialog. The classic and the extended binary form must read the same.
 * Most cases are rows that change the model before it is built or damage the bytes afterwards, and
 * compare the verdict string. The remaining tests fix the alignment of items and the reading of a
 * dialog without controls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "exporters/cadstar/DialogTemplate.h"
#include "tests/cadstar/PeFixture.h"

namespace dialog_template_test {

using namespace pe_fixture;

// Reading and checking are chained, so a row's message may come from either step: a size or
// version error stops in the reader, while a wrong caption gets as far as the check.
std::string Verdict(const std::string& resource) {
    try {
        return cadstar::CheckExportDialog(cadstar::ReadDialogTemplate(resource)) ? "first pad" : "no first pad";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Gives the first item with this id, or null. The pointer leads into the dialog's own vector and
// is lost once items are added or erased. The table dereferences it directly, so the id it asks
// for must be in the fixture.
DialogItem* FindItem(Dialog& dialog, std::uint32_t id) {
    for (DialogItem& item : dialog.items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

TEST(DialogTemplateTest, ExportDialogReadsTheSameInBothForms) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "classic");
        cadstar::DialogTemplate dialog = cadstar::ReadDialogTemplate(BuildDialog(ExportDialog(extended, true)));
        EXPECT_EQ(dialog.Title, u"ODB++ Export");
        EXPECT_EQ(dialog.Texts.size(), 14u);  // the statics without identifier are not kept
        EXPECT_EQ(dialog.Texts.at(1000), u"&Remove EDA Data");
        // A class stored as a number is read as a hash sign with its decimal value: 0x80, the
        // predefined button class, becomes "#128" and 0x81, the edit class, "#129". A class stored
        // by name keeps its name.
        EXPECT_EQ(dialog.Classes.at(1000), u"#128");
        EXPECT_EQ(dialog.Classes.at(1002), u"#129");
        EXPECT_EQ(dialog.Classes.at(1004), u"SysListView32");
        EXPECT_EQ(dialog.Texts.at(1002), u"");
        EXPECT_EQ(dialog.Texts.count(0xFFFF), 0u);
    }
    // Comparing the whole maps catches a control that only one of the two forms loses or misreads.
    EXPECT_EQ(cadstar::ReadDialogTemplate(BuildDialog(ExportDialog(false, true))).Texts,
              cadstar::ReadDialogTemplate(BuildDialog(ExportDialog(true, true))).Texts);
}

// Each row changes the fixture dialog and names the verdict.
struct Variant {
    const char* name;
    bool extended;
    // An empty function means the step is skipped, which is why the rows may pass nullptr here and
    // for the damage.
    std::function<void(Dialog&)> change;
    std::function<void(std::string&)> damage;  // applied to the bytes
    const char* verdict;
};

TEST(DialogTemplateTest, CheckAcceptsTheFixtureAndRefusesEachDamagedVariant) {
    // The first pad button is accepted with or without an ampersand in its caption, but a
    // difference in case is refused. 17 bytes is one less than the classic header of 18, so the
    // size check stops it; 20 bytes pass that check and end inside the fields that follow. The
    // version row overwrites the first byte of the extended form, where its version is stored.
    const Variant variants[] = {
        {"fixture without first pad", false, nullptr, nullptr, "no first pad"},
        {"fixture with first pad", false, [](Dialog& d) { d.items.push_back(Button(1015, u"Output using First Pad")); },
         nullptr, "first pad"},
        {"extended fixture", true, [](Dialog& d) { d.items.push_back(Button(1015, u"Output using &First Pad")); },
         nullptr, "first pad"},
        {"first pad as a check box of another class", false,
         [](Dialog& d) {
             d.items.push_back({1015, Text(u"CheckBox"), Text(u"Output using First Pad"), {}});
         },
         nullptr, "Unsupported export control"},
        {"caption differs in case", false, [](Dialog& d) { FindItem(d, 1006)->text = Text(u"Compress job"); }, nullptr,
         "Unsupported export control"},
        {"required button missing", false,
         [](Dialog& d) { std::erase_if(d.items, [](const DialogItem& i) { return i.id == 1013; }); }, nullptr,
         "Missing export control"},
        {"unknown control 1020", false, [](Dialog& d) { d.items.push_back(Button(1020, u"Extra")); }, nullptr,
         "Unknown export control"},
        {"duplicate control 1003", false, [](Dialog& d) { d.items.push_back(Button(1003, u"ODB++")); }, nullptr,
         "Duplicate dialog control"},
        {"other title", false, [](Dialog& d) { d.title = Text(u"ODB++ Export "); }, nullptr, "Unknown export dialog"},
        {"ordinal title", false, [](Dialog& d) { d.title = Ordinal(7); }, nullptr, "Unknown export dialog"},
        {"no font block", false, [](Dialog& d) { d.font = false; }, nullptr, "no first pad"},
        {"cut inside the last creation data", false,
         [](Dialog& d) {
             // Added last, so that its two bytes of creation data end the resource and the removed
             // byte is one of them.
             d.items.push_back({1005, Ordinal(kStatic), Text(u"x"), std::string("\x07\x08", 2)});
         },
         [](std::string& b) { b.pop_back(); }, "Truncated dialog"},
        {"whole last creation data", false,
         [](Dialog& d) {
             d.items.push_back({1005, Ordinal(kStatic), Text(u"x"), std::string("\x07\x08", 2)});
         },
         nullptr, "no first pad"},
        {"cut inside a header field", false, nullptr, [](std::string& b) { b.resize(20); }, "Truncated dialog"},
        {"17 bytes", false, nullptr, [](std::string& b) { b.resize(17); }, "Invalid dialog size"},
        {"more than 1 MiB", false, nullptr, [](std::string& b) { b.resize(1'048'577); }, "Invalid dialog size"},
        {"extended version 2", true, nullptr, [](std::string& b) { b[0] = 2; }, "Unknown dialog version"},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        // The base is always the dialog without first pad, so the rows that expect "first pad" add
        // control 1015 themselves.
        Dialog dialog = ExportDialog(variant.extended, false);
        if (variant.change) variant.change(dialog);
        std::string bytes = BuildDialog(dialog);
        if (variant.damage) variant.damage(bytes);
        EXPECT_EQ(Verdict(bytes), variant.verdict);
    }
}

TEST(DialogTemplateTest, ItemsAlignFromTheResourceStartNotFromThePreviousItem) {
    // A one-character title leaves the header at an odd multiple of two; the
    // item must then start at the next multiple of four of the resource.
    Dialog dialog;
    dialog.font = false;
    // The 18 bytes of header, 2 each for an empty menu and class, and 4 for "T" with its
    // terminator make 26, which is not a multiple of four.
    dialog.title = Text(u"T");
    dialog.items = {Button(1, u"OK"), Button(2, u"Cancel")};
    std::string bytes = BuildDialog(dialog);
    cadstar::DialogTemplate read = cadstar::ReadDialogTemplate(bytes);
    EXPECT_EQ(read.Texts.at(1), u"OK");
    EXPECT_EQ(read.Texts.at(2), u"Cancel");
    // Header and fields end at byte 26; the first item starts at 28.
    ASSERT_EQ(bytes[26], 0);
    // Both bytes between the title and the first item are padding. A reader that started at 26
    // would take them for the item's style.
    ASSERT_EQ(bytes[27], 0);
}

TEST(DialogTemplateTest, EmptyDialogKeepsOnlyItsTitle) {
    Dialog dialog;
    dialog.items.clear();
    // A template without items is still a valid template, so reading succeeds; it is the check
    // that refuses it, for want of the required controls.
    cadstar::DialogTemplate read = cadstar::ReadDialogTemplate(BuildDialog(dialog));
    EXPECT_EQ(read.Title, u"ODB++ Export");
    EXPECT_TRUE(read.Texts.empty());
    EXPECT_EQ(Verdict(BuildDialog(dialog)), "Missing export control");
}

}  // namespace dialog_template_test
