#include "bridgecommon/LoopbackPortHolder.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace bridge_util {

namespace {

constexpr int kAnswerWaitMs = 1000;

// An address that holds the loopback's port: 127.0.0.1, 0.0.0.0, or (IPv6)
// :: and ::ffff:127.0.0.1.
bool HoldsLoopback(int family, const uint32_t (&address)[4]) {
    if (family == AF_INET) return address[0] == htonl(INADDR_LOOPBACK) || address[0] == htonl(INADDR_ANY);
    const bool any = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    const bool mapped =
        address[0] == 0 && address[1] == 0 && address[2] == htonl(0xFFFF) && address[3] == htonl(INADDR_LOOPBACK);
    return any || mapped;
}

// TCP states (as the kernel numbers them, TCP_* of netinet/tcp.h) in which
// a socket names no owner or no longer takes a bind's port: a closed
// connection waiting out its time, and a connection not yet accepted.
constexpr int kTimeWaitState = 6;
constexpr int kNewSynReceivedState = 12;
// The kernel's pseudo-state of a socket bound to a port without listening
// or connecting; only asked for, it is dumped (Linux 6.7 and later).
constexpr int kBoundInactiveState = 13;

// What a socket in a TCP state does with its local port; nothing for the
// states that hold it not.
std::optional<PortUse> UseOfState(int state) {
    if (state == TCP_LISTEN) return PortUse::kListens;
    if (state == kBoundInactiveState || state == TCP_CLOSE) return PortUse::kBound;
    if (state == kTimeWaitState || state == kNewSynReceivedState) return std::nullopt;
    return PortUse::kConnects;
}

// Keeps the holder whose use comes first.
void Consider(std::optional<PortHolder>& holder, uid_t uid, PortUse use) {
    if (!holder || static_cast<int>(use) < static_cast<int>(holder->use)) holder = PortHolder{uid, use};
}

// The sockets of one family in every state, by socket diagnostics: the
// owner of the one that holds the port.  False when the kernel did not
// answer.
bool HolderByDiagnostics(int family, int port, std::optional<PortHolder>& holder) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    return QuerySocketDiagnostics(request, true, [&](const inet_diag_msg& found) {
        uint32_t address[4];
        std::memcpy(address, found.id.idiag_src, sizeof address);
        const std::optional<PortUse> use = UseOfState(found.idiag_state);
        if (use && ntohs(found.id.idiag_sport) == port && HoldsLoopback(found.idiag_family, address))
            Consider(holder, found.idiag_uid, *use);
    });
}

// The 32-bit words of an address as a socket table writes them (each in
// the kernel's byte order, as hexadecimal).
bool ReadTableAddress(const std::string& text, uint32_t (&address)[4], int& family, int& port) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) return false;
    family = colon == 8 ? AF_INET : AF_INET6;
    std::memset(address, 0, sizeof address);
    for (size_t word = 0; word * 8 < colon; ++word) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + word * 8, "%8x", &value) != 1) return false;
        address[word] = value;
    }
    unsigned portValue = 0;
    if (std::sscanf(text.c_str() + colon + 1, "%4x", &portValue) != 1) return false;
    port = static_cast<int>(portValue);
    return true;
}

std::string ReadWhole(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

bool QuerySocketDiagnostics(const inet_diag_req_v2& request, bool dump,
                            const std::function<void(const inet_diag_msg&)>& each) {
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{diag};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    std::vector<char> answer(32768);
    for (;;) {
        pollfd wait{diag, POLLIN, 0};
        if (poll(&wait, 1, kAnswerWaitMs) <= 0) return false;
        const ssize_t got = recv(diag, answer.data(), answer.size(), 0);
        if (got <= 0) return false;
        size_t left = static_cast<size_t>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
            // One socket asked for: its message is the whole answer.
            if (!dump) return true;
        }
    }
}

std::optional<PortHolder> LoopbackPortHolderInTable(const std::string& table, int port) {
    std::optional<PortHolder> holder;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the title line
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        uint32_t address[4];
        int family = 0, localPort = 0;
        unsigned stateNumber = 0;
        if (std::sscanf(state.c_str(), "%2x", &stateNumber) != 1) continue;
        const std::optional<PortUse> use = UseOfState(static_cast<int>(stateNumber));
        if (use && ReadTableAddress(local, address, family, localPort) && localPort == port &&
            HoldsLoopback(family, address))
            Consider(holder, static_cast<uid_t>(uid), *use);
    }
    return holder;
}

std::optional<PortHolder> LoopbackPortHolder(int port) {
    std::optional<PortHolder> holder;
    bool answered = true;
    for (int family : {AF_INET, AF_INET6}) answered = HolderByDiagnostics(family, port, holder) && answered;
    if (holder || answered) return holder;
    // A kernel without socket diagnostics still lists its sockets.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        if ((holder = LoopbackPortHolderInTable(ReadWhole(table), port))) return holder;
    return std::nullopt;
}

std::string PortHeldText(int port, std::optional<PortHolder> holder) {
    std::string text = "port " + std::to_string(port) + " of 127.0.0.1 is held by ";
    if (!holder) return text + "another program";
    std::string name;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(holder->uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    const std::string uid = "uid " + std::to_string(holder->uid);
    text += name.empty() ? "user " + uid : "user " + name + " (" + uid + ")";
    switch (holder->use) {
        case PortUse::kListens:
            return text + ", which listens on it";
        case PortUse::kBound:
            return text + ", which is bound to it without listening";
        case PortUse::kConnects:
            return text + ", which connects from it";
    }
    return text;
}

}  // namespace bridge_util
