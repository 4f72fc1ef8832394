#pragma once
// toolhost's "diptrace" profile: DipTrace PCB Layout as the DipTrace
// exporter drives it through windows, menus, messages and memory.  It
// answers the native-UI requests of exporters/diptrace/NativeUi on its
// socket, plays the tool's dialogs from scenario words, and can host a
// plug-in as the tool does.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace toolhost::diptrace {

struct Window {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    std::string className;
    std::string text;
    bool visible = true;
    bool enabled = true;
    long controlId = 0;
    std::vector<std::string> items;  // combo lists
    long selection = -1;
    long check = 0;
};

struct MenuEntry {
    std::string text;
    std::uint64_t id = 0;
    unsigned state = 0;
    std::uint64_t submenu = 0;
};

// The process's windows, menus, memory blocks and the events it records.
struct Host {
    std::vector<Window> windows;  // in creation (enumeration) order
    std::map<std::uint64_t, std::vector<MenuEntry>> menus;
    std::map<std::uint64_t, std::uint64_t> windowMenus;
    std::map<std::uint64_t, std::string> memory;
    std::set<std::string> scenario;
    std::string logPath;
    std::uint64_t nextId = 100;
    std::uint64_t nextAddress = 0x10000;

    Window* Find(std::uint64_t id);
    Window& Add(std::uint64_t parent, const std::string& className, const std::string& text);
    void Remove(std::uint64_t id);  // with its descendants
    bool Has(const std::string& word) const { return scenario.count(word) != 0; }
    void Log(const std::string& line) const;
    // A memory block's bytes from `address` on (within one block); false
    // when the range is not inside one.
    bool ReadMemory(std::uint64_t address, size_t size, std::string& bytes) const;
    bool WriteMemory(std::uint64_t address, const std::string& bytes);
};

// The tool's behaviour: sent and posted messages, and work that runs later.
class Profile {
public:
    virtual ~Profile() = default;
    virtual long Send(Host& host, Window& window, unsigned message, std::uint64_t wparam, std::uint64_t lparam) = 0;
    virtual std::string SendForText(Host& host, Window& window, unsigned message, std::uint64_t wparam) = 0;
    virtual void Post(Host& host, Window& window, unsigned message, std::uint64_t wparam, std::uint64_t lparam) = 0;
    // Called every loop pass (at least every 20 ms).
    virtual void Tick(Host& host) = 0;
    // The plug-in host's editor window (disabled while a plug-in runs).
    virtual std::uint64_t EditorWindow() const = 0;
};

// The profile's whole run (its command line below --profile diptrace, see
// DipTraceHost.cpp); the exit code.
int RunDipTraceProfile(int argc, char** argv);

}  // namespace toolhost::diptrace
