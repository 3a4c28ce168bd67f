/*
 * Turns a mapping session into text and reads its parts back. Rendering builds the header and each
 * hit's block as strings through Line and Pair, so the caller decides when the bytes reach the
 * file. Each reader tokenises the bytes it is given into its own tokeniser and then walks the
 * tokens. The info and list readers take the pairs under one tag through ForEachPairIn, while
 * ReadMappingSessionHits follows the data section block by block. The readers share no state, so
 * any of them can be called alone and in any order.
 */
#include "mapping/SessionFile.h"

#include <charconv>

#include "platform/FileTokeniser.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

using K = CORVFileToken;

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kHyphens = "# ----------------------------------";
// The separator lines of the file hold one space.
constexpr std::string_view kSpacer = " ";

void Line(std::string& out, std::string_view text) {
    out += text;
    out += kEol;
}

// Writes one "key = value" line, so Pair(out, "Map", "Fuel|Base") appends "Map = Fuel|Base\r\n",
// which the readers split back into a key and a value.
void Pair(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += kEol;
}

std::string Decimal(std::uint64_t v) {
    return std::to_string(v);
}

bool IsTag(const CORVFileToken& t, std::string_view name) {
    return t.is(K::Tag) && t.text() == name;
}

// Calls f(key, value) for each "key = value" pair inside the named tag (up to the next tag).
template <typename F>
void ForEachPairIn(const CORVFileTokeniser& tokens, std::string_view tag, F f) {
    // Each tag token resets this flag, so a pair counts only for the most recent tag. Pairs before
    // the first tag are skipped, and a tag that appears twice has the pairs of both sections
    // reported.
    bool inside = false;
    for (std::size_t i = 0; i < tokens.Count(); ++i) {
        const CORVFileToken& t = tokens[i];
        if (t.is(K::Tag)) {
            inside = t.text() == tag;
            continue;
        }
        // A key with no data token right after it is passed over. After a match the data token is
        // skipped, so it is never taken for a key.
        if (!inside || !t.is(K::VariableTag) || i + 1 >= tokens.Count() ||
            !tokens[i + 1].is(K::VariableData))
            continue;
        f(t.text(), tokens[i + 1].text());
        ++i;
    }
}

// "+h:m:s.ms" back to milliseconds; false when the text is not a time mark.
bool ParseTimeMark(std::string_view text, std::uint64_t& ms) {
    // Needs the '+', exactly four decimal parts split by ':', ':' and '.', and nothing after them;
    // from_chars takes no sign here, so a '-' fails the parse.
    if (text.empty() || text[0] != '+') return false;
    std::uint64_t parts[4] = {};
    const char separators[3] = {':', ':', '.'};
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size();
    for (int k = 0; k < 4; ++k) {
        auto [next, ec] = std::from_chars(p, end, parts[k]);
        if (ec != std::errc() || next == p) return false;
        p = next;
        if (k < 3) {
            if (p == end || *p != separators[k]) return false;
            ++p;
        }
    }
    if (p != end) return false;
    // Each part is bounded by the text's length, so the sum cannot overflow in practice; still,
    // refuse absurd marks rather than wrap.
    if (parts[0] > 1'000'000 || parts[1] > 1'000'000 || parts[2] > 1'000'000 ||
        parts[3] > 1'000'000)
        return false;
    // The inverse of MappingTimeMark: "+0:1:5.30" gives the parts 0, 1, 5 and 30, and ((0·60 +
    // 1)·60 + 5)·1000 + 30 = 65030 ms. The last part is whole milliseconds, so ".30" means 30, not
    // 300.
    ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3];
    return true;
}

}  // namespace

// Splits the total into seconds and leftover milliseconds, then into minutes and hours; m − 60h
// and s − 60m keep the minutes and seconds within their unit, and hours do not wrap. For 3725004
// ms: s = 3725, ms = 4, m = 62 and h = 1, giving "+1:2:5.4".
std::string MappingTimeMark(std::uint32_t elapsedMs) {
    const std::uint32_t s = elapsedMs / 1000;
    const std::uint32_t ms = elapsedMs % 1000;
    const std::uint32_t m = s / 60;
    const std::uint32_t h = m / 60;
    return "+" + Decimal(h) + ":" + Decimal(m - 60 * h) + ":" + Decimal(s - 60 * m) + "." +
           Decimal(ms);
}

std::string RenderMappingHeader(const MappingSessionHeader& header) {
    std::string out;
    Line(out, kHyphens);
    Line(out, "# Calvora5 LOG Data File");
    Line(out, "#  ");
    Line(out, "# Built by Version 5.100");
    Line(out, "# Editing manually may corrupt data");
    Line(out, kHyphens);
    Line(out, kSpacer);
    Line(out, "[General]");
    Line(out, kSpacer);
    Pair(out, "Description", header.description);
    Pair(out, "Strategy", header.strategy);
    Pair(out, "Start Date", header.startDate);
    Pair(out, "Start Time", header.startTime);
    // The counts come from the vector sizes, so they always agree with the Map and Parameter lines
    // below. The key spellings must stay exactly as ReadMappingSessionInfo matches them.
    Pair(out, "Mapping Parameters", Decimal(header.mappingParameters.size()));
    Pair(out, "Auxillary Parameters", Decimal(header.auxiliaryParameters.size()));
    Pair(out, "Maps Mapped", Decimal(header.maps.size()));
    Line(out, kSpacer);
    Line(out, "[Maps]");
    Line(out, kSpacer);
    for (const std::string& map : header.maps) Pair(out, "Map", map);
    Line(out, kSpacer);
    Line(out, "[Parameters]");
    Line(out, kSpacer);
    for (const std::string& p : header.mappingParameters) Pair(out, "Parameter", p);
    for (const std::string& p : header.auxiliaryParameters) Pair(out, "Parameter", p);
    Line(out, kSpacer);
    Line(out, "[Data]");
    Line(out, kSpacer);
    return out;
}

std::string RenderMappingBlock(std::uint32_t elapsedMs, const std::vector<MappingBlockLine>& lines) {
    std::string out;
    // The time mark is the block's tag, e.g. "[+0:1:5.30]", which ReadMappingSessionHits parses
    // back; "[End]" and a spacer line close the block.
    Line(out, "[" + MappingTimeMark(elapsedMs) + "]");
    for (const MappingBlockLine& l : lines) Pair(out, l.name, l.value);
    Line(out, "[End]");
    Line(out, kSpacer);
    return out;
}

MappingSessionInfo ReadMappingSessionInfo(std::string_view bytes) {
    CORVFileTokeniser tokens;
    tokens.ReadText(bytes, true);
    MappingSessionInfo info;
    info.hasTokens = tokens.Count() > 0;
    std::int64_t mapping = 0, auxiliary = 0;
    ForEachPairIn(tokens, "General", [&](const std::string& key, const std::string& value) {
        if (key == "Description")
            info.description = value;
        else if (key == "Strategy")
            info.strategy = value;
        else if (key == "Start Date")
            info.startDate = value;
        else if (key == "Start Time")
            info.startTime = value;
        else if (key == "Mapping Parameters")
            mapping = ParseLeadingInt(value);
        else if (key == "Auxillary Parameters")
            auxiliary = ParseLeadingInt(value);
        else if (key == "Maps Mapped")
            info.mapCount = ParseLeadingInt(value);
    });
    // The counts are only shown; a hostile file may hold anything, so keep the sum in range.
    const auto clamp = [](std::int64_t v) {
        // Bounds each count to 0 … 0x7FFFFFFF, so the sum stays far inside int64. "Mapping
        // Parameters = -5" with "Auxillary Parameters = 3" gives 0 + 3 = 3.
        return v < 0 ? std::int64_t{0} : (v > 0x7FFFFFFF ? std::int64_t{0x7FFFFFFF} : v);
    };
    info.parameterCount = clamp(mapping) + clamp(auxiliary);
    info.mapCount = clamp(info.mapCount);
    return info;
}

MappingSessionLists ReadMappingSessionLists(std::string_view bytes) {
    CORVFileTokeniser tokens;
    tokens.ReadText(bytes, true);
    MappingSessionLists lists;
    ForEachPairIn(tokens, "Parameters", [&](const std::string& key, const std::string& value) {
        // Values from every "Parameters" section are appended in file order, one per line.
        if (key == "Parameter") lists.parameters += value + "\n";
    });
    ForEachPairIn(tokens, "Maps", [&](const std::string& key, const std::string& value) {
        if (key == "Map") lists.maps += value + "\n";
    });
    return lists;
}

bool IsMappingSession(std::string_view bytes) {
    CORVFileTokeniser tokens;
    tokens.ReadText(bytes, true);
    bool general = false, maps = false, parameters = false, data = false;
    for (const CORVFileToken& t : tokens.Tokens()) {
        general = general || IsTag(t, "General");
        maps = maps || IsTag(t, "Maps");
        parameters = parameters || IsTag(t, "Parameters");
        data = data || IsTag(t, "Data");
    }
    return general && maps && parameters && data;
}

const std::string* MappingSessionHit::Find(std::string_view name) const {
    // Linear search in block order. The pointer refers into lines and is valid only while that
    // vector is left unchanged.
    for (const MappingBlockLine& l : lines)
        if (l.name == name) return &l.value;
    return nullptr;
}

std::vector<MappingSessionHit> ReadMappingSessionHits(std::string_view bytes) {
    CORVFileTokeniser tokens;
    tokens.ReadText(bytes, true);
    std::vector<MappingSessionHit> hits;
    // data is true from the "Data" tag until a tag that is neither "End" nor starts with '+'. open
    // is the block receiving lines; it is cleared at every tag, so lines after "[End]" are
    // dropped.
    bool data = false;
    MappingSessionHit* open = nullptr;
    for (std::size_t i = 0; i < tokens.Count(); ++i) {
        const CORVFileToken& t = tokens[i];
        if (t.is(K::Tag)) {
            open = nullptr;
            if (t.text() == "Data") {
                data = true;
                continue;
            }
            std::uint64_t ms = 0;
            if (data && ParseTimeMark(t.text(), ms)) {
                hits.push_back({ms, {}});
                // open points into hits only until the next push_back. This holds because every
                // tag clears open before a new block is pushed.
                open = &hits.back();
            } else if (t.text() != "End" && (t.text().empty() || t.text()[0] != '+')) {
                data = false;  // another section: the data has ended
            }
            continue;
        }
        if (!open || !t.is(K::VariableTag)) continue;
        std::string value;
        if (i + 1 < tokens.Count() && tokens[i + 1].is(K::VariableData)) {
            value = tokens[i + 1].text();
            ++i;
        }
        open->lines.push_back({t.text(), std::move(value)});
    }
    return hits;
}

std::string ShowTreePath(std::string text) {
    for (char& c : text)
        if (c == '|') c = '\\';
    return text;
}

}  // namespace calvora
