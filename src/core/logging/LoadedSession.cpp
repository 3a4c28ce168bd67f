/*
 * Reads a saved session back. The header is parsed first, and each header channel's tag is looked
 * up as a parameter through the optional configuration. The data file beside the header is then
 * parsed, and its packets are copied without unknown samples. A missing data file still counts as
 * a successful load.
 */
#include "logging/LoadedSession.h"

#include "config/Configuration.h"
#include "platform/AtomicFile.h"

namespace calvora::logging {

bool LoadedSession::AnyUnknownParameter() const {
    for (const CORVData_Parameter* p : parameters)
        if (!p) return true;
    return false;
}

bool LoadSession(const std::string& headerPath, const CORVConfiguration* configuration,
                 LoadedSession& out) {
    // Resetting first means nothing from an earlier load survives, even when the header read then
    // fails.
    out = LoadedSession{};
    out.headerPath = headerPath;
    std::string text;
    if (!ReadWholeFile(headerPath, text) || !ParseHeader(text, out.header)) return false;
    for (const HeaderChannel& c : out.header.channels)
        out.parameters.push_back(configuration ? configuration->FindParameter(c.tag) : nullptr);
    std::string data;
    out.dataFound = ReadWholeFile(DataPathFor(headerPath), data);
    if (!out.dataFound) return true;
    PacketList raw;
    ParseData(data, raw, &out.dataReport);
    // Samples that name no channel of the header, or a type no one knows, are left out.
    const std::size_t channels = out.header.channels.size();
    out.packets.packets.reserve(raw.packets.size());
    out.packets.samples.reserve(raw.samples.size());
    for (const CORVData_TimePacket& p : raw.packets) {
        out.packets.BeginPacket(p.tick);
        for (const CORVData_Sample* s = raw.Begin(p); s != raw.Begin(p) + p.count; ++s) {
            // Events are kept for types up to 7 (Start, the highest known) and values only when
            // their channel indexes a header channel; with 3 channels, a value on channel 3 goes
            // to skippedSamples.
            const bool known = s->IsEvent() ? s->type <= 7 : s->channel < channels;
            if (known) out.packets.Add(*s);
            else ++out.skippedSamples;
        }
    }
    return true;
}

}  // namespace calvora::logging
