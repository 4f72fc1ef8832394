#pragma once
// Who holds a TCP port of the loopback: the user of the listening socket
// that a bind of 127.0.0.1 on the port meets (one bound to 127.0.0.1, to
// 0.0.0.0, or to :: for both families), as the kernel tells it (socket
// diagnostics, else the socket tables /proc/net/tcp and /proc/net/tcp6).
// The EasyEDA receiver listens on such a port; another user who takes it
// first would receive this user's boards.

#include <linux/inet_diag.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace bridge_util {

// Asks the kernel's socket diagnostics for the TCP sockets the request
// describes (all that match with `dump`, else the one it names) and hands
// each to `each`; false when the kernel did not answer whole.
bool QuerySocketDiagnostics(const inet_diag_req_v2& request, bool dump,
                            const std::function<void(const inet_diag_msg&)>& each);

// The owner of the listening socket that holds the port; nothing when none
// listens there or the kernel does not say.
std::optional<uid_t> LoopbackPortHolder(int port);

// The owner of such a socket in the text of a socket table as
// /proc/net/tcp or /proc/net/tcp6 has it; nothing when no line holds one.
std::optional<uid_t> LoopbackPortHolderInTable(const std::string& table, int port);

// "port 49622 of 127.0.0.1 is held by user bob (uid 1001)", the user's
// name left out when the system has none; "port 49622 of 127.0.0.1 is held
// by another program" when the kernel does not name its user.
std::string PortHeldText(int port, std::optional<uid_t> holder);

}  // namespace bridge_util
