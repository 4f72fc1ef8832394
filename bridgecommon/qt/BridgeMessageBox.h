#pragma once
// The message boxes of the bridge programs.  A box is modal and set to the
// foreground.  When MIVRA_BRIDGE_MESSAGE_LOG names a file, no box is shown:
// each message is appended to that file as one line, "icon<TAB>title<TAB>text"
// with line feeds in the text written as "\n", so that a run can be checked
// without anyone to close the box.

#include <string>

namespace bridge_ui {

enum class MessageIcon { Error, Warning, Information };

// Shows the box (creating the application object when there is none) and
// returns when it is closed.
void ShowMessage(MessageIcon icon, const std::string& title, const std::string& text);

}  // namespace bridge_ui
