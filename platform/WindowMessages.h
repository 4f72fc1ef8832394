#pragma once
// Messages between processes of this user to a program's main window.  A
// program that shows a main window listens on a local stream socket at
// <runtime>/windows/<pid>.sock; others find it there, ask it for its window
// class and title, and post it (message, wParam, lParam), which the receiver
// turns into the same event as a message posted inside the process.
//
// Wire format (little-endian), one request per connection:
//   'Q'                               -> u32 class length, class, u32 title length, title
//   'P', u32 message, i64 w, i64 l    -> 'A' once the message is queued
// Both ends accept only peers of the same user.

#include <cstdint>
#include <string>
#include <vector>

namespace mivra::platform {

constexpr char kWindowQueryRequest = 'Q';
constexpr char kWindowPostRequest = 'P';
constexpr char kWindowPostAck = 'A';
constexpr int kWindowPostRequestSize = 1 + 4 + 8 + 8;
constexpr uint32_t kWindowTextLimit = 4096;  // longest class or title accepted

struct ProgramWindow {
    std::string endpoint;  // socket path: the window's handle
    long processId = 0;
    std::string className;
    std::string title;
};

// The folder of the endpoints ("" when there is no runtime folder).
std::string WindowEndpointFolder();

// The endpoint of a process ("" when there is no runtime folder).
std::string WindowEndpointPath(long processId);

// Every answering main window of this user's other processes, ordered by
// process id.  Endpoints of processes that have ended are removed.
std::vector<ProgramWindow> ListProgramWindows(int timeoutMs = 500);

// Posts a message and waits (at most timeoutMs) until the receiver queued
// it.  False when nobody answers.
bool PostWindowMessage(const std::string& endpoint, uint32_t message, int64_t wParam, int64_t lParam,
                       int timeoutMs = 1000);

// The receiving side's codec.
std::string EncodeWindowInfoReply(const std::string& className, const std::string& title);
bool DecodeWindowPost(const char* request, int size, uint32_t& message, int64_t& wParam, int64_t& lParam);

// True when the connected peer of a Unix socket runs as this user.
bool PeerIsSameUser(int socketFd);

}  // namespace mivra::platform
