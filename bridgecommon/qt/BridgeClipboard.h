#pragma once
// Publishing an exported path on the desktop clipboard, as text and as a
// one-file drop (text/uri-list, and the copied-files list of GNOME's file
// manager), so that pasting into a file manager copies the job.
//
// On X11 the data lives in the process that owns the selection and is gone
// when it ends; a bridge program ends right after its export.  The clipboard
// is therefore owned by a keeper: a second process of the same program that
// holds the selection until another program takes it over (at most ten
// minutes).  Every program that publishes must let the keeper run first
// thing in main():
//
//     if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;

#include <optional>
#include <string>

namespace bridge_handoff {

struct ClipboardTexts {
    std::string noMemory = "Not enough memory to prepare Clipboard data.";
    std::string unavailable = "The clipboard is unavailable.";
    std::string refused = "The ODB++ path could not be published to the Clipboard.";
};

// Starts the keeper with the path and waits (a few seconds at most) until it
// reports that it owns the clipboard.  False with the matching text when no
// display is reachable or the clipboard could not be taken (`unavailable`),
// when the keeper could not be started (`noMemory`), or when it could not
// set the data (`refused`).
bool PublishToClipboard(const std::string& path, const ClipboardTexts& texts, std::string& error);

// In the keeper process: holds the path on the clipboard and returns the
// exit code; nothing in any other process.
std::optional<int> RunClipboardKeeperIfAsked(int argc, char** argv);

}  // namespace bridge_handoff
