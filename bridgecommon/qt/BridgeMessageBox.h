#pragma once
// The message boxes of the bridge programs.  A box is modal and set to the
// foreground.  When MIVRA_BRIDGE_MESSAGE_LOG names a file, no box is shown:
// each message is appended to that file as one line, "icon<TAB>title<TAB>text"
// with line feeds in the text written as "\n", so that a run can be checked
// without anyone to close the box.

#include <memory>
#include <string>

class QApplication;

namespace bridge_ui {

enum class MessageIcon { Error, Warning, Information };

// Whether the toolkit can start: a platform is named, or a display is there.
bool HasDisplay();

// Makes the application object when the program has none and a display
// lets the toolkit start; the caller keeps it while its window lives.
// Nothing when there is one already or no display.
std::unique_ptr<QApplication> EnsureApplication();

// Shows the box (creating the application object when there is none) and
// returns when it is closed.  Without any display the message goes to the
// standard error stream.
void ShowMessage(MessageIcon icon, const std::string& title, const std::string& text);

enum class Answer { Yes, No, Cancel };

// A question box with Yes, No and Cancel (Cancel the default and the answer
// of a closed box).  With the test sink the question is logged ("question"
// as its icon word) and MIVRA_BRIDGE_MESSAGE_ANSWER ("Yes" or "No") gives
// the answer, Cancel otherwise; without any display the answer is Cancel.
Answer AskYesNoCancel(const std::string& title, const std::string& text);

}  // namespace bridge_ui
