// Scenario words:
//   second-editor      a second visible "TForm1" window
//   hidden-editor      a second, hidden "TForm1" window (not counted)
//   menu-22, menu-24   the Export submenu with 22 or 24 items
//   no-separator       no separator at position 2 of the Export submenu
//   odb-disabled       the ODB++ item greyed
//   duplicate-combo    "ODB++ 7.0" in both lists of the export dialog
//   offset-comma       an offset field reading "0,0"
//   offset-mm          offset fields reading "0 mm" and "0.000"
//   offset-half        an offset field reading "0.5"
//   origin-checked     "Use Design Origin" checked
//   compress-stuck     "Compress Large Files" does not turn off
//   compress-off       both compression boxes already unchecked
//   warning-window     a "TFWarning" window instead of the export dialog
//   error-message      a "TFMyMessage" box instead of the job after OK
//   two-jobs           the job written twice
//   no-job             nothing written
//   tree-stuck         the folder tree ignores the selection
//   hang               sent messages get no answer
//   slow               the export takes 4 seconds
#include "tests/standins/toolhost/DipTraceProfile.h"

#include <filesystem>

#include "tests/support/BoardJob.h"

namespace toolhost::diptrace {
namespace fs = std::filesystem;

namespace {

// Win32 message numbers, written out so that the client's messages can be matched without the
// Windows headers. The last ones are sums of a base (0x0400 or 0x1100) and an offset.
constexpr unsigned kWmGetText = 0x000D;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kBmGetCheck = 0x00F0;
constexpr unsigned kBmClick = 0x00F5;
constexpr unsigned kCbGetCount = 0x0146;
constexpr unsigned kCbGetCurSel = 0x0147;
constexpr unsigned kCbGetLbText = 0x0148;
constexpr unsigned kCbGetLbTextLen = 0x0149;
constexpr unsigned kCbSetCurSel = 0x014E;
constexpr unsigned kBffmSetSelectionW = 0x0400 + 103;
constexpr unsigned kTvmGetNextItem = 0x1100 + 10;
constexpr unsigned kTvmGetItemW = 0x1100 + 62;
// Equals 40000 + 6, the id that BuildMenus' numbering gives to position 6 of the Export submenu,
// where the ODB++ item stands.
constexpr std::uint64_t kOdbCommand = 40006;
constexpr int kExportMs = 300;

// Lowest byte first: 2C 01 00 00 gives 0x012C, or 300. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended over the higher ones. The caller makes sure that offset + size
// lies within bytes; size may be at most 8.
std::uint64_t ReadLittle(const std::string& bytes, size_t offset, size_t size) {
    std::uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// Picks the sequence length from the lead byte and joins the low six bits of the bytes after it:
// C3 A9 gives 0xE9, stored as E9 00. A sequence cut off by the end of the text, or a stray
// continuation byte, is taken as a single character with the byte's own value.
std::string Utf16Le(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        size_t length = 1;
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            code = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
                   (utf8[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            length = 2;
        }
        i += length;
        auto unit = [&out](char32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>((u >> 8) & 0xFF);
        };
        // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

// Plays an export as a chain of steps: the menu command opens the export dialog, its Export button
// the folder dialog, and OK closes both and sets a due time after which Tick writes the job.
// Windows are remembered by id, since references into the host's list do not last.
class DipTraceProfile : public Profile {
public:
    DipTraceProfile(Host& host, const std::string& board, const std::string& job) : board_(board), job_(job) {
        Window& application = host.Add(0, "TApplication", "DipTrace PCB Layout");
        application.visible = false;
        // With a fresh Host the hidden application window gets id 100 and the editor 101. Just the
        // id is kept, because the Add calls below may move the list.
        editor_ = host.Add(0, "TForm1", "DipTrace PCB Layout - [" + board + "]").id;
        if (host.Has("second-editor")) host.Add(0, "TForm1", "DipTrace PCB Layout - [second]");
        if (host.Has("hidden-editor")) host.Add(0, "TForm1", "DipTrace PCB Layout - [hidden]").visible = false;
        BuildMenus(host);
    }

    std::uint64_t EditorWindow() const override { return editor_; }

    // Results that go back in the reply to "send". The window's class is not checked: one without
    // a list simply has no items, so its count is 0 and a text length is -1. Unknown messages give
    // 0.
    long Send(Host& host, Window& window, unsigned message, std::uint64_t wparam, std::uint64_t lparam) override {
        switch (message) {
            case kCbGetCount:
                return static_cast<long>(window.items.size());
            case kCbGetLbTextLen:
                return wparam < window.items.size() ? static_cast<long>(window.items[wparam].size()) : -1;
            case kCbSetCurSel:
                // An index past the end leaves the old selection in place.
                if (wparam >= window.items.size()) return -1;
                window.selection = static_cast<long>(wparam);
                return window.selection;
            case kCbGetCurSel:
                return window.selection;
            case kBmGetCheck:
                return window.check;
            case kWmCommand:
                // The high part of wparam is the notification code and the low 16 bits are the
                // control id: 0x00010065 logs "notify 1 control=101". It is recorded and changes
                // nothing else.
                host.Log("notify " + std::to_string(wparam >> 16) + " control=" + std::to_string(wparam & 0xFFFF));
                return 0;
            case kBffmSetSelectionW:
                return SetSelection(host, lparam);
            case kTvmGetNextItem:
                return NextTreeItem(host, wparam, lparam);
            case kTvmGetItemW:
                return GetTreeItem(host, lparam);
            default:
                return 0;
        }
    }

    // An unknown message or an index past the end gives empty text, which the client cannot tell
    // from a window whose text is empty.
    std::string SendForText(Host&, Window& window, unsigned message, std::uint64_t wparam) override {
        if (message == kWmGetText) return window.text;
        if (message == kCbGetLbText && wparam < window.items.size()) return window.items[wparam];
        return {};
    }

    // The branches tell the dialogs' buttons apart by class: the export dialog has a "TButton",
    // the folder dialog a plain "Button". Other messages, such as a click on Cancel, do nothing.
    void Post(Host& host, Window& window, unsigned message, std::uint64_t wparam, std::uint64_t) override {
        if (message == kWmCommand && window.id == editor_ && wparam == kOdbCommand) {
            host.Log("command odb++");
            // Disabled as under a modal dialog. Tick enables it again when the export ends, which
            // is how a client can see that it is over.
            host.Find(editor_)->enabled = false;
            if (host.Has("warning-window"))
                host.Add(0, "TFWarning", "Warning");
            else
                OpenExportDialog(host);
        } else if (message == kBmClick && window.className == "TCheckBox") {
            host.Log("click " + window.text);
            // With "compress-stuck" the click is logged but no check box changes, "Use Design
            // Origin" included.
            if (!host.Has("compress-stuck")) window.check = window.check ? 0 : 1;
        } else if (message == kBmClick && window.className == "TButton" && window.text == "Export") {
            host.Log("click Export");
            OpenFolderDialog(host);
        } else if (message == kBmClick && window.className == "Button" && window.text == "OK") {
            host.Log("click OK " + selected_);
            // The clicked button belongs to this dialog, so the window reference is invalid from
            // here on and must not be used below.
            host.Remove(folderDialog_);
            host.Remove(exportDialog_);
            // The job is written later, in Tick, so the host goes on answering requests while the
            // export seems to run.
            exportDue_ =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(host.Has("slow") ? 4000 : kExportMs);
            exporting_ = true;
        }
    }

    void Tick(Host& host) override {
        if (!exporting_ || std::chrono::steady_clock::now() < exportDue_) return;
        // Cleared first, so that one OK click leads to one export.
        exporting_ = false;
        if (host.Has("error-message")) {
            // Returns with the box open, no job written and the editor still disabled.
            host.Add(0, "TFMyMessage", "DipTrace");
            return;
        }
        // With "no-job", or without --job, nothing is written but the editor is enabled below as
        // after a finished export.
        if (!host.Has("no-job") && !job_.empty()) {
            // The job keeps its folder name under the chosen folder: "/data/job1" exported to
            // "/tmp/out" becomes "/tmp/out/job1".
            const fs::path target = fs::path(selected_) / fs::path(job_).filename();
            // The job of the open board: the given job marked with its path.
            mivra::test::WriteJobForBoard(job_, target, board_);
            // Copied after the board's path has been put in, so both jobs carry the same mark; the
            // second is named like "job1_2".
            if (host.Has("two-jobs")) fs::copy(target, target.string() + "_2", fs::copy_options::recursive);
            host.Log("wrote " + target.string());
        }
        host.Find(editor_)->enabled = true;
    }

private:
    // Menu handles are fixed: 1 is the menu bar, 2 the File menu, 3 the Export submenu. A submenu
    // value of 0 means the entry opens none.
    void BuildMenus(Host& host) {
        host.windowMenus[editor_] = 1;
        host.menus[1] = {{"&File", 0, 0, 2}, {"&Edit", 0, 0, 0}, {"&View", 0, 0, 0}};
        std::vector<MenuEntry> file;
        for (int i = 0; i < 12; ++i) file.push_back({"Item " + std::to_string(i), 41000u + unsigned(i), 0, 0});
        file[9] = {"Export", 0, 0, 3};
        host.menus[2] = file;
        int count = host.Has("menu-22") ? 22 : host.Has("menu-24") ? 24 : 23;
        std::vector<MenuEntry> exports;
        for (int i = 0; i < count; ++i) exports.push_back({"Format " + std::to_string(i), 40000u + unsigned(i), 0, 0});
        // Special entries replace generated ones instead of being inserted, so the item count and
        // the positions after them stay the same.
        if (!host.Has("no-separator")) exports[2] = {"", 0, 0x0800, 0};
        exports[6] = {"ODB++...", kOdbCommand, host.Has("odb-disabled") ? 0x0001u : 0u, 0};
        host.menus[3] = exports;
    }

    // A reference from Add is used up before the next Add, and parents are passed on by id; keep
    // to that order when adding controls.
    void OpenExportDialog(Host& host) {
        Window& dialog = host.Add(0, "TFExportODBPP", "Export ODB++");
        exportDialog_ = dialog.id;
        const std::uint64_t mode = host.Add(exportDialog_, "TGroupBox", "Export Mode").id;
        Window& modes = host.Add(mode, "TComboBox", "");
        // Replaces the default control id, which depends on how many windows were made before, so
        // the "notify" log lines are the same from run to run.
        modes.controlId = 101;
        modes.items = {"CAM350 v10", "Mentor Graphics ODB++"};
        // Starts on the other format, so a client has to select the ODB++ entry itself.
        modes.selection = 0;
        Window& versions = host.Add(mode, "TComboBox", "");
        versions.controlId = 102;
        versions.items = {"ODB++ 8.1", "ODB++ 7.0"};
        // Puts the same text in both lists, so looking for the combo by that entry finds two.
        if (host.Has("duplicate-combo")) versions.items.push_back("Mentor Graphics ODB++");
        versions.selection = 0;
        const long compressed = host.Has("compress-off") ? 0 : 1;
        host.Add(mode, "TCheckBox", "Compress Large Files").check = compressed;
        host.Add(mode, "TCheckBox", "Make Zip Archive").check = compressed;
        const std::uint64_t offset = host.Add(exportDialog_, "TGroupBox", "Offset").id;
        host.Add(offset, "TCheckBox", "Use Design Origin").check = host.Has("origin-checked") ? 1 : 0;
        host.Add(offset, "TEdit", host.Has("offset-mm") ? "0 mm" : "0");
        // The first matching word wins, so "offset-comma" goes before "offset-half" and
        // "offset-mm". "offset-mm" also changes the field above.
        host.Add(offset, "TEdit",
                 host.Has("offset-comma")  ? "0,0"
                 : host.Has("offset-half") ? "0.5"
                 : host.Has("offset-mm")   ? "0.000"
                                           : "0.00");
        host.Add(exportDialog_, "TButton", "Export");
    }

    void OpenFolderDialog(Host& host) {
        folderDialog_ = host.Add(0, "#32770", "Browse For Folder").id;
        host.Add(folderDialog_, "Static", "Please select folder to save ODB++ files");
        tree_ = host.Add(folderDialog_, "SysTreeView32", "").id;
        host.Add(folderDialog_, "Button", "OK");
        host.Add(folderDialog_, "Button", "Cancel");
        treeItems_ = {"Computer"};
    }

    // The tree item of index i has the handle 500 + i; its parent is i - 1.
    long SetSelection(Host& host, std::uint64_t address) {
        std::string bytes;
        std::string path;
        // Reads byte by byte because the length is not known: a NUL or the end of the block ends
        // the path. An address outside any block gives an empty path.
        for (std::uint64_t at = address; host.ReadMemory(at, 1, bytes) && bytes[0] != '\0'; ++at) path += bytes[0];
        selected_ = path;
        host.Log("select " + path);
        // The path is already stored and logged, so OK would export there although the tree still
        // shows its old items.
        if (host.Has("tree-stuck")) return 1;
        treeItems_ = {"Computer"};
        for (const auto& part : fs::path(path)) {
            // An absolute path yields "/" as its first part, which has no item of its own.
            // "/tmp/out" gives Computer (500), tmp (501) and out (502).
            if (part == "/") continue;
            treeItems_.push_back(part.string());
        }
        return 1;
    }

    // Flag 9 asks for the selected item, which is the last of the chain, and flag 3 for an item's
    // parent. For "/tmp/out" a client gets 502, then 501, 500 and finally 0, which ends its walk
    // upwards.
    long NextTreeItem(Host&, std::uint64_t flag, std::uint64_t item) {
        if (flag == 9) return 500 + static_cast<long>(treeItems_.size()) - 1;
        if (flag == 3) return item > 500 && item < 500 + treeItems_.size() ? static_cast<long>(item - 1) : 0;
        return 0;
    }

    // Reads the 64-bit TVITEMW layout from the client's block: item handle at 8, text pointer at
    // 24, text capacity at 32. The text goes to the block the pointer names, not into the reply,
    // so the client must allocate both and read it back.
    long GetTreeItem(Host& host, std::uint64_t address) {
        std::string record;
        if (!host.ReadMemory(address, 56, record)) return 0;
        const std::uint64_t item = ReadLittle(record, 8, 8);
        const std::uint64_t text = ReadLittle(record, 24, 8);
        const std::uint64_t capacity = ReadLittle(record, 32, 4);
        // A capacity of 0 must be refused here, as capacity - 1 below would wrap around.
        if (item < 500 || item >= 500 + treeItems_.size() || capacity == 0) return 0;
        std::string wide = Utf16Le(treeItems_[item - 500]);
        // Capacity counts UTF-16 units with the terminator: 4 leaves 3 units, or 6 bytes, plus 2
        // bytes for the NUL.
        if (wide.size() > (capacity - 1) * 2) wide.resize((capacity - 1) * 2);
        wide += std::string(2, '\0');
        return host.WriteMemory(text, wide) ? 1 : 0;
    }

    std::string board_;
    std::string job_;
    std::uint64_t editor_ = 0;
    std::uint64_t exportDialog_ = 0;
    std::uint64_t folderDialog_ = 0;
    std::uint64_t tree_ = 0;
    // The selected path from the root down; the index plus 500 is the item's handle.
    std::vector<std::string> treeItems_;
    std::string selected_;
    bool exporting_ = false;
    // Has a meaning just while exporting_ is true.
    std::chrono::steady_clock::time_point exportDue_;
};

}  // namespace

// Adds the windows and menus to host at once. The profile keeps ids from this host but no pointer
// to it, so later calls must pass the same Host.
std::unique_ptr<Profile> MakeDipTraceProfile(Host& host, const std::string& board, const std::string& job) {
    return std::make_unique<DipTraceProfile>(host, board, job);
}

}  // namespace toolhost::diptrace
