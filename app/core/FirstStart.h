#pragma once
// The first-start step and UAC mode.  UAC mode decides whether the settings
// live in a per-user data folder (on) or beside the program where that is
// writable; it is set once by CopySettingsOnFirstStart before anything reads
// a settings path.  On the first start of a user, the settings files shipped
// beside the program ("*.INI", "*.tbl", "*.mpf", "*.cpf", "*.gmc") are copied
// into the per-user data folder; files already there are never overwritten.
// The per-user "Mivra.INI" records the decision in [UAC] UAC.

#include <atomic>
#include <cstdint>

extern std::atomic<int> UacMode;

constexpr const char* kSetupProgramName = "Setup.exe";

// True when it copied, false when the per-user settings file already existed
// (or no per-user folder could be made).  Logs "[Copy]" ... "[/Copy]".
bool CopySettingsOnFirstStart();

// An integer of the per-user "Mivra.INI".
int UserIniWriteInt(const char* section, const char* key, int32_t value);

// A "Setup.exe" lies in the program folder: the program was not installed.
bool SetupProgramPresent();

// Test hook: UAC mode back to 0.
void ResetUacModeForTesting();
