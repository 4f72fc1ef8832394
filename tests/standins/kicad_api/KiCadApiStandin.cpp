// Stand-in for the API server of a running KiCad PCB Editor.
//
//   kicad_api_standin --listen URL --token TOKEN --board PATH --cli PATH
//                     [--replies DIR] [--requests DIR] [--absolute-board]
//                     [--lifetime-ms N]
//
// Answers each request on an nng REP socket.  A request whose token is not
// TOKEN gets status 6 (token mismatch).  Otherwise, when DIR holds
// "<Command>.bin" (the command's type name after its last '.'), that file is
// the whole reply; else the built-in replies: GetOpenDocuments gives one PCB
// document (the board's file name and its folder as the project path, or the
// absolute path with --absolute-board), GetKiCadBinaryPath gives the --cli
// path, SaveDocument succeeds, every other command gets status 3.  Each
// request is written to "<requests>/<n>-<Command>.bin" (n from 1).  Prints
// "ready" once it listens; ends after --lifetime-ms (default 60,000).

#include <nng/nng.h>
#include <nng/protocol/reqrep0/rep.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/standins/kicad_api/StandinProtobuf.h"

namespace {

std::string ReadWholeFile(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using standin_protobuf::Message;

// An ApiResponse with the status; with status 1 (AS_OK) it packs the value.
std::string StatusReply(uint64_t code, const std::string& text, const Message& value) {
    Message status;
    status.Number(1, code);
    if (!text.empty()) status.Text(2, text);
    Message reply;
    reply.Nested(2, status);
    if (code == 1) {
        Message packed;
        packed.Text(1, "type.googleapis.com/kiapi.standin.Reply").Nested(2, value);
        reply.Nested(3, packed);
    }
    return reply.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen, token, board, cli, replies, requests;
    bool absoluteBoard = false;
    int lifetimeMs = 60000;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (option == "--listen")
            listen = next();
        else if (option == "--token")
            token = next();
        else if (option == "--board")
            board = next();
        else if (option == "--cli")
            cli = next();
        else if (option == "--replies")
            replies = next();
        else if (option == "--requests")
            requests = next();
        else if (option == "--absolute-board")
            absoluteBoard = true;
        else if (option == "--lifetime-ms")
            lifetimeMs = std::atoi(next().c_str());
    }
    nng_socket socket;
    if (nng_rep0_open(&socket) != 0 || nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, 64u << 20) != 0 ||
        nng_listen(socket, listen.c_str(), nullptr, 0) != 0) {
        std::fprintf(stderr, "cannot listen on %s\n", listen.c_str());
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    int count = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 200);
        void* buffer = nullptr;
        size_t size = 0;
        if (nng_recv(socket, &buffer, &size, NNG_FLAG_ALLOC) != 0) continue;
        const std::string request(static_cast<const char*>(buffer), size);
        nng_free(buffer, size);
        std::string command, requestToken, reply;
        // A malformed request names no command and no token.
        command = "Malformed";
        const auto header = standin_protobuf::BytesField(request, 1);
        const auto tokenField = header ? standin_protobuf::BytesField(*header, 1) : std::nullopt;
        const auto packed = standin_protobuf::BytesField(request, 2);
        const auto typeUrl = packed ? standin_protobuf::BytesField(*packed, 1) : std::nullopt;
        if (tokenField && typeUrl) {
            requestToken = std::string(*tokenField);
            command = std::string(typeUrl->substr(typeUrl->find_last_of('.') + 1));
        }
        if (!requests.empty()) {
            std::ofstream(requests + "/" + std::to_string(++count) + "-" + command + ".bin", std::ios::binary)
                << request;
        }
        bool found = false;
        const std::string fileReply =
            replies.empty() ? std::string() : ReadWholeFile(replies + "/" + command + ".bin", found);
        if (requestToken != token) {
            reply = StatusReply(6, "Token mismatch", {});
        } else if (found) {
            reply = fileReply;
        } else if (command == "GetOpenDocuments") {
            const size_t slash = board.find_last_of('/');
            Message project;
            project.Text(2, board.substr(0, slash));
            Message document;
            document.Number(1, 3).Text(4, absoluteBoard ? board : board.substr(slash + 1)).Nested(5, project);
            reply = StatusReply(1, {}, Message().Nested(1, document));
        } else if (command == "GetKiCadBinaryPath") {
            reply = StatusReply(1, {}, Message().Text(1, cli));
        } else if (command == "SaveDocument") {
            reply = StatusReply(1, {}, {});
        } else {
            reply = StatusReply(3, "Unhandled command " + command, {});
        }
        nng_send(socket, reply.data(), reply.size(), 0);
    }
    nng_close(socket);
    return 0;
}
