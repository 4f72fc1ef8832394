// Stands in the runtime package for the CADSTAR exporter while this build
// has no CadstarOdbExport program: it says so and fails.

#include <cstdio>

int main() {
    std::fputs("CadstarOdbExport is not part of this build.\n", stderr);
    return 1;
}
