// calvora-cli: the Calvora engine without a window.

#include <clocale>

#include "CommandLine.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    auto line = calvora::cli::MakeCommandLine();
    if (std::optional<int> done = calvora::cli::ParseCommandLine(*line, argc, argv)) return *done;
    return line->action();
}
