// Records its working folder and arguments, each followed by a NUL byte, into
// the file named by MIVRA_ARGV_RECORD (written under a temporary name and
// renamed, so a reader never sees half a record); then, when
// MIVRA_ARGV_RECORD_ANSWER is not empty and a word -reply:<slot> names a bridge's
// reply slot, sends its answers to the slot (a datagram socket of
// $XDG_RUNTIME_DIR/mailslots), as Mivra answers a request: the texts between
// '|' one message each, in order ("received|imported: 3 items, 3 layers";
// "received" alone is a Mivra that ends before its import); then sleeps for
// MIVRA_ARGV_RECORD_WAIT_MS milliseconds (default 0) and exits 0.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Answer(int argc, char** argv) {
    const char* answer = std::getenv("MIVRA_ARGV_RECORD_ANSWER");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!answer || !*answer || !runtime) return;
    const std::string option = "-reply:";
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.compare(0, option.size(), option) != 0) continue;
        std::string path = std::string(runtime) + "/mailslots/" + word.substr(option.size());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path || path.find('/', std::strlen(runtime) + 11) != std::string::npos)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        if (fd < 0) return;
        const std::string answers = answer;
        for (size_t at = 0; at <= answers.size();) {
            size_t end = answers.find('|', at);
            if (end == std::string::npos) end = answers.size();
            const std::string text = answers.substr(at, end - at);
            if (!text.empty())
                sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
            at = end + 1;
        }
        close(fd);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("MIVRA_ARGV_RECORD");
    if (record && *record) {
        std::string text;
        char folder[4096];
        if (getcwd(folder, sizeof folder)) text += folder;
        text += '\0';
        for (int i = 0; i < argc; ++i) {
            text += argv[i];
            text += '\0';
        }
        std::string temporary = std::string(record) + ".part";
        if (FILE* out = std::fopen(temporary.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
            std::rename(temporary.c_str(), record);
        }
    }
    Answer(argc, argv);
    if (const char* wait = std::getenv("MIVRA_ARGV_RECORD_WAIT_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
    return 0;
}
