// calvora-cli settings: reads and writes values of the settings store.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "settings/Settings.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "profiles/PasswordHash.h"

namespace calvora::cli {

namespace {

// NAME to key path and value name: a plain name is a value of the settings key.
void SplitName(std::string_view name, std::string& keyPath, std::string& valueName) {
    // The last slash splits the name: "Engine/Idle/Speed" gives key path "Engine/Idle" and value
    // "Speed", and a trailing slash leaves an empty value name.
    std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        // With no slash the value lives directly under the settings key, so "Speed" names the
        // value "Speed" of kSettingsKeyPath.
        keyPath = kSettingsKeyPath;
        valueName = name;
        return;
    }
    keyPath = name.substr(0, slash);
    valueName = name.substr(slash + 1);
}

// Reads decimal, or hexadecimal after a 0x or 0X prefix: "0x1F" gives 31. The whole text must be
// consumed and the number must fit 32 bits, so "12a", "-1" and "4294967296" fail. "0x" alone is
// too short for the prefix test, so it is read as decimal, stops at the x and fails.
bool ParseNumber(std::string_view text, std::uint32_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Only empty input gets here empty, because the prefix is stripped only when at least one
    // character follows it.
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Items are the runs between ',' or ' ' characters, and any run of separators is skipped, so "01,,
// ff" gives the two bytes 0x01 and 0xFF. Each item must be one or two hex digits, so "100", "0x1"
// or "+1" fail the whole parse. Empty text gives no bytes and succeeds.
bool ParseBytes(std::string_view text, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',' || text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = text.find_first_of(", ", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(i, end - i);
        unsigned value = 0;
        auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
        // The size test keeps each value within one byte, so the cast below drops no digits.
        if (ec != std::errc() || p != item.data() + item.size() || item.size() > 2) return false;
        out += static_cast<char>(value);
        i = end;
    }
    return true;
}

// The names match the words that set --type accepts, so a listing shows the type needed to write a
// value back.
const char* TypeName(SettingType type) {
    switch (type) {
        case SettingType::Text:
            return "text";
        case SettingType::Number:
            return "number";
        case SettingType::Binary:
            return "binary";
    }
    return "?";
}

// The value as the user reads it; control characters are shown as \xHH when oneLine is set so
// a listing keeps one value per line.
std::string Show(const SettingValue& v, bool oneLine) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    switch (v.type) {
        case SettingType::Text:
            for (unsigned char c : v.bytes) {
                // The backslash is escaped as well, so every backslash in one-line output starts
                // an escape: a tab shows as \x09 and a backslash as \x5c.
                if (oneLine && (c < 0x20 || c == 0x7F || c == '\\')) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
            }
            // Escaping works on the stored single-byte text before the conversion, and the escapes
            // are ASCII, so they pass through unchanged.
            return Cp1252ToUtf8(out);
        case SettingType::Number:
            return std::to_string(v.number);
        // The output uses the comma-separated hex form that ParseBytes reads, so bytes 0x01 and
        // 0xFF show as "01,ff" and can be given back to set --type binary.
        case SettingType::Binary:
            for (std::size_t i = 0; i < v.bytes.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(v.bytes[i]);
                if (i) out += ',';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
            return out;
    }
    return out;
}

// fwrite writes the whole string, embedded NUL bytes included, and then the newline.
void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The verbs share one set of exit codes: 0 for success, 1 for a missing setting or a store
// failure, 2 for unusable input. The name is converted to the store's single-byte encoding before
// the split, while messages show the name as typed.
int Get(SettingsStore& store, const std::string& name) {
    std::string keyPath, valueName;
    SplitName(Utf8ToCp1252(name), keyPath, valueName);
    SettingValue v;
    if (!store.GetValue(keyPath, valueName, v)) {
        std::fprintf(stderr, "calvora-cli: no setting '%s'\n", name.c_str());
        return 1;
    }
    // Get prints multi-line text as stored, without escapes.
    Print(Show(v, false));
    return 0;
}

// The value is parsed by its type before anything is written, so a bad number or byte list leaves
// the store untouched. SetValue changes the loaded store and Save writes the file, so nothing
// reaches disk without Save.
int Set(SettingsStore& store, const std::string& name, const std::string& value,
        std::string_view type) {
    std::string keyPath, valueName;
    SplitName(Utf8ToCp1252(name), keyPath, valueName);
    SettingValue v;
    if (type == "text") {
        v = SettingValue::MakeText(Utf8ToCp1252(value));
    } else if (type == "number") {
        std::uint32_t n = 0;
        if (!ParseNumber(value, n)) {
            std::fprintf(stderr, "calvora-cli: '%s' is not a 32-bit number\n", value.c_str());
            return 2;
        }
        v = SettingValue::MakeNumber(n);
    } else if (type == "binary") {
        std::string bytes;
        if (!ParseBytes(value, bytes)) {
            std::fprintf(stderr, "calvora-cli: '%s' is not a list of hexadecimal bytes\n",
                         value.c_str());
            return 2;
        }
        v = SettingValue::MakeBinary(bytes);
    } else {
        // Any other type word gives the usage code; the command line lets only text, number and
        // binary through.
        return 2;
    }
    // A false from SetValue is reported as a key path that is too deep.
    if (!store.SetValue(keyPath, valueName, v)) {
        std::fprintf(stderr, "calvora-cli: key path too deep: '%s'\n", name.c_str());
        return 1;
    }
    if (!store.Save()) {
        std::fprintf(stderr, "calvora-cli: could not write %s\n", store.path().c_str());
        return 1;
    }
    return 0;
}

// Passwords never reach the settings in the clear: only their hash is stored.
int SetPassword(SettingsStore& store, const std::string& name) {
    // Reads one character at a time up to the first newline or the end of input, so only the first
    // line of piped input is used.
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    // A CRLF ending leaves a trailing CR, which is dropped so the hash covers only the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        std::fputs("calvora-cli: no password on standard input\n", stderr);
        return 2;
    }
    const std::string hash = HashPassword(line);
    // The plain-text copy in line is overwritten once the hash has been made.
    std::fill(line.begin(), line.end(), '\0');
    if (hash.empty()) {
        std::fputs("calvora-cli: the password could not be hashed\n", stderr);
        return 1;
    }
    // The hash is stored as an ordinary text value and takes the same conversion, save and error
    // path as set.
    return Set(store, name, hash, "text");
}

// A false from DeleteValue is reported as a missing setting; the file is rewritten only after a
// successful delete.
int Delete(SettingsStore& store, const std::string& name) {
    std::string keyPath, valueName;
    SplitName(Utf8ToCp1252(name), keyPath, valueName);
    if (!store.DeleteValue(keyPath, valueName)) {
        std::fprintf(stderr, "calvora-cli: no setting '%s'\n", name.c_str());
        return 1;
    }
    if (!store.Save()) {
        std::fprintf(stderr, "calvora-cli: could not write %s\n", store.path().c_str());
        return 1;
    }
    return 0;
}

// With no KEYPATH the settings key is listed. Subkeys come first as [name] lines, then one
// name<TAB>type<TAB>value line per value. Show's one-line mode escapes tabs and newlines, so the
// columns stay intact. A value that cannot be read is skipped.
int List(SettingsStore& store, const std::string& keyPathArg) {
    std::string keyPath =
        keyPathArg.empty() ? std::string(kSettingsKeyPath) : Utf8ToCp1252(keyPathArg);
    if (!store.KeyExists(keyPath)) {
        std::fprintf(stderr, "calvora-cli: no settings key '%s'\n", keyPathArg.c_str());
        return 1;
    }
    for (const std::string& sub : store.ListSubkeys(keyPath)) Print("[" + Cp1252ToUtf8(sub) + "]");
    for (const std::string& name : store.ListValues(keyPath)) {
        SettingValue v;
        if (!store.GetValue(keyPath, name, v)) continue;
        Print(Cp1252ToUtf8(name) + '\t' + TypeName(v.type) + '\t' + Show(v, true));
    }
    return 0;
}

}  // namespace

// Every verb's callback and the action share Options. The action runs after parsing, so the parsed
// values must outlive this function. Only one verb runs, so no two verbs use the shared name
// field.
void AddSettingsCommand(CLI::App& root, Action& action) {
    struct Options {
        std::string file;
        std::string type = "text";
        std::string name, value, keyPath;
    };
    auto o = std::make_shared<Options>();
    CLI::App* c = root.add_subcommand("settings", "read and change the settings store");
    c->footer(
        "NAME is a value of the settings key, or KEYPATH/NAME for a value elsewhere.\n"
        "Numbers are decimal or 0x-prefixed hexadecimal; binary values are hexadecimal bytes\n"
        "separated by ',' or ' ' (e.g. 01 or 01,ff).");
    // Exactly one verb must be given.
    c->require_subcommand(1);
    c->fallthrough();  // --file may follow the verb too
    c->add_option("--file", o->file, "the settings file instead of the default one")
        ->type_name("PATH");
    // Opens the store and runs what the verb does with it.
    auto run = [&action, o](std::function<int(SettingsStore&)> verb) {
        // Callbacks fire during parsing and only record the action; the store is opened and loaded
        // when the action runs.
        action = [o, verb] {
            SettingsStore store(o->file.empty() ? SettingsStore::DefaultPath() : o->file);
            // A failed load ends the command with 1 before the verb runs.
            if (!store.Load()) {
                std::fprintf(stderr, "calvora-cli: could not read %s\n", store.path().c_str());
                return 1;
            }
            // Problems found while loading are reported but do not stop the command; the verb
            // still runs on what was loaded.
            for (const std::string& problem : store.problems())
                std::fprintf(stderr, "calvora-cli: %s: %s (kept as it is)\n",
                             store.path().c_str(), problem.c_str());
            return verb(store);
        };
    };
    CLI::App* get = c->add_subcommand("get", "print one value");
    get->add_option("NAME", o->name, "the value's name")->required();
    get->callback([run, o] { run([o](SettingsStore& s) { return Get(s, o->name); }); });
    CLI::App* set = c->add_subcommand("set", "set one value");
    set->add_option("NAME", o->name, "the value's name")->required();
    set->add_option("VALUE", o->value, "the new value")->required();
    // The check rejects any other type word while parsing.
    set->add_option("--type", o->type, "the value's type (default text)")
        ->check(CLI::IsMember({"text", "number", "binary"}));
    set->callback(
        [run, o] { run([o](SettingsStore& s) { return Set(s, o->name, o->value, o->type); }); });
    CLI::App* del = c->add_subcommand("delete", "delete one value");
    del->add_option("NAME", o->name, "the value's name")->required();
    del->callback([run, o] { run([o](SettingsStore& s) { return Delete(s, o->name); }); });
    CLI::App* list = c->add_subcommand("list", "list the values of a key (default the settings key)");
    list->add_option("KEYPATH", o->keyPath, "the key");
    list->callback([run, o] { run([o](SettingsStore& s) { return List(s, o->keyPath); }); });
    // Unlike set, this verb takes no VALUE argument: the secret is read from standard input, so it
    // never appears among the command-line arguments.
    CLI::App* password = c->add_subcommand(
        "password",
        "read one line from stdin and store only its Argon2id hash (ServicePassword, "
        "MasterPassword)");
    password->add_option("NAME", o->name, "the value's name")->required();
    password->callback(
        [run, o] { run([o](SettingsStore& s) { return SetPassword(s, o->name); }); });
}

}  // namespace calvora::cli
