// The CADSTAR editor as the exporter meets it, for tests.
//
//   desedit.exe --class-id ID --pcb PCB --macros DIR --record DIR
//               [--resource DLL] [--save-fails TEXT] [--no-design]
//               [--lifetime-ms N]
//
// It serves the automation interface at the endpoint of the class id:
// the application (GetCurrentDesign, GetMacrosPath, RunMacro) and its
// design (Name, GetType, Save).  RunMacro copies <macros>/<name>.mac to
// <record>/<n>-<name>.mac.  Every request is logged in <record>/calls.txt
// ("ID name", "CALL name").  --resource maps the file into the process, as
// the editor has its resource library loaded.  <record>/ready appears once
// the endpoint listens; the program ends after --lifetime-ms (30 s).

#include <fcntl.h>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/rep.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exporters/cadstar/Automation.h"
#include "bridgecommon/AutomationWire.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string classId;
    std::string pcb;
    std::string macros;
    std::string record;
    std::string resource;
    std::string saveFailure;
    bool design = true;
    int lifetimeMs = 30000;
};

struct Member {
    int object;
    const char* name;
    int id;
    int kind;  // 1 method, 2 property read
};

constexpr Member kMembers[] = {
    {0, "GetCurrentDesign", 1, 1}, {0, "GetMacrosPath", 2, 2}, {0, "RunMacro", 3, 1}, {1, "Name", 10, 2},
    {1, "GetType", 11, 2},         {1, "Save", 12, 1},
};

class FakeEditor {
public:
    explicit FakeEditor(Options options) : options_(std::move(options)) {}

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
                return {"OK", "O", options_.design ? "1" : "-"};
            case 2:
                return {"OK", "T", options_.macros};
            case 3: {
                if (!hasArgument) return {"FAIL", "Missing macro name"};
                fs::path macro = fs::path(options_.macros) / (argument + ".mac");
                std::error_code error;
                if (!fs::is_regular_file(macro, error)) return {"FAIL", "Macro not found"};
                fs::copy_file(
                    macro, fs::path(options_.record) / (std::to_string(++macrosRun_) + "-" + argument + ".mac"), error);
                return {"OK", "B", "-1"};
            }
            case 10:
                return {"OK", "T", options_.pcb};
            case 11:
                return {"OK", "I4", "1"};
            case 12: {
                if (!options_.saveFailure.empty()) return {"FAIL", options_.saveFailure};
                std::ofstream(options_.pcb, std::ios::binary | std::ios::app) << "";  // saved as it is
                return {"OK", "B", "-1"};
            }
            default:
                return {"FAIL", ""};
        }
    }

    void Log(const std::string& line) {
        std::ofstream(fs::path(options_.record) / "calls.txt", std::ios::app) << line << "\n";
    }

    Options options_;
    int macrosRun_ = 0;
};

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
        if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0 ||
            mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
            return 3;
        }
        close(fd);
    }
    std::string endpoint = cadstar::AutomationEndpointPath(options.classId);
    nng_socket socket;
    if (endpoint.empty() || nng_rep0_open(&socket) != 0) return 4;
    unlink(endpoint.c_str());
    if (nng_listen(socket, ("ipc://" + endpoint).c_str(), nullptr, 0) != 0) return 5;
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 100);
    std::ofstream(fs::path(options.record) / "ready") << getpid();

    FakeEditor editor(options);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lifetimeMs);
    while (std::chrono::steady_clock::now() < end) {
        char* message = nullptr;
        size_t size = 0;
        if (nng_recv(socket, &message, &size, NNG_FLAG_ALLOC) != 0) continue;
        std::vector<std::string> request = bridge_automation::wire::Split(std::string_view(message, size));
        nng_free(message, size);
        std::string reply = bridge_automation::wire::Join(editor.Answer(request));
        nng_send(socket, reply.data(), reply.size(), 0);
    }
    nng_close(socket);
    return 0;
}
