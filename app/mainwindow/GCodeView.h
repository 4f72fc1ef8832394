#pragma once
// The G-code view of the machine panel: the program that a run follows.
// It takes no typing and gives nothing out: copy, cut and drags carry no
// text, and its accessible text is empty, so no other program reads the
// G-code through it.  A paste is the one way in: it replaces the selection
// (all of it after Select All) and marks the text modified.  Text the
// program sets itself (setPlainText) is not affected.

#include <QPlainTextEdit>
#include <functional>
#include <vector>

class GCodeView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit GCodeView(QWidget* parent = nullptr);

    // Whether a key press is dropped: typing, deleting, copy and cut.
    static bool IsRefusedKey(const class QKeyEvent& event);

    // Entries the window adds below the view's own, after a separator, and
    // what brings their states up to date before the menu shows.
    void AddMenuAction(QAction* action) { extraActions_.push_back(action); }
    void SetBeforeMenu(std::function<void()> update) { beforeMenu_ = std::move(update); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    std::vector<QAction*> extraActions_;
    std::function<void()> beforeMenu_;
};

// Installs the accessibility factory that gives every GCodeView an
// interface without text (once per program; later calls do nothing).
void InstallGCodeViewAccessibility();
