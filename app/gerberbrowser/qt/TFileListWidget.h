#pragma once
// The folder list of the Gerber browser, a widget of its own so that other
// windows (the import wizard's folder page) show the same list: a path box
// with the folder history, Select/Back/Refresh buttons, the file list with
// its sortable header "Name", "Date/Time", "Size", "Ext" (folders first;
// a second click on the sorted column turns the order round), type-ahead
// search, and the status line of the selected file.
//
// Usage: construct, optionally call SetLister (the browser lists through its
// session, which also drops its roles), then ListFolder.  A click on an
// entry is reported by entryClicked, a double click or Enter on a file by
// entryActivated (index of the entry); a confirmed folder is listed by the
// widget through the lister.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/gerberbrowser/FolderListing.h"

class QComboBox;
class QLabel;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFileListWidget : public QWidget {
    Q_OBJECT
public:
    // listing: the listing to show (the owner's), or null for one of the widget's own.
    explicit TFileListWidget(QWidget* parent = nullptr, FolderListing* listing = nullptr);
    ~TFileListWidget() override;

    FolderListing& Listing() { return *listing_; }
    // How a folder is listed (default: the listing itself); returns the entry count.
    void SetLister(std::function<int(const std::string& folder)> lister) { lister_ = std::move(lister); }
    // Select chooses with the folder picker that has an edit box and no
    // new-folder button and opens beside the window (the import wizard's);
    // otherwise with the plain folder picker (the browser's).
    void SetEditBoxFolderPicker(bool on) { editBoxPicker_ = on; }

    int ListFolder(const std::string& folder);
    // Shows the listing again (after the owner changed it).
    void Refill();
    const std::string& Folder() const { return listing_->Folder(); }
    int SelectedEntry() const;
    void SelectEntry(int index);
    // The path of the selected entry when it is a file, else "".
    std::string SelectedFilePath() const;

    // The history of the path box (most recent first) and Import's update of it.
    void SetHistory(const std::vector<std::string>& items);
    const std::vector<std::string>& History() const { return history_; }
    // Column widths as "col[%i]" of a settings section, and back.
    std::vector<int> ColumnWidths() const;
    void SetColumnWidths(const std::vector<int>& widths);
    void ShowFileStatus(const std::string& path);

    // Published handlers.
    void ComboBoxPathEnter();
    void TntSpeedButtonSelectFolderClick();
    void TntSpeedButtonFolderBackClick();
    void TntSpeedButtonRefreshClick();
    void HeaderControlFilesSectionClick(int column);
    void TypeAheadSearch();

Q_SIGNALS:
    void entryClicked(int index);
    void entryActivated(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRow(QTreeWidgetItem* item, int index);
    void UpdateBackButton();

    std::unique_ptr<FolderListing> own_;
    FolderListing* listing_;
    std::function<int(const std::string&)> lister_;
    std::vector<std::string> history_;
    QComboBox* path_;
    QToolButton* select_;
    QToolButton* back_;
    QToolButton* refresh_;
    QTreeWidget* files_;
    QLabel* statusPath_;
    QLabel* statusTime_;
    QLabel* statusSize_;
    QTimer* typeAheadTimer_;
    std::string typed_;
    bool listingRunning_ = false;
    bool editBoxPicker_ = false;
    bool filling_ = false;  // the rows are being refilled: no clicks reported
};
