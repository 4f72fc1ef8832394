// The program's component table against the forms it names: every line
// names a control that exists on its form with a kind that takes that
// text, and a table whose texts are their own keys changes exactly the
// captions and hints the lines name, nothing else.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMap>
#include <QMenu>
#include <QVariant>
#include <algorithm>
#include <memory>

#include "app/core/ProgramClosing.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/TFormAbout.h"
#include "app/dialogs/TFormSetup.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormRotate.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Kinds that a table line ending in ".Hint" may name.
bool TakesHint(const QString& kind) {
    return kind == "TTntSpeedButton" || kind == "TTntToolButton" || kind == "TTntButton" || kind == "TTntBitBtn";
}

// Kinds that a table line ending in ".Txt" may name; the form itself is not held to this list.
bool TakesCaption(const QString& kind) {
    static const QStringList kinds = {"TTntMenuItem",   "TTntCheckBox",    "TTntSpeedButton", "TTntGroupBox",
                                      "TTntToolButton", "TTntLabel",       "TTntStaticText",  "TTntButton",
                                      "TTntBitBtn",     "TTntRadioButton", "TTntTabSheet",    "TTntRadioGroup",
                                      "TTntToolBar"};
    return kinds.contains(kind);
}

// The component of the form named so, with a kind; the form itself for its
// own name.
QObject* Component(QWidget* form, const QString& name) {
    if (form->objectName() == name) return form;
    // Objects can share a name, so those without a component kind are passed over and the first
    // one with a kind is taken.
    for (QObject* object : form->findChildren<QObject*>(name))
        if (!ComponentKind(object).isEmpty()) return object;
    return nullptr;
}

// Every text a translation could touch, by object and property.
QMap<QString, QString> Texts(QWidget* form) {
    QMap<QString, QString> texts;
    // The index in each key keeps apart objects that share a name or have none. Two snapshots of a
    // form can be compared only while its objects and their order stay the same.
    QList<QObject*> objects = form->findChildren<QObject*>();
    objects.prepend(form);
    for (int i = 0; i < objects.size(); ++i) {
        QObject* object = objects[i];
        // The action of a submenu repeats the menu's title, so one translated line would count as
        // two changes.
        if (auto* action = qobject_cast<QAction*>(object); action && action->menu()) continue;  // follows its menu
        for (const char* property : {"text", "title", "windowTitle", "toolTip"}) {
            // Without a tooltip of its own a QAction answers with its text, which would also count
            // a caption twice.
            if (qobject_cast<QAction*>(object) && std::string(property) == "toolTip") continue;  // defaults to the text
            const QVariant value = object->property(property);
            // property() gives an invalid value when the object has no such property.
            if (value.isValid())
                texts.insert(QString("%1#%2.%3").arg(i).arg(object->objectName(), property), value.toString());
        }
    }
    return texts;
}

// Builds the four forms that the table's lines may name and finds them by class name. The language
// and the undo journal are process-wide, so they are reset both before the forms are made and
// after they are gone.
class ComponentTable : public DialogTest {
protected:
    ComponentTable() {
        SetProgramClosing(false);
        ResetLanguageForTesting();
        ResetUndoJournalForTesting();
        main = std::make_unique<TFormCNC>();
        forms["TFormCNC"] = main.get();
        about = std::make_unique<TFormAbout>(main.get());
        forms["TFormAbout"] = about.get();
        rotate = std::make_unique<TFormRotate>(main.get());
        forms["TFormRotate"] = rotate.get();
        setup = std::make_unique<TFormSetup>(nullptr);
        forms["TFormSetup"] = setup.get();
    }
    ~ComponentTable() override {
        // The order matters: about and rotate were given main as their parent, and a Qt parent
        // deletes the children it still has. Were main released first, their unique_ptrs would
        // delete them a second time.
        setup.reset();
        rotate.reset();
        about.reset();
        main.reset();
        FreeObjectTable();
        ResetUndoJournalForTesting();
        ResetLanguageForTesting();
    }

    std::unique_ptr<TFormCNC> main;
    std::unique_ptr<TFormAbout> about;
    std::unique_ptr<TFormRotate> rotate;
    std::unique_ptr<TFormSetup> setup;
    // Borrowed pointers, keyed by the form name that starts a table line; the unique_ptrs above
    // own the forms.
    QMap<QString, QWidget*> forms;
};

TEST_F(ComponentTable, LinesNameControlsOfTheirFormsAndChangeExactlyThem) {
    QStringList lines, english;
    ASSERT_TRUE(LoadLanguageTable(&lines, "COMPId.LANG"));
    ASSERT_TRUE(LoadLanguageTable(&english, "LANG_EN.TXT"));
    QStringList keys;  // every text of the table as its own key
    // A line "[40.001T]=text" becomes "[40.001T]=[40.001T]", so after translation each changed
    // control shows which key reached it.
    for (const QString& line : english) keys << line.left(line.indexOf('=')) + "=" + line.left(line.indexOf('='));

    QMap<QWidget*, QMap<QString, QString>> expected;  // form -> object#property -> key
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        // A line reads form.control.part=key, where the part is Txt or Hint.
        const QStringList parts = line.section('=', 0, 0).split('.');
        ASSERT_EQ(parts.size(), 3);
        const QString key = line.section('=', 1);
        ASSERT_TRUE(std::any_of(english.begin(), english.end(), [&](const QString& text) {
            // The extra character demands at least one letter after the "=", so a key with an
            // empty text does not pass.
            return text.startsWith(key + "=") && text.size() > key.size() + 1;
        })) << "the key has an English text";
        QWidget* form = forms.value(parts[0]);
        ASSERT_NE(form, nullptr) << "a form the test makes";
        QObject* control = Component(form, parts[1]);
        ASSERT_NE(control, nullptr);
        const QString kind = ComponentKind(control);
        if (control != form) {
            EXPECT_TRUE(parts[2] == "Txt" ? TakesCaption(kind) : TakesHint(kind)) << kind.toStdString();
        }
        // Keyed by control and part, so two lines for the same target would count as one expected
        // change.
        expected[form].insert(parts[1] + "." + parts[2], key);
    }

    SetLanguage("JP");
    // Installed after the language is switched, so that the texts found below are the keys.
    SetLanguageTablesForTesting(lines, keys);
    for (auto form = forms.begin(); form != forms.end(); ++form) {
        SCOPED_TRACE(form.key().toStdString());
        // The snapshot has to be taken before TranslateForm() changes the form in place.
        const QMap<QString, QString> before = Texts(form.value());
        ASSERT_TRUE(TranslateForm(form.value(), form.value()));
        const QMap<QString, QString> after = Texts(form.value());
        int changed = 0;
        for (auto text = after.begin(); text != after.end(); ++text) {
            if (before.value(text.key()) == text.value()) continue;
            ++changed;
            // A key such as "12#TntLabelA.text" gives the component "TntLabelA" and the property
            // "text".
            const QString component = text.key().section('#', 1).section('.', 0, 0);
            const QString property = text.key().section('.', -1);
            const QString part = property == "toolTip" ? "Hint" : "Txt";
            // A change that no line names finds an empty expected text here.
            EXPECT_EQ(text.value(), expected[form.value()].value(component + "." + part)) << text.key().toStdString();
        }
        // The loop above sees only texts that did change; the count also catches lines that had no
        // effect.
        EXPECT_EQ(changed, expected[form.value()].size());
    }
}

// The settings dialog translates itself when it opens in another language.
TEST_F(ComponentTable, TheSettingsDialogOpensTranslated) {
    QStringList lines;
    ASSERT_TRUE(LoadLanguageTable(&lines, "COMPId.LANG"));
    SetLanguage("JP");
    // The real component lines are paired with just four texts, so most controls have a key but no
    // translation.
    SetLanguageTablesForTesting(lines, {"[40.001T]=Einstellungen", "[40.016T]=Tiefenbegrenzer", "[40.027T]= Bohren ",
                                        "[40.022H]=Kopf zur\u00fccksetzen"});
    // A new dialog is needed, since the fixture's own one was built before the language changed.
    TFormSetup dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    auto* limiter = dialog.findChild<QCheckBox*>("TntCheckBoxDepthLimiter_VRKE");
    ASSERT_NE(limiter, nullptr);
    EXPECT_EQ(limiter->text(), "Tiefenbegrenzer");
    auto* drill = dialog.findChild<QGroupBox*>("GroupBoxDrill");
    ASSERT_NE(drill, nullptr);
    // The blanks around a group title belong to the text and must survive.
    EXPECT_EQ(drill->title(), " Bohren ");
    auto* header = dialog.findChild<QWidget*>("TntSpeedButtonDefaultHeaderG_VRKE");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->toolTip(), QString::fromUtf8("Kopf zur\u00fccksetzen"));
    // A control without a translation keeps its English text.
    EXPECT_EQ(dialog.findChild<QCheckBox*>("TntCheckBoxModalF_VRKE")->text(), "Modal F");
}

}  // namespace
