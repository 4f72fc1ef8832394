#pragma once
// Who holds a TCP port of the loopback: the user of the socket that a bind
// of 127.0.0.1 on the port meets (one bound to 127.0.0.1, to 0.0.0.0, or to
// :: for both families), whatever it does with the port (listens on it, is
// bound to it without listening, or connects from it), as the kernel tells
// it (socket diagnostics, else the socket tables /proc/net/tcp and
// /proc/net/tcp6, which list no socket that is only bound).  The EasyEDA
// receiver listens on such a port; another user who takes it first would
// receive this user's boards.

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

// What a socket that holds the port does with it, the first kind first
// when several hold it.
enum class PortUse { kListens, kBound, kConnects };

struct PortHolder {
    uid_t uid = 0;
    PortUse use = PortUse::kListens;
    bool operator==(const PortHolder&) const = default;
};

// The owner of the socket that holds the port; nothing when none holds it
// or the kernel does not say.
std::optional<PortHolder> LoopbackPortHolder(int port);

// The owner of such a socket in the text of a socket table as
// /proc/net/tcp or /proc/net/tcp6 has it; nothing when no line holds one.
std::optional<PortHolder> LoopbackPortHolderInTable(const std::string& table, int port);

// "port 49622 of 127.0.0.1 is held by user bob (uid 1001), which listens on
// it" (", which is bound to it without listening", ", which connects from
// it"), the user's name left out when the system has none; "port 49622 of
// 127.0.0.1 is held by another program" when the kernel does not name it.
std::string PortHeldText(int port, std::optional<PortHolder> holder);

}  // namespace bridge_util
