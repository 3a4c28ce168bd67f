/*
 * Keeps settings as an in-memory tree of keys, each holding named typed values, and stores that
 * tree as an INI-like text file. Load reads the file and Parse rebuilds the tree; Render walks the
 * tree back to text and Save writes it. Key paths are separated by '/', and all name lookups
 * ignore case. Comments and lines that fail to parse are kept under the key where they appeared
 * and written back on save, with problems listed in m_problems. Names and text values pass through
 * a \xHH escape so that any byte survives the round trip.
 */
#include "platform/SettingsStore.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace calvora {

// One node of the tree; it owns its children, so erasing a key drops its whole subtree.
struct SettingsStore::Key {
    std::string name;
    std::vector<std::pair<std::string, SettingValue>> values;  // in creation order
    std::vector<std::unique_ptr<Key>> children;                // in creation order
    std::vector<std::string> keptLines;  // comments and lines that did not parse, as read

    // Case-insensitive linear search; findOrCreate reuses any match, so each name appears at most
    // once among a key's children.
    Key* child(std::string_view n) const {
        for (const auto& c : children)
            if (EqualsNoCase(c->name, n)) return c.get();
        return nullptr;
    }
    // Also case-insensitive; SetValue and Parse overwrite a match in place, keeping its first
    // spelling and its position.
    SettingValue* value(std::string_view n) {
        for (auto& v : values)
            if (EqualsNoCase(v.first, n)) return &v.second;
        return nullptr;
    }
};

namespace {

constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Splits a key path into its components: empty components (from "//" or a leading or trailing
// '/') open the same key again, and a first "HKEY_LOCAL_MACHINE" is the root itself.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    bool first = true;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string_view part =
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (!part.empty()) {
            // Only the first non-empty component is dropped as the root:
            // "HKEY_LOCAL_MACHINE//Software/" gives {Software}, while
            // "Software/HKEY_LOCAL_MACHINE" keeps both parts.
            if (!first || !EqualsNoCase(part, kRootName)) parts.push_back(part);
            first = false;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Paths deeper than kMaxDepth fail, and so does every lookup or creation built on this
    // function.
    return parts.size() <= SettingsStore::kMaxDepth;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control bytes, bytes from 0x7F up, the escape character, and the characters the file syntax uses
// for sections, assignment and comments.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == '\\' || c == '=' || c == '[' || c == ']' || c == '#' ||
           c == ';';
}

// A key name also escapes the path separator of the section header.
std::string EscapeKeyName(std::string_view name) {
    std::string out;
    for (char c : EscapeSettingText(name)) {
        if (c == '/')
            out += "\\x2f";
        else
            out += c;
    }
    return out;
}

void AppendHexByte(std::string& out, unsigned char c) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

bool ParseHexNumber(std::string_view text, std::uint32_t& out) {
    // Takes one to eight hex digits with no prefix or sign, so every result fits 32 bits; "2A"
    // gives 42.
    if (text.empty() || text.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = HexValue(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

bool ParseHexBytes(std::string_view text, std::string& out) {
    out.clear();
    if (TrimBlank(text).empty()) return true;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view item = TrimBlank(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Each comma-separated item is one or two hex digits; "1,,2" fails on its empty item, and
        // "a" reads as 0x0a.
        if (item.empty() || item.size() > 2) return false;
        int hi = HexValue(item[0]);
        int lo = item.size() == 2 ? HexValue(item[1]) : 0;
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(item.size() == 2 ? (hi << 4) | lo : hi);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

std::string RenderValue(const SettingValue& v) {
    std::string out;
    switch (v.type) {
        case SettingType::Text:
            return "sz:" + EscapeSettingText(v.bytes);
        case SettingType::Number:
            out = "dword:";
            // Eight hex digits, most significant byte first: 42 renders as dword:0000002a.
            for (int shift = 24; shift >= 0; shift -= 8)
                AppendHexByte(out, static_cast<unsigned char>(v.number >> shift));
            return out;
        case SettingType::Binary:
            out = "hex:";
            // Bytes are written as comma-separated pairs such as hex:01,ff; an empty value renders
            // as bare hex: and reads back empty.
            for (std::size_t i = 0; i < v.bytes.size(); ++i) {
                if (i) out += ',';
                AppendHexByte(out, static_cast<unsigned char>(v.bytes[i]));
            }
            return out;
    }
    return out;
}

// "type:payload" to a value; false when the type is unknown or the payload does not parse.
bool ParseValue(std::string_view text, SettingValue& out) {
    // Splits at the first colon, so a text payload may itself contain colons. Type names ignore
    // case, and both halves are trimmed.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view type = TrimBlank(text.substr(0, colon));
    std::string_view payload = TrimBlank(text.substr(colon + 1));
    if (EqualsNoCase(type, "sz")) {
        out.type = SettingType::Text;
        out.number = 0;
        return UnescapeSettingText(payload, out.bytes);
    }
    if (EqualsNoCase(type, "dword")) {
        out.type = SettingType::Number;
        out.bytes.clear();
        return ParseHexNumber(payload, out.number);
    }
    if (EqualsNoCase(type, "hex")) {
        out.type = SettingType::Binary;
        out.number = 0;
        return ParseHexBytes(payload, out.bytes);
    }
    return false;
}

bool HasContent(const SettingsStore::Key& key) {
    return !key.values.empty() || !key.keptLines.empty();
}

void RenderKey(const SettingsStore::Key& key, std::string& path, bool isRoot, std::string& out) {
    // A key gets its own section when it holds something, or when nothing below it would name
    // it (an empty key must survive a save and load).
    if (!isRoot && (HasContent(key) || key.children.empty())) {
        out += '[';
        out += path;
        out += "]\n";
    }
    // The root gets no header, so its values land at the top of the file, and Parse, which starts
    // in the root, reads them back there.
    for (const auto& [name, value] : key.values) {
        out += EscapeSettingText(name);
        out += '=';
        out += RenderValue(value);
        out += '\n';
    }
    // Kept lines come after the key's values, so a comment read between two values moves below
    // them on the next save.
    for (const std::string& line : key.keptLines) {
        out += line;
        out += '\n';
    }
    for (const auto& child : key.children) {
        std::size_t mark = path.size();
        // Children of the root get no leading '/', giving [Software/Calvora]. Resizing back to
        // mark restores the parent's path for the next sibling.
        if (!isRoot) path += '/';
        path += EscapeKeyName(child->name);
        RenderKey(*child, path, false, out);
        path.resize(mark);
    }
}

std::string HomeFolder() {
    // Tries HOME first, then the password database, and the current folder as a last resort.
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    // Creates each prefix that ends before a '/', then the whole path: for a/b/c it makes a, a/b
    // and a/b/c. Starting at 1 skips the bare '/' of an absolute path.
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        // EEXIST is accepted at every level, so the final stat confirms that the path is a
        // directory and not a file.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string EscapeSettingText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Spaces at either end would be lost to the reader's trimming.
        bool edgeSpace = c == ' ' && (i == 0 || i + 1 == bytes.size());
        if (!NeedsEscape(c) && !edgeSpace) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\x";
        AppendHexByte(out, c);
    }
    return out;
}

bool UnescapeSettingText(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Only the four-character form \xHH is accepted; a lone backslash, or a short tail such as
        // \x4 at the end, fails the whole text.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        int hi = HexValue(text[i + 2]);
        int lo = HexValue(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        // The decoded byte may be any value, including '/', '=' or 0.
        out += static_cast<char>((hi << 4) | lo);
        i += 3;
    }
    return true;
}

SettingValue SettingValue::MakeText(std::string_view text) {
    return SettingValue{SettingType::Text, std::string(text), 0};
}

SettingValue SettingValue::MakeNumber(std::uint32_t value) {
    return SettingValue{SettingType::Number, std::string(), value};
}

SettingValue SettingValue::MakeBinary(std::string_view data) {
    return SettingValue{SettingType::Binary, std::string(data), 0};
}

std::string SettingValue::RawBytes() const {
    switch (type) {
        case SettingType::Text:
            // Text gets a terminating zero byte. Number is four bytes, least significant first, so
            // 0x12345678 gives 78 56 34 12.
            return bytes + '\0';
        case SettingType::Number: {
            std::string out(4, '\0');
            for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
            return out;
        }
        case SettingType::Binary:
            return bytes;
    }
    return {};
}

bool SettingValue::operator==(const SettingValue& other) const {
    if (type != other.type) return false;
    // number is compared only for Number and bytes only for the other types, so leftover content
    // in the unused field does not matter.
    return type == SettingType::Number ? number == other.number : bytes == other.bytes;
}

std::string SettingsStore::DefaultPath() {
    // CALVORA_SETTINGS names the file itself and takes precedence. Otherwise, with HOME=/home/u
    // and no XDG_CONFIG_HOME, the path is /home/u/.config/calvora/settings.ini.
    if (const char* p = std::getenv("CALVORA_SETTINGS"); p && *p) return p;
    std::string base;
    // XDG base directories must be absolute paths; a relative value is ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else
        base = HomeFolder() + "/.config";
    return base + "/calvora/settings.ini";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultPath()) {}

SettingsStore::SettingsStore(std::string path)
    : m_path(std::move(path)), m_root(std::make_unique<Key>()) {}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::Load() {
    // The tree is reset before anything else, so any failure leaves an empty store rather than
    // stale settings.
    m_root = std::make_unique<Key>();
    m_problems.clear();
    struct stat st {};
    // A missing file counts as success with no settings; any other stat error is a failure.
    if (::stat(m_path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        m_problems.push_back("not a settings file of acceptable size");
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(m_path, bytes)) return false;
    // Checked again after reading, because the file may have grown since the stat.
    if (bytes.size() > kMaxFileSize) {
        m_problems.push_back("not a settings file of acceptable size");
        return false;
    }
    Parse(bytes);
    return true;
}

bool SettingsStore::Save() const {
    std::size_t slash = m_path.rfind('/');
    // Parent folders are created owner-only first; a path with no slash, or one directly under
    // '/', needs none.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(m_path.substr(0, slash)))
        return false;
    return WriteFileAtomically(m_path, Render(), 0600);
}

std::string SettingsStore::Render() const {
    std::string out;
    std::string path;
    RenderKey(*m_root, path, true, out);
    return out;
}

void SettingsStore::Parse(std::string_view text) {
    // Replaces the whole tree and the problem list; nothing aborts the parse, and any line it
    // cannot read is kept instead.
    m_root = std::make_unique<Key>();
    m_problems.clear();
    Key* current = m_root.get();
    bool verbatim = false;  // after a section header that did not parse
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, eol == std::string_view::npos ? text.npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++lineNumber;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = TrimBlank(line);
        if (t.empty()) continue;
        // Stores the untrimmed line under the current key and, when a reason is given, records it
        // with its 1-based line number.
        auto keep = [&](const char* reason) {
            current->keptLines.emplace_back(line);
            if (reason) m_problems.push_back("line " + std::to_string(lineNumber) + ": " + reason);
        };

        if (t.front() == '[') {
            if (t.back() != ']' || t.size() < 2) {
                keep("section header without ']'");
                verbatim = true;
                continue;
            }
            std::string_view inner = t.substr(1, t.size() - 2);
            std::string path;
            std::size_t start = 0;
            bool ok = true;
            // Each component is unescaped on its own; one that decodes to '/' would change the
            // path's shape, so the header is rejected. Empty components are skipped, and "[]"
            // selects the root.
            while (ok) {
                std::size_t slash = inner.find('/', start);
                std::string_view part = inner.substr(
                    start, slash == std::string_view::npos ? inner.npos : slash - start);
                std::string name;
                ok = UnescapeSettingText(part, name) && name.find('/') == std::string::npos;
                if (!ok) break;
                if (!name.empty()) {
                    if (!path.empty()) path += '/';
                    path += name;
                }
                if (slash == std::string_view::npos) break;
                start = slash + 1;
            }
            // findOrCreate splits the rebuilt path again and returns null when it is deeper than
            // kMaxDepth, which also counts as a bad header.
            Key* key = ok ? findOrCreate(path) : nullptr;
            if (!key) {
                keep("section header that does not parse");
                verbatim = true;
                continue;
            }
            current = key;
            verbatim = false;
            continue;
        }
        // After a bad header, its lines are kept raw under the previous key rather than merged
        // into that key's values, until the next valid header.
        if (verbatim) {
            keep(nullptr);
            continue;
        }
        if (t.front() == '#' || t.front() == ';') {
            keep(nullptr);
            continue;
        }
        std::size_t equals = t.find('=');
        if (equals == std::string_view::npos) {
            keep("no '='");
            continue;
        }
        std::string name;
        SettingValue value;
        // The name is trimmed here and the payload in ParseValue, which is why EscapeSettingText
        // escapes spaces at either end.
        if (!UnescapeSettingText(TrimBlank(t.substr(0, equals)), name)) {
            keep("value name does not parse");
            continue;
        }
        if (!ParseValue(t.substr(equals + 1), value)) {
            keep("value does not parse");
            continue;
        }
        // A repeated name overwrites the earlier value, keeping the first one's place and
        // spelling.
        if (SettingValue* existing = current->value(name))
            *existing = std::move(value);
        else
            current->values.emplace_back(std::move(name), std::move(value));
    }
}

SettingsStore::Key* SettingsStore::find(std::string_view keyPath) const {
    std::vector<std::string_view> parts;
    // An empty path yields the root; a path that is too deep, or any missing component, yields
    // null.
    if (!SplitKeyPath(keyPath, parts)) return nullptr;
    Key* key = m_root.get();
    for (std::string_view part : parts) {
        key = key->child(part);
        if (!key) return nullptr;
    }
    return key;
}

SettingsStore::Key* SettingsStore::findOrCreate(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    if (!SplitKeyPath(keyPath, parts)) return nullptr;
    Key* key = m_root.get();
    for (std::string_view part : parts) {
        Key* next = key->child(part);
        // A new key takes the spelling given here; an existing key keeps its stored spelling even
        // when the path differs in case.
        if (!next) {
            key->children.push_back(std::make_unique<Key>());
            next = key->children.back().get();
            next->name = std::string(part);
        }
        key = next;
    }
    return key;
}

bool SettingsStore::KeyExists(std::string_view keyPath) const {
    return find(keyPath) != nullptr;
}

bool SettingsStore::CreateKey(std::string_view keyPath) {
    return findOrCreate(keyPath) != nullptr;
}

bool SettingsStore::DeleteKey(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    // The root itself cannot be deleted, since an empty path is refused. Erasing the child frees
    // its whole subtree.
    if (!SplitKeyPath(keyPath, parts) || parts.empty()) return false;
    Key* parent = m_root.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->child(parts[i]);
        if (!parent) return false;
    }
    auto& kids = parent->children;
    for (auto it = kids.begin(); it != kids.end(); ++it) {
        if (!EqualsNoCase((*it)->name, parts.back())) continue;
        kids.erase(it);
        return true;
    }
    return false;
}

// An empty result means either a missing key or a key without subkeys; KeyExists tells them apart.
std::vector<std::string> SettingsStore::ListSubkeys(std::string_view keyPath) const {
    std::vector<std::string> out;
    if (const Key* key = find(keyPath))
        for (const auto& c : key->children) out.push_back(c->name);
    return out;
}

std::vector<std::string> SettingsStore::ListValues(std::string_view keyPath) const {
    std::vector<std::string> out;
    if (const Key* key = find(keyPath))
        for (const auto& v : key->values) out.push_back(v.first);
    return out;
}

bool SettingsStore::GetValue(std::string_view keyPath, std::string_view name,
                             SettingValue& out) const {
    Key* key = find(keyPath);
    if (!key) return false;
    const SettingValue* v = key->value(name);
    if (!v) return false;
    out = *v;
    return true;
}

bool SettingsStore::GetText(std::string_view keyPath, std::string_view name,
                            std::string& out) const {
    SettingValue v;
    // The stored type must match exactly: a Number is not read as text, and out is left untouched
    // on failure.
    if (!GetValue(keyPath, name, v) || v.type != SettingType::Text) return false;
    out = std::move(v.bytes);
    return true;
}

bool SettingsStore::GetNumber(std::string_view keyPath, std::string_view name,
                              std::uint32_t& out) const {
    SettingValue v;
    if (!GetValue(keyPath, name, v) || v.type != SettingType::Number) return false;
    out = v.number;
    return true;
}

bool SettingsStore::GetBinary(std::string_view keyPath, std::string_view name,
                              std::string& out) const {
    SettingValue v;
    if (!GetValue(keyPath, name, v) || v.type != SettingType::Binary) return false;
    out = std::move(v.bytes);
    return true;
}

bool SettingsStore::SetValue(std::string_view keyPath, std::string_view name,
                             const SettingValue& value) {
    // Missing keys along the path are created, so setting a value can add keys; only a path deeper
    // than kMaxDepth fails.
    Key* key = findOrCreate(keyPath);
    if (!key) return false;
    if (SettingValue* existing = key->value(name))
        *existing = value;
    else
        key->values.emplace_back(std::string(name), value);
    return true;
}

bool SettingsStore::SetText(std::string_view keyPath, std::string_view name,
                            std::string_view text) {
    return SetValue(keyPath, name, SettingValue::MakeText(text));
}

bool SettingsStore::SetNumber(std::string_view keyPath, std::string_view name,
                              std::uint32_t value) {
    return SetValue(keyPath, name, SettingValue::MakeNumber(value));
}

bool SettingsStore::SetBinary(std::string_view keyPath, std::string_view name,
                              std::string_view data) {
    return SetValue(keyPath, name, SettingValue::MakeBinary(data));
}

bool SettingsStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    // Removing the last value leaves the key in place; removing the key itself is done by
    // DeleteKey.
    Key* key = find(keyPath);
    if (!key) return false;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (!EqualsNoCase(it->first, name)) continue;
        key->values.erase(it);
        return true;
    }
    return false;
}

}  // namespace calvora
