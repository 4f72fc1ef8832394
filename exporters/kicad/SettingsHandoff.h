#pragma once
// The settings.ini variant of the after-export hand-off, shared by
// KiCadOdbExport and EasyEdaOdbExport and built on the common hand-off core
// (bridgecommon/Handoff): the policy record of each program, where its
// settings file lies, the clearance word, and the outcome the callers read.
//
// Only the per-user settings file is read
// (<LocalAppData>/<program>/settings.ini): a machine-wide file that other
// users can write is never taken as a list of programs to start.

#include <functional>
#include <string>

#include "bridgecommon/Handoff.h"
#include "exporters/kicad/KiCadApiClient.h"

namespace bridge_handoff {

// KiCadOdbExport: "KiCad" 0.3.3; "Target" before "AfterExport"; the
// template not expanded; option words case-blind at a word start; the
// clearance passed; a refused mailslot starts the program; delivered only
// when Mivra answers that it imported the job.
Policy KiCadPolicy();

// EasyEdaOdbExport: "EasyEDA" 0.4.5; "AfterExport" only; no clearance; the
// executable in plain double quotes in the command line.
Policy EasyEdaPolicy();

// The outcome that the export flow and the receiver report.
struct Outcome {
    bool TargetConfigured = false;
    bool TargetLaunched = false;  // delivered: Mivra imported the job
    // The request reached Mivra (or was meant to) but no import followed:
    // refused, Mivra ended, or no answer in time.
    bool NotDelivered = false;
    std::string ProgramName;
    std::string TargetError;
    std::string Imported;  // the designer's message of a delivered job
};

// <LocalAppData>/<folderName>/settings.ini; empty when LocalAppData is not
// available.
std::string SettingsPath(const std::string& folderName);

// Reads KiCadOdbExport's settings.  True when they could be looked for (a
// missing file leaves `target` empty and `settingsPath` emptied); false
// with "The Windows LocalAppData directory is unavailable." otherwise.
bool ReadSettingsIni(Target& target, std::string& settingsPath, std::string& error);

// The receiver's settings: <dataFolder>/settings.ini, a missing file reads
// as all defaults.
Target ReadReceiverSettings(const std::string& dataFolder);

// The -space: value of a clearance: a whole number of mils when the
// nanometres are a multiple of 25,400 ("10mil"), else millimetres with up
// to 6 decimals and no trailing zeros ("0.15mm", "1mm"); empty when the
// clearance is unknown, zero or negative.
std::string ClearanceText(const kicad_export::CopperClearance& clearance);

// KiCadOdbExport's hand-off of a finished archive.
Outcome Dispatch(const std::string& zipPath, const kicad_export::CopperClearance& clearance);

// The receiver's hand-off of a saved file; `log` gets (stage, text) lines.
Outcome DispatchReceived(const std::string& dataFolder, const std::string& savedPath,
                         const std::function<void(const std::string&, const std::string&)>& log);

}  // namespace bridge_handoff
