#pragma once
// Process-wide switches of the start-up, the main window and the G-code run
// thread: keeping the system and display awake, the screen saver, power
// throttling, the floating-point state, the rendering resolution limited by
// memory, and the computer name.
//
// The system side of keep-awake, the screen saver and power throttling goes
// through hooks that the program installs where the desktop offers them;
// without a hook the request is kept but the system is not asked.

#include <cstdint>
#include <functional>

constexpr uint32_t ES_SYSTEM_REQUIRED = 0x00000001;
constexpr uint32_t ES_DISPLAY_REQUIRED = 0x00000002;
constexpr uint32_t ES_CONTINUOUS = 0x80000000;

constexpr const char* kPowerOptionsSection = "PowerOptions";

struct SystemPowerHooks {
    // Asks the system to stay awake per the ES_ flags (ES_CONTINUOUS alone
    // releases); the system's success.
    std::function<bool(uint32_t flags)> setExecutionState;
    // Whether the screen saver is active (1) or not (0).
    std::function<int()> screenSaverActive;
    std::function<void(bool active)> setScreenSaverActive;
    // The power-throttling request: control and state masks; its success.
    // Empty: the system offers no such request.
    std::function<bool(uint32_t controlMask, uint32_t stateMask)> setPowerThrottling;
};

void SetSystemPowerHooks(SystemPowerHooks hooks);
// The hooks in force (a copy).
SystemPowerHooks GetSystemPowerHooks();

// The settings "DisplayOn" and "ScreensaverOff" of section "PowerOptions",
// read by the main window's settings loader.
void SetPowerOptions(bool displayOn, bool screensaverOff);

void KeepSystemAwake();
void AllowSystemSleep();
void SuspendScreenSaver();
void RestoreScreenSaver();

// Looks for the power-throttling request; logs "SetProcessInformation
// found!" or "SetProcessInformation not found!".
bool LoadSetProcessInformation();
void UnloadSetProcessInformation();

// With on: the first caller switches throttling off ("Disable
// PowerThrottling OK|FAIL"); with on clear: the last one switches it back
// ("Reset PowerThrottling OK|FAIL").  False when the request is unavailable.
bool SetPowerThrottlingOff(bool on);
int PowerThrottlingOffCount();

// Status cleared, every exception masked, rounding to nearest; every thread
// calls it before it computes.
void InitFpuControlWord();

// The rendering resolution that fits the memory: area = layers x width x
// height (square inches).
int LimitRenderDpi(int layers, double width, double height, int dpi, int minimumDpi);
// Need = area x 2,400,000 x (dpi / 1000)^2 bytes against a budget of 0.9 x
// (physical memory - 1.5 x the tracked heap's bytes, at least 200,000,000),
// at most 1,500,000,000.  Within budget: dpi; else the resolution that fits,
// rounded to hundreds, not below minimumDpi.
int LimitDpiByMemory(double area, int dpi, int minimumDpi);
