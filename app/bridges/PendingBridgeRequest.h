#pragma once
// The pending bridge requests: whatever road a request takes, it ends here
// in the main window's queue, whose first request the main window's timer
// imports once the window is idle, then the next, in the order they came.
// The request that goes with each input (bridge name, version, clearance,
// reply slot) is kept with it, so an import never applies the clearance of
// another request.  The latest request is also described in the main
// settings file (section "Lon_Vex"), a record that nothing reads back into an
// import.  GUI thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "app/bridges/ExternalCommandLine.h"
#include "bridgecommon/HandoffAnswer.h"

// The input path of a request: at most 1,040 bytes of UTF-8 (1,041 with the
// terminator).
constexpr int kPendingBridgeInputSize = 1041;
constexpr const char* kBridgeRequestSection = "Lon_Vex";
constexpr const char* kInvalidUnicodeFileNameText = "Invalid or too long Unicode file name";
// Requests waiting behind the one being imported; a request beyond is
// refused, with its sender told why.
constexpr size_t kMaxWaitingBridgeRequests = 32;

// One request behind the pending one.
struct QueuedBridgeRequest {
    std::string input;
    std::string bridgeName;
    std::string bridgeVersion;
    double spaceMm = 0;
    std::string replyTo;
    uint32_t handOffTick = 0;
};

struct PendingBridgeState {
    std::string input;             // PendingBridgeInput: UTF-8 or a path that exists as given; empty when none
    bool pending = false;          // BridgeInputPending: set only with an input
    bool importRunning = false;    // BridgeImportRunning: the timer's guard
    uint32_t lastHandOffTick = 0;  // LastBridgeHandOffTick: names "~%X.opn" of the pending request
    double clearanceInches = 0;    // PendingBridgeClearance, during an import
    // The request of the pending input; empty texts and no clearance when
    // its road did not carry them.
    std::string bridgeName;
    std::string bridgeVersion;
    double spaceMm = 0;  // 0 when the request gave none
    // The slot that waits for the answer to the pending request; empty when
    // its sender wants none or has been answered.
    std::string replyTo;
    // The requests that came while one was pending, oldest first.
    std::deque<QueuedBridgeRequest> waiting;
    // Why the last request was refused, for the window to tell the user
    // (which empties it); empty when none is to be told.
    std::string refusal;
};

PendingBridgeState& PendingBridge();

// Stores the path as the pending input (the flag is the caller's).  Raises
// EConvertError "Invalid or too long Unicode file name" when the path is
// longer than 1,039 bytes, or not UTF-8 and no file or folder of those bytes
// exists; the input is empty then.
void SetPendingBridgeInput(const std::string& path);

// The path checked as SetPendingBridgeInput checks it, and given back.
std::string CheckedBridgeInput(const std::string& path);

// Makes the request the pending one, with its name, version, clearance,
// reply slot and hand-over tick, and sets the flag; while one is pending it
// waits behind it instead (the log names it).  Raises as
// SetPendingBridgeInput, and EConvertError when kMaxWaitingBridgeRequests
// wait already; nothing changes then.
void SetPendingBridgeRequest(const torvane::TExternalCommandLine& request, uint32_t handOffTick);

// Makes the oldest waiting request the pending one; false when none waits.
bool TakeNextBridgeRequest();

// Answers the sender that waits at the reply slot (nothing when it is
// empty).  A slot that is gone is logged.
void AnswerBridgeRequest(const std::string& replyTo, bridge_handoff::AnswerKind kind, const std::string& text);

// Answers the pending request's sender its last answer, once.
void AnswerPendingBridgeRequest(bridge_handoff::AnswerKind kind, const std::string& text);

// Refuses every request, the pending one and those waiting, with the
// reason (Mivra closes); the queue is empty afterwards.
void RefuseAllBridgeRequests(const std::string& reason);

// The request record "Lon_Vex" of the main settings file: "Name", "Version"
// and "FileZIP" narrowed to single bytes (a character from U+0100 on becomes
// a blank, at most 1,023 characters), "SpaceMM" (the clearance when given,
// else 0), "ParamL" (the tick) and "Reply" (the reply slot, or empty).
void WriteBridgeRequest(uint32_t tick, const torvane::TExternalCommandLine& request);

struct BridgeRequestRecord {
    std::string name, version, file, reply;
    uint32_t tick = 0;
    double clearanceMm = 0;
};
// Reads the record; true when "FileZIP" is not empty, "ParamL" is not 0 and
// "SpaceMM" is 0 to kMaxSpaceMm.  The tick, clearance and reply slot are
// read in every case.
bool ReadBridgeRequest(BridgeRequestRecord& record);

// The report shown when a request is imported: "NAME vVERSION Lonvex" and an
// empty line when both are given, "Import ODB++ Archive: FILE" with the
// file-name part of the input, and the clearance line when it is above
// 0.001 mm; empty when there is nothing to report.
std::string BridgeImportReport(const std::string& name, const std::string& version, const std::string& input,
                               double clearanceMm);

// The hand-over file of a tick: "~%X.opn" in the work folder (empty when no
// work folder exists).
std::string BridgeRequestFileName(uint32_t tick);

// Test hook: forgets the pending request.
void ResetPendingBridgeForTesting();
