// Stands for Allegro's program file: only its version block matters.
int main() {
    return 0;
}
