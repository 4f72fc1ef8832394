/*
 * Keeps one shared table of replaceable functions through which import commands ask for files and
 * folders, show messages and unpack archives. Defaults fill the table on first use; installers
 * overwrite single entries through the reference, and a reset puts the whole set back. Messages go
 * by kind to the matching entry or are kept for the caller. The defaults open no box when there is
 * no screen to answer it.
 */
#include "app/mainwindow/ImportDialogHooks.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

#include "app/core/DebugLog.h"
#include "app/core/qt/InfoTips.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/odbpp/OdbArchive.h"

namespace {

// Without a screen (offscreen, minimal) nobody answers a box: choices are
// cancelled and messages go to the debug log.
constexpr int kInformationTipIcon = 13001;

// Both are Qt platform plugins that draw to no display; a modal box there would wait for ever.
bool NoScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

// "Text (*.a)|*.a" as the toolkit's filter "Text (*.a)".
QString ToolkitFilter(const std::string& filter) {
    const QString text = QString::fromStdString(filter);
    const int bar = text.indexOf('|');
    if (bar < 0) return text;
    QString patterns = text.mid(bar + 1);
    patterns.replace(';', ' ');
    // Patterns already in the label are cut off so they do not appear twice: "Gerber
    // (*.gbr)|*.gbr;*.ger" becomes "Gerber (*.gbr *.ger)".
    return text.left(bar).trimmed().section('(', 0, 0).trimmed() + " (" + patterns.simplified() + ")";
}

ImportDialogHooks Defaults() {
    // dxfDialog and odb.ImportOdbJob get no default and stay empty. Calling an empty std::function
    // throws, so a caller has to test them first.
    ImportDialogHooks hooks;
    hooks.chooseFile = [](QWidget* parent, const std::string& title, const std::string& filter,
                          const std::string& folder) {
        if (NoScreen()) {
            DebugPrintf("%s: no screen, no file chosen\r\n", title.c_str());
            return std::string();
        }
        // A cancelled dialog gives an empty string too, the same answer as without a screen.
        return QFileDialog::getOpenFileName(parent, QString::fromStdString(title), QString::fromStdString(folder),
                                            ToolkitFilter(filter))
            .toStdString();
    };
    hooks.chooseFolder = [](QWidget* parent, const std::string& title, const std::string& folder) {
        if (NoScreen()) {
            DebugPrintf("%s: no screen, no folder chosen\r\n", title.c_str());
            return std::string();
        }
        return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(folder))
            .toStdString();
    };
    hooks.cam350Dialog = [](QWidget*, const std::string&, CamImportResult&) {
        // Until a real dialog is installed this answers like a cancelled one and leaves the result
        // untouched.
        StandInCall("TFormCAM350");
        return false;
    };
    hooks.gerberDialog = [](QWidget*, GerberImportChoice&) {
        StandInCall("TFormGerberBrowser");
        return false;
    };
    hooks.showError = [](QWidget* parent, const std::string& title, const std::string& text) {
        if (NoScreen()) {
            DebugPrintf("%s: %s\r\n", title.c_str(), text.c_str());
            return;
        }
        QMessageBox::critical(parent, QString::fromStdString(title), QString::fromStdString(text));
    };
    hooks.showWarning = [](QWidget* parent, const std::string& title, const std::string& text) {
        if (NoScreen()) {
            DebugPrintf("%s: %s\r\n", title.c_str(), text.c_str());
            return;
        }
        QMessageBox::warning(parent, QString::fromStdString(title), QString::fromStdString(text));
    };
    // The import's notes: a tip over the main window for the given time.
    hooks.showInfo = [](QWidget*, const std::string& text, int milliseconds) {
        // Logged with or without a screen, while errors and warnings reach the log only when no
        // box can be shown.
        DebugPrintf("%s\r\n", text.c_str());
        if (!NoScreen()) ShowInfoTip(kInformationTipIcon, milliseconds, "%s", text.c_str());
    };
    hooks.odb.ExtractOdbArchive = [](const std::string& archive, std::string& folder, std::string& reason) {
        ArchiveExtraction extraction;
        if (ExtractOdbArchive(archive.c_str(), folder, extraction)) return true;
        DebugPrintf("ODB++ archive: %s\r\n", extraction.failure.c_str());
        reason = extraction.failure;
        return false;
    };
    return hooks;
}

}  // namespace

ImportDialogHooks& ImportDialogs() {
    static ImportDialogHooks hooks = Defaults();
    return hooks;
}

void ResetImportDialogs() {
    // Assigning into the same object keeps references from ImportDialogs() valid, but drops every
    // function installed since.
    ImportDialogs() = Defaults();
}

void ShowImportMessage(QWidget* parent, const ImportMessage& message) {
    const ImportDialogHooks& hooks = ImportDialogs();
    switch (message.kind) {
        case ImportMessage::Kind::None:
            break;
        case ImportMessage::Kind::Information:
            // An entry may be empty; the message is then dropped in silence.
            if (hooks.showInfo) hooks.showInfo(parent, message.text, message.milliseconds);
            break;
        case ImportMessage::Kind::Warning:
            if (hooks.showWarning) hooks.showWarning(parent, message.title, message.text);
            break;
        case ImportMessage::Kind::Error:
            if (hooks.showError) hooks.showError(parent, message.title, message.text);
            break;
    }
}

void TellImportMessage(QWidget* parent, const ImportMessage& message, ImportMessage* kept) {
    // Keeping overwrites what was there, so the slot holds just the latest message.
    if (kept)
        *kept = message;
    else
        ShowImportMessage(parent, message);
}
