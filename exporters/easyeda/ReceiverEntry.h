#pragma once
// The entry of EasyEdaOdbExport: its verbs ("--install", "--uninstall",
// "--stop", else the server), the per-user installation (the program copied
// into its data folder, an XDG autostart entry that starts the copy with
// "--server" at every log-in) and the services the server works with.

#include <functional>
#include <string>
#include <vector>

#include "exporters/easyeda/HttpReceiver.h"

namespace easyeda_receiver {

// What the entry shows: a message box (error or information) with the
// program's caption "EasyEDA Lonvex".
using ShowMessageFunction = std::function<void(bool isError, const std::string& text)>;

// The verbs are found as case-sensitive substrings of the whole command
// line, "--install" first, then "--uninstall", then "--stop"; anything else
// runs the server, which tells the user through `showMessage` when its port
// is held, unless "--quiet" is given (it logs it then).  A failed install
// tells its reason through `showMessage`, or with "--quiet" as a line on
// the standard error stream.  Returns the exit code.
int BridgeMain(const std::vector<std::string>& arguments, const ReceiverServices& services,
               const ShowMessageFunction& showMessage);

// Installs the receiver's copy and its autostart entry and starts it; a
// quiet install starts it quiet.
bool InstallReceiver(bool quiet, std::string& error);
// Removes the autostart entry, ends a running receiver and removes the
// installed copy; false when the data folder is unavailable or the copy
// remains.
bool UninstallReceiver(std::string& error);

// The running program's file.
std::string ModuleFileName();

// $XDG_CONFIG_HOME/autostart/EasyEdaOdbExport.desktop.
std::string AutostartEntryPath();

// The services of the real program.  `publishToClipboard` puts a path on
// the desktop clipboard.
ReceiverServices ProgramServices(
    const std::function<bool(const std::string& path, std::string& error)>& publishToClipboard);

}  // namespace easyeda_receiver
