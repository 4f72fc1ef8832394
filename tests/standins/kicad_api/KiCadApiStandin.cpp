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

#include "exporters/kicad/ProtoWire.h"

namespace {

std::string ReadWholeFile(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string StatusReply(uint64_t code, const std::string& message, const std::string& packedValue) {
    std::string status;
    proto_wire::WriteVarintField(status, 1, code);
    if (!message.empty()) proto_wire::WriteBytesField(status, 2, message);
    std::string reply;
    proto_wire::WriteMessageField(reply, 2, status);
    if (code == 1) {
        std::string packed;
        proto_wire::WriteBytesField(packed, 1, "type.googleapis.com/kiapi.standin.Reply");
        proto_wire::WriteBytesField(packed, 2, packedValue);
        proto_wire::WriteMessageField(reply, 3, packed);
    }
    return reply;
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
        try {
            const std::string_view header = proto_wire::FirstBytesField(request, 1);
            requestToken = std::string(proto_wire::FirstBytesField(header, 1));
            const std::string typeUrl(proto_wire::FirstBytesField(proto_wire::FirstBytesField(request, 2), 1));
            command = typeUrl.substr(typeUrl.find_last_of('.') + 1);
        } catch (const std::exception&) {
            command = "Malformed";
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
            std::string project;
            proto_wire::WriteBytesField(project, 2, board.substr(0, slash));
            std::string document;
            proto_wire::WriteVarintField(document, 1, 3);
            proto_wire::WriteBytesField(document, 4, absoluteBoard ? board : board.substr(slash + 1));
            proto_wire::WriteMessageField(document, 5, project);
            std::string value;
            proto_wire::WriteMessageField(value, 1, document);
            reply = StatusReply(1, {}, value);
        } else if (command == "GetKiCadBinaryPath") {
            std::string value;
            proto_wire::WriteBytesField(value, 1, cli);
            reply = StatusReply(1, {}, value);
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
