#pragma once
// Driving DipTrace's own ODB++ export: the menu command File > Export >
// ODB++, the export dialog filled in a fixed, checked way, the folder dialog
// answered with the run's private output folder (written into DipTrace's
// memory, since the dialog takes it by address), the wait for completion,
// and the one job folder that appeared.  Every step checks what it sees
// against the inspected build and stops at the first difference.
#include <cstdint>
#include <string>
#include <vector>

#include "exporters/diptrace/NativeUi.h"

namespace diptrace_bridge {

// Returns the job folder that DipTrace wrote into `outputFolder`.
std::string RequestNativeExport(std::uint32_t pid, const std::string& outputFolder, const std::string& expectedTitle,
                                bool cam350, bool odb81);

native_ui::WindowInfo FindUniqueControl(const native_ui::Desktop& desktop, native_ui::WindowId parent,
                                        const std::string& className, const char* caption);
// The process's one visible top-level window of that class (and title); id 0
// when there is none.
native_ui::WindowInfo FindProcessWindow(const native_ui::Desktop& desktop, const std::string& className,
                                        const char* title);
void CheckNoUnexpectedWindows(const native_ui::Desktop& desktop, const char* allowedClass, const char* allowedTitle);
void SelectComboItem(const native_ui::Desktop& desktop, native_ui::WindowId group, const std::string& text);
void TurnOffCheckBox(const native_ui::Desktop& desktop, native_ui::WindowId group, const std::string& caption);
void SelectOutputFolder(const native_ui::Desktop& desktop, native_ui::WindowId dialog, const std::string& outputFolder);
// The texts of the selected tree item and its ancestors, selected item first.
std::vector<std::string> ReadSelectedTreePath(const native_ui::Desktop& desktop, native_ui::WindowId tree);

// The names that the folder tree must show above the selection: the output
// folder and its ancestors up to the folder that holds the local application
// data folder.
std::vector<std::string> ExpectedTreePath(const std::string& outputFolder, const std::string& localAppData);

}  // namespace diptrace_bridge
