#pragma once
// The system timer resolution that the program asks for, and its setting
// "WinSysTimer"/"Res[ns]" in the main settings file.  The setting holds
// microseconds despite its key's name; the system calls take 100-ns units
// (the setting x 10).  0 leaves the system's resolution alone; any other value
// is clamped to 500..10,000 compared as unsigned, so a negative value becomes
// 10,000.
//
// This system offers no call to change the timer resolution: the set and
// query calls answer false without doing anything, as where the function is
// not offered, while the setting is still read, clamped, kept and written.

#include <functional>

constexpr unsigned kDefaultTimerResolutionUs = 1000;
constexpr unsigned kMinTimerResolutionUs = 500;
constexpr unsigned kMaxTimerResolutionUs = 10000;
constexpr const char* kTimerResolutionSection = "WinSysTimer";
constexpr const char* kTimerResolutionKey = "Res[ns]";

// Reading and writing an integer of the main settings file; installed by the
// settings layer.  Without a reader the default is taken; without a writer
// nothing is written.
using SettingIntReader = std::function<int(const char* section, const char* key, int defaultValue)>;
using SettingIntWriter = std::function<void(const char* section, const char* key, int value)>;
void SetTimerResolutionSettingIo(SettingIntReader reader, SettingIntWriter writer);

// Requests (set true) or releases the resolution desired100ns; the granted
// resolution goes to current100ns.  False when the system offers no call.
bool SetTimerResolution(unsigned desired100ns, bool set, unsigned* current100ns);
bool QueryTimerResolution(unsigned* coarsest100ns, unsigned* finest100ns, unsigned* current100ns);

// 0 stays 0; anything else is clamped to 500..10,000.
unsigned ClampTimerResolutionUs(unsigned valueUs);

// Reads the setting with the value in memory as default, keeps it clamped
// and applies a non-zero value; false for 0, else whether it was applied.
bool LoadTimerResolutionSetting();
bool ApplyTimerResolution(unsigned* current100ns);
// Applies again and logs the granted resolution when it was applied.
void ApplyAndLogTimerResolution();
// Writes the value in memory back and releases a non-zero request.
void SaveTimerResolutionSetting();

unsigned TimerResolutionSettingUs();
