// OrcadExportSetup: connects the user's OrCAD X / Allegro to Mivra.
#include <iostream>

#include "setup/orcad/OrcadSetupEntry.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return orcad_setup::RunOrcadSetup(words, std::cout, std::cerr);
}
