/*
 * Drives DipTrace's own export through window messages, from the menu command to the job folder
 * found on disk. Controls are found by class and caption, and a missing or duplicate match stops
 * the run. Settings are read back after they are changed, because a message that was accepted does
 * not prove that the control changed. Failures throw BridgeError and leave open dialogs as they
 * are. One deadline spans both dialogs and the wait for completion, and the editor's title is
 * compared before and after so that the job belongs to the expected board.
 */
#include "exporters/diptrace/ExportDialog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/NativeUiWire.h"
#include "exporters/diptrace/ProcessIdentity.h"
#include "platform/AsciiText.h"
#include "platform/KnownFolders.h"
#include "platform/TestSeams.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;
using native_ui::Desktop;
using native_ui::WindowId;
using native_ui::WindowInfo;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kNoAnswer = "DipTrace did not respond to a checked UI request.";
const char* const kTimedOutDialog = "Timed out waiting for the native ODB++ dialog. No data was sent.";

// 90 s; tests shorten it with MIVRA_TEST_DIPTRACE_EXPORT_LIMIT_MS.
std::chrono::milliseconds ExportLimit() {
    if (const char* value = mivra::platform::TestSeamValue("MIVRA_TEST_DIPTRACE_EXPORT_LIMIT_MS")) {
        // atol gives 0 for text that is not a number, so such a value, like zero or a negative
        // one, falls back to 90 seconds.
        long ms = std::atol(value);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(90);
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An empty result means that no answer came and throws. An answer of 0 is a valid value and goes
// back to the caller, who must judge it.
std::int64_t SendChecked(const Desktop& desktop, WindowId window, unsigned message, std::uint64_t wparam,
                         std::uint64_t lparam) {
    auto result = desktop.Send(window, message, wparam, lparam);
    if (!result) throw BridgeError(kNoAnswer);
    return *result;
}

void ClickEnabled(const Desktop& desktop, const WindowInfo& control) {
    // The control passed in is a snapshot taken earlier, so its enabled state is read again just
    // before the click.
    auto present = desktop.Window(control.id);
    if (!present || !present->enabled) throw BridgeError("Native export control is disabled.");
    // The click is posted, not sent: it may open a modal dialog, and a sent message would not
    // return until that dialog closed. Callers must therefore wait for the effect themselves.
    if (!desktop.Post(control.id, native_ui::kBmClick, 0, 0))
        throw BridgeError("Cannot activate native export control.");
}

// Looks for the dialog first, then for stray windows, then at the clock. The dialog is thus sought
// at least once even if the deadline has already passed, and a warning window stops the wait
// early.
WindowInfo WaitForDialog(const Desktop& desktop, const char* className, const char* title, Clock::time_point deadline) {
    while (true) {
        WindowInfo dialog = FindProcessWindow(desktop, className, title);
        if (dialog.id != 0) return dialog;
        CheckNoUnexpectedWindows(desktop, className, title);
        if (Clock::now() >= deadline) throw BridgeError(kTimedOutDialog);
        Sleep(60);
    }
}

// Compares whole strings and parses no number, so "0.0000" or "0,0" is refused even though it
// means zero. An unknown form stops the export instead of being guessed.
bool IsZeroOffset(const std::string& text) {
    for (const char* zero : {"0", "0.0", "0.00", "0.000", "0 mm", "0.0 mm"})
        if (text == zero) return true;
    return false;
}

void FillExportDialog(const Desktop& desktop, const WindowInfo& dialog, bool cam350, bool odb81) {
    WindowInfo mode = FindUniqueControl(desktop, dialog.id, "TGroupBox", "Export Mode");
    // The format and the version are picked independently, so all four combinations of the two
    // flags can be requested.
    SelectComboItem(desktop, mode.id, cam350 ? "CAM350 v10" : "Mentor Graphics ODB++");
    SelectComboItem(desktop, mode.id, odb81 ? "ODB++ 8.1" : "ODB++ 7.0");
    TurnOffCheckBox(desktop, mode.id, "Compress Large Files");
    TurnOffCheckBox(desktop, mode.id, "Make Zip Archive");

    WindowInfo offset = FindUniqueControl(desktop, dialog.id, "TGroupBox", "Offset");
    WindowInfo origin = FindUniqueControl(desktop, offset.id, "TCheckBox", "Use Design Origin");
    // This box is only checked, not switched off as the two above are; the user has to change it
    // in DipTrace.
    if (SendChecked(desktop, origin.id, native_ui::kBmGetCheck, 0, 0) != native_ui::kBstUnchecked)
        throw BridgeError("Turn off Use Design Origin in native ODB++ settings before using the Bridge.");
    int edits = 0;
    for (const auto& control : desktop.Descendants(offset.id)) {
        if (!control.visible || control.className != "TEdit") continue;
        auto text = desktop.SendForText(control.id, native_ui::kWmGetText, 256, 256);
        if (!text) throw BridgeError(kNoAnswer);
        if (!IsZeroOffset(*text)) throw BridgeError("Non-zero or unrecognized native ODB++ offset; no export started.");
        ++edits;
    }
    // Exactly two visible edits are expected. With another count, the zeros just read would not
    // prove that the whole offset is zero.
    if (edits != 2) throw BridgeError("Native offset controls changed.");
    AppendBridgeLog(std::string("NATIVE EXPORT ") + (cam350 ? "CAM350" : "Mentor") + (odb81 ? " 8.1" : " 7.0") +
                    "; directory; no internal compression; zero offset; live editor state.");
}

// Walks the menu by zero-based position: File at 0, Export at 9 within it, the ODB++ command at 6
// within that. The returned id is what a click on the item would send in WM_COMMAND, so the menu
// need not be opened on screen.
std::uint64_t ExportCommand(const Desktop& desktop, const WindowInfo& editor) {
    std::uint64_t menu = desktop.Menu(editor.id);
    if (menu == 0) throw BridgeError("DipTrace menu is unavailable.");
    auto file = desktop.MenuItemAt(menu, 0);
    if (!file || (file->text != "&File" && file->text != "File"))
        throw BridgeError("The checked English DipTrace menu was not found.");
    if (file->submenu == 0) throw BridgeError("File menu missing.");
    // WM_INITMENUPOPUP tells the program that a submenu is about to open, which is when programs
    // usually refresh their items. It is sent before the items are read so that their state is
    // current. The last argument is the submenu's position in its parent, 0 here and 9 below.
    SendChecked(desktop, editor.id, native_ui::kWmInitMenuPopup, file->submenu, 0);
    auto exportItem = desktop.MenuItemAt(file->submenu, 9);
    if (!exportItem || exportItem->submenu == 0) throw BridgeError("Native Export submenu missing.");
    SendChecked(desktop, editor.id, native_ui::kWmInitMenuPopup, exportItem->submenu, 9);
    const int items = desktop.MenuItemCount(exportItem->submenu);
    AppendBridgeLog("EXPORT MENU items=" + std::to_string(items));
    // The count of 23 and the separator at position 2 act as a fingerprint of the menu. Without
    // it, position 6 in a different layout could be another command.
    auto separator = desktop.MenuItemAt(exportItem->submenu, 2);
    if (items != 23 || !separator || !(separator->state & native_ui::kMfSeparator))
        throw BridgeError("DipTrace Export menu differs from the inspected build; no command sent.");
    auto odb = desktop.MenuItemAt(exportItem->submenu, 6);
    // Windows reports 0xFFFFFFFF as the id of an item that opens a submenu, so neither it nor 0
    // can be posted as a command.
    if (!odb || odb->id == 0 || odb->id == 0xFFFFFFFFu || odb->submenu != 0 ||
        (odb->state & (native_ui::kMfGrayed | native_ui::kMfDisabled | native_ui::kMfSeparator)))
        throw BridgeError("Native ODB++ export is unavailable.");
    return odb->id;
}

// The entries of the output folder that are jobs: folders holding a regular
// file matrix/matrix.
std::vector<fs::path> JobsIn(const fs::path& folder) {
    // Looks only at direct children of the folder; a job nested deeper is not found. A folder that
    // cannot be opened throws from the iterator.
    std::vector<fs::path> jobs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory()) continue;
        if (fs::is_directory(entry.path() / "matrix") && fs::is_regular_file(entry.path() / "matrix" / "matrix"))
            jobs.push_back(entry.path());
    }
    return jobs;
}

}  // namespace

// Hidden controls are skipped, and a null caption accepts any text. The scan goes on after the
// first match, because a second one must raise the ambiguity error instead of being ignored.
WindowInfo FindUniqueControl(const Desktop& desktop, WindowId parent, const std::string& className,
                             const char* caption) {
    WindowInfo found;
    for (const auto& control : desktop.Descendants(parent)) {
        if (!control.visible || control.className != className) continue;
        if (caption && control.text != caption) continue;
        if (found.id != 0) throw BridgeError("Ambiguous native export control.");
        found = control;
    }
    if (found.id == 0) throw BridgeError("Expected native export control is missing.");
    return found;
}

// A null title matches any title. Absence is no error here, unlike in FindUniqueControl, since
// WaitForDialog calls this repeatedly until the window appears.
WindowInfo FindProcessWindow(const Desktop& desktop, const std::string& className, const char* title) {
    WindowInfo found;
    for (const auto& window : desktop.VisibleTopLevelWindows()) {
        if (window.className != className || (title && window.text != title)) continue;
        if (found.id != 0) throw BridgeError("Ambiguous native export dialog.");
        found = window;
    }
    return found;
}

// With a null class no extra window is allowed; with a class but a null title, every window of
// that class is. The fixed names below are tolerated on each call, among them #32768, the Windows
// class of popup menus.
void CheckNoUnexpectedWindows(const Desktop& desktop, const char* allowedClass, const char* allowedTitle) {
    for (const auto& window : desktop.VisibleTopLevelWindows()) {
        if (allowedClass && window.className == allowedClass && (!allowedTitle || window.text == allowedTitle))
            continue;
        if (window.className == "TForm1" || window.className == "TApplication" || window.className == "TFExportODBPP" ||
            window.className == "#32768")
            continue;
        // Logged before the throw because the error text does not name the window.
        AppendBridgeLog("UNEXPECTED WINDOW class=" + window.className + " title=" + window.text);
        throw BridgeError(
            "DipTrace opened a warning or an unexpected dialog. No data was sent. Review the native dialog, close this "
            "PCB Layout instance normally, then run --recover.");
    }
}

// Searches the items of every visible combo box in the group, so the caller names only the item
// and not the box that holds it. The text must match exactly and occur once in the whole group.
void SelectComboItem(const Desktop& desktop, WindowId group, const std::string& text) {
    WindowInfo list;
    std::int64_t index = -1;
    for (const auto& combo : desktop.Descendants(group)) {
        if (!combo.visible || combo.className != "TComboBox") continue;
        std::int64_t count = SendChecked(desktop, combo.id, native_ui::kCbGetCount, 0, 0);
        // A negative count is the combo box's error answer, and more than 31 items does not fit
        // the expected dialog.
        if (count < 0 || count > 31) throw BridgeError("Unexpected native export combo.");
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t length =
                SendChecked(desktop, combo.id, native_ui::kCbGetLbTextLen, static_cast<std::uint64_t>(i), 0);
            // The length excludes the terminator, so 1023 is the longest text that fits the 1024
            // asked for below.
            if (length < 0 || length >= 1024) throw BridgeError("Invalid native combo item.");
            auto item = desktop.SendForText(combo.id, native_ui::kCbGetLbText, static_cast<std::uint64_t>(i), 1024);
            if (!item) throw BridgeError(kNoAnswer);
            if (*item != text) continue;
            // The id set by an earlier match doubles as the found flag, so a repeat in the same
            // box is refused just like one in another box.
            if (list.id != 0) throw BridgeError("Ambiguous native combo item.");
            list = combo;
            index = i;
        }
    }
    if (list.id == 0) throw BridgeError("Required native export mode is unavailable.");
    SendChecked(desktop, list.id, native_ui::kCbSetCurSel, static_cast<std::uint64_t>(index), 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the notice that a user's
    // choice would cause is sent by hand. The notification code goes in the high word and the
    // control id in the low one: code 1 with id 0x1234 gives 0x00011234.
    const std::uint64_t notify = (static_cast<std::uint64_t>(native_ui::kCbnSelChange) << 16) |
                                 (static_cast<std::uint64_t>(list.controlId) & 0xFFFF);
    SendChecked(desktop, list.parent, native_ui::kWmCommand, notify, list.id);
    // Read back after the notice, since the parent's handler may itself change the selection.
    if (SendChecked(desktop, list.id, native_ui::kCbGetCurSel, 0, 0) != index)
        throw BridgeError("Native export mode selection failed.");
}

void TurnOffCheckBox(const Desktop& desktop, WindowId group, const std::string& caption) {
    WindowInfo box = FindUniqueControl(desktop, group, "TCheckBox", caption.c_str());
    std::int64_t state = SendChecked(desktop, box.id, native_ui::kBmGetCheck, 0, 0);
    // Refuses the third, indeterminate state as well as error answers, because the result of a
    // click on those is not known.
    if (state != native_ui::kBstUnchecked && state != native_ui::kBstChecked)
        throw BridgeError("Unexpected native checkbox state.");
    // A click toggles the box, so clicking one that is already clear would turn the option on.
    if (state == native_ui::kBstUnchecked) return;
    ClickEnabled(desktop, box);
    // The posted click is handled in DipTrace's own time, so the state is polled every 20 ms for
    // up to two seconds.
    auto until = Clock::now() + std::chrono::milliseconds(2000);
    state = SendChecked(desktop, box.id, native_ui::kBmGetCheck, 0, 0);
    while (state == native_ui::kBstChecked && Clock::now() < until) {
        Sleep(20);
        state = SendChecked(desktop, box.id, native_ui::kBmGetCheck, 0, 0);
    }
    // The loop also ends on a timeout or on a state other than checked; only a clear box passes
    // this last reading.
    if (SendChecked(desktop, box.id, native_ui::kBmGetCheck, 0, 0) != native_ui::kBstUnchecked)
        throw BridgeError("Cannot turn off native export compression.");
}

// Lists names from the output folder upwards, the order in which ReadSelectedTreePath returns
// them. For /u/AppData/Local/DipTraceOdbExport/Runs/G/native with local data in /u/AppData/Local,
// the result is native, G, Runs, DipTraceOdbExport, Local, AppData.
std::vector<std::string> ExpectedTreePath(const std::string& outputFolder, const std::string& localAppData) {
    std::vector<std::string> names;
    const fs::path stop = fs::path(localAppData).lexically_normal().parent_path();
    fs::path at = fs::path(outputFolder).lexically_normal();
    // A trailing separator leaves an empty last name after normalising; stepping up once drops it.
    if (at.has_filename() == false) at = at.parent_path();
    while (!at.empty() && at.has_filename()) {
        names.push_back(at.filename().string());
        // The stop folder's own name is included before the loop ends. A path that does not pass
        // through it runs up to the root, which has no file name.
        if (at == stop) break;
        at = at.parent_path();
    }
    return names;
}

std::vector<std::string> ReadSelectedTreePath(const Desktop& desktop, WindowId tree) {
    std::int64_t item = SendChecked(desktop, tree, native_ui::kTvmGetNextItem, native_ui::kTvgnCaret, 0);
    // The tree control resolves pointers in its own process, so the item record and its text must
    // lie in DipTrace's memory. One block holds the record, followed by 2048 bytes of text, which
    // is 1024 UTF-16 units.
    native_ui::RemoteBuffer block(desktop, native_ui::kTvItemSize + 2048);
    if (block.Address() == 0) throw BridgeError("Cannot allocate folder-dialog input buffer.");
    std::vector<std::string> texts;
    // A zero handle marks the end of the ancestors; the cap of 100 ends the walk if the parent
    // links should never reach it.
    while (item != 0 && texts.size() < 100) {
        std::string record(native_ui::kTvItemSize, '\0');
        // Writes the low byte first, as the 64-bit Windows record needs: 5 in four bytes becomes
        // 05 00 00 00.
        auto put = [&record](size_t offset, std::uint64_t value, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i) record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        put(native_ui::kTvItemMask, native_ui::kTvifText | native_ui::kTvifHandle, 4);
        put(native_ui::kTvItemHandle, static_cast<std::uint64_t>(item), 8);
        put(native_ui::kTvItemText, block.Address() + native_ui::kTvItemSize, 8);
        put(native_ui::kTvItemTextMax, 1024, 4);
        // The whole record is written again for each item, because the handle changes and the
        // control may have altered the record, including its text pointer, when it answered.
        if (!desktop.WriteMemory(block.Address(), record))
            throw BridgeError("Cannot write folder-dialog input buffer.");
        if (SendChecked(desktop, tree, native_ui::kTvmGetItemW, 0, block.Address()) == 0)
            throw BridgeError("Cannot verify selected native folder.");
        auto text = desktop.ReadMemory(block.Address() + native_ui::kTvItemSize, 2048);
        if (!text) throw BridgeError("Cannot read folder-dialog result.");
        // UTF-16LE up to its NUL, ASCII-folded for the comparison of names.
        std::u16string wide;
        for (size_t i = 0; i + 1 < text->size(); i += 2) {
            char16_t unit = static_cast<char16_t>(static_cast<unsigned char>((*text)[i]) |
                                                  (static_cast<unsigned char>((*text)[i + 1]) << 8));
            if (unit == 0) break;
            wide += unit;
        }
        std::string name;
        for (char16_t unit : wide) {
            if (unit < 0x80) {
                name += static_cast<char>(unit);
            } else if (unit < 0x800) {
                // Two-byte UTF-8 form: U+00E9 gives 0xC3 and 0xA9.
                name += static_cast<char>(0xC0 | (unit >> 6));
                name += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                name += static_cast<char>(0xE0 | (unit >> 12));
                name += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                name += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        texts.push_back(name);
        item = SendChecked(desktop, tree, native_ui::kTvmGetNextItem, native_ui::kTvgnParent,
                           static_cast<std::uint64_t>(item));
    }
    return texts;
}

void SelectOutputFolder(const Desktop& desktop, WindowId dialog, const std::string& outputFolder) {
    // The class and title of a folder dialog are common to many uses, so its prompt text is what
    // shows that this one belongs to the ODB++ export.
    bool purpose = false;
    for (const auto& control : desktop.Descendants(dialog))
        if (control.visible && control.className == "Static" &&
            control.text == "Please select folder to save ODB++ files")
            purpose = true;
    if (!purpose) throw BridgeError("Unexpected folder-dialog purpose.");
    WindowInfo tree = FindUniqueControl(desktop, dialog, "SysTreeView32", nullptr);

    std::string path = outputFolder;
    path.push_back('\0');
    native_ui::RemoteBuffer input(desktop, path.size());
    if (input.Address() == 0) throw BridgeError("Cannot allocate folder-dialog input buffer.");
    if (!desktop.WriteMemory(input.Address(), path)) throw BridgeError("Cannot write folder-dialog input buffer.");
    SendChecked(desktop, dialog, native_ui::kBffmSetSelectionW, 1, input.Address());

    const fs::path runs = fs::path(BridgeDataFolder()) / "Runs";
    // The output folder must lie exactly two levels below Runs, as Runs/G/native does. OK has not
    // been pressed yet, so a throw here confirms no folder.
    if (fs::path(outputFolder).lexically_normal().parent_path().parent_path() != runs.lexically_normal())
        throw BridgeError("Output is not in the current user's private Runs directory.");
    const std::vector<std::string> expected =
        ExpectedTreePath(outputFolder, mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData));
    // The tree may still be expanding after the request, so its selection is read repeatedly,
    // every 60 ms for up to five seconds.
    const auto until = Clock::now() + std::chrono::milliseconds(5000);
    bool matched = false;
    while (!matched) {
        std::vector<std::string> shown = ReadSelectedTreePath(desktop, tree.id);
        // The tree must show at least one level above the expected names: six expected names need
        // seven shown. Those extra upper levels are not compared.
        matched = shown.size() > expected.size();
        // Having matched in the loop condition stops at the first difference and also keeps a
        // short list from being indexed past its end.
        for (size_t i = 0; matched && i < expected.size(); ++i)
            matched = mivra::platform::EqualsNoCase(shown[i], expected[i]);
        if (matched || Clock::now() >= until) break;
        Sleep(60);
    }
    if (!matched) throw BridgeError("The native folder dialog did not select the requested private output directory.");
    AppendBridgeLog("FOLDER selected unique private run: " + outputFolder);
    // Pressed only after the tree has shown the requested folder, since this click lets DipTrace
    // start writing there.
    ClickEnabled(desktop, FindUniqueControl(desktop, dialog, "Button", "OK"));
}

// The output folder should be new, because any job already in it would count in the final search.
// The steps depend on each other's windows and must keep their order.
std::string RequestNativeExport(std::uint32_t pid, const std::string& outputFolder, const std::string& expectedTitle,
                                bool cam350, bool odb81) {
    const Desktop desktop(pid);
    WindowInfo editor = FindPcbEditor(pid);
    // A disabled editor usually means that a modal dialog is open, so no command is sent to it.
    if (!editor.enabled || editor.text != expectedTitle) throw BridgeError("The active PCB changed or is busy.");
    CheckNoUnexpectedWindows(desktop, nullptr, nullptr);

    const std::uint64_t command = ExportCommand(desktop, editor);
    if (!desktop.Post(editor.id, native_ui::kWmCommand, command, 0))
        throw BridgeError("Cannot request native ODB++ export.");
    // Set once and passed on, so time spent waiting for the first dialog shortens what is left for
    // the second and for the export itself.
    const Clock::time_point deadline = Clock::now() + ExportLimit();

    WindowInfo dialog = WaitForDialog(desktop, "TFExportODBPP", "Export ODB++", deadline);
    FillExportDialog(desktop, dialog, cam350, odb81);
    ClickEnabled(desktop, FindUniqueControl(desktop, dialog.id, "TButton", "Export"));

    WindowInfo folderDialog = WaitForDialog(desktop, "#32770", "Browse For Folder", deadline);
    SelectOutputFolder(desktop, folderDialog.id, outputFolder);
    bool complete = false;
    while (!complete && Clock::now() < deadline) {
        auto present = desktop.Window(editor.id);
        if (!present) throw BridgeError("DipTrace closed before native export completion.");
        bool dialogs = false, message = false;
        for (const auto& window : desktop.VisibleTopLevelWindows()) {
            if (window.className == "#32770" || window.className == "TFExportODBPP") dialogs = true;
            if (window.className == "TFMyMessage") message = true;
        }
        // Both signs are needed: no export or folder dialog on screen, and an editor that accepts
        // input again. A dialog that has closed does not alone show that DipTrace has finished.
        if (!dialogs && present->enabled) {
            complete = true;
            break;
        }
        if (message)
            throw BridgeError("DipTrace reported a native export error; inspect its dialog. No data was sent.");
        Sleep(80);
    }
    if (!complete) throw BridgeError("Native ODB++ export did not complete within 90 seconds. No data was sent.");
    // The window is read afresh, because the loop does not compare titles and another board may
    // have been opened while the export ran.
    auto present = desktop.Window(editor.id);
    if (!present || present->text != expectedTitle) throw BridgeError("The active PCB changed during native export.");

    std::vector<fs::path> jobs = JobsIn(outputFolder);
    // Several jobs leave no way to tell which one this export wrote, so none is chosen.
    if (jobs.size() > 1) throw BridgeError("More than one native job was produced.");
    if (jobs.empty()) throw BridgeError("Native export completed without a job in the new output directory.");
    return jobs[0].string();
}

}  // namespace diptrace_bridge
