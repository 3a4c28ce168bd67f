// calvora-cli strings: shows the language string table.

#include <cstdio>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "Commands.h"
#include "settings/StringTable.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// Table text is single-byte, so it is converted to UTF-8 and written with fwrite rather than
// passed through printf formatting.
void PrintLine(std::string_view text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

namespace {

// Returns 2 for an unknown language, 1 for a missing key or a failed flush of the full listing,
// and 0 otherwise.
int RunStrings(std::string language, const std::string& key, bool haveKey) {
    CORVStringTable table;
    if (!table.SetLanguage(language)) {
        std::fprintf(stderr, "calvora-cli: unknown language '%s' (English or Deutsch)\n",
                     Cp1252ToUtf8(language).c_str());
        return 2;
    }
    if (haveKey) {
        std::string text;
        if (!table.Lookup(key, text)) {
            std::fprintf(stderr, "calvora-cli: no text for key '%s'\n", key.c_str());
            return 1;
        }
        PrintLine(text);
        return 0;
    }
    // Each entry becomes one key<TAB>text line.
    for (const CORVString& entry : table.Entries()) PrintLine(entry.key + '\t' + entry.text);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void AddStringsCommand(CLI::App& root, Action& action) {
    struct Options {
        std::string language{kLanguageEnglish};
        std::string key;
    };
    auto o = std::make_shared<Options>();
    CLI::App* c = root.add_subcommand(
        "strings", "print the language table as key<TAB>text lines, or the one text of KEY");
    c->add_option("--language", o->language, "English or Deutsch")->type_name("NAME");
    CLI::Option* key = c->add_option("KEY", o->key, "the key of one text");
    c->callback([&action, o, key] {
        // haveKey comes from whether KEY was given, so an empty KEY still asks for one lookup
        // rather than the full listing.
        action = [o, haveKey = key->count() > 0] {
            return RunStrings(Utf8ToCp1252(o->language), o->key, haveKey);
        };
    });
}

}  // namespace calvora::cli
