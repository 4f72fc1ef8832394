// bfm-make FOLDER...: writes the BFM manifest of each package folder (the
// one "BFM_*.ini" already there, else "BFM_<folder name>.ini"), recording
// every plain file of the folder with its last-write time and SHA-256
// digest.  Subfolders carry manifests of their own: name each of them.
// Prints "manifest PATH" per folder; on failure "error TEXT" and exit 1.

#include <cstdio>
#include <string>

#include "bridgecommon/BfmManifest.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bfm-make FOLDER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string message, manifest;
        if (!bridge_files::WriteManifest(argv[i], message, &manifest)) {
            std::printf("error %s\n", message.c_str());
            return 1;
        }
        std::printf("manifest %s\n", manifest.c_str());
    }
    return 0;
}
