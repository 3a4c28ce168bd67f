// Readers of the sections after the parameter definitions.

#include <algorithm>

#include "config/ParseHex.h"
#include "config/Configuration.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using K = CORVFileToken;

// One comma-delimited line starting at tokens[i] (a ListStart): its fields, and i moved to
// its ListEnd (or to the last field when the line is not terminated).
std::vector<std::string> ReadList(TokenSpan tokens, std::size_t& i) {
    // Collects the ListParameter tokens that directly follow the ListStart. For example,
    // ListStart, "a", "b", ListEnd at positions 5 to 8 gives {"a", "b"} and leaves i at 8, so the
    // caller's ++i resumes after the line.
    std::vector<std::string> fields;
    std::size_t k = i + 1;
    while (k < tokens.size() && tokens[k].is(K::ListParameter))
        fields.emplace_back(tokens[k++].text());
    // Without a ListEnd, i lands on the last field. When there are no fields at all, k - 1 equals
    // i, so i stays on the ListStart and the caller's loop still advances past it.
    i = (k < tokens.size() && tokens[k].is(K::ListEnd)) ? k : k - 1;
    return fields;
}

// The caller must ensure i is in range. Callers that see a pair step over its data token
// themselves with an extra ++.
bool IsPair(TokenSpan tokens, std::size_t i) {
    return tokens[i].is(K::VariableTag) && i + 1 < tokens.size() &&
           tokens[i + 1].is(K::VariableData);
}

// End of the item that starts after position `start`: the next Tag or the section end.
std::size_t ItemEnd(TokenSpan tokens, std::size_t start) {
    // Returns tokens.size() when no further Tag follows, so the last item runs to the section end.
    std::size_t i = start;
    while (i < tokens.size() && !tokens[i].is(K::Tag)) ++i;
    return i;
}

// The static_cast keeps only the low 8 bits of ParseHex's value, so a value of 0x1FF becomes 0xFF.
// Hex16 does the same with 16 bits.
std::uint8_t Hex8(std::string_view s) {
    return static_cast<std::uint8_t>(ParseHex(s).value);
}
std::uint16_t Hex16(std::string_view s) {
    return static_cast<std::uint16_t>(ParseHex(s).value);
}

}  // namespace

// Each Tag starts a collection, which is pushed even when it ends up empty. Member names that
// FindParameter cannot resolve are dropped without an error.
void CORVConfiguration::ReadCollections(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto c = std::make_unique<CORVData_Collection>();
        std::size_t k = i + 1;
        // Only a list directly after the tag counts. Its loop stops at the first token that is not
        // a ListParameter, so any later list in the item is never read as members.
        if (k < tokens.size() && tokens[k].is(K::ListStart)) {
            for (++k; k < tokens.size() && tokens[k].is(K::ListParameter); ++k)
                if (CORVData_Parameter* p = FindParameter(tokens[k].text()))
                    c->members.push_back(p);
        }
        collections.push_back(std::move(c));
    }
}

// The tag names the base parameter. A missing base adds an error and skips the item. An item with
// no lists is dropped silently.
void CORVConfiguration::ReadAlarms(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        const std::string tag(tokens[i].text());
        const std::size_t end = ItemEnd(tokens, i + 1);
        CORVData_Parameter* base = FindParameter(tag);
        if (!base) {
            AddError(
                Format("ERROR: An alarm section is based on a parameter [%s] that cannot be "
                       "found.\n",
                       tag.c_str()));
            continue;
        }
        std::size_t caseCount = 0;
        // Counting the ListStarts first sizes cases before any are filled; each is() result adds 0
        // or 1.
        for (std::size_t k = i + 1; k < end; ++k) caseCount += tokens[k].is(K::ListStart);
        if (caseCount == 0) continue;

        auto a = std::make_unique<CORVData_Switch>();
        a->baseParameter = a->currentParameter = base;
        // EvaluateAlarm runs here on an alarm with no cases yet, and again once the cases are
        // filled.
        EvaluateAlarm(*a);
        a->cases.assign(caseCount, AlarmCase{});

        std::size_t k = i + 1;
        // Only pairs before the first list are options. Only the exact key "Popup" is read, and
        // only the exact text "TRUE" sets it.
        for (; k < end && !tokens[k].is(K::ListStart); ++k) {
            if (!IsPair(tokens, k)) continue;
            if (tokens[k].text() == "Popup") a->popup = tokens[k + 1].text() == "TRUE";
            ++k;
        }
        std::size_t filled = 0;
        // After each list k moves past its ListEnd, and filling continues only if the next token
        // is another ListStart. Any other token between lists ends filling and leaves the
        // remaining counted cases at their defaults.
        for (; k < end && tokens[k].is(K::ListStart) && filled < caseCount; ++k) {
            std::vector<std::string> f = ReadList(tokens, k);
            AlarmCase& c = a->cases[filled++];
            // Fields in order are page, location, address, mask, value and replacement name. A
            // short list leaves the later fields at their defaults.
            if (f.size() > 0) c.page = Hex16(f[0]);
            if (f.size() > 1) c.location = Hex16(f[1]);
            if (f.size() > 2) c.address = ParseHex(f[2]).value;
            if (f.size() > 3) c.mask = ParseHex(f[3]).value;
            if (f.size() > 4) c.value = ParseHex(f[4]).value;
            if (f.size() > 5) {
                // An unknown replacement adds an error but keeps the case, with a null
                // replacement.
                c.replacement = FindParameter(f[5]);
                if (!c.replacement)
                    AddError(
                        Format("ERROR: The replacement parameter [%s] cannot be found in "
                               "alarm section [%s].\n",
                               f[5].c_str(), tag.c_str()));
            }
        }
        // Evaluated again now that the cases hold their pages, addresses and masks.
        EvaluateAlarm(*a);
        alarms.push_back(std::move(a));
    }
}

// Language names are matched ignoring case. For example, "german" with no German entries returns
// the indices of the English ones. With neither language present, the result is empty.
std::vector<std::size_t> CORVConfiguration::SpecialFunctionsIn(std::string_view language) const {
    const auto pick = [this](std::string_view lang) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < specialFunctions.size(); ++i)
            if (EqualsNoCase(specialFunctions[i]->language, lang)) out.push_back(i);
        return out;
    };
    std::vector<std::size_t> shown = pick(language);
    if (shown.empty()) shown = pick("English");
    return shown;
}

// Every list with exactly six fields is kept, whatever its language; lists of any other length are
// dropped silently. The fields are language, name, send code, confirm code, send string and
// receive code.
void CORVConfiguration::ReadSpecialFunctions(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::ListStart)) continue;
        std::vector<std::string> f = ReadList(tokens, i);
        if (f.size() != 6) continue;
        auto s = std::make_unique<CORVData_SpecialFunction>();
        s->language = f[0];
        s->name = f[1];
        s->sendCode = Hex8(f[2]);
        s->confirmCode = Hex8(f[3]);
        s->sendString = f[4];
        s->receiveCode = Hex8(f[5]);
        specialFunctions.push_back(std::move(s));
    }
}

namespace {

// Reads one vector item in the given (lower-cased) language; returns the count of "english"
// mode lines seen.
std::size_t ReadVectorItem(CORVData_Vector& v, TokenSpan tokens, std::size_t start, std::size_t end,
                           const std::string& language) {
    // Keys are lower-cased and compared with the already lower-cased language. The language key is
    // tested first and sets the title.
    std::size_t englishLines = 0;
    for (std::size_t i = start; i < end; ++i) {
        if (IsPair(tokens, i)) {
            const std::string key = AsciiLower(tokens[i].text());
            const std::string_view val = tokens[i + 1].text();
            // Skips the data token of the pair.
            ++i;
            if (key == language)
                v.title = val;
            else if (key == "number of bytes")
                v.numberOfBytes = static_cast<std::uint16_t>(ParseLeadingInt32(val));
            else if (key == "page")
                v.page = Hex16(val);
            else if (key == "sector")
                v.location = static_cast<std::uint16_t>(0x0100 + Hex8(val));
            else if (key == "address")
                v.address = ParseHex(val).value;
            else if (key == "mode number of bytes")
                v.modeNumberOfBytes = static_cast<std::uint16_t>(ParseLeadingInt32(val));
            else if (key == "mode page")
                v.modePage = Hex16(val);
            else if (key == "mode sector")
                v.modeLocation = static_cast<std::uint16_t>(0x0100 + Hex8(val));
            else if (key == "mode address")
                v.modeAddress = ParseHex(val).value;
            else if (key == "default value")
                v.defaultValue = ParseHex(val).value;
            else if (key == "default mode value")
                v.defaultModeValue = ParseHex(val).value;
            else if (key == "map")
                v.map = val;
            else if (key == "type")
                v.type = val;
            else if (key == "min")
                v.minimum = static_cast<float>(ParseLeadingDouble(val));
            else if (key == "max")
                v.maximum = static_cast<float>(ParseLeadingDouble(val));
            else if (key == "range")
                v.range = static_cast<float>(ParseLeadingDouble(val));
            continue;
        }
        // Lists are modes whose first field is a language. English lines are counted whatever
        // language is wanted, so the caller can tell whether an English fallback exists.
        if (!tokens[i].is(K::ListStart)) continue;
        std::vector<std::string> f = ReadList(tokens, i);
        if (f.empty()) continue;
        const std::string first = AsciiLower(f[0]);
        if (first == "english") ++englishLines;
        if (first != language) continue;
        CORVData_VectorMode m;
        // The mode value is truncated to 32 bits.
        if (f.size() > 1) m.value = static_cast<std::uint32_t>(ParseHex(f[1]).value);
        if (f.size() > 2) m.name = f[2];
        v.modes.push_back(std::move(m));
    }
    return englishLines;
}

}  // namespace

// Each Tag starts a vector whose item runs to the next Tag.
void CORVConfiguration::ReadMappingVectors(TokenSpan tokens, const std::string& language) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        const std::size_t end = ItemEnd(tokens, i + 1);
        auto v = std::make_unique<CORVData_Vector>();
        v->name = tokens[i].text();
        const std::string lang = AsciiLower(language);
        std::size_t english = ReadVectorItem(*v, tokens, i + 1, end, lang);
        // Modes only in English: read the item again in English (once).
        if (v->modes.empty() && english > 0 && lang != "english") {
            std::string name = v->name;
            *v = CORVData_Vector{};
            v->name = std::move(name);
            ReadVectorItem(*v, tokens, i + 1, end, "english");
        }
        mappingVectors.push_back(std::move(v));
    }
}

// Pairs must follow the tag directly; the first non-pair token ends the control.
void CORVConfiguration::ReadMappingControls(TokenSpan tokens, const std::string& language) {
    const std::string lang = AsciiLower(language);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto c = std::make_unique<CORVData_MappingControl>();
        c->name = tokens[i].text();
        for (std::size_t k = i + 1; k < tokens.size() && IsPair(tokens, k); k += 2) {
            const std::string key = AsciiLower(tokens[k].text());
            const std::string_view val = tokens[k + 1].text();
            // The wanted language always wins: it overrides an earlier English title, and a later
            // English title only fills an empty one.
            if (key == lang)
                c->title = val;
            else if (key == "english") {
                if (c->title.empty()) c->title = val;
            } else if (key == "page")
                c->page = Hex16(val);
            else if (key == "sector")
                c->location = Hex16(val);
            else if (key == "address")
                c->address = ParseHex(val).value;
            else if (key == "default vector") {
                // FindVector searches mappingVectors, so the vectors section must be read before
                // this one. An unknown default vector stops reading the control's remaining pairs.
                c->defaultVector = FindVector(val);
                if (!c->defaultVector) break;
            }
        }
        mappingControls.push_back(std::move(c));
    }
}

// Group tags have the form "Language|Group", matched case-sensitively. For example, with language
// "French", the tag "French|Engine" gives group "Engine". Lists under tags of other languages are
// skipped.
void CORVConfiguration::ReadSetupPrototypes(TokenSpan tokens, const std::string& language) {
    std::string current = language;
    for (int pass = 0; pass < 2; ++pass) {
        const std::string prefix = current + "|";
        bool inGroup = false;
        std::string group;
        std::size_t found = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].is(K::Tag)) {
                inGroup = StartsWith(tokens[i].text(), prefix);
                group = inGroup ? tokens[i].text().substr(prefix.size()) : "";
                continue;
            }
            if (!tokens[i].is(K::ListStart)) continue;
            std::vector<std::string> f = ReadList(tokens, i);
            if (!inGroup || f.empty()) continue;
            auto s = std::make_unique<CORVData_SetupPrototype>();
            s->group = group;
            s->name = f[0];
            if (f.size() > 1) s->title = f[1];
            if (f.size() > 2) s->information = f[2];
            setupPrototypes.push_back(std::move(s));
            ++found;
        }
        // A second pass in "English" runs only when the first pass found nothing and its language
        // was not exactly "English".
        if (current == "English" || found > 0) break;
        current = "English";
    }
}

// A Line names a parameter for a plain entry. A list of at least four fields gives a located
// entry, and one of at least eight fields adds source and target ranges. Unknown parameters and
// shorter lists are dropped silently.
void CORVConfiguration::ReadSetups(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto s = std::make_unique<CORVData_Setup>();
        s->name = tokens[i].text();
        std::size_t k = i + 1;
        for (; k < tokens.size() && !tokens[k].is(K::Tag); ++k) {
            if (IsPair(tokens, k)) {
                if (AsciiLower(tokens[k].text()) == "source") s->source = tokens[k + 1].text();
                ++k;
                continue;
            }
            if (tokens[k].is(K::Line)) {
                if (CORVData_Parameter* p = FindParameter(tokens[k].text())) {
                    CORVData_SetupEntry e;
                    e.parameter = p;
                    s->entries.push_back(e);
                }
                continue;
            }
            if (!tokens[k].is(K::ListStart)) continue;
            std::vector<std::string> f = ReadList(tokens, k);
            if (f.size() < 4) continue;
            CORVData_Parameter* p = FindParameter(f[0]);
            if (!p) continue;
            CORVData_SetupEntry e;
            e.parameter = p;
            e.located = true;
            e.page = Hex16(f[1]);
            e.location = Hex16(f[2]);
            e.address = ParseHex(f[3]).value;
            if (f.size() >= 8) {
                e.ranged = true;
                e.targetFirst = ParseLeadingInt(f[4]);
                e.targetLast = ParseLeadingInt(f[5]);
                e.sourceFirst = ParseLeadingInt(f[6]);
                e.sourceLast = ParseLeadingInt(f[7]);
            }
            s->entries.push_back(e);
        }
        // Resets i to just before the next Tag, so the outer ++i lands on it.
        i = k - 1;
        setups.push_back(std::move(s));
    }
}

// Keys are compared case-sensitively here, with the language as given, unlike the mapping vector
// keys.
void CORVConfiguration::ReadMapPrograms(TokenSpan tokens, const std::string& language) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto m = std::make_unique<CORVData_ProcessFunction>();
        m->name = tokens[i].text();
        std::size_t k = i + 1;
        for (; k < tokens.size() && !tokens[k].is(K::Tag); ++k) {
            if (IsPair(tokens, k)) {
                const std::string_view key = tokens[k].text();
                const std::string_view val = tokens[k + 1].text();
                if (key == language)
                    m->menuText = val;
                else if (key == "Source")
                    m->source = val;
                else if (key == "Target")
                    m->target = val;
                ++k;
                continue;
            }
            // A stage without arguments ("x equals minimum of map selection") is a plain line.
            if (tokens[k].is(K::Line) && !tokens[k].text().empty()) {
                m->stages.push_back({std::string(tokens[k].text()), {}});
                continue;
            }
            if (!tokens[k].is(K::ListStart)) continue;
            std::vector<std::string> f = ReadList(tokens, k);
            // A list with one empty field is skipped. Otherwise the first field is the operation
            // and the rest are its arguments.
            if (f.empty() || (f.size() == 1 && f[0].empty())) continue;
            CORVData_ProcessFunctionStage stage;
            stage.operation = f[0];
            stage.arguments.assign(f.begin() + 1, f.end());
            m->stages.push_back(std::move(stage));
        }
        i = k - 1;
        mapPrograms.push_back(std::move(m));
    }
}

// Each list takes the name of the last Tag before it; lists before any Tag get an empty name.
void CORVConfiguration::ReadTriggers(TokenSpan tokens) {
    std::string name;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].is(K::Tag)) {
            name = tokens[i].text();
            continue;
        }
        if (!tokens[i].is(K::ListStart)) continue;
        std::vector<std::string> f = ReadList(tokens, i);
        auto t = std::make_unique<CORVData_Trigger>();
        t->name = name;
        // The keywords toggle, next and previous are matched ignoring case. Anything else is
        // parsed as a number, and an empty list parses the empty string.
        const std::string state = f.size() > 0 ? AsciiLower(f[0]) : "";
        if (state == "toggle")
            t->state = CORVData_Trigger::kToggle;
        else if (state == "next")
            t->state = CORVData_Trigger::kNext;
        else if (state == "previous")
            t->state = CORVData_Trigger::kPrevious;
        else
            t->state = ParseLeadingInt32(state);
        if (f.size() > 1) t->action = AsciiLower(f[1]);
        // Only the "special code" action reads codes, in the same field order as a special
        // function without its language and name.
        if (t->action == "special code") {
            if (f.size() > 2) t->sendCode = Hex8(AsciiLower(f[2]));
            if (f.size() > 3) t->confirmCode = Hex8(AsciiLower(f[3]));
            if (f.size() > 4) t->sendString = f[4];
            if (f.size() > 5) t->receiveCode = Hex8(AsciiLower(f[5]));
        }
        triggers.push_back(std::move(t));
    }
}

// An optional leading sign on the tag sets upgrade for '+' and clears it for '-'. For example,
// "+12" gives upgrade true and version 12, while "12" leaves upgrade at its default.
void CORVConfiguration::ReadIncrementalDefaults(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto d = std::make_unique<CORVData_IncrementalDefault>();
        std::string_view version = tokens[i].text();
        if (!version.empty() && (version.front() == '+' || version.front() == '-')) {
            d->upgrade = version.front() == '+';
            version.remove_prefix(1);
        }
        d->version = ParseLeadingInt32(version);
        std::size_t k = i + 1;
        for (; k < tokens.size() && !tokens[k].is(K::Tag); ++k)
            if (tokens[k].is(K::Line)) d->setupNames.emplace_back(tokens[k].text());
        i = k - 1;
        // Kept sorted by version; equal versions stay in file order.
        auto at = std::find_if(incrementalDefaults.begin(), incrementalDefaults.end(),
                               [&](const auto& e) { return e->version > d->version; });
        incrementalDefaults.insert(at, std::move(d));
    }
}

void CORVConfiguration::ReadSpecialInterfaces(TokenSpan tokens, const std::string& language) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::ListStart)) continue;
        std::vector<std::string> f = ReadList(tokens, i);
        // Only four-field lists whose language matches byte for byte are kept; there is no English
        // fallback here.
        if (f.size() != 4 || f[0] != language) continue;
        auto s = std::make_unique<CORVData_SpecialInterfacePrototype>();
        s->language = f[0];
        s->group = f[1];
        s->matrixName = f[2];
        s->title = f[3];
        specialInterfaces.push_back(std::move(s));
    }
}

// Rows keep file order. A line becomes a one-cell row after its control characters are trimmed,
// and is dropped when that leaves nothing. A list becomes a row of its fields.
void CORVConfiguration::ReadMatrices(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(K::Tag)) continue;
        auto m = std::make_unique<CORVData_Matrix>();
        m->name = tokens[i].text();
        std::size_t k = i + 1;
        for (; k < tokens.size() && !tokens[k].is(K::Tag); ++k) {
            if (tokens[k].is(K::Line)) {
                std::string text(TrimControl(tokens[k].text()));
                if (!text.empty()) m->rows.push_back({std::move(text)});
            } else if (tokens[k].is(K::ListStart)) {
                m->rows.push_back(ReadList(tokens, k));
            }
        }
        i = k - 1;
        matrices.push_back(std::move(m));
    }
}

}  // namespace calvora
