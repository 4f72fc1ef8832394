/*
 * Plays the automation side of the layout editor: a client connects to one of two sockets, asks
 * for an object, turns member names into numbers and calls them. Requests arrive on the connection
 * threads of ServeLinesAt and go through Layout::Answer to Call, which reads scenario values or
 * passes on to Put and Go. Put keeps settings per engine and Go reads them back to place the job,
 * so the settings must come first. RunPadsProfile lists the main window, starts the window server,
 * then opens the endpoints, and removes them when it is stopped.
 */
#include "tests/standins/toolhost/PadsProfile.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/RuntimeFolder.h"
#include "tests/standins/toolhost/LineServer.h"
#include "tests/standins/toolhost/PadsValueCoding.h"
#include "tests/standins/toolhost/PadsWindows.h"
#include "tests/standins/toolhost/Scenario.h"
#include "tests/support/BoardJob.h"

namespace toolhost {

namespace {

namespace fs = std::filesystem;
using pads_values::Variant;

// The names the editor's automation classes are registered under, the
// automation code of an unknown member name, and where the tested build
// lives (below $MIVRA_PADS_ROOT in the tests).
constexpr const char* kLayoutProgId = "MGCPCB.ExpeditionPEApplication.152";
constexpr const char* kEngineProgId = "MGCPCBEngines.ODBPPOutputEngine.152";
constexpr uint32_t kUnknownName = 0x80020006;

// A root that is unset or not absolute falls back to the fixed folder. With
// MIVRA_PADS_ROOT=/tmp/pads the result is /tmp/pads/wg/win64/bin/ExpeditionPE.exe; the file need
// not exist, since the text is only reported.
std::string LayoutExecutable() {
    const char* root = std::getenv("MIVRA_PADS_ROOT");
    return std::string(root && root[0] == '/' ? root : "/opt/SiemensEDA/PADSPro2604/SDD_HOME") +
           "/wg/win64/bin/ExpeditionPE.exe";
}

// The host's state: what the exporter changed and what it asks.
class Layout {
public:
    explicit Layout(Scenario scenario) : scenario_(std::move(scenario)) {}

    // The handle follows from the process id, so it stays the same for the whole run and differs
    // between running hosts: process 1234 gives 1234 + 65536 = 66770.
    uint32_t Window() const { return static_cast<uint32_t>(getpid()) + 0x10000u; }

    // One request; the reply's fields.
    std::vector<std::string> Answer(const std::vector<std::string>& request, bool engineSocket) {
        if (request.empty()) return {"FAIL", "80004005"};
        // The two sockets mirror each other: the application can be fetched as a running object
        // but not created, the engine created but not fetched. The refused verb gets the "class
        // not registered" code.
        if (request[0] == "ACTIVE") return engineSocket ? Fail(0x80040154) : std::vector<std::string>{"OK", "O0"};
        if (request[0] == "NEW") {
            if (!engineSocket) return Fail(0x80040154);
            std::lock_guard<std::mutex> hold(mutex_);
            // Counted up before use, so the first engine is "e1" and the reply field "Oe1". The id
            // is also the key into settings_, which keeps the settings of two engines apart.
            return {"OK", "Oe" + std::to_string(++engines_)};
        }
        if (request[0] == "ID" && request.size() == 3) {
            const int id = MemberId(request[1], request[2]);
            if (id < 0) return Fail(kUnknownName);
            return {"OK", std::to_string(id)};
        }
        // The fields are CALL, object id, member number, kind and argument count, then the coded
        // arguments, hence at least five.
        if (request[0] == "CALL" && request.size() >= 5) return Call(request);
        return Fail(0x80004005);
    }

private:
    static std::vector<std::string> Fail(uint32_t hr, const std::string& description = {}) {
        return {"FAIL", pads_values::HresultText(hr), description};
    }

    // A member's number is its position here plus one. MemberId and Call both read this table, so
    // a new name needs no other numbering, but it does need an answer in Call. An object not known
    // here has no members, and every number is refused for it.
    static const std::vector<std::string>& Members(const std::string& object) {
        static const std::map<std::string, std::vector<std::string>> members = {
            {"0",
             {"Gui", "FullName", "Name", "Version", "IsDocumentReady", "ActiveDocument", "IsDBLocked",
              "IsEngineThreadBusy", "Utility", "InstanceGuid", "RecentFiles"}},
            {"gui", {"HWND"}},
            {"utility", {"FindApplication"}},
            {"doc", {"FullName", "IsSaved", "Save", "LayerCount", "Components"}},
            {"components", {"Count"}},
            {"errors", {"Count"}},
            {"engine",
             {"DesignFileName", "OutputPath", "OutputJobName", "LogFileDirectory", "ODBPPExportMode", "RemoveEDAData",
              "NeutralizeNets", "RemoveCadnetNetlist", "CompressOutput", "BoardPanelOutline",
              "UseGeneratedSilkscreenData", "ExportPartNumbers", "NonFuncPinPadRemoval", "NonFuncViaPadRemoval",
              "PackageOutlineLayer", "FabricationLayers", "AssemblyLayers", "ClearExportLayers", "LayersToExport", "Go",
              "Errors"}},
        };
        static const std::vector<std::string> none;
        // "err" has to be tried before "e", as both prefixes fit an errors object: "erre1" is the
        // errors of engine "e1", while "e1" itself is an engine. Other ids name their own row.
        const std::string kind = object.rfind("err", 0) == 0 ? "errors" : object.rfind("e", 0) == 0 ? "engine" : object;
        auto found = members.find(kind);
        return found == members.end() ? none : found->second;
    }

    static int MemberId(const std::string& object, const std::string& name) {
        const std::vector<std::string>& names = Members(object);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i) + 1;
        return -1;
    }

    // The file is opened and closed for each line, so a test can read what has happened so far
    // while the host still runs.
    void Record(const std::string& line) {
        const std::string file = scenario_.Text("record");
        if (file.empty()) return;
        std::ofstream(file, std::ios::app) << line << '\n';
    }

    static std::vector<std::string> Reply(const Variant& value) {
        std::vector<std::string> fields{"OK"};
        pads_values::Encode(value, fields);
        return fields;
    }
    static Variant Object(const std::string& id) { return Variant::ObjectNamed(id); }

    std::vector<std::string> Call(const std::vector<std::string>& request) {
        const std::string& object = request[1];
        const std::vector<std::string>& names = Members(object);
        const int id = std::atoi(request[2].c_str());
        // Guards the index below; atoi turns text that is no number into 0, which is refused here
        // too.
        if (id < 1 || id > static_cast<int>(names.size())) return Fail(kUnknownName);
        const std::string& member = names[static_cast<size_t>(id - 1)];
        const int kind = std::atoi(request[3].c_str());
        std::vector<Variant> arguments;
        // Arguments start at field 5, and Decode moves on by as many fields as a value takes. One
        // argument coded as AV2, Ta, Tb moves it from 5 to 8, so the argument count is not a field
        // count.
        size_t at = 5;
        for (int i = 0; i < std::atoi(request[4].c_str()); ++i) {
            Variant argument;
            if (!pads_values::Decode(request, at, argument)) return Fail(0x80070057);
            arguments.push_back(std::move(argument));
        }
        // Put writes its own record line with the values, so it branches off before the GET or
        // CALL line is written.
        if (kind == 4) return Put(object, member, arguments);
        Record((kind == 1 ? "CALL " : "GET ") + member);
        const std::string design = scenario_.Text("design");

        if (object == "0") {
            if (member == "Gui") return Reply(Object("gui"));
            if (member == "FullName") return Reply(Variant::Text(LayoutExecutable()));
            if (member == "Name") return Reply(Variant::Text("PADS Pro Layout"));
            if (member == "Version") return Reply(Variant::Text(scenario_.Text("version", "2604.141804089")));
            if (member == "IsDocumentReady") return Reply(Variant::Bool(scenario_.Number("ready", 1) != 0));
            if (member == "IsDBLocked") return Reply(Variant::Bool(scenario_.Number("busy", 0) != 0));
            if (member == "IsEngineThreadBusy") return Reply(Variant::Bool(false));
            if (member == "ActiveDocument") return Reply(Object("doc"));
            if (member == "InstanceGuid") return Reply(Variant::Text("{STANDIN-" + std::to_string(getpid()) + "}"));
            if (member == "RecentFiles") {
                // The open design comes first, ahead of the scenario's extra entries.
                std::vector<std::string> recent{design};
                for (const std::string& extra : scenario_.List("recent")) recent.push_back(extra);
                return Reply(Variant::TextArray(recent));
            }
            if (member == "Utility") return Reply(Object("utility"));
            return Fail(0x80020003);
        }
        if (object == "gui") return Reply(Variant::Int(static_cast<int32_t>(Window())));
        if (object == "utility") {
            // The application that has the design open: this one, for its
            // design under any spelling of the path.
            std::error_code error;
            // The error code form returns false for a path that does not exist instead of
            // throwing, so an unknown design gets the empty value below. Links and ".." still lead
            // to the same file.
            if (!arguments.empty() && fs::equivalent(pads_values::ValueText(arguments[0]), design, error))
                return Reply(Object("0"));
            return Reply(Variant{});
        }
        if (object == "doc") {
            std::lock_guard<std::mutex> hold(mutex_);
            if (member == "FullName") return Reply(Variant::Text(design));
            if (member == "IsSaved") return Reply(Variant::Bool(saved_));
            if (member == "Save") {
                // With save=0 the call itself succeeds but answers False, and IsSaved keeps its
                // earlier value.
                const bool ok = scenario_.Number("save", 1) != 0;
                if (ok) saved_ = true;
                return Reply(Variant::Bool(ok));
            }
            if (member == "LayerCount") return Reply(Variant::Int(scenario_.Number("layer_count", 2)));
            if (member == "Components") return Reply(Object("components"));
        }
        if (object == "components") return Reply(Variant::Int(scenario_.Number("components", 0)));
        if (object.rfind("err", 0) == 0) return Reply(Variant::Int(scenario_.Number("errors", 0)));
        // An engine object.
        if (member == "FabricationLayers" || member == "AssemblyLayers") {
            Variant list =
                Variant::TextArray(scenario_.List(member == "FabricationLayers" ? "fabrication" : "assembly"));
            // TextArray builds an array of variants, coded "AV"; this makes the layer lists go out
            // as arrays of texts, so two layers start with "AS2".
            list.elementType = Variant::ElementType::Text;
            return Reply(list);
        }
        if (member == "ClearExportLayers") return Reply(Variant{});
        if (member == "Errors") return Reply(Object("err" + object));
        if (member == "Go") return Go(object);
        // Reached by reading an engine setting such as OutputPath: those members have numbers so
        // that Put can take them, but they cannot be read back.
        return Fail(0x80020003);
    }

    std::vector<std::string> Put(const std::string& object, const std::string& member,
                                 const std::vector<Variant>& arguments) {
        std::string line = "PUT " + member;
        for (const Variant& argument : arguments) {
            if (argument.type == Variant::Type::Array) {
                // Each array element gets its own brackets, so a name with spaces remains one
                // item: "PUT LayersToExport [Top Side] [Drill]".
                for (const Variant& element : argument.elements) line += " [" + element.text + "]";
            } else {
                line += " " + pads_values::ValueText(argument);
            }
        }
        Record(line);
        std::lock_guard<std::mutex> hold(mutex_);
        // The last argument is the value being put. Arrays are recorded but not stored, as Go
        // reads nothing but two texts.
        if (!arguments.empty() && arguments.back().type != Variant::Type::Array)
            settings_[object][member] = pads_values::ValueText(arguments.back());
        return Reply(Variant{});
    }

    std::vector<std::string> Go(const std::string& engine) {
        // Sleeps before taking the mutex, so other connections are still answered during a long
        // export.
        std::this_thread::sleep_for(std::chrono::milliseconds(scenario_.Number("go_sleep_ms", 0)));
        std::string output, jobName;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // A setting that was never put reads as empty here. An empty OutputPath or no job in
            // the scenario lets Go succeed without writing anything; otherwise "/tmp/out" and
            // "board" give the job folder /tmp/out/board.
            output = settings_[engine]["OutputPath"];
            jobName = settings_[engine]["OutputJobName"];
            if (scenario_.Number("saved_after_go", 1) == 0) saved_ = false;
        }
        const std::string job = scenario_.Text("job");
        // The job of the open design: the given job marked with its path.
        if (!job.empty() && !output.empty() &&
            !mivra::test::WriteJobForBoard(job, output + "/" + jobName, scenario_.Text("design")))
            return Fail(0x80004005, "Cannot write the ODB++ job");
        return Reply(Variant{});
    }

    Scenario scenario_;
    // Guards saved_, engines_ and settings_, which several connection threads reach at once.
    std::mutex mutex_;
    bool saved_ = false;
    int engines_ = 0;
    std::map<std::string, std::map<std::string, std::string>> settings_;
};

}  // namespace

// Returns 0 after a stop signal or the time limit, 3 without the runtime folders, 5 when the
// window server cannot start and 4 when an endpoint cannot.
int RunPadsProfile(const std::string& scenarioFile) {
    Layout layout(ReadScenario(scenarioFile));
    const Scenario scenario = ReadScenario(scenarioFile);
    const std::string rot = mivra::platform::RuntimeSubfolder("rot");
    const std::string desktop = mivra::platform::RuntimeSubfolder("desktop");
    if (rot.empty() || desktop.empty()) return 3;
    const int windowPid = scenario.Number("window_pid", static_cast<int>(getpid()));
    std::ofstream(desktop + "/" + std::to_string(layout.Window())) << windowPid << " 1\n";
    // A window of the X server that stands for Layout's frame (the caller
    // window of a menu command) belongs to this editor on the test desktop.
    const std::string callerWindow = scenario.Text("caller_window");
    if (!callerWindow.empty()) std::ofstream(desktop + "/" + callerWindow) << getpid() << " 1\n";

    // Only the main thread takes the stop signals, so that it removes the
    // endpoints before the end.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // New threads inherit the signal mask, so this must come before the servers below start
    // theirs; a thread with the signals unblocked could take one and end the process before the
    // clean-up.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    if (!StartPadsWindows(scenario, layout.Window(), desktop)) return 5;

    const std::string engineEndpoint = rot + "/" + kEngineProgId;
    const std::string applicationEndpoint = rot + "/" + kLayoutProgId;
    // The engine's endpoint opens before the application's, so a client that has reached the
    // application can already create an engine.
    if (!ServeLinesAt(engineEndpoint, [&layout](const auto& request) { return layout.Answer(request, true); }) ||
        !ServeLinesAt(applicationEndpoint, [&layout](const auto& request) { return layout.Answer(request, false); }))
        return 4;
    timespec limit{600, 0};
    // Returns on a signal or after 600 seconds, so a host that nobody stops still ends; both ways
    // go through the same clean-up.
    sigtimedwait(&stop, nullptr, &limit);
    unlink(applicationEndpoint.c_str());
    unlink(engineEndpoint.c_str());
    unlink((desktop + "/" + std::to_string(layout.Window())).c_str());
    return 0;
}

}  // namespace toolhost
