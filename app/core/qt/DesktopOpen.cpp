/*
 * Turns a path or web address into a QUrl and hands it to the desktop's opener. The opening
 * functions all go through DocumentUrl and Open, so a text that cannot be used becomes an invalid
 * URL and ends as a plain false. The test opener is a global without a lock and takes the place of
 * the desktop for valid URLs only.
 */
#include "app/core/qt/DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <cstring>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/PathParts.h"
#include "app/core/ProductTexts.h"
#include "app/core/qt/WaitCursor.h"

namespace {

std::function<bool(const QUrl&)> openerForTesting;

bool IsWebAddress(const char* text) {
    // The length is checked first, so "http:/" with its 6 bytes is turned down before 7 are
    // compared.
    return (strnlen(text, 7) == 7 && SameTextAsciiN(text, "http://", 7)) ||
           (strnlen(text, 8) == 8 && SameTextAsciiN(text, "https://", 8));
}

bool Open(const QUrl& url) {
    if (!url.isValid()) return false;
    return openerForTesting ? openerForTesting(url) : QDesktopServices::openUrl(url);
}

}  // namespace

QUrl DocumentUrl(const char* pathOrAddress) {
    if (!pathOrAddress || !*pathOrAddress) return {};
    if (IsWebAddress(pathOrAddress)) return QUrl(QString::fromUtf8(pathOrAddress), QUrl::StrictMode);
    std::string native;
    if (!NativePathOf(StripFileUrl(pathOrAddress), native)) return {};
    // A relative path is resolved here against the process's current folder, because the opener
    // gets an absolute file URL.
    return QUrl::fromLocalFile(QFileInfo(QString::fromStdString(native)).absoluteFilePath());
}

bool ShellOpenFile(QWidget*, const char* path, int) {
    return Open(DocumentUrl(path));
}

bool OpenDocument(const char* pathOrAddress) {
    QUrl url = DocumentUrl(pathOrAddress);
    if (Open(url)) return true;
    DebugPrintf("No program opens '%s'\r\n", pathOrAddress ? pathOrAddress : "");
    LoggedBeep(0);
    return false;
}

bool OpenDocumentWaitCursor(const char* pathOrAddress) {
    if (!pathOrAddress || !*pathOrAddress) return false;
    BeginWaitCursor();
    bool opened = OpenDocument(pathOrAddress);
    EndWaitCursor();
    return opened;
}

bool OpenHomePage() {
    return OpenDocumentWaitCursor(GetHomePageUrl());
}

void SetDesktopOpenerForTesting(std::function<bool(const QUrl&)> opener) {
    openerForTesting = std::move(opener);
}
