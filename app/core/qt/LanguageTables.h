#pragma once
// The language tables and the translator.  Forms are designed with English
// texts; the component table ("COMPId.LANG") maps a control of a form to a
// language key ("TFormAbout.TntSpeedButtonOK.Txt=[23.002T]"), and the
// language table of the current language ("LANG_EN.TXT", "LANG_JP.TXT")
// maps keys to texts ("[23.002T]=OK").  Both come only from the program's
// resources (type "BIN_DATA", named by the file's base name): UTF-16LE text
// with a leading U+FEFF, lines "name=value".  In a value "|" stands for a
// line break.  A language without a table leaves the program in English.
// GUI thread only.
//
// What always holds: the tables are both loaded or both absent; a
// translation whose printf placeholders differ from the English default's
// (or whose placeholder list does not fit) is never used, so a faulty table
// cannot feed a wrong argument list to a formatting call.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QObject;
class QWidget;

// Creates and loads both tables from the resources; with either empty both
// are dropped.  True.
bool LoadLanguageTables();
bool FreeLanguageTables();
// The resource named by the file's base name into list; false when it is
// missing or yields no line.
bool LoadLanguageTable(QStringList* list, const char* fileName);
// "LANG_BG.TXT", "LANG_EN.TXT" or "LANG_JP.TXT" for "BG", "EN", "JP"; any
// other code becomes "EN".
std::string GetLanguageFileName();
// False when the code is the current one; else takes it (at most 7
// characters) and reloads the tables.
bool SetLanguage(const std::string& code);
const std::string& CurrentLanguage();
bool IsCurrentLanguage(const std::string& code);
bool IsBuiltInLanguage(const std::string& code);  // "EN" or "JP"
bool LanguageTablesLoaded();
// Whether the program has the text table of a language ("EN" always).
bool LanguageTableAvailable(const std::string& code);

// The text of key in the current language, or the English default.
QString TranslateText(const QString& key, const QString& englishDefault);

// The printf placeholders of a text (flags, width, precision and the first
// conversion letter of each, a "%" at the end of the text followed by a
// NUL).  overLimit: the list did not fit within limit characters; what fits
// is kept and nothing more is written.
struct FormatSpecs {
    QString list;
    bool overLimit = false;
};
FormatSpecs ExtractFormatSpecs(const QString& text, int limit = 120);
QString DecodeLineBreaks(QString text);

// Translates the captions and hints of the owner's components, keyed by the
// owner's class name (frames by their own); the form's caption when a form
// is given.  False without tables.
bool TranslateForm(QObject* owner, QWidget* form);
// TranslateForm of the form when forced or when the language is not "EN".
bool TranslateFormIfNeeded(QWidget* form, bool force);

// Tables given directly (tests): both lists as lines "name=value".
void SetLanguageTablesForTesting(const QStringList& components, const QStringList& texts);
// "EN", no tables.
void ResetLanguageForTesting();
// Tables by file name ("COMPId.LANG", "LANG_JP.TXT") from the test instead
// of the resources; an empty function gives the resources back.
void SetLanguageTableSourceForTesting(std::function<bool(const char* fileName, QStringList* list)> source);
