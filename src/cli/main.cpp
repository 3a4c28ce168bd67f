// calvora-cli: the Calvora engine without a window.

#include <clocale>

#include "CommandLine.h"
#include "MapRunCommand.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    auto line = calvora::cli::MakeCommandLine();
    // Until the map command exists: "map run" under a map parent of its own.
    auto isMap = [](const CLI::App* sub) { return sub->get_name() == "map"; };
    if (line->app->get_subcommands(isMap).empty()) {
        CLI::App* map = line->app->add_subcommand("map", "edit and process maps");
        map->require_subcommand(1);
        calvora::cli::AddMapRunCommand(*map, line->action);
    }
    if (std::optional<int> done = calvora::cli::ParseCommandLine(*line, argc, argv)) return *done;
    return line->action();
}
