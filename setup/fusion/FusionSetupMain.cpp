// FusionExportSetup: puts the Fusion add-in into every Fusion profile of the user.
#include <iostream>

#include "setup/fusion/FusionSetupEntry.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return fusion_setup::RunFusionSetup(words, std::cout, std::cerr);
}
