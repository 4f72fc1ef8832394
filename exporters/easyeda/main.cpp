// EasyEdaOdbExport: the per-user receiver of the ODB++ files that the
// EasyEDA Pro extension posts, and its own installer.

#include <cstdio>
#include <string>
#include <vector>

#include "exporters/easyeda/ReceiverEntry.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto services = easyeda_receiver::ProgramServices([](const std::string&, std::string& error) {
        error = "The clipboard is unavailable.";
        return false;
    });
    return easyeda_receiver::BridgeMain(arguments, services, [](bool isError, const std::string& text) {
        std::fprintf(stderr, "EasyEDA Lonvex: %s%s\n", isError ? "error: " : "", text.c_str());
    });
}
