#pragma once
// The drill program of a drill file, built into the G-code buffer as the
// CNC panel builds it (kept apart: the drill data's field "slots" is a Qt
// keyword).

#include <string>

bool BuildFixtureDrillProgram(const std::string& drillFile);
