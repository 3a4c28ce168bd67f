// calvora-cli page check: loads a page file against a configuration, names the parameters the
// configuration lacks, and writes the page back to standard output in the page file format (a
// round-trip check: what the program would save).

#include <cstdio>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "config/Configuration.h"
#include "pages/PageManager.h"
#include "platform/FileTokeniser.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// Options for "page check": the page file, the configuration path and its language, English by
// default.
struct PageOptions {
    std::string file;
    std::string config;
    std::string language{"English"};
};

int RunPageCheck(const PageOptions& o) {
    CORVConfiguration configuration;
    // Uses the same rule as the log command: ".ecf" in any letter case selects the legacy loader.
    const bool legacy = EndsWithNoCase(o.config, ".ecf");
    const bool loaded = legacy ? configuration.LoadLegacyConfiguration(o.config, o.language)
                               : configuration.LoadConfiguration(o.config, o.language);
    if (!loaded) {
        std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n", o.config.c_str());
        return 1;
    }
    // The split is at the last '/'. "pages/a.pge" gives folder "pages" and name "a.pge", "a.pge"
    // gives ".", and "/a.pge" gives an empty folder.
    const std::size_t slash = o.file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : o.file.substr(0, slash);
    const std::string name = slash == std::string::npos ? o.file : o.file.substr(slash + 1);
    CORVPageManager page;
    std::string missing;
    // Load fills missing with the names the configuration lacks, separated by '\n'.
    if (!page.Load(folder, name, &configuration, missing)) {
        std::fprintf(stderr, "calvora-cli: %s: no page could be read\n", o.file.c_str());
        return 1;
    }
    // Splits missing on '\n'. A last name without a newline still prints, and a trailing newline
    // adds no empty line; "A\nB" prints A, then B.
    for (std::size_t at = 0; at < missing.size();) {
        const std::size_t end = missing.find('\n', at);
        std::fprintf(stderr, "missing parameter: %s\n",
                     Cp1252ToUtf8(missing.substr(at, end - at)).c_str());
        at = end == std::string::npos ? missing.size() : end + 1;
    }
    CORVFileTokeniser out;
    page.WriteTokens(out);
    // Render is given the page's own path, and its bytes go unchanged to standard output.
    const std::string bytes = out.Render(o.file);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // The page is written even when names are missing; the exit status then becomes 1.
    return missing.empty() ? 0 : 1;
}

}  // namespace

void AddPageCommand(CLI::App& root, Action& action) {
    auto o = std::make_shared<PageOptions>();
    CLI::App* page = root.add_subcommand("page", "page files (.pge)");
    page->require_subcommand(1);
    CLI::App* check = page->add_subcommand(
        "check", "load a page against a configuration, name the parameters it lacks (stderr) and "
                 "write the page as it would be saved (stdout); exit 1 when any is missing");
    check->add_option("FILE", o->file, "the page file")->required()->type_name("FILE.pge");
    check->add_option("--config", o->config, "the configuration file (.ec2, or .ecf with its .inf)")
        ->required()
        ->type_name("FILE");
    check->add_option("--language", o->language, "the configuration's language (default English)")
        ->type_name("NAME");
    check->callback([&action, o] { action = [o] { return RunPageCheck(*o); }; });
}

}  // namespace calvora::cli
