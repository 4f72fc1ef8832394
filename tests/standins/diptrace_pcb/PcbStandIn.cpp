// Stands for DipTrace PCB Layout: runs until it is ended, at most a minute.
#include <unistd.h>

int main() {
    for (int second = 0; second < 60; ++second) sleep(1);
    return 0;
}
