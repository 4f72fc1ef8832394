// Records its working folder and arguments, each followed by a NUL byte, into
// the file named by MIVRA_ARGV_RECORD (written under a temporary name and
// renamed, so a reader never sees half a record); then sleeps for
// MIVRA_ARGV_RECORD_WAIT_MS milliseconds (default 0) and exits 0.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    if (const char* wait = std::getenv("MIVRA_ARGV_RECORD_WAIT_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
    return 0;
}
