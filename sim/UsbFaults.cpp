/*
 * Turns fault texts of the form KIND=CC.FF[:HH][@N|@*] into UsbFault records and applies the
 * stored faults to the answers a unit produces. parseUsbFault takes the text apart in a fixed
 * order: kind, then call number, then value, then command. It checks the value against the kind's
 * table entry. UsbFaultSet::apply matches faults by the request's first two bytes, counts matching
 * calls per fault, and edits the answer in place or reports that it must be dropped or the unit
 * unplugged.
 */
#include "UsbFaults.h"

#include <charconv>

namespace calvora::sim {

namespace {

// Accepts bare hexadecimal text worth at most FF, with leading zeros allowed; an empty text, a 0x
// prefix or any trailing character fails, and out is then left untouched.
bool hexByte(const std::string& text, uint8_t& out) {
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty() || v > 0xFF)
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

struct KindName {
    const char* name;
    UsbFaultKind kind;
    bool needsValue;
};

// Only status and interface-error take the :HH byte, which becomes the substituted status or
// interface error byte.
constexpr KindName kKinds[] = {
    {"status", UsbFaultKind::Status, true},
    {"no-reply", UsbFaultKind::NoReply, false},
    {"short-reply", UsbFaultKind::ShortReply, false},
    {"disconnect", UsbFaultKind::Disconnect, false},
    {"interface-error", UsbFaultKind::InterfaceError, true},
    {"wrong-reply", UsbFaultKind::WrongReply, false},
};

}  // namespace

bool parseUsbFault(const std::string& written, UsbFault& out, std::string& error) {
    out = {};
    out.written = written;
    const size_t eq = written.find('=');
    if (eq == std::string::npos) {
        error = "fault needs KIND=CC.FF: " + written;
        return false;
    }
    const std::string kind = written.substr(0, eq);
    std::string rest = written.substr(eq + 1);
    const KindName* found = nullptr;
    for (const KindName& k : kKinds)
        if (kind == k.name) found = &k;
    if (!found) {
        error = "unknown fault " + kind;
        return false;
    }
    out.kind = found->kind;
    // The @ part is cut off before the : part is looked for, so "status=31.01:22@2" gives value 22
    // and fires on the second matching call; without @, nth keeps its default of 1 from the reset
    // above.
    if (const size_t at = rest.find('@'); at != std::string::npos) {
        const std::string n = rest.substr(at + 1);
        rest.resize(at);
        if (n == "*") {
            out.nth = 0;
        } else {
            const auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), out.nth, 10);
            if (ec != std::errc() || p != n.data() + n.size() || n.empty() || out.nth == 0) {
                error = "bad call number in " + written;
                return false;
            }
        }
    }
    std::string value;
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        value = rest.substr(colon + 1);
        rest.resize(colon);
    }
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || !hexByte(rest.substr(0, dot), out.cls) ||
        !hexByte(rest.substr(dot + 1), out.fun)) {
        error = "bad command CC.FF in " + written;
        return false;
    }
    // The value must be present exactly when the kind needs one, and a present value must also be
    // a hexadecimal byte.
    if (found->needsValue != !value.empty() || (!value.empty() && !hexByte(value, out.value))) {
        error =
            found->needsValue ? "fault needs :HH in " + written : "no value expected in " + written;
        return false;
    }
    return true;
}

std::string UsbFaultSet::describe() const {
    std::string out;
    for (const UsbFault& f : m_faults) out += f.written + (f.done ? " (done)\n" : "\n");
    return out;
}

UsbFaultEffect UsbFaultSet::apply(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer,
                                  size_t ecuReplyAt) {
    UsbFaultEffect effect;
    if (request.size() < 2) return effect;
    for (UsbFault& f : m_faults) {
        if (f.done || f.cls != request[0] || f.fun != request[1]) continue;
        ++f.seen;
        // Every match counts, but a numbered fault acts only on its nth match and then retires;
        // nth 0 acts on each match and never retires.
        if (f.nth != 0 && f.seen != f.nth) continue;
        if (f.nth != 0) f.done = true;
        // Several faults may hit one request and run in the order added; once a Status fault has
        // cut the answer to one byte, ShortReply, InterfaceError and WrongReply leave it as it is.
        switch (f.kind) {
            case UsbFaultKind::Status:
                answer.assign(1, f.value);
                break;
            case UsbFaultKind::NoReply:
                effect.noReply = true;
                break;
            case UsbFaultKind::ShortReply:
                if (answer.size() > 1) answer.pop_back();
                break;
            case UsbFaultKind::Disconnect:
                effect.disconnect = true;
                break;
            case UsbFaultKind::InterfaceError:
                if (answer.size() > 1) answer[1] = f.value;
                break;
            case UsbFaultKind::WrongReply: {
                // With no ECU reply byte the second answer byte is inverted instead, e.g. 12h
                // becomes EDh.
                const size_t at = ecuReplyAt ? ecuReplyAt : 1;
                if (answer.size() > at) answer[at] ^= 0xFF;
                break;
            }
        }
    }
    return effect;
}

}  // namespace calvora::sim
