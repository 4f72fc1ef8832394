/*
 * Looks up translated text in two tables kept in one static state and writes it into the controls
 * of a form. For a control the path is owner class, object name and part to a key in the component
 * table, then that key to a text in the language table; TranslateText starts at the second step.
 * SetLanguage stores the code before it reloads, because the load takes the text table's file name
 * from that code. Until a load succeeds, text lookups give the English default and form
 * translation returns false.
 */
#include "app/core/qt/LanguageTables.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>

#include "app/core/DebugLog.h"
#include "app/core/PathParts.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/ProgramResources.h"

namespace {

// Both line limits count the whole line, name and "=" included, not the value alone.
constexpr int kTranslationLineLimit = 4094;  // the shared buffer less its NUL
constexpr int kComponentLineLimit = 4095;
constexpr int kFormatSpecLimit = 120;

// A table's lines and, for the lookup, the value of the first line of each
// name (the text after the first "=").
struct Table {
    QStringList lines;
    QHash<QString, QString> values;

    // The first "=" splits a line, so a value may itself contain "="; lines without one are kept
    // in lines but cannot be found. With "[23.002T]=OK" equals is 9 and the value starts at 10, so
    // under a limit of 4094 at most 4084 characters of value survive.
    explicit Table(QStringList text, int lineLimit) : lines(std::move(text)) {
        for (const QString& line : lines) {
            const int equals = line.indexOf('=');
            if (equals < 0) continue;
            const QString name = line.left(equals);
            // The first of several lines with the same name wins; later ones are passed over.
            if (!values.contains(name)) values.insert(name, line.left(lineLimit).mid(equals + 1));
        }
    }
    // The pointer goes into the hash and dies with the table, so it must not be kept across a
    // reload. Null means the name is absent, while an empty value still gives a pointer.
    const QString* Find(const QString& name) const {
        auto found = values.constFind(name);
        return found == values.constEnd() ? nullptr : &found.value();
    }
};

struct LanguageState {
    std::string code = "EN";
    std::unique_ptr<Table> components;
    std::unique_ptr<Table> texts;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

bool Usable() {
    const LanguageState& s = State();
    return s.components && s.texts;
}

// An odd last byte is dropped by size / 2. A U+FEFF left in front would become part of the first
// name, which could then not be found.
QStringList DecodeTable(const char* bytes, int size) {
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), size / 2);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // Only blank lines at the end are removed, so a resource holding nothing but line ends gives
    // an empty list, which counts as no table.
    return lines;
}

// The text a component key stands for in the language table, "|" decoded.
const QString* ComponentText(const QString& ownerClass, const QString& name, const char* part) {
    // Both tables are dereferenced without a test; TranslateForm checks Usable before the walk
    // gets here.
    const LanguageState& s = State();
    // For the button TntSpeedButtonOK on TFormAbout this asks for
    // "TFormAbout.TntSpeedButtonOK.Txt", gets "[23.002T]", and the text table then gives "OK".
    const QString* key = s.components->Find(ownerClass + '.' + name + '.' + part);
    if (!key) return nullptr;
    return s.texts->Find(key->left(kComponentLineLimit));
}

// The thirteen kinds whose captions the tables set, and those of them whose
// hints they set too.
struct KindRule {
    const char* kind;
    bool hint;
};
constexpr KindRule kKinds[] = {
    {"TTntMenuItem", false},  {"TTntCheckBox", false},    {"TTntSpeedButton", true}, {"TTntGroupBox", false},
    {"TTntToolButton", true}, {"TTntLabel", false},       {"TTntStaticText", false}, {"TTntButton", true},
    {"TTntBitBtn", true},     {"TTntRadioButton", false}, {"TTntTabSheet", false},   {"TTntRadioGroup", false},
    {"TTntToolBar", false},
};

// The match is exact and case-sensitive. Null leaves the control's own texts alone, but its
// children are still walked.
const KindRule* RuleOf(const QString& kind) {
    if (!kind.startsWith(QLatin1String("TTnt"))) return nullptr;
    for (const KindRule& rule : kKinds)
        if (kind == QLatin1String(rule.kind)) return &rule;
    return nullptr;
}

// The plain QWidget case has to stay last, since menus, buttons, labels, group boxes and tool bars
// are widgets too and would be caught by it.
void SetCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* bar = qobject_cast<QToolBar*>(object)) {
        bar->setWindowTitle(text);
    } else if (auto* page = qobject_cast<QWidget*>(object)) {
        // QTabWidget keeps its pages inside an inner stacked widget, so the tab widget is not the
        // direct parent and has to be searched for upwards.
        for (QObject* up = page->parent(); up; up = up->parent()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
                // The index is -1 when the widget merely lies somewhere inside a page; then no
                // caption is set at all.
                const int index = tabs->indexOf(page);
                if (index >= 0) tabs->setTabText(index, text);
                return;
            }
        }
        page->setWindowTitle(text);
    }
}

void SetHint(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setToolTip(text);
}

bool IsOtherForm(const QObject* object) {
    return qobject_cast<const QDialog*>(object) || qobject_cast<const QMainWindow*>(object);
}

// The owner's components in creation order, each keyed by ownerClass;
// frames by their own class.  Other forms made on this one are not walked.
void TranslateComponents(QObject* parent, const QString& ownerClass) {
    for (QObject* child : parent->children()) {
        if (IsOtherForm(child)) continue;
        const QString kind = ComponentKind(child);
        if (IsFrameKind(kind)) {
            // From here down the frame's class replaces the owner's in the keys; the frame itself
            // gets no caption.
            TranslateComponents(child, kind);
            continue;
        }
        if (const KindRule* rule = RuleOf(kind)) {
            const QString name = child->objectName();
            if (const QString* text = ComponentText(ownerClass, name, "Txt"))
                SetCaption(child, DecodeLineBreaks(*text));
            if (rule->hint)
                if (const QString* text = ComponentText(ownerClass, name, "Hint"))
                    SetHint(child, DecodeLineBreaks(*text));
        }
        // Nesting does not change the key: a button inside a panel is still looked up under the
        // form's class.
        TranslateComponents(child, ownerClass);
    }
}

}  // namespace

bool LoadLanguageTables() {
    LanguageState& s = State();
    QStringList components, texts;
    LoadLanguageTable(&components, "COMPId.LANG");
    LoadLanguageTable(&texts, GetLanguageFileName().c_str());
    // The lists decide, not the return values of the two loads. One empty list drops both tables,
    // and the result is true even so; LanguageTablesLoaded tells the difference.
    if (components.isEmpty() || texts.isEmpty()) {
        FreeLanguageTables();
        return true;
    }
    s.components = std::make_unique<Table>(std::move(components), kComponentLineLimit);
    s.texts = std::make_unique<Table>(std::move(texts), kTranslationLineLimit);
    return true;
}

bool FreeLanguageTables() {
    State().components.reset();
    State().texts.reset();
    return true;
}

namespace {

std::function<bool(const char*, QStringList*)>& TableSourceOverride() {
    static std::function<bool(const char*, QStringList*)> source;
    return source;
}

}  // namespace

void SetLanguageTableSourceForTesting(std::function<bool(const char* fileName, QStringList* list)> source) {
    TableSourceOverride() = std::move(source);
}

// A test source receives the file name as given, before it is cut to its base name and
// upper-cased.
bool LoadLanguageTable(QStringList* list, const char* fileName) {
    if (!list || !fileName) return false;
    if (TableSourceOverride()) return TableSourceOverride()(fileName, list) && !list->isEmpty();
    Q_INIT_RESOURCE(languages);
    char base[256] = {};
    if (ExtractFileBaseName(fileName, base, sizeof base) <= 0) return false;
    // Only ASCII letters change, so a base name "COMPId" asks for the resource "COMPID".
    for (char* c = base; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    char* block = nullptr;
    int size = 0;
    if (!LoadResourceCopy(base, "BIN_DATA", &block, &size)) return false;
    *list = DecodeTable(block, size);
    // The block can go now because the decoded lines hold their own copies.
    TrackedFree(&block);
    return !list->isEmpty();
}

// This also writes the state: after SetLanguage("FR") the load gets here, the code becomes "EN"
// and the English table is read.
std::string GetLanguageFileName() {
    LanguageState& s = State();
    if (s.code == "BG") return "LANG_BG.TXT";
    if (s.code == "JP") return "LANG_JP.TXT";
    s.code = "EN";
    return "LANG_EN.TXT";
}

// Loads the whole table into a local list and drops it, so the current language and its tables
// stay as they are.
bool LanguageTableAvailable(const std::string& code) {
    if (code == "EN") return true;
    if (code != "BG" && code != "JP") return false;
    QStringList texts;
    return LoadLanguageTable(&texts, ("LANG_" + code + ".TXT").c_str());
}

bool SetLanguage(const std::string& code) {
    if (IsCurrentLanguage(code)) return false;
    State().code = code.substr(0, 7);
    FreeLanguageTables();
    LoadLanguageTables();
    return true;
}

// The reference is to the live state and shows a later change of language; copy it to keep the old
// code.
const std::string& CurrentLanguage() {
    return State().code;
}

bool IsCurrentLanguage(const std::string& code) {
    return State().code == code;
}

bool IsBuiltInLanguage(const std::string& code) {
    return code == "EN" || code == "JP";
}

bool LanguageTablesLoaded() {
    return State().components && State().texts;
}

QString TranslateText(const QString& key, const QString& englishDefault) {
    if (!Usable()) return englishDefault;
    // In English the table is consulted only when the caller has no default text.
    if (State().code == "EN" && !englishDefault.isEmpty()) return englishDefault;
    const QString* translation = State().texts->Find(key);
    if (!translation) return englishDefault;
    const FormatSpecs own = ExtractFormatSpecs(*translation, kFormatSpecLimit);
    const FormatSpecs english = ExtractFormatSpecs(englishDefault, kFormatSpecLimit);
    // A default "%d of %s" gives "%d%s", so a translation ordered "%s / %d" is refused and the
    // default returned. With an empty default, a translation holding any placeholder is refused
    // too.
    if (own.overLimit || english.overLimit || own.list != english.list) return englishDefault;
    return DecodeLineBreaks(*translation);
}

FormatSpecs ExtractFormatSpecs(const QString& text, int limit) {
    FormatSpecs specs;
    auto put = [&](QChar c) {
        if (specs.list.size() >= limit) {
            specs.overLimit = true;
            return false;
        }
        specs.list.append(c);
        return true;
    };
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n && !specs.overLimit; ++i) {
        if (text[i] != '%') continue;
        // "%%" prints a percent sign and takes no argument, so it adds nothing to the list.
        if (i + 1 < n && text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (!put('%')) break;
        int j = i + 1;
        // Everything up to the first ASCII letter belongs to the placeholder: "%5.2f mm" gives
        // "%5.2f", and "100 % done" gives "% d".
        while (j < n) {
            const char16_t c = text[j].unicode();
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) break;
            if (!put(text[j])) break;
            ++j;
        }
        if (specs.overLimit) break;
        put(j < n ? text[j] : QChar(0));  // the conversion letter, or the end of the text
        i = j;
    }
    return specs;
}

// Works on its own copy, so the stored table text keeps its "|".
QString DecodeLineBreaks(QString text) {
    return text.replace('|', '\n');
}

bool TranslateForm(QObject* owner, QWidget* form) {
    if (!owner || !Usable()) return false;
    QElapsedTimer timer;
    timer.start();
    const QString ownerClass = OwnerClassName(owner);
    // The window title is keyed by the owner's class and the form's object name; the walk below
    // covers the owner's children, not the form's.
    if (form)
        if (const QString* text = ComponentText(ownerClass, form->objectName(), "Txt"))
            form->setWindowTitle(DecodeLineBreaks(*text));
    TranslateComponents(owner, ownerClass);
    DebugPrintf("Translate %i ms\n", static_cast<int>(timer.elapsed()));
    return true;
}

// The form serves as both owner and window. In English without force nothing is touched and the
// answer is true.
bool TranslateFormIfNeeded(QWidget* form, bool force) {
    if (force || State().code != "EN") return TranslateForm(form, form);
    return true;
}

// Takes the lists even when empty and leaves the language code alone.
void SetLanguageTablesForTesting(const QStringList& components, const QStringList& texts) {
    State().components = std::make_unique<Table>(components, kComponentLineLimit);
    State().texts = std::make_unique<Table>(texts, kTranslationLineLimit);
}

// A table source set for testing stays in place.
void ResetLanguageForTesting() {
    LanguageState& s = State();
    s.code = "EN";
    FreeLanguageTables();
}
