// The CADSTAR editor as the exporter meets it, for tests.
//
//   desedit.exe --class-id ID --pcb PCB --macros DIR --record DIR
//               [--resource DLL] [--save-fails TEXT] [--no-design]
//               [--lifetime-ms N] [--scenario FILE]
//
// It serves the automation interface at the endpoint of the class id:
// the application (GetCurrentDesign, GetMacrosPath, RunMacro) and its
// design (Name, GetType, Save).  RunMacro copies <macros>/<name>.mac to
// <record>/<n>-<name>.mac.  Every request is logged in <record>/calls.txt
// ("ID name", "CALL name").  --resource maps the file into the process, as
// the editor has its resource library loaded.  <record>/ready appears once
// the endpoint listens; the program ends after --lifetime-ms (30 s).
//
// The macros the exporter writes are played as CADSTAR would: their dialogs
// are published in the desktop folder (PublishedWindows.h) and answer the
// clicks posted there.  The rules macro shows "Assignments" and writes the scenario's
// DRC file (with "@PCB@" replaced by the PCB path) to the macro's output; the
// bare ODB++ macro shows an optional "Warning" (Yes/No) and then the "ODB++
// Export" options, which wait for Cancel; the export macro shows the options,
// starts gw2odb.exe (beside this program) to copy the scenario's job to the
// macro's output, records its exit code and then shows the "ODB++ Export
// Report" when the scenario has report lines.  Scenario lines "key=value":
//   drc=FILE  job=DIR  warning=1  report=LINE|LINE...  exporter-exit=N
//   exporter-delay-ms=N  dialog-at-start=TITLE  report-style=N
//   rules-hold=1 (the rules dialog stays open and no rules are written)

#include <fcntl.h>
#include <nng/nng.h>
#include <spawn.h>
#include <sys/wait.h>
#include <nng/protocol/reqrep0/rep.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/standins/fakecadstar/PublishedWindows.h"
#include "tests/standins/wire/LineFields.h"

// Runs one thread in which a turn of the pretend desktop alternates with at most one request, so
// the two halves share state without locks. FakeEditor resolves a request against kMembers, and
// its RunMacro hands the macro's text to FakeDesktop, which changes its window list and returns
// without waiting for a dialog or the exporter. The rest happens in later ticks: clicks read from
// a file, a countdown for the rules, a poll of the child process. Other processes see the window
// list only as the snapshot Publish writes, so a change that does not reach Publish stays
// unnoticed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace fake_cadstar;

struct Options {
    std::string classId;
    std::string pcb;
    std::string macros;
    std::string record;
    std::string resource;
    std::string saveFailure;
    bool design = true;
    int lifetimeMs = 30000;
    std::map<std::string, std::string> scenario;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file in one step: the temporary stream is closed at the end of its statement, so
// the text is written out before the rename, and a polling reader finds either the old contents or
// the new. The temporary lies beside the target because a rename cannot cross file systems.
void WriteWhole(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".fake.tmp";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, path);
}

// The path after `ExplorerFile "` in a macro, with its doubled backslashes
// made single again.
std::string ExplorerFile(const std::string& macro) {
    const std::string key = "ExplorerFile \"";
    std::size_t at = macro.find(key);
    if (at == std::string::npos) return "";
    std::size_t end = macro.find('"', at + key.size());
    std::string path;
    for (std::size_t i = at + key.size(); i < end; ++i) {
        path += macro[i];
        // Skips the second backslash of a pair: C:\\out\\a in the macro comes out as C:\out\a,
        // while a single backslash is kept as it is.
        if (macro[i] == '\\' && i + 1 < end && macro[i + 1] == '\\') ++i;
    }
    return path;
}

// The editor's dialogs as the desktop folder shows them, and the macros'
// play on them.
class FakeDesktop {
public:
    // Keeps a reference to the options, which must therefore outlive the desktop. The folder is
    // set before the first Show, as Show already writes a file there, and Publish runs even
    // without a start dialog, so that an empty desktop has its snapshot too.
    explicit FakeDesktop(const Options& options) : options_(options), pid_(static_cast<std::uint32_t>(getpid())) {
        folder_ = DesktopFolder();
        const std::string extra = Scenario("dialog-at-start");
        if (!extra.empty()) Show(Dialog(extra));
        Publish();
    }

    // The files carry this process's id in their names, so only its own are removed. Errors are
    // ignored because some may not exist, such as the exits file when no exporter ran.
    ~FakeDesktop() {
        for (const char* ending : {".windows", ".shown", ".clicks", ".exits"}) {
            std::error_code error;
            fs::remove(File(ending), error);
        }
    }

    // Chooses the play by how the macro's text begins. The bare export macro is compared whole
    // before the prefix test, which would match it as well and start an exporter for it.
    void RunMacro(const std::string& macro) {
        if (macro.rfind("Assignments", 0) == 0) {
            std::uint64_t rules = Dialog("Assignments");
            Add(rules, 12320, "SysTabControl32", "", kStyleChild);
            Add(rules, 0, "#32770", "Design Rules", kStyleChild | kStyleDialogControl);
            Show(rules);
            rulesOutput_ = ExplorerFile(macro);
            rulesWindow_ = rules;
            // Five ticks leave the dialog visible for about 50 ms on an idle loop, since a tick is
            // followed by a receive of up to 10 ms. Zero means no countdown, so a held dialog is
            // not closed by Tick.
            rulesTicks_ = Scenario("rules-hold") == "1" ? 0 : 5;
        } else if (macro == "ODB++\r\n") {
            if (Scenario("warning") == "1") {
                ShowWarning();
            } else {
                ShowOptions();
            }
        } else if (macro.rfind("ODB++\r\n", 0) == 0) {
            if (macro.find("MACROS_MESSAGE_BOX") != std::string::npos) {
                // The macro answers the warning itself.
                ShowWarning();
                // Shown and hidden before the next Publish, so no snapshot has this warning
                // visible, yet its handle stays in the .shown file as proof that it came up.
                Hide(warning_);
            }
            // The options dialog has to exist before the exporter is followed, because the report
            // is added as its child.
            ShowOptions();
            StartExporter(ExplorerFile(macro));
        }
        Publish();
    }

    // One turn of the event loop: clicks, the rules capture, the exporter.
    void Tick() {
        bool changed = TakeClicks();
        // Counts 5, 4, 3, 2, 1 and acts on the tick that reaches 0, after which the first test
        // keeps it from acting again until another rules macro sets the count.
        if (rulesTicks_ > 0 && --rulesTicks_ == 0) {
            const std::string drc = Scenario("drc");
            if (!drc.empty() && !rulesOutput_.empty()) {
                std::string text = ReadWhole(drc);
                for (std::size_t at; (at = text.find("@PCB@")) != std::string::npos;) text.replace(at, 5, options_.pcb);
                // The rules are written before the dialog is hidden, so a client that waits for
                // the dialog to go finds the file complete. Without a scenario file or an output
                // path the dialog closes all the same and nothing is written.
                WriteWhole(rulesOutput_, text);
            }
            Hide(rulesWindow_);
            changed = true;
        }
        // FollowExporter stands first so that it runs even when a click has already set changed;
        // the other way round, || would skip it.
        if (exporter_ > 0) changed = FollowExporter() || changed;
        if (changed) Publish();
    }

private:
    // A missing key and an empty value both give an empty string, so callers treat "report=" like
    // no report line.
    std::string Scenario(const std::string& key) const {
        auto found = options_.scenario.find(key);
        return found == options_.scenario.end() ? "" : found->second;
    }

    fs::path File(const char* ending) const { return fs::path(folder_) / (std::to_string(pid_) + ending); }

    // Returns the handle and not a pointer, since push_back may move the windows.
    std::uint64_t Add(std::uint64_t parent, std::int32_t id, const std::string& className, const std::string& title,
                      std::uint32_t style) {
        PublishedWindow window;
        // Process 1234 numbers its windows 1234001, 1234002 and so on, which keeps handles apart
        // between processes for up to 1000 windows in a process. A handle is never 0, which leaves
        // 0 free to mean no parent or no dialog.
        window.Handle = static_cast<std::uint64_t>(pid_) * 1000 + (++lastHandle_);
        window.Parent = parent;
        window.ControlId = id;
        window.ClassName = className;
        window.Title = title;
        window.Style = style;
        windows_.push_back(window);
        return windows_.back().Handle;
    }

    // Makes a top-level window that starts hidden; the caller adds the children and then calls
    // Show.
    std::uint64_t Dialog(const std::string& title) {
        std::uint64_t handle = Add(0, 0, "#32770", title, 0);
        Find(handle)->Visible = false;
        return handle;
    }

    // The pointer holds only until the next Add or Remove, which may move or replace the windows,
    // so callers look a window up again after either.
    PublishedWindow* Find(std::uint64_t handle) {
        for (PublishedWindow& window : windows_)
            if (window.Handle == handle) return &window;
        return nullptr;
    }

    // The handle must name an existing window, as the result of Find is used unchecked. A line is
    // appended at every call, so a dialog shown twice is listed twice, and one too brief for a
    // snapshot is still on record.
    void Show(std::uint64_t handle) {
        Find(handle)->Visible = true;
        std::ofstream(File(".shown"), std::ios::app) << handle << "\n";
    }

    // Leaves the window and its children in the list, so it can be shown again under the same
    // handle. An unknown handle is ignored.
    void Hide(std::uint64_t handle) {
        if (PublishedWindow* window = Find(handle)) window->Visible = false;
    }

    // Takes out the window and its direct children only; a window nested deeper would stay behind
    // with a parent that is gone.
    void Remove(std::uint64_t handle) {
        std::vector<PublishedWindow> kept;
        for (const PublishedWindow& window : windows_)
            if (window.Handle != handle && window.Parent != handle) kept.push_back(window);
        windows_ = kept;
    }

    // Builds a new dialog with a new handle at each call, unlike ShowOptions.
    void ShowWarning() {
        warning_ = Dialog("Warning");
        Add(warning_, 6, "Button", "&Yes", kStyleChild);
        Add(warning_, 7, "Button", "&No", kStyleChild);
        Show(warning_);
    }

    void ShowOptions() {
        // Built once and then reused, so the options dialog keeps its handle and buttons through
        // later macros.
        if (options_dialog_ == 0) {
            options_dialog_ = Dialog("ODB++ Export");
            Add(options_dialog_, 1008, "Button", "Browse...", kStyleChild);
            Add(options_dialog_, 1, "Button", "OK", kStyleChild);
            Add(options_dialog_, 2, "Button", "Cancel", kStyleChild);
        }
        Show(options_dialog_);
    }

    void StartExporter(const std::string& output) {
        // Found through the link to the running program, so the working folder and the search path
        // do not matter.
        const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "gw2odb.exe").string();
        std::vector<std::string> arguments{program, "--to", output};
        if (!Scenario("job").empty())
            arguments.insert(arguments.end(), {"--from", Scenario("job"), "--board", options_.pcb});
        for (const char* key : {"exporter-exit", "exporter-delay-ms"}) {
            if (Scenario(key).empty()) continue;
            arguments.push_back(std::string(key) == "exporter-exit" ? "--exit" : "--delay-ms");
            arguments.push_back(Scenario(key));
        }
        // Holds pointers into the strings of arguments, so that vector must not change from here
        // until the spawn; the closing null ends the list, as posix_spawn requires.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // If the start fails, exporter_ keeps its value; from 0 that means no exit code or report
        // follows, and the options stay open until clicked.
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) exporter_ = pid;
    }

    // The exporter's end: its code is recorded before it is reaped, so that
    // whoever sees it gone finds its code.
    bool FollowExporter() {
        siginfo_t info{};
        // WNOHANG keeps the loop turning while the exporter runs; the call then succeeds with
        // si_pid left at 0, which is why info is zeroed first. WNOWAIT leaves the ended process
        // unreaped until waitpid below.
        if (waitid(P_PID, static_cast<id_t>(exporter_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
            return false;
        }
        // A normal end gives its own code, and death by a signal gives 128 plus the signal, as
        // shells report it: signal 9 becomes 137.
        const int code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        std::ofstream(File(".exits"), std::ios::app) << exporter_ << "\t" << code << "\n";
        waitpid(exporter_, nullptr, 0);
        exporter_ = 0;
        const std::string report = Scenario("report");
        if (report.empty()) {
            Hide(options_dialog_);
            return true;
        }
        // A child of the options dialog, which stays visible beneath it; closing the report
        // removes only the report and its children.
        report_ = Add(options_dialog_, 0, "#32770", "ODB++ Export Report", 0);
        Find(report_)->Visible = false;
        std::uint64_t list = Add(report_, 1000, "ListBox", "", kStyleChild);
        // The value is read as decimal and added to the child style, so the list remains a child
        // window whatever the scenario asks for.
        if (!Scenario("report-style").empty()) Find(list)->Style |= static_cast<std::uint32_t>(std::stoul(Scenario("report-style")));
        std::stringstream lines(report);
        // "a||b" gives three items, the middle one empty, while a '|' at the very end adds none.
        for (std::string line; std::getline(lines, line, '|');) Find(list)->Items.push_back(line);
        Add(report_, 1, "Button", "Close", kStyleChild);
        Show(report_);
        return true;
    }

    // Reads the whole file at each tick and goes on from clickOffset_, so clicks may only be
    // appended; shortening the file would make new ones go unseen.
    bool TakeClicks() {
        const std::string text = ReadWhole(File(".clicks"));
        bool changed = false;
        while (clickOffset_ < text.size()) {
            std::size_t end = text.find('\n', clickOffset_);
            // A last line without its newline may still be in the writing. With "1234001\n12340"
            // the first click is taken, the offset moves to 8 and the rest waits for a later tick.
            if (end == std::string::npos) break;
            std::uint64_t handle = std::stoull(text.substr(clickOffset_, end - clickOffset_));
            clickOffset_ = end + 1;
            PublishedWindow* button = Find(handle);
            // A click on a window that has been removed is used up without effect, so it cannot
            // hold back those behind it.
            if (button == nullptr) continue;
            // Parent and id are copied now because Remove below replaces the list that button
            // points into.
            const std::uint64_t dialog = button->Parent;
            const std::int32_t id = button->ControlId;
            changed = true;
            // The test against 0 matters: a click on a top-level window has parent 0, which would
            // otherwise match a warning that is not there.
            if (dialog == warning_ && warning_ != 0) {
                Remove(warning_);
                warning_ = 0;
                // Only Yes leads on to the options; No just removes the warning.
                if (id == 6) ShowOptions();
            } else if (dialog == report_ && report_ != 0 && id == 1) {
                Remove(report_);
                report_ = 0;
            } else if (dialog == options_dialog_ && (id == 2 || id == 1)) {
                Hide(options_dialog_);
            }
        }
        return changed;
    }

    void Publish() const { WriteWhole(File(".windows"), FormatWindows(windows_)); }

    const Options& options_;
    std::uint32_t pid_;
    std::string folder_;
    std::vector<PublishedWindow> windows_;
    std::uint64_t lastHandle_ = 0;
    // Byte position in the clicks file just after the last complete line taken.
    std::size_t clickOffset_ = 0;
    std::uint64_t rulesWindow_ = 0;
    int rulesTicks_ = 0;
    std::string rulesOutput_;
    std::uint64_t warning_ = 0;
    std::uint64_t options_dialog_ = 0;
    std::uint64_t report_ = 0;
    pid_t exporter_ = 0;
};

// One callable member: object is the number a request names, 0 for the application and 1 for its
// design, and id is what an ID request returns for use in CALL.
struct Member {
    int object;
    const char* name;
    int id;
    int kind;  // 1 method, 2 property read
};

// Ids are unique across both objects, so Call can switch on the id alone. The request ID, 0,
// RunMacro is answered ID, 3, and the call then names object 0 and member 3.
constexpr Member kMembers[] = {
    {0, "GetCurrentDesign", 1, 1}, {0, "GetMacrosPath", 2, 1}, {0, "RunMacro", 3, 1}, {1, "Name", 10, 2},
    {1, "GetType", 11, 1},         {1, "Save", 12, 1},
};

class FakeEditor {
public:
    FakeEditor(Options options, FakeDesktop& desktop) : options_(std::move(options)), desktop_(desktop) {}

    // Takes either ID, object, name or CALL, object, member, kind, argument flag and an optional
    // argument. A pair of object and member not in the table ends as a bad request.
    std::vector<std::string> Answer(const std::vector<std::string>& request) {
        if (request.size() == 3 && request[0] == "ID") {
            Log("ID " + request[2]);
            for (const Member& member : kMembers) {
                if (std::to_string(member.object) == request[1] && request[2] == member.name) {
                    return {"ID", std::to_string(member.id)};
                }
            }
            return {"NOID"};
        }
        if (request.size() >= 5 && request[0] == "CALL") {
            for (const Member& member : kMembers) {
                if (std::to_string(member.object) != request[1] || std::to_string(member.id) != request[2]) continue;
                // Logged before the kind is checked, so a call refused for its kind shows in
                // calls.txt too.
                Log(std::string("CALL ") + member.name);
                if (std::to_string(member.kind) != request[3]) return {"FAIL", ""};
                std::string argument = request.size() > 5 ? request[5] : "";
                return Call(member.id, request[4] == "1", argument);
            }
        }
        return {"FAIL", "Bad request"};
    }

private:
    std::vector<std::string> Call(int member, bool hasArgument, const std::string& argument) {
        switch (member) {
            case 1:
                // The "1" is the object number under which the design's members are called
                // afterwards; "-" stands for no open design.
                return {"OK", "O", options_.design ? "1" : "-"};
            case 2:
                return {"OK", "T", options_.macros};
            case 3: {
                if (!hasArgument) return {"FAIL", "Missing macro name"};
                fs::path macro = fs::path(options_.macros) / (argument + ".mac");
                std::error_code error;
                if (!fs::is_regular_file(macro, error)) return {"FAIL", "Macro not found"};
                // Counts from 1 and only macros that were found, so the first is kept as
                // 1-name.mac. A failed copy does not stop the macro, which is played from the
                // original file.
                fs::copy_file(
                    macro, fs::path(options_.record) / (std::to_string(++macrosRun_) + "-" + argument + ".mac"), error);
                // The dialogs are published by the time the reply goes out, but the exporter may
                // still be running, so OK does not mean the export has finished.
                desktop_.RunMacro(ReadWhole(macro));
                return {"OK", "B", "-1"};
            }
            case 10:
                return {"OK", "T", options_.pcb};
            case 11:
                return {"OK", "I4", "1"};
            case 12: {
                if (!options_.saveFailure.empty()) return {"FAIL", options_.saveFailure};
                // Opening to append leaves the existing bytes alone and creates the file if it is
                // missing.
                std::ofstream(options_.pcb, std::ios::binary | std::ios::app) << "";  // saved as it is
                return {"OK", "B", "-1"};
            }
            default:
                return {"FAIL", ""};
        }
    }

    void Log(const std::string& line) {
        // Opened and closed for each line, so a client that has its reply can already read the
        // entry.
        std::ofstream(fs::path(options_.record) / "calls.txt", std::ios::app) << line << "\n";
    }

    Options options_;
    FakeDesktop& desktop_;
    int macrosRun_ = 0;
};

// Only --no-design stands alone; other names take the next word as their value, and an unknown
// name or a missing value fails the parse. Just the class id and the record folder are required.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--no-design") {
            options.design = false;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (name == "--class-id") {
            options.classId = value;
        } else if (name == "--pcb") {
            options.pcb = value;
        } else if (name == "--macros") {
            options.macros = value;
        } else if (name == "--record") {
            options.record = value;
        } else if (name == "--resource") {
            options.resource = value;
        } else if (name == "--save-fails") {
            options.saveFailure = value;
        } else if (name == "--lifetime-ms") {
            options.lifetimeMs = std::stoi(value);
        } else if (name == "--scenario") {
            std::stringstream lines(ReadWhole(value));
            for (std::string line; std::getline(lines, line);) {
                std::size_t equals = line.find('=');
                // Splits at the first '=', so a value may contain more of them: "report=a=b"
                // stores "a=b". A repeated key keeps its last value, and lines without '=' are
                // skipped.
                if (equals != std::string::npos) options.scenario[line.substr(0, equals)] = line.substr(equals + 1);
            }
        } else {
            return false;
        }
    }
    return !options.classId.empty() && !options.record.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: desedit.exe --class-id ID --pcb PCB --macros DIR --record DIR ...\n");
        return 2;
    }
    if (!options.resource.empty()) {
        int fd = open(options.resource.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // An empty file is refused here because mmap does not accept a length of zero.
        if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0 ||
            mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
            return 3;
        }
        // The mapping outlives the descriptor and is not undone, so the file stays mapped until
        // the process ends.
        close(fd);
    }
    std::string endpoint = AutomationEndpointPath(options.classId);
    nng_socket socket;
    if (endpoint.empty() || nng_rep0_open(&socket) != 0) return 4;
    // A socket file left by an earlier run would make the listen fail.
    unlink(endpoint.c_str());
    if (nng_listen(socket, ("ipc://" + endpoint).c_str(), nullptr, 0) != 0) return 5;
    // This timeout paces the loop: without it a receive would block until a request came, and
    // clicks, the rules countdown and the exporter would stand still.
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 10);
    // Built before the ready file is written, so whoever waits for that file also finds the first
    // window snapshot.
    FakeDesktop desktop(options);
    std::ofstream(fs::path(options.record) / "ready") << getpid();

    FakeEditor editor(options, desktop);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lifetimeMs);
    while (std::chrono::steady_clock::now() < end) {
        char* message = nullptr;
        size_t size = 0;
        desktop.Tick();
        if (nng_recv(socket, &message, &size, NNG_FLAG_ALLOC) != 0) continue;
        const std::optional<std::vector<std::string>> request =
            standin_wire::SplitLine(std::string_view(message, size));
        // The request holds strings of its own, so the message can be freed before it is answered.
        nng_free(message, size);
        // A malformed line is answered as well, since the client of a request and reply socket is
        // waiting for a reply.
        std::string reply = standin_wire::JoinLine(request ? editor.Answer(*request)
                                                           : std::vector<std::string>{"FAIL", "malformed request"});
        nng_send(socket, reply.data(), reply.size(), 0);
    }
    nng_close(socket);
    return 0;
}
