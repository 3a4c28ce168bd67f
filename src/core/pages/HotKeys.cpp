/*
 * Reads and writes hot-key definitions and turns Ctrl+digit presses into the number a definition
 * is named by. In token form, each definition is a tag holding its name, then its "key = value"
 * pairs, then a closing "End" tag. WriteHotKeys emits this layout and ReadHotKeys parses it back.
 * HotKeyCandidates then finds the non-menu definitions named by a number that HotKeyCollector
 * collected.
 */
#include "pages/HotKeys.h"

#include <optional>

#include "platform/FileTokeniser.h"
#include "platform/Text.h"

namespace calvora {

std::vector<CORVData_HotKey> ReadHotKeys(const std::vector<CORVFileToken>& tokens) {
    std::vector<CORVData_HotKey> out;
    std::optional<CORVData_HotKey> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const CORVFileToken& t = tokens[i];
        // A record is kept only when its "End" arrives. A new tag before that replaces the open
        // record, and a block with no "End" before the input ends is dropped.
        if (t.is(CORVFileToken::Tag)) {
            if (t.text() == "End") {
                if (open) out.push_back(std::move(*open));
                open.reset();
            } else {
                open = CORVData_HotKey{};
                open->name = t.text();
            }
            continue;
        }
        if (!t.is(CORVFileToken::VariableTag) || i + 1 >= tokens.size() ||
            !tokens[i + 1].is(CORVFileToken::VariableData))
            continue;
        // Keys match case-insensitively and values exactly; "grouped" is true only for "TRUE", and
        // unknown keys are skipped.
        const std::string key = AsciiLower(t.text());
        // The data token is consumed even outside a record, so it is never read as a key.
        const std::string& value = tokens[++i].text();
        if (!open) continue;
        if (key == "tag") open->tag = value;
        else if (key == "class") open->className = value;
        else if (key == "title") open->title = value;
        else if (key == "menu") open->menu = value;
        else if (key == "grouped") open->grouped = value == "TRUE";
        else if (key == "control") open->control = value;
        else if (key == "device") open->device = value;
    }
    return out;
}

std::vector<CORVData_HotKey> LoadHotKeys(const std::string& path) {
    CORVFileTokeniser tokens;
    tokens.ReadFile(path, true);
    return ReadHotKeys(tokens.Tokens());
}

void WriteHotKeys(const std::vector<CORVData_HotKey>& keys, CORVFileTokeniser& out) {
    auto key = [&out](const char* k, const std::string& v) {
        out.AddToken(CORVFileToken::VariableTag, 0, k);
        out.AddToken(CORVFileToken::VariableData, 0, v);
    };
    for (const CORVData_HotKey& k : keys) {
        out.AddToken(CORVFileToken::Tag, 0, k.name);
        // A menu binding writes only its Menu pair; any other key writes Tag, Device, Control and
        // Grouped.
        if (k.IsMenuBinding()) {
            key("Menu", k.menu);
        } else {
            key("Tag", k.tag);
            key("Device", k.device);
            key("Control", k.control);
            key("Grouped", k.grouped ? "TRUE" : "FALSE");
        }
        out.AddToken(CORVFileToken::Tag, 0, "End");
    }
}

bool SaveHotKeys(const std::vector<CORVData_HotKey>& keys, const std::string& path,
                 Prompts* prompts) {
    CORVFileTokeniser out(prompts);
    WriteHotKeys(keys, out);
    return out.WriteFile(path);
}

std::vector<const CORVData_HotKey*> HotKeyCandidates(const std::vector<CORVData_HotKey>& keys,
                                                     const std::string& number) {
    std::vector<const CORVData_HotKey*> out;
    // Names compare as exact strings, so "07" does not match "7"; the returned pointers refer into
    // keys.
    for (const CORVData_HotKey& k : keys)
        if (!k.IsMenuBinding() && k.name == number) out.push_back(&k);
    return out;
}

// Digits count only after Control went down, so Ctrl, 1, 2 builds "12" and digits pressed before
// Ctrl are dropped.
void HotKeyCollector::KeyDown(int virtualKey) {
    if (virtualKey == kControl) {
        m_control = true;
        return;
    }
    if (m_control && virtualKey >= kDigit0 && virtualKey <= kDigit9)
        m_number += static_cast<char>('0' + (virtualKey - kDigit0));
}

std::string HotKeyCollector::KeyUp(int virtualKey) {
    // Only releasing Control with digits collected returns the number and clears both fields; any
    // other call changes nothing.
    if (virtualKey != kControl || m_number.empty()) return {};
    std::string number;
    number.swap(m_number);
    m_control = false;
    return number;
}

}  // namespace calvora
