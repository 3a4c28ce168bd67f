/*
 * Turns written fault specifications into Fault values and keeps them in a FaultSet. parseFault
 * splits "name=first:second", finds the kind by name, then checks the value shape that kind needs.
 * It hands out the Fault only when every check passes. Faults enter one at a time through add,
 * which records the byte count they are measured from, or line by line from a scenario file
 * through the same parser. find returns the first fault of a kind, so a later one of the same kind
 * is reachable only through all().
 */
#include "Faults.h"

#include <charconv>
#include <fstream>

namespace calvora::sim {

namespace {

// With base 16, an optional "0x" or "0X" prefix is skipped, but only when digits follow it; base
// 10 takes no prefix. The whole text must be consumed, so "12ms" fails, and so does a value too
// large for 64 bits.
bool parseNumber(const std::string& text, uint64_t& out, int base = 10) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        first += 2;
    auto [ptr, ec] = std::from_chars(first, last, out, base);
    return ec == std::errc() && ptr == last;
}

bool parseHexByte(const std::string& text, uint8_t& out) {
    uint64_t value = 0;
    if (!parseNumber(text, value, 16) || value > 0xFF) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

// An answer character: one printable character, or a byte written 0xHH.
bool parseAnswer(const std::string& text, uint8_t& out) {
    // A single character is taken as itself, so "5" gives the character '5', not the byte 5.
    // Two-character text such as "41" is rejected; that byte must be written "0x41".
    if (text.size() == 1) {
        out = static_cast<uint8_t>(text[0]);
        return true;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseHexByte(text, out);
    return false;
}

struct KindName {
    const char* name;
    FaultKind kind;
};

// Names must stay unique. The lookup loop below does not stop at a match, so a repeated name would
// take the kind listed last.
constexpr KindName kKinds[] = {
    {"drop", FaultKind::Drop},
    {"corrupt", FaultKind::Corrupt},
    {"insert", FaultKind::Insert},
    {"delay", FaultKind::Delay},
    {"mute", FaultKind::Mute},
    {"stream", FaultKind::Stream},
    {"echo", FaultKind::Echo},
    {"upload-checksum", FaultKind::UploadChecksum},
    {"upload-skip", FaultKind::UploadSkip},
    {"refuse-upload", FaultKind::RefuseUpload},
    {"refuse-download", FaultKind::RefuseDownload},
    {"download-error", FaultKind::DownloadError},
    {"confirm", FaultKind::Confirm},
    {"flash-refuse", FaultKind::FlashRefuse},
    {"erase-refuse", FaultKind::EraseRefuse},
    {"code-handshake", FaultKind::CodeHandshake},
    {"baud-refuse", FaultKind::BaudRefuse},
    {"ignore", FaultKind::Ignore},
};

}  // namespace

bool parseFault(const std::string& written, Fault& out, std::string& error) {
    std::string name = written;
    std::string value;
    // "insert=10:FF" splits into name "insert", first "10" and second "FF". Without '=' the value
    // is empty, which only stream, echo and baud-refuse accept.
    if (size_t eq = written.find('='); eq != std::string::npos) {
        name = written.substr(0, eq);
        value = written.substr(eq + 1);
    }
    std::string first = value;
    std::string second;
    if (size_t colon = value.find(':'); colon != std::string::npos) {
        first = value.substr(0, colon);
        second = value.substr(colon + 1);
    }
    Fault fault;
    fault.written = written;
    bool known = false;
    for (const KindName& k : kKinds) {
        if (name == k.name) {
            fault.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        error = "unknown fault '" + name + "'";
        return false;
    }
    bool ok = true;
    switch (fault.kind) {
        case FaultKind::Drop:
        case FaultKind::Corrupt:
        case FaultKind::UploadChecksum:
        case FaultKind::UploadSkip:
            ok = second.empty() && parseNumber(first, fault.n) && fault.n > 0;
            break;
        case FaultKind::Mute:
            ok = second.empty() && parseNumber(first, fault.n);
            break;
        case FaultKind::Insert:
            ok = parseNumber(first, fault.n) && fault.n > 0 && parseHexByte(second, fault.byte);
            fault.hasByte = ok;
            break;
        case FaultKind::Delay: {
            uint64_t ms = 0;
            ok = parseNumber(first, ms) && ms <= 600000;
            fault.ms = static_cast<uint32_t>(ms);
            // Delay without a count fires once: "delay=250" gives ms 250 and n 1, while
            // "delay=250:3" gives n 3. Up to 600000 ms is accepted, including 0.
            fault.n = 1;
            if (ok && !second.empty()) ok = parseNumber(second, fault.n) && fault.n > 0;
            break;
        }
        case FaultKind::Stream:
            // The default byte stands when no value is given. A given value is parsed whole, so
            // one containing ':' fails.
            fault.byte = 0x55;
            fault.hasByte = true;
            if (!value.empty()) ok = parseHexByte(value, fault.byte);
            break;
        case FaultKind::Echo:
            ok = value.empty();
            break;
        case FaultKind::RefuseUpload:
        case FaultKind::RefuseDownload:
        case FaultKind::Confirm:
        case FaultKind::FlashRefuse:
        case FaultKind::EraseRefuse:
            ok = second.empty() && parseAnswer(first, fault.byte);
            fault.hasByte = ok;
            break;
        case FaultKind::DownloadError:
        case FaultKind::CodeHandshake:
            ok = parseNumber(first, fault.n) && fault.n > 0 && parseAnswer(second, fault.byte);
            fault.hasByte = ok;
            break;
        case FaultKind::BaudRefuse:
            if (!value.empty()) {
                ok = parseAnswer(value, fault.byte);
                fault.hasByte = ok;
            }
            break;
        case FaultKind::Ignore:
            ok = second.empty() && parseHexByte(first, fault.byte);
            fault.hasByte = ok;
            break;
    }
    if (!ok) {
        error = "bad value in fault '" + written + "'";
        return false;
    }
    out = fault;
    return true;
}

void FaultSet::add(Fault fault, uint64_t bytesSent) {
    // Byte numbers of this fault count from bytesSent, the bytes already sent when it was added.
    // Clearing used lets a fault that is given again fire anew.
    fault.base = bytesSent;
    fault.used = false;
    m_faults.push_back(fault);
}

const Fault* FaultSet::find(FaultKind kind) const {
    for (const Fault& f : m_faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

Fault* FaultSet::find(FaultKind kind) {
    for (Fault& f : m_faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

std::string FaultSet::describe() const {
    std::string text;
    for (const Fault& f : m_faults) {
        if (!text.empty()) text += ' ';
        text += f.written;
    }
    return text.empty() ? "none" : text;
}

bool FaultSet::loadScenario(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Trailing CR, spaces and tabs are stripped so that files with CR LF endings parse.
        // Leading blanks are skipped by the find below.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        Fault fault;
        // A bad line stops the read with "path:line: message". Faults added from earlier lines
        // stay in the set.
        if (!parseFault(line.substr(start), fault, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
        // A base of 0 makes a scenario fault's byte numbers count from the first byte ever sent.
        add(fault, 0);
    }
    return true;
}

}  // namespace calvora::sim
