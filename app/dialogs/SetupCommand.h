#pragma once
// The set-up command box: reads or sets any value of the main settings file
// by section and key.  "[section].key=value" sets, a value beginning with
// "?" queries.  Section and key are at most 59 characters each, a value is
// taken up to 126 characters and read back up to 127.  The command changes
// no value in memory: the program takes it at its next settings load.

#include <string>

struct SetupCommandResult {
    enum class Kind { Empty, Unknown, Query, Set };
    Kind kind = Kind::Empty;
    std::string section;
    std::string key;
    std::string value;     // as read back (after a set as well)
    bool defined = false;  // the key holds a value now
    std::string message;   // the text of the answer box
    std::string title;
};

// Runs a command line on the main settings file (GetIniPath); blanks around
// the command are ignored, blanks inside belong to the names and the value.
SetupCommandResult RunSetupCommand(const std::string& line);
