#pragma once
// The receiver's server loop: one receiver per user (the lock
// "EasyEdaOdbExport_Server"), listening on 127.0.0.1:49622 only, serving one
// connection after the other, and ending when the stop socket of the
// runtime folder ("EasyEdaOdbExport_Stop") is signalled; the stop is seen
// within 250 ms while idle and after the request being served.

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "exporters/easyeda/HttpReceiver.h"

namespace easyeda_receiver {

// Serves until stopped; the process exit code: 0 after a stop or when
// another receiver runs already, 1 without a stop socket, 2 without a TCP
// socket, 3 when the port cannot be bound or listened on.  That last is
// logged ("Server failed") and told through `tellUser` (when given): which
// port, and which user holds it where the kernel says.
int RunHttpServer(const ReceiverServices& services, const std::function<void(const std::string&)>& tellUser = nullptr);

// Signals a running receiver to end and gives it up to 2 s to let its lock
// go.  0 when none runs or the signal was delivered, 1 when it failed.
int StopRunningReceiver();

// Waits up to timeoutMs until no receiver holds the lock; true then.
bool WaitForReceiverEnd(int timeoutMs);

// Whether a receiver of this user runs (holds the lock).
bool ReceiverRunning();

// The user that owns the other end of an accepted IPv4 loopback connection,
// as the kernel has it (socket diagnostics, else the socket table
// /proc/net/tcp); false when it cannot be told.  The receiver serves only
// connections of its own user.
bool LoopbackPeerUser(int connection, uid_t& user);

// The owner of the socket from `peer` to `local` in the text of a socket
// table as /proc/net/tcp has it; false when no line holds that socket.
bool PeerUserInSocketTable(const std::string& table, const sockaddr_in& local, const sockaddr_in& peer, uid_t& user);

// The port: bridge_util::EasyEdaReceiverPort().
int ReceiverPort();

// How long a connection may stay silent, in ms: 30,000, or
// MIVRA_TEST_RECEIVE_TIMEOUT_MS in tests.
int ReceiveSilenceLimitMs();

}  // namespace easyeda_receiver
