#include <cstdio>

int main() {
    std::fprintf(stderr, "calvora-cli: no commands yet\n");
    return 2;
}
