#pragma once
// Opening documents and web addresses with the desktop's opener.  Nothing is
// ever executed because of its name, and no command line is built from
// text: a path goes to the opener as a file URL, an address as itself.

#include <QUrl>
#include <functional>

class QWidget;

// Opens the path with its associated program; false for an empty path, one
// that is not UTF-8, or when the desktop refuses.
bool ShellOpenFile(QWidget* owner, const char* path, int showCommand);

// Opens a document, or a web address (http://, https://); a refusal beeps
// (logged) and gives false.
bool OpenDocument(const char* pathOrAddress);

// OpenDocument under the wait cursor; false for an empty address.
bool OpenDocumentWaitCursor(const char* pathOrAddress);
bool OpenHomePage();

// The URL a path or address is opened as ("file:///..." for paths, with
// '\' read as a separator).
QUrl DocumentUrl(const char* pathOrAddress);

// Test hook: replaces the desktop opener (nullptr restores it).
void SetDesktopOpenerForTesting(std::function<bool(const QUrl&)> opener);
