#pragma once
// The roads by which a design tool's request reaches Mivra: the command line
// of a start (the first instance keeps it as its own pending request; a
// second start hands it to the running instance) and the bridge mailslot
// (BridgeMailslot.h).  A second start writes the input path into the
// hand-over file "~%X.opn" of the work folder (X the tick in upper-case
// hexadecimal), describes the request in the main settings file with that
// tick, and posts UM_OPEN_BRIDGE_HANDOFF with the tick to the running main
// window, which takes the request (TakeHandedOverBridgeRequest).

#include <cstddef>
#include <cstdint>

#include "bridgecommon/RequestLimit.h"

constexpr size_t kExternalCommandLineMaxBytes = bridge_handoff::kMaxMivraRequestBytes;

// Takes a request as the bytes it came in (the arguments without the program
// name).  Bytes that are not UTF-8 are read first as themselves (a Linux file
// name need not be UTF-8), taken when the path exists as given, else as
// Windows-1252 text.  False, changing nothing, for a null text, a text longer
// than 1,551 bytes (logged: a cut request could name another job), a request
// that does not parse, names no command or a folder that exists under no
// reading, an input path too long for the pending input, or a full queue:
// the refusal is logged, answered to the sender and, for a request with
// options, kept in PendingBridge().refusal for the user.  Otherwise the
// request joins the queue (PendingBridgeRequest.h) and is described in the
// main settings file; without forward its sender learns that Mivra has it;
// with forward, it is handed to the running main window, when there is one
// and the hand-over file was written whole.  True also when nothing was
// forwarded.
bool HandOffExternalCommandLine(const char* text, bool forward);

// The running window's side of a hand-over (message 3366 with the tick): the
// path in the hand-over file of the tick becomes the pending input when it
// names an existing file or folder, with the request the main settings file
// describes for that tick (none when the record is of another tick), and its
// sender learns that Mivra has it.  False when the file cannot be read, is
// not a path of at most 1,040 bytes, or the path does not exist; the queue
// stays as it was then.
bool TakeHandedOverBridgeRequest(uint32_t tick);
