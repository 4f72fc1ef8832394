#pragma once
// Choosing a folder, with UTF-8 paths in and out: the toolkit's own
// (non-native) directory dialog, so that the edit box, the missing
// new-folder button and the placement are ours.  TBrowseFoldersDialog serves
// BrowseForFolder; TBrowseFoldersDialogNew (edit box, optionally no
// new-folder button, opened 150, 90 pixels from its owner's top-left
// corner) serves BrowseForFolderEx.  A choice that is not a folder path, a
// cancel, an output buffer too small for the path and any exception give
// false; no message is shown.  GUI thread only; the dialog is modal.

#include <QObject>
#include <functional>
#include <string>

class QFileDialog;
class QWidget;

enum tagTBrowseFoldersFlag {
    bffBrowseForComputer,
    bffBrowseForPrinter,
    bffDontGoBelowDomain,
    bffReturnsAncestors,
    bffReturnOnlyDirs,
    bffStatusText
};

enum tagTBrowseFoldersRoot {
    bfrRecycleBin,
    bfrControlPanel,
    bfrDesktop,
    bfrDesktopDir,
    bfrDrives,
    bfrFonts,
    bfrNetHood,
    bfrNetwork,
    bfrPersonal,
    bfrPrinters,
    bfrPrograms,
    bfrRecent,
    bfrSendTo,
    bfrStartMenu,
    bfrStartUp,
    bfrTemplates
};
using tagTBrowseFoldersRootNew = tagTBrowseFoldersRoot;

class TBrowseFoldersDialog : public QObject {
public:
    explicit TBrowseFoldersDialog(QObject* owner);

    // Start folder before Execute, chosen folder after it (UTF-8); blanks at
    // either end are trimmed when it is set.
    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& folder);
    unsigned Options = 1u << bffReturnOnlyDirs;  // a set of tagTBrowseFoldersFlag
    tagTBrowseFoldersRoot Root = bfrDesktop;
    std::string Title;        // ANSI code page; not shown when empty
    std::string DisplayName;  // UTF-8, after Execute

    // True when the operator chose a folder that has a file-system path.
    virtual bool Execute();

protected:
    virtual void Prepare(QFileDialog& dialog);
    // The active window; for the second kind its given owner window first.
    virtual QWidget* OwnerWindow() const;

private:
    std::string folder_;
};

class TBrowseFoldersDialogNew : public TBrowseFoldersDialog {
public:
    TBrowseFoldersDialogNew(QObject* owner, QWidget* ownerWindow, bool noNewFolder);

protected:
    void Prepare(QFileDialog& dialog) override;
    QWidget* OwnerWindow() const override;

private:
    QWidget* ownerWindow_;
    bool noNewFolder_;
};

// The local path of a root folder ("" for roots without one).
std::string BrowseRootPath(tagTBrowseFoldersRoot root);

bool BrowseForFolder(QObject* owner, const char* title, const char* startFolder, char* out, int size);
bool BrowseForFolderEx(QObject* owner, QWidget* ownerWindow, const char* title, const char* startFolder, char* out,
                       int size, bool noNewFolder);
