/*
 * Plays the editor's windows for an exporter that drives them by messages: the main frame, its
 * scheme selector, two option dialogs and the message boxes. Each request line reaches
 * Desktop::Answer, which works on a map of open windows under one mutex and mirrors every window
 * and control as a file in the desktop folder. The usual path picks the scheme, posts the command
 * that opens the output dialog, sets its controls, presses its button 1 and answers the save
 * prompt. RunExport then writes the job and log and shows the completion message, whose answer
 * closes the dialog and enables the frame again.
 */
#include "tests/standins/toolhost/PadsWindows.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <mutex>
#include <vector>

#include "tests/standins/toolhost/LineServer.h"
#include "tests/support/BoardJob.h"

namespace toolhost {

namespace {

namespace fs = std::filesystem;
// The window messages the exporter sends.
namespace wm {
constexpr uint32_t kSetText = 0x000C, kGetText = 0x000D, kGetTextLength = 0x000E, kCommand = 0x0111;
// Requests carry these numbers in decimal, so a click arrives as 245.
constexpr uint32_t kGetCheck = 0x00F0, kClick = 0x00F5;
constexpr uint32_t kGetLbText = 0x0148, kGetCurSel = 0x0147, kGetLbTextLen = 0x0149;
constexpr uint32_t kLButtonDown = 0x0201, kLButtonUp = 0x0202;
}  // namespace wm

// The id names the control within its dialog and is what the scenario keys and records use; the
// handle is the key in Window::controls. A combo text of "-" stands for no selection.
struct Control {
    int32_t id = 0;
    std::string className;
    int state = 0;     // check boxes
    std::string text;  // combo selection, edit text
};

struct Window {
    std::string className, title;
    bool enabled = true;
    std::map<uint32_t, Control> controls;
    std::string label;                 // message boxes
    std::vector<std::string> buttons;  // message boxes
};

// The frame and the selector's popup have handles but no entry in windows_, which holds just the
// dialogs and message boxes, so code that takes a handle treats those two apart. Start must run
// before the first request, as it sets the handles.
class Desktop {
public:
    Desktop(const Scenario& scenario, uint32_t frame, std::string folder)
        : scenario_(scenario), frame_(frame), folder_(std::move(folder)) {
        minimised_ = scenario_.Number("minimised", 0) != 0;
    }

    std::vector<std::string> Answer(const std::vector<std::string>& request) {
        // Held for the whole request, so each one sees finished changes; a control made to hang in
        // Send holds up the other connections as well.
        std::lock_guard<std::mutex> hold(mutex_);
        if (request.empty()) return {"FAIL"};
        const std::string& verb = request[0];
        // The leading 0 lets a field that is no number read as handle 0 instead of throwing:
        // "selector" becomes "0selector" and gives 0, while "66770" still gives 66770.
        const uint32_t handle = request.size() > 1 ? static_cast<uint32_t>(std::stoul("0" + request[1])) : 0;
        if (verb == "WINDOWS") {
            // The frame is added by hand, hence the size plus one. Four fields follow for each
            // window: handle, class, title and a flag.
            std::vector<std::string> reply{"OK", std::to_string(windows_.size() + 1), std::to_string(frame_),
                                           "Qt5QWindowIcon", "PADS Pro Layout - Board", "1"};
            for (const auto& [h, window] : windows_)
                reply.insert(reply.end(), {std::to_string(h), window.className, window.title, "1"});
            return reply;
        }
        if (verb == "CHILDREN") {
            std::vector<std::string> reply{"OK", "0"};
            auto found = windows_.find(handle);
            if (found != windows_.end())
                for (const auto& [h, control] : found->second.controls)
                    reply.insert(reply.end(), {std::to_string(h), std::to_string(control.id), control.className});
            // The count is filled in last, from the fields added after the first two: 18 controls
            // make 56 fields, and (56 - 2) / 3 = 18. An unknown handle gives 0.
            reply[1] = std::to_string((reply.size() - 2) / 3);
            return reply;
        }
        if (verb == "ICONIC") return {"OK", minimised_ ? "1" : "0"};
        if (verb == "RESTORE") {
            minimised_ = false;
            return {"OK"};
        }
        if (verb == "SEND" && request.size() == 5) return Send(handle, std::stoul(request[2]), request[4]);
        if (verb == "POST" && request.size() == 5) return Post(handle, std::stoul(request[2]), std::stol(request[3]));
        // Taken before the prompt lookup, because the second field of these requests need not be a
        // window handle.
        if (verb.starts_with("UIA_") || verb == "FOREGROUND" || verb == "TOCLIENT") return Toolbar(request);
        auto prompt = windows_.find(handle);
        // The remaining verbs apply to message boxes, which are told from the dialogs by this
        // title; ShowPrompt has to set the same one.
        if (prompt == windows_.end() || prompt->second.title != "PADS Pro Layout") return {"FAIL"};
        if (verb == "LABELS") return {"OK", "1", prompt->second.label};
        const std::string name = request.size() > 2 ? request[2] : std::string();
        const bool has = std::find(prompt->second.buttons.begin(), prompt->second.buttons.end(), name) !=
                         prompt->second.buttons.end();
        if (verb == "BUTTONS") return {"OK", has ? "1" : "0", "1"};
        if (verb == "INVOKE" && has) {
            // Answering erases the prompt from windows_, so the iterator must not be used after
            // this; the button name is a copy for that reason.
            Answered(handle, name);
            return {"OK"};
        }
        return {"FAIL"};
    }

private:
    // Searches all open windows, as control handles are unique across them. The pointer stays good
    // until its window is closed, and opening another window does not move it.
    Control* FindControl(uint32_t handle, uint32_t* dialog = nullptr) {
        for (auto& [h, window] : windows_) {
            auto found = window.controls.find(handle);
            if (found != window.controls.end()) {
                if (dialog) *dialog = h;
                return &found->second;
            }
        }
        return nullptr;
    }

    void Record(const std::string& line) {
        const std::string file = scenario_.Text("ui_record");
        if (!file.empty()) std::ofstream(file, std::ios::app) << line << '\n';
    }

    // Rewrites the whole file, so the same call serves for a new window and for a change of state:
    // "1234 0" is a disabled window of process 1234.
    void List(uint32_t handle, bool enabled) {
        std::ofstream(folder_ + "/" + std::to_string(handle)) << getpid() << (enabled ? " 1\n" : " 0\n");
    }
    // Removing a file that is not there is no error, so a popup that was never listed can be
    // collapsed.
    void Unlist(uint32_t handle) { fs::remove(folder_ + "/" + std::to_string(handle)); }

    uint32_t Open(Window window) {
        const uint32_t handle = next_;
        // Steps of 64 leave room for 63 controls behind each window; the largest dialog has 18.
        // With the frame at 66770 the first window is 66834, its controls run from 66835, and the
        // next window is 66898.
        next_ += 64;
        uint32_t child = handle + 1;
        std::map<uint32_t, Control> controls;
        // Replaces the provisional keys 0, 1, 2 from Dialog with real handles. The map runs in key
        // order, so the controls keep the order in which they were declared.
        for (auto& [unused, control] : window.controls) controls[child++] = control;
        window.controls = controls;
        List(handle, true);
        for (const auto& [h, control] : window.controls) List(h, true);
        windows_[handle] = std::move(window);
        return handle;
    }

    // An unknown handle, 0 included, is ignored. The control files go first, while the entry that
    // names them still exists.
    void Close(uint32_t handle) {
        auto found = windows_.find(handle);
        if (found == windows_.end()) return;
        for (const auto& [h, control] : found->second.controls) Unlist(h);
        Unlist(handle);
        windows_.erase(found);
    }

    void SetEnabled(uint32_t handle, bool enabled) {
        // The frame must not reach the lookup below, which would add an empty window under its
        // handle and show it in WINDOWS.
        if (handle == frame_) {
            List(frame_, enabled);
            return;
        }
        windows_[handle].enabled = enabled;
        List(handle, enabled);
    }

    Window Dialog(const char* title, const std::vector<std::pair<int32_t, std::string>>& controls) {
        Window window;
        window.className = "#32770";
        window.title = title;
        uint32_t key = 0;
        for (const auto& [id, className] : controls) {
            Control control;
            control.id = id;
            control.className = className;
            const std::string check = "check_" + std::to_string(id);
            // Controls start checked unless the scenario says otherwise: check_1069=0 starts that
            // one unchecked.
            control.state = scenario_.Number(check, 1);
            if (className == "ComboBox") control.text = scenario_.Text("combo_" + std::to_string(id), Reviewed(id));
            window.controls[key++] = control;
        }
        return window;
    }

    // Combo selections used where the scenario has no combo_ entry for the id: 1110 shows "8.0",
    // and 1013 shows "None".
    static std::string Reviewed(int32_t id) {
        switch (id) {
            case 1009: return "Placement Outline";
            case 1106: return "English";
            case 1110: return "8.0";
            case 1114: return "Loc: ODBSetup";
            default: return "None";
        }
    }

    std::vector<std::string> Send(uint32_t handle, uint32_t message, const std::string& text) {
        Control* control = FindControl(handle);
        if (!control) return {"FAIL"};
        // Control ids here are never 0, so the default makes none of them hang.
        if (control->id == scenario_.Number("hang_control", 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // past the sender's 3 s
        switch (message) {
            case wm::kGetCheck: return {"OK", std::to_string(control->state), ""};
            // There is no item list: any selection counts as item 0, and "-" gives -1.
            case wm::kGetCurSel: return {"OK", control->text == "-" ? "-1" : "0", ""};
            case wm::kGetLbTextLen: return {"OK", std::to_string(control->text.size()), ""};
            case wm::kGetLbText: return {"OK", std::to_string(control->text.size()), control->text};
            case wm::kSetText: {
                const size_t limit = static_cast<size_t>(scenario_.Number("edit_limit", 32767));
                // The control keeps the shortened text while the record gets all of it. With
                // edit_limit=5, "/tmp/out" reads back as "/tmp/", which lets a test see whether
                // the sender checks what it wrote.
                control->text = text.substr(0, limit);
                Record("SETTEXT " + std::to_string(control->id) + " " + text);
                return {"OK", "1", ""};
            }
            case wm::kGetTextLength: return {"OK", std::to_string(control->text.size()), ""};
            case wm::kGetText: return {"OK", std::to_string(control->text.size()), control->text};
            // Other messages succeed with result 0, as a window that does not handle them would
            // answer.
            default: return {"OK", "0", ""};
        }
    }

    // The top bar: the scheme selector, its popup item "O++ Session" while
    // it is expanded, and the O++ command of that scheme.
    std::vector<std::string> Toolbar(const std::vector<std::string>& request) {
        const std::string& verb = request[0];
        const std::string pid = std::to_string(getpid());
        const std::string itemId =
            "QApplication.TimberlineFrame.topBar.TOPBAR_SCHEMES_COMBO.SchemeSelectionCombobox.SchemeSelectionComboboxPopup";
        if (verb == "UIA_FRAME") return {"OK", scenario_.Text("frame_id", "QApplication.TimberlineFrame")};
        if (verb == "FOREGROUND") return {"OK", scenario_.Number("background", 0) ? "0" : std::to_string(frame_)};
        // Client coordinates are the screen ones less a fixed origin of 100, 30, so the point 120,
        // 40 from UIA_POINT becomes 20, 10.
        if (verb == "TOCLIENT" && request.size() == 4)
            return {"OK", std::to_string(std::stol(request[2]) - 100), std::to_string(std::stol(request[3]) - 30)};
        if (verb == "UIA_FIND" && request.size() == 5) {
            const std::string& id = request[2];
            std::vector<std::string> found;
            if (id == "QApplication.TimberlineFrame.topBar.TOPBAR_SCHEMES_COMBO.SchemeSelectionCombobox" &&
                request[3] == "50003")
                found.push_back("selector");
            // The popup item can be found only while the selector is expanded, so UIA_EXPAND has
            // to come first; no_item hides it even then.
            if (id == itemId && request[3] == "50007" && request[4] == "O++ Session" && expanded_ &&
                !scenario_.Number("no_item", 0))
                found.push_back("item");
            // The command appears once the scheme has been switched, and duplicate_command adds a
            // second match so that the search is ambiguous.
            if (id == "QApplication.TimberlineFrame.topBar.Torvane_ODBPP" && request[3] == "50002" &&
                Scheme() == "O++ Session") {
                found.push_back("command");
                if (scenario_.Number("duplicate_command", 0)) found.push_back("command2");
            }
            // No match is still a success, with a count of 0.
            std::vector<std::string> reply{"OK", std::to_string(found.size())};
            reply.insert(reply.end(), found.begin(), found.end());
            return reply;
        }
        if (verb == "UIA_STATE" && request.size() == 2)
            return {"OK", "1", "0", request[1] == "selector" ? Scheme() : std::string(), expanded_ ? "1" : "0"};
        if (verb == "UIA_EXPAND" && request.size() == 3) {
            expanded_ = request[2] == "1";
            if (expanded_) {
                // The popup is in the desktop folder while it is open and is taken off again on
                // collapse.
                List(popup_, true);
            } else {
                Unlist(popup_);
            }
            Record(expanded_ ? "EXPAND" : "COLLAPSE");
            return {"OK"};
        }
        if (verb == "UIA_POINT") return {"OK", "120", "40"};
        if (verb == "UIA_HIT") {
            // An obscured point reports another element in the frame instead of the item in the
            // popup, though the process is the same.
            if (scenario_.Number("obscured", 0)) return {"OK", "Other", "x", pid, "50000", std::to_string(frame_)};
            return {"OK", "O++ Session", itemId, pid, "50007", std::to_string(popup_)};
        }
        return {"FAIL"};
    }

    std::string Scheme() {
        // The scenario's scheme is read on first use; after that the value set by Post stands.
        if (scheme_.empty()) scheme_ = scenario_.Text("scheme", "Standard Top Bar");
        return scheme_;
    }

    std::vector<std::string> Post(uint32_t handle, uint32_t message, long wParam) {
        if (handle == popup_ && (message == wm::kLButtonDown || message == wm::kLButtonUp)) {
            Record(message == wm::kLButtonDown ? "BUTTON DOWN" : "BUTTON UP");
            // Choosing takes effect on release, as with a menu item: the scheme changes and the
            // popup closes. The press is just recorded.
            if (message == wm::kLButtonUp) {
                scheme_ = "O++ Session";
                expanded_ = false;
                Unlist(popup_);
            }
            return {"OK"};
        }
        if (handle == frame_ && message == wm::kCommand && wParam == 33017) {
            output_ = Open(Dialog("ODB++Design Output",
                                  {{1009, "ComboBox"}, {1013, "ComboBox"}, {1015, "ComboBox"}, {1106, "ComboBox"},
                                   {1110, "ComboBox"}, {1114, "ComboBox"}, {1118, "Button"}, {1, "Button"},
                                   {1069, "Button"}, {1033, "Button"}, {1095, "Button"}, {1081, "Button"},
                                   {1107, "Button"}, {1008, "Button"}, {1085, "Button"}, {1060, "Edit"},
                                   {1061, "Edit"}, {1062, "Edit"}}));
            // The dialog is modal, so the frame stays disabled until the completion message is
            // answered.
            SetEnabled(frame_, false);
            return {"OK"};
        }
        uint32_t dialog = 0;
        Control* control = FindControl(handle, &dialog);
        if (!control || message != wm::kClick) return {"FAIL"};
        Record("CLICK " + std::to_string(control->id));
        // Both dialogs have a control 1, so the id alone does not tell which one was pressed; the
        // owning dialog decides.
        if (control->id == 1118 && dialog == output_) {
            advanced_ = Open(Dialog("Advanced Options", {{1096, "Button"}, {1032, "Button"}, {1046, "Button"},
                                                         {1031, "Button"}, {1134, "Button"}, {1, "Button"}}));
            SetEnabled(output_, false);
        } else if (control->id == 1 && dialog == advanced_) {
            Close(advanced_);
            advanced_ = 0;
            SetEnabled(output_, true);
        } else if (control->id == 1 && dialog == output_) {
            // Takes the texts by control id at the moment of pressing, since RunExport runs later,
            // after the prompt, and looks them up by id.
            for (const auto& [h, c] : windows_[output_].controls) edits_[c.id] = c.text;
            SetEnabled(output_, false);
            if (scenario_.Number("save_prompt", 1) != 0) {
                ShowPrompt("Save changes to Local setup file \"ODBSetup\"?", {"Yes", "No", "Cancel"});
            } else {
                RunExport();
            }
        } else if (control->state == 0 || control->state == 1) {
            // Any other control clicked flips between 0 and 1. A state outside those two, set by
            // the scenario, stays as it is.
            control->state = 1 - control->state;
        }
        return {"OK"};
    }

    void ShowPrompt(const std::string& label, std::vector<std::string> buttons) {
        Window prompt;
        prompt.className = "Qt5QWindowIcon";
        prompt.title = "PADS Pro Layout";
        prompt.label = label;
        prompt.buttons = std::move(buttons);
        Open(std::move(prompt));
    }

    void Answered(uint32_t prompt, const std::string& button) {
        // Copied because Close erases the window that holds the label.
        const std::string label = windows_[prompt].label;
        Close(prompt);
        if (label.starts_with("Save changes")) {
            // The counter is 0 for the first save prompt answered, so second_save_prompt repeats
            // the question once whichever button was pressed; the next answer counts.
            if (secondSave_++ == 0 && scenario_.Number("second_save_prompt", 0) != 0) {
                ShowPrompt(label, {"Yes", "No", "Cancel"});
                return;
            }
            // The export runs on "No", which leaves the setup file's changes unsaved; after
            // another button no job, log or completion message follows.
            if (button == "No") RunExport();
            return;
        }
        // Any other label is the completion message, and its answer ends the round.
        Close(output_);
        output_ = 0;
        SetEnabled(frame_, true);
    }

    // What Layout's exporter does: the job, the completion log and a
    // rewritten set-up profile, then the completion message.
    void RunExport() {
        // The job of the open design: the given job marked with its path.
        const std::string job = scenario_.Text("job");
        // Edit 1062 holds the output folder and 1061 the job name: "/tmp/out" and "board" give
        // /tmp/out/board.
        if (!job.empty())
            mivra::test::WriteJobForBoard(job, edits_[1062] + "/" + edits_[1061], scenario_.Text("design"));
        std::string log = scenario_.Text("log_text", "ODB++ output\nProcess Completed at 10:00\n");
        // A scenario value sits on one line, so a backslash followed by n stands for a line break
        // and is replaced here; the default text already has real ones.
        for (size_t at = log.find("\\n"); at != std::string::npos; at = log.find("\\n", at)) log.replace(at, 2, "\n");
        std::ofstream(edits_[1060] + "/ODBPPOut.txt") << log;
        const std::string config = scenario_.Text("config");
        // Adds an empty line to the profile, which changes the file without touching its settings.
        if (!config.empty()) std::ofstream(config + "/ODBSetup.eocf", std::ios::app) << "\n";
        // The scenario's text must not begin with "Save changes", or Answered would take this for
        // the save prompt.
        ShowPrompt(scenario_.Text("completion", "Process completed successfully."), {"OK"});
    }

    Scenario scenario_;
    uint32_t frame_;
    std::string folder_;
    std::mutex mutex_;
    std::map<uint32_t, Window> windows_;
    std::map<int32_t, std::string> edits_;
    uint32_t next_ = 0;
    uint32_t output_ = 0, advanced_ = 0;
    int secondSave_ = 0;
    bool minimised_ = false;
    std::string scheme_;
    bool expanded_ = false;
    uint32_t popup_ = 0;

public:
    // Places the popup 32 above the frame and the first dialog 64 above it, so the handles cannot
    // meet: a frame at 66770 gives 66802 and 66834.
    void Start() {
        popup_ = frame_ + 32;
        next_ = frame_ + 64;
        expanded_ = scenario_.Number("expanded", 0) != 0;
    }
};

}  // namespace

// The handles are set before the socket opens, so no request sees them as 0. The socket is named
// after the process, for example 1234.ui, next to the window files; false means it could not be
// made.
bool StartPadsWindows(const Scenario& scenario, uint32_t frame, const std::string& desktopFolder) {
    auto* desktop = new Desktop(scenario, frame, desktopFolder);  // lives as long as the process
    desktop->Start();
    return ServeLinesAt(desktopFolder + "/" + std::to_string(getpid()) + ".ui",
                        [desktop](const std::vector<std::string>& request) { return desktop->Answer(request); });
}

}  // namespace toolhost
