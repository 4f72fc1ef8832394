/*
 * Hands the process arguments to RunMivra and returns its result as exit status.
 */
#include "app/ProgramEntry.h"

int main(int argc, char** argv) {
    return RunMivra(argc, argv);
}
