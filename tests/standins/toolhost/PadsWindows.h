#pragma once
// The windows of the stand-in PADS Layout: its frame, the "ODB++Design
// Output" dialog that command 33017 opens, the "Advanced Options" dialog,
// and the Qt message boxes of an export (the Save prompt, the completion
// message), answered on <runtime>/desktop/<pid>.ui.  Every window is listed
// on the test desktop (<runtime>/desktop/<handle>: "pid enabled") while it
// exists.
//
// Scenario keys: combo_<id>=TEXT (the selected item; "-" none), check_<id>=
// 0|1|2 (initial state), edit_limit=N (an edit keeps N characters),
// minimised=1, save_prompt=0 (no Save prompt), second_save_prompt=1 (another
// Save prompt window after the first answer), completion=TEXT, log_text=TEXT
// (ODBPPOut.txt, "\n" for line breaks), config=FOLDER (the design's Config
// folder, whose ODBSetup.eocf the export rewrites), job=FOLDER, ui_record=FILE
// ("CLICK id", "SETTEXT id text", "EXPAND", "COLLAPSE", "BUTTON DOWN|UP").
// The top bar: scheme=TEXT (the selector's value, default "Standard Top
// Bar"), background=1 (Layout not in front), expanded=1 (the selector is
// open already), obscured=1 (the hit test meets another element),
// duplicate_command=1, no_item=1, frame_id=TEXT; hang_control=ID (a message
// to that control is answered after 4 s).

#include <cstdint>
#include <string>

#include "tests/standins/toolhost/Scenario.h"

namespace toolhost {

// Serves the windows until the process ends; false when the socket cannot
// be made.
bool StartPadsWindows(const Scenario& scenario, uint32_t frame, const std::string& desktopFolder);

}  // namespace toolhost
