#pragma once
// The environment variables that the programs read.  Every read goes
// through EnvironmentValue, whose name must be one of kEnvironmentSettings
// (docs/ARCHITECTURE.md lists them with their meaning): another name does
// not compile.  Test seams are read through TestSeamValue (TestSeams.h),
// which only test builds answer.  The build poisons the C library's and
// Qt's own readers in the programs' and libraries' sources
// (NoDirectEnvironment.h), so no other road is left.

#include <string_view>

namespace mivra::platform {

inline constexpr std::string_view kEnvironmentSettings[] = {
    // Folders.
    "HOME",
    "TMPDIR",
    "PATH",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CACHE_HOME",
    "XDG_STATE_HOME",
    "XDG_RUNTIME_DIR",
    "XDG_DATA_DIRS",
    "XDG_CONFIG_DIRS",
    "XDG_DOCUMENTS_DIR",
    "XDG_DESKTOP_DIR",
    "MIVRA_TEMP_DIR",
    "MIVRA_REGISTRY_DIR",
    // The desktop session.
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "QT_QPA_PLATFORM",
    "XDG_CURRENT_DESKTOP",
    "XDG_ACTIVATION_TOKEN",
    "DESKTOP_STARTUP_ID",
    "DBUS_SESSION_BUS_ADDRESS",
    "DBUS_SYSTEM_BUS_ADDRESS",
    // What the design tools set or read.
    "KICAD_API_TOKEN",
    "KICAD_API_SOCKET",
    "KICAD_DOCUMENTS_HOME",
    "ALLEGRO_BRD2ODB",
    "CDSROOT",
    "ProgramW6432",
    "HOMEDRIVE",
    "HOMEPATH",
    "USERPROFILE",
    // What CUPS gives a backend.
    "AUTH_INFO_REQUIRED",
    "AUTH_USERNAME",
    "AUTH_UID",
    // Between our own processes: the clipboard keeper's report descriptor.
    "MIVRA_CLIPBOARD_KEEPER_FD",
};

constexpr bool IsEnvironmentSetting(std::string_view name) {
    for (std::string_view setting : kEnvironmentSettings)
        if (setting == name) return true;
    return false;
}

// A name of kEnvironmentSettings, checked when the program is compiled.
class EnvironmentName {
public:
    consteval EnvironmentName(const char* name) : name_(name) {
        if (!IsEnvironmentSetting(name)) throw "not an environment setting of kEnvironmentSettings";
    }
    const char* Text() const { return name_; }

private:
    const char* name_;
};

// The variable's value; nullptr when it is not set.
const char* EnvironmentValue(EnvironmentName name);

// The value of a variable that the user's own text names (%NAME% in a
// setting or a registry value of the expandable kind); nullptr when it is
// not set.  Only such expansions read the environment by a name they are
// given: what they read becomes text, never a switch of the program.
const char* NamedEnvironmentValue(const char* name);

}  // namespace mivra::platform
