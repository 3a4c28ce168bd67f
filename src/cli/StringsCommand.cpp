// calvora-cli strings: shows the language string table.

#include <cstdio>
#include <string>
#include <string_view>

#include "Commands.h"
#include "settings/StringTable.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

int StringsUsage() {
    std::fputs("usage: calvora-cli strings [--language English|Deutsch] [KEY]\n", stderr);
    return 2;
}

void PrintLine(std::string_view text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int RunStringsCommand(int argc, char** argv) {
    std::string language(kLanguageEnglish);
    std::string key;
    bool haveKey = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--language") {
            if (++i >= argc) return StringsUsage();
            language = Utf8ToCp1252(argv[i]);
        } else if (arg == "--help" || arg == "-h") {
            StringsUsage();
            return 0;
        } else if (!haveKey && !arg.starts_with("--")) {
            key = arg;
            haveKey = true;
        } else {
            return StringsUsage();
        }
    }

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
    for (const CORVString& entry : table.Entries()) PrintLine(entry.key + '\t' + entry.text);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace calvora::cli
