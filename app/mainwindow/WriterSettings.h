#pragma once
// The main settings that the program writers read, copied into their
// program-wide memory: after the settings are read at start-up and after
// the settings dialog closed.

struct MainSettings;

void ApplyMainSettingsToWriters(const MainSettings& settings);
