// The language tables and the translator: the program's own tables, the
// placeholder check, line breaks, and a sample form with a frame.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"

namespace {

class LanguageTables : public ::testing::Test {
protected:
    void SetUp() override { ResetLanguageForTesting(); }
    void TearDown() override { ResetLanguageForTesting(); }
    // A Japanese-like test table: the code is not "EN", so every text is looked up.
    static void UseTestTables(const QStringList& components, const QStringList& texts) {
        SetLanguage("JP");  // no such resource: both tables stay absent
        SetLanguageTablesForTesting(components, texts);
    }
};

TEST_F(LanguageTables, TheProgramShipsEnglishOnly) {
    EXPECT_TRUE(LoadLanguageTables());
    EXPECT_TRUE(LanguageTablesLoaded());
    QStringList english;
    ASSERT_TRUE(LoadLanguageTable(&english, "LANG_EN.TXT"));
    EXPECT_TRUE(english.contains("[23.002T]=OK"));
    EXPECT_FALSE(english.first().startsWith(QChar(0xFEFF)));
    // English gives its default back without looking at the tables.
    EXPECT_EQ(TranslateText("[23.002T]", "Okay"), "Okay");
    EXPECT_EQ(TranslateText("[23.002T]", ""), "OK");

    for (const char* code : {"BG", "JP"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(SetLanguage(code));
        EXPECT_FALSE(LanguageTablesLoaded());
        EXPECT_EQ(TranslateText("[23.002T]", "OK"), "OK");
    }
    EXPECT_TRUE(SetLanguage("XX"));
    EXPECT_EQ(CurrentLanguage(), "EN");  // an unknown code becomes "EN", with its tables
    EXPECT_TRUE(LanguageTablesLoaded());
    EXPECT_EQ(GetLanguageFileName(), "LANG_EN.TXT");
    EXPECT_TRUE(IsBuiltInLanguage("JP"));
    EXPECT_FALSE(IsBuiltInLanguage("BG"));
    EXPECT_FALSE(SetLanguage("EN"));  // already current
}

TEST_F(LanguageTables, PlaceholdersMustAgree) {
    struct Case {
        const char* english;
        const char* translation;
        bool used;
    };
    const Case cases[] = {
        {"Value %i", "Value %d", false},                                           // the letters differ
        {"Value %.3f", "Value %.2f", false},                                       // the precision differs
        {"%s - %s", "%s / %s", true},                                              // the same list
        {"100 %", "100%%", false},                                                 // "%" then the end against nothing
        {"100%%", "100 %%", true},                                                 // no placeholders on either side
        {"%5.4f mm", "%5.4f mm|%%", true},   {"Tool %i of %i", "Tool %i", false},  // the count differs
        {"%ld items", "%lu items", true},  // flags, width, precision and the first letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation);
        UseTestTables({}, {QString("[S001]=") + c.translation});
        const QString text = TranslateText("[S001]", c.english);
        EXPECT_EQ(text, c.used ? DecodeLineBreaks(c.translation) : QString(c.english));
    }
    EXPECT_EQ(ExtractFormatSpecs("%.3f mm / %.1f mil").list, "%.3f%.1f");
    EXPECT_EQ(ExtractFormatSpecs("%5.4f").list, "%5.4f");
    EXPECT_EQ(ExtractFormatSpecs("%ld").list, "%l");
    EXPECT_EQ(ExtractFormatSpecs("100 %").list, QString("%") + QChar(0));
    EXPECT_TRUE(ExtractFormatSpecs("100%%").list.isEmpty());
}

TEST_F(LanguageTables, AListOverItsLimitRefusesTheTranslation) {
    QString many;
    for (int i = 0; i < 40; ++i) many += "%i ";  // 80 characters of list
    const FormatSpecs fits = ExtractFormatSpecs(many, 120);
    EXPECT_FALSE(fits.overLimit);
    EXPECT_EQ(fits.list.size(), 80);
    const FormatSpecs over = ExtractFormatSpecs(many + many, 120);
    EXPECT_TRUE(over.overLimit);
    EXPECT_EQ(over.list.size(), 120);  // nothing written past the limit
    UseTestTables({}, {"[S002]=" + many + many});
    EXPECT_EQ(TranslateText("[S002]", many + many), many + many);
    UseTestTables({}, {"[S002]=x" + many + many});
    EXPECT_EQ(TranslateText("[S002]", many + many), many + many);  // the default, though both lists agree
}

TEST_F(LanguageTables, LineBreaksAndMissingKeys) {
    UseTestTables({}, {"[S003]=first|second||third", "[S003]=later lines of a name never count", "broken line"});
    EXPECT_EQ(TranslateText("[S003]", "one"), "first\nsecond\n\nthird");
    EXPECT_EQ(TranslateText("[S004]", "missing"), "missing");
}

// A form with a label and a speed button, and a frame holding controls of
// the same names: the frame's are keyed by the frame's class.
TEST_F(LanguageTables, FormsAndFramesAreKeyedByTheirClasses) {
    QWidget form;
    form.setObjectName("FormSample");
    SetComponentKind(&form, "TFormSample");
    form.setToolTip("form hint");
    auto make = [](QWidget* parent, auto* widget, const char* name, const char* kind) {
        widget->setParent(parent);
        widget->setObjectName(name);
        SetComponentKind(widget, kind);
        return widget;
    };
    auto* label = make(&form, new QLabel("Label"), "TntLabel1", "TTntLabel");
    label->setToolTip("label hint");
    auto* button = make(&form, new QToolButton, "TntSpeedButton1", "TTntSpeedButton");
    auto* group = make(&form, new QGroupBox("Group"), "TntGroupBox1", "TTntGroupBox");
    group->setToolTip("group hint");
    auto* plain = make(&form, new QLabel("Plain"), "Label2", "TLabel");
    auto* frame = make(&form, new QWidget, "FrameTools1", "TFrameTools");
    auto* frameLabel = make(frame, new QLabel("Frame label"), "TntLabel1", "TTntLabel");
    auto* nested = make(group, new QToolButton, "TntSpeedButton2", "TTntSpeedButton");

    UseTestTables({"TFormSample.FormSample.Txt=[90.001T]", "TFormSample.FormSample.Hint=[90.002H]",
                   "TFormSample.TntLabel1.Txt=[90.003T]", "TFormSample.TntLabel1.Hint=[90.004H]",
                   "TFormSample.TntSpeedButton1.Txt=[90.005H]", "TFormSample.TntSpeedButton1.Hint=[90.006H]",
                   "TFormSample.TntGroupBox1.Txt=[90.007T]", "TFormSample.TntGroupBox1.Hint=[90.008H]",
                   "TFormSample.Label2.Txt=[90.009T]", "TFrameTools.TntLabel1.Txt=[91.001T]",
                   "TFormSample.TntSpeedButton2.Hint=[90.010H]", "TFormSample.TntSpeedButton2.Txt=[90.011T] "},
                  {"[90.001T]=Probe", "[90.002H]=x", "[90.003T]=Etikett|zwei", "[90.004H]=x", "[90.005H]=Knopf",
                   "[90.006H]=Knopfhilfe", "[90.007T]=Gruppe", "[90.008H]=x", "[90.009T]=x", "[91.001T]=Rahmen",
                   "[90.010H]=Hilfe", "[90.011T]=x"});
    ASSERT_TRUE(TranslateFormIfNeeded(&form, false));
    EXPECT_EQ(form.windowTitle(), "Probe");
    EXPECT_EQ(form.toolTip(), "form hint");  // a form's hint is never translated
    EXPECT_EQ(label->text(), "Etikett\nzwei");
    EXPECT_EQ(label->toolTip(), "label hint");  // nor a label's
    EXPECT_EQ(button->text(), "Knopf");         // a caption may point at an H key
    EXPECT_EQ(button->toolTip(), "Knopfhilfe");
    EXPECT_EQ(group->title(), "Gruppe");
    EXPECT_EQ(group->toolTip(), "group hint");  // nor a group box's
    EXPECT_EQ(plain->text(), "Plain");          // not a translated kind
    EXPECT_EQ(frameLabel->text(), "Rahmen");    // keyed by the frame's class
    EXPECT_EQ(nested->toolTip(), "Hilfe");      // inside a group box: still the form's
    EXPECT_EQ(nested->text(), "");              // a value with a trailing blank never matches

    ResetLanguageForTesting();
    EXPECT_TRUE(TranslateFormIfNeeded(&form, false));  // English: nothing to do
    EXPECT_FALSE(TranslateForm(&form, &form));         // no tables
}

}  // namespace
