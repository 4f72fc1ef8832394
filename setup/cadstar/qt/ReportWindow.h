#pragma once
// The set-up's report window "CADSTAR Lonvex": the report text read-only in
// a scrolling text area and a Close button, 800 by 460 pixels in the middle
// of the primary screen's work area.  The text area keeps 12 pixels from the
// left and top edges and the button 12 pixels from the right and bottom
// edges when the window is resized.

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace cadstar_setup {

class ReportWindow : public QDialog {
public:
    explicit ReportWindow(const std::string& report);

    QPlainTextEdit* TextArea() const { return text_; }
    QPushButton* CloseButton() const { return close_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* text_;
    QPushButton* close_;
};

// Shows the window and returns when it has been closed.  When
// MIVRA_CADSTAR_REPORT_LOG names a file, the text is appended there instead
// (followed by a line "=== report window closed ==="), for runs that nobody
// watches; without any display it goes to the standard error stream.
void ShowReportWindow(const std::string& report);

// The Manage question: 'Y' (install or update), 'N' (remove) or 'C'
// (cancel), through the bridge programs' question box and its test sink.
char AskManageQuestion();

}  // namespace cadstar_setup
