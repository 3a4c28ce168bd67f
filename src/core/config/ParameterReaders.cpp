// Readers of the parameter prototype, definition and variant sections.

#include <array>
#include <optional>

#include "config/ParameterAxes.h"
#include "config/ParseHex.h"
#include "config/Configuration.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// The key/value pairs of one item: from the token after its tag up to the next tag. Keys and
// values view the file's bytes, which outlive the reading.
struct ItemPairs {
    // One entry per VariableTag followed directly by VariableData, in file order, so a repeated
    // key appears once per occurrence.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;  // keys as written

    // The value of a key given in lower case; keys compare without regard to ASCII case.
    std::optional<std::string_view> get(std::string_view key) const {
        // A key that occurs twice takes its last value.
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
            if (EqualsNoCase(it->first, key)) return it->second;
        // An absent key gives nullopt, which callers keep apart from a key given with an empty
        // value (an empty "variant title" still replaces the stored title).
        return std::nullopt;
    }
};

// Fills item (emptied first, its room kept for the next item) and moves i to the next tag.
void ReadItem(TokenSpan tokens, std::size_t& i, ItemPairs& item) {
    item.pairs.clear();
    // Stops on the next Tag or at the end, so the caller's loop resumes right at the next item's
    // name; a VariableTag with no VariableData after it, and any other token, is skipped.
    for (; i < tokens.size() && !tokens[i].is(CORVFileToken::Tag); ++i) {
        if (tokens[i].is(CORVFileToken::VariableTag) && i + 1 < tokens.size() &&
            tokens[i + 1].is(CORVFileToken::VariableData)) {
            item.pairs.emplace_back(tokens[i].text(), tokens[i + 1].text());
            // Steps over the data token so it is not read as a key.
            ++i;
        }
    }
}

// Only the exact upper-case text counts; an absent key or "true" gives false.
bool IsTrue(std::optional<std::string_view> v) {
    return v && *v == "TRUE";
}

// A string_view need not end in a zero byte, so each value is copied to a std::string before it
// fills a %s.
std::string Err(const char* fmt, std::string_view a) {
    return Format(fmt, std::string(a).c_str());
}
std::string Err(const char* fmt, std::string_view a, std::string_view b) {
    return Format(fmt, std::string(a).c_str(), std::string(b).c_str());
}

// Error texts differ only in their lead between definitions and variants.
struct ErrorTexts {
    // Each text takes the parameter name, then the name that was not found; cellCount takes only
    // the parameter name.
    const char* axisScale;
    const char* axisParameter;
    const char* indexMap;
    const char* cellCount;
};

constexpr ErrorTexts kDefinitionErrors = {
    "ERROR: Parameter [%s] references axis scale [%s] which cannot be found.\n",
    "ERROR: Parameter [%s] references axis parameter [%s] which cannot be found.\n",
    "ERROR: Parameter [%s] references index map [%s] which cannot be found.\n",
    "ERROR: Number of cells in parameter [%s] does not match scaling dimensions.\n",
};

constexpr ErrorTexts kVariantErrors = {
    "ERROR: Variant of parameter [%s] references axis scale [%s] which cannot be found.\n",
    "ERROR: Variant of parameter [%s] references axis parameter [%s] which cannot be found.\n",
    "ERROR: Variant of parameter [%s] references index map [%s] which cannot be found.\n",
    "ERROR: Number of cells in variant of parameter [%s] does not match scaling dimensions.\n",
};

// Used for parameters under two dimensions, so no axis arrays remain on them; ResolveAxes and
// ExpectedCells read the arrays only at two or more dimensions.
void ClearAxes(CORVData_Parameter& p) {
    p.axisGroup.clear();
    p.axisTitle.clear();
    p.axisText3.clear();
    p.axisParameters.clear();
    p.indexMaps.clear();
    p.axisScales.clear();
}

}  // namespace

// Reads prototype lists under tags of the form "<language>|<group>", falls back to English when
// the requested language gives none, then creates a parameter for each prototype whose name is not
// yet a parameter.
void CORVConfiguration::ReadPrototypes(TokenSpan tokens, const std::string& language) {
    std::string current = language;
    std::size_t found = 0;
    // Every list line may be a prototype (and a parameter): the lists and indexes grow once.
    std::size_t lists = 0;
    for (const CORVFileTokenView& t : tokens) lists += t.is(CORVFileToken::ListStart);
    ReserveForPrototypes(lists);
    // At most two passes: the second runs only when the first, in a language other than English,
    // found no prototype.
    for (int pass = 0; pass < 2; ++pass) {
        const std::string prefix = current + "|";
        std::string group;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const CORVFileTokenView& t = tokens[i];
            if (t.is(CORVFileToken::Tag)) {
                // For language "English", tag "English|Fuel" gives group "Fuel"; a tag of another
                // language or form gives an empty group, and the tokens up to the next tag are
                // skipped.
                group = StartsWith(t.text(), prefix) ? t.text().substr(prefix.size()) : "";
                continue;
            }
            if (group.empty()) continue;
            if (t.is(CORVFileToken::ListStart)) {
                // A list is ListStart, its ListParameter fields, then ListEnd; k stops at the
                // first token that is not a field.
                std::size_t k = i + 1;
                while (k < tokens.size() && tokens[k].is(CORVFileToken::ListParameter)) ++k;
                const std::size_t count = k - i - 1;
                bool complete = k < tokens.size() && tokens[k].is(CORVFileToken::ListEnd);
                const CORVFileTokenView* fields = &tokens[i + 1];
                // A complete list resumes after its ListEnd; an incomplete one resumes at the
                // token that stopped it, so that token (a Tag, for example) is still handled.
                i = complete ? k : k - 1;
                // Without a ListEnd, or with fewer than four fields (name, title, text3,
                // information), the list gives no prototype.
                if (!complete || count < 4) continue;
                auto proto = std::make_unique<CORVData_Prototype>();
                proto->group = group;
                proto->name = fields[0].text();
                proto->title = fields[1].text();
                proto->text3 = fields[2].text();
                proto->information = fields[3].text();
                // The optional fifth field marks the prototype disabled only when it is exactly
                // "DISABLED".
                proto->disabled = count >= 5 && fields[4].text() == "DISABLED";
                AppendPrototype(std::move(proto));
                ++found;
                continue;
            }
            if (t.is(CORVFileToken::VariableTag) && i + 1 < tokens.size() &&
                tokens[i + 1].is(CORVFileToken::VariableData)) {
                // Pairs other than "information" (compared without regard to case) are passed
                // over; an information pair keeps only the group and its text.
                if (EqualsNoCase(t.text(), "information")) {
                    auto info = std::make_unique<CORVData_Prototype>();
                    info->group = group;
                    info->information = tokens[i + 1].text();
                    informationEntries.push_back(std::move(info));
                }
                // Skips the data token whether or not the pair was used.
                ++i;
            }
        }
        if (current == "English" || found > 0) break;
        current = "English";
    }

    // Runs over the prototypes of both passes; a name already known as a parameter, including a
    // repeated prototype name, makes no new parameter, so the first prototype of a name wins.
    for (const auto& proto : prototypes) {
        if (FindParameter(proto->name)) continue;
        auto p = std::make_unique<CORVData_Parameter>(this);
        p->name = proto->name;
        p->group = proto->group;
        p->title = proto->title;
        p->text3 = proto->text3;
        p->information = proto->information;
        // A DISABLED prototype starts the parameter as a dummy; ReadDefinitions later sets the
        // flag from the definition.
        p->dummy = proto->disabled;
        AppendParameter(std::move(p));
    }
}

// Resolves the keys a definition and a variant share. Returns false when the parameter had to
// be refused (its size cannot be carried).
static void ResolveMainScale(CORVConfiguration& cfg, CORVData_Parameter& p, std::string_view who,
                             std::string_view scale) {
    // Both scale links and the precision are cleared first, so a variant that names a new main
    // scale drops the base's; when neither scale is found they stay cleared and scaleKind is left
    // as it was.
    p.numericScale = nullptr;
    p.stringScale = nullptr;
    p.precision = 0;
    if (CORVData_ScaleInfo* n = cfg.FindNumericScale(scale)) {
        p.numericScale = n;
        // scaleKind 0 marks a numeric scale and 1 a string scale; a checkbox adds 4 elsewhere.
        p.scaleKind = 0;
        p.precision = n->precision;
    } else if (CORVData_StringStateInfo* s = cfg.FindStringScale(scale)) {
        p.stringScale = s;
        p.scaleKind = 1;
    } else {
        cfg.AddError(
            Err("ERROR: Parameter [%s] references main scale [%s] which cannot be found.\n", who,
                scale));
    }
}

static void ResolveTrim(CORVConfiguration& cfg, CORVData_Parameter& p, std::string_view who,
                        std::string_view trim) {
    CORVData_Parameter* t = cfg.FindParameter(trim);
    // Set even when not found, so an unknown trim name clears a trim copied from a variant's base.
    p.trimParameter = t;
    if (!t) {
        cfg.AddError(
            Err("ERROR: Parameter [%s] references trim scale [%s] which cannot be found.\n", who,
                trim));
        return;
    }
    // Range and units come only from a numeric trim scale; otherwise the values already on the
    // parameter stay, such as those copied from a variant's base.
    if (t->numericScale) {
        p.trimMinimum = t->numericScale->scaleMinimum;
        p.trimMaximum = t->numericScale->scaleMaximum;
        p.trimUnits = t->numericScale->units;
    }
    // The trim texts come from the prototype of the trim parameter's name; without one the
    // previous texts stay.
    if (const CORVData_Prototype* proto = cfg.FindPrototype(t->name)) {
        p.trimGroup = proto->group;
        p.trimTitle = proto->title;
        p.trimText3 = proto->text3;
    }
}

// Axis keys of one item: for definitions every axis is resolved (absent keys leave it empty);
// for variants only the keys given replace what was copied from the base.
static void ResolveAxes(CORVConfiguration& cfg, CORVData_Parameter& p, const ItemPairs& item,
                        std::string_view who, const ErrorTexts& texts, bool onlyGiven) {
    // Needs arrays sized for d by AllocateAxes or copied from a base with the same count. For d =
    // 3, keys "1", "2", "parameter 1", "index 2" and so on fill input axes 0 and 1; entry 2 is the
    // output and axisParameters[3] the trim.
    const std::uint16_t d = p.numberOfDimensions;
    for (std::uint16_t j = 1; j < d; ++j) {
        const std::size_t a = j - 1;
        const std::string digit = std::to_string(j);
        // An empty value counts as absent; an unknown scale name leaves the entry null and adds an
        // error.
        if (const auto v = item.get(digit); v && !v->empty()) {
            p.axisScales[a] = cfg.FindNumericScale(*v);
            if (!p.axisScales[a]) cfg.AddError(Err(texts.axisScale, who, *v));
        } else if (!onlyGiven) {
            p.axisScales[a] = nullptr;
        }
        if (const auto v = item.get("parameter " + digit); v && !v->empty()) {
            p.axisParameters[a] = cfg.FindParameter(*v);
            // The texts are cleared before the lookup, so an unknown or prototype-less parameter
            // leaves them empty rather than keeping the base's.
            p.axisGroup[a].clear();
            p.axisTitle[a].clear();
            p.axisText3[a].clear();
            if (!p.axisParameters[a]) {
                cfg.AddError(Err(texts.axisParameter, who, *v));
            } else if (const CORVData_Prototype* proto = cfg.FindPrototype(*v)) {
                p.axisGroup[a] = proto->group;
                p.axisTitle[a] = proto->title;
                p.axisText3[a] = proto->text3;
            }
        }
        // Read after the parameter key, so a found index map's name replaces the axis text3 just
        // taken from the prototype.
        if (const auto v = item.get("index " + digit); v && !v->empty()) {
            p.indexMaps[a] = cfg.FindParameter(*v);
            if (!p.indexMaps[a])
                cfg.AddError(Err(texts.indexMap, who, *v));
            else
                p.axisText3[a] = p.indexMaps[a]->name;
        }
    }
    // The last axis entry is the map's output: the main parameter with its scale and texts.
    const std::size_t last = d - 1;
    // Refreshed on every call, variants included, so the output entry follows the main parameter
    // just resolved; this is why main and trim are read before ResolveAxes.
    p.axisParameters[last] = p.mainParameter;
    p.axisScales[last] = p.mainParameter ? p.mainParameter->numericScale : nullptr;
    p.axisGroup[last].clear();
    p.axisTitle[last].clear();
    p.axisText3[last].clear();
    if (p.mainParameter) {
        if (const CORVData_Prototype* proto = cfg.FindPrototype(p.mainParameter->name)) {
            p.axisGroup[last] = proto->group;
            p.axisTitle[last] = proto->title;
            p.axisText3[last] = proto->text3;
        }
    }
    // The extra (d + 1)th entry holds the trim parameter, or null when none was found.
    p.axisParameters[d] = p.trimParameter;
}

static std::uint64_t ExpectedCells(const CORVData_Parameter& p) {
    // A parameter with fewer than two dimensions holds a single cell.
    if (p.numberOfDimensions < 2) return 1;
    std::uint64_t product = 1;
    // Multiplies the point counts of the d − 1 input axes: scales of 8 and 16 points give 128
    // cells, and any missing axis scale makes the product 0.
    for (std::uint16_t j = 0; j + 1 < p.numberOfDimensions; ++j) {
        const CORVData_ScaleInfo* s = p.axisScales[j];
        // A missing scale or a negative point count gives no break points.
        std::int64_t points = s ? s->scalePoints : 0;
        product *= static_cast<std::uint64_t>(points < 0 ? 0 : points);
    }
    return product;
}

// Checks that the parameter can be carried in a data buffer. Adds an error and returns false
// when it cannot.
static bool CheckSize(CORVConfiguration& cfg, const CORVData_Parameter& p) {
    // The per-cell limit is checked first, so a parameter past both limits reports only this
    // error.
    if (p.bytesPerCell > kMaxBytesPerCell) {
        cfg.AddError(
            Format("ERROR: Parameter [%s] has %u bytes per cell; at most %u are "
                   "supported.\n",
                   p.name.c_str(), p.bytesPerCell, kMaxBytesPerCell));
        return false;
    }
    // Computed wide: cells × bytes per cell must fit the 16-bit size of a data buffer.
    unsigned __int128 bytes = static_cast<unsigned __int128>(p.numberOfCells) * p.bytesPerCell;
    // With 128 cells of 2 bytes, 256 is compared; a 64-bit count times a 16-bit width fits in 128
    // bits, so the product cannot wrap.
    if (bytes > kMaxParameterBytes) {
        cfg.AddError(
            Format("ERROR: Parameter [%s] needs more than %u bytes of data, which "
                   "cannot be transferred.\n",
                   p.name.c_str(), static_cast<unsigned>(kMaxParameterBytes)));
        return false;
    }
    return true;
}

// Reads one definition item per Tag that names a parameter (created with an error when it has no
// prototype), fills its storage, scaling and axes, and removes it again when its dimensions, cell
// count or size are refused.
void CORVConfiguration::ReadDefinitions(TokenSpan tokens) {
    ItemPairs item;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (!tokens[i].is(CORVFileToken::Tag)) {
            ++i;
            continue;
        }
        const std::string name(tokens[i].text());
        ++i;
        // ReadItem leaves i on the next Tag, so the outer loop starts the next item without
        // skipping.
        ReadItem(tokens, i, item);

        CORVData_Parameter* p = FindParameter(name);
        if (!p) {
            // A definition without a prototype is still read; the parameter only lacks the
            // prototype texts.
            AddError(Err("ERROR: Parameter [%s] has definition but no prototype.\n", name));
            auto fresh = std::make_unique<CORVData_Parameter>(this);
            fresh->name = name;
            p = AppendParameter(std::move(fresh));
        }

        std::int64_t dims = 0;
        // Without a "number of dimensions" key the parameter has 0 dimensions.
        if (const auto v = item.get("number of dimensions")) dims = ParseLeadingInt32(*v);
        // An out-of-range count removes the parameter, and nothing more of the item is read.
        if (dims < 0 || dims > kMaxDimensions) {
            AddError(
                Format("ERROR: Parameter [%s] has %lld dimensions; at most %u are "
                       "supported.\n",
                       name.c_str(), static_cast<long long>(dims), kMaxDimensions));
            RemoveParameter(p, nullptr);
            continue;
        }
        p->numberOfDimensions = static_cast<std::uint16_t>(dims);

        std::uint8_t sector = 0;
        // Without a data class key, parameters with dimensions default to the chipfile class and
        // dimensionless ones to RAM.
        std::uint8_t dataClass = dims != 0 ? kDataClassChipfile : kDataClassRam;
        p->page = 0;
        p->address = 0;
        p->addressWidth = 0;
        if (const auto v = item.get("page"))
            p->page = static_cast<std::uint16_t>(ParseHex(*v).value);
        if (const auto v = item.get("sector"))
            sector = static_cast<std::uint8_t>(ParseHex(*v).value);
        if (const auto v = item.get("data class"))
            dataClass = static_cast<std::uint8_t>(ParseHex(*v).value);
        // The data class fills the high byte and the sector the low byte: class 0x02 with sector
        // 0x05 gives 0x0205; the casts above keep only 8 bits of each.
        p->location = static_cast<std::uint16_t>(dataClass << 8 | sector);
        if (const auto v = item.get("address")) {
            HexValue h = ParseHex(*v);
            p->address = h.value;
            // The width in bytes is half the counted digits: "0001A0" gives 3, "01A00" (odd,
            // leading zero, counted as 4) gives 2, and a non-hex address gives 0.
            p->addressWidth = static_cast<std::uint16_t>(h.digits / 2);
        }
        p->bytesPerCell = 1;
        if (const auto v = item.get("bytes per cell"))
            p->bytesPerCell = static_cast<std::uint16_t>(ParseLeadingInt32(*v));
        p->isSigned = IsTrue(item.get("signed"));
        p->prescaled = IsTrue(item.get("prescaled"));
        p->prescaleMinimum = p->prescaleMaximum = 0;
        const auto pmin = item.get("prescale minimum");
        const auto pmax = item.get("prescale maximum");
        // The prescale limits are taken only when the parameter is prescaled and both limits are
        // given; otherwise both stay 0.
        if (p->prescaled && pmin && pmax) {
            p->prescaleMinimum = static_cast<std::uint32_t>(ParseHex(*pmin).value);
            p->prescaleMaximum = static_cast<std::uint32_t>(ParseHex(*pmax).value);
        }
        p->ondrelisVariable = IsTrue(item.get("ondrelis"));
        if (const auto v = item.get("ondrelis colour"))
            p->ondrelisColour = static_cast<std::uint32_t>(ParseHex(*v).value);
        // The definition decides, replacing the flag a DISABLED prototype gave.
        p->dummy = IsTrue(item.get("dummy variable"));
        // Unlike the other flags, "use checkbox" accepts TRUE in any case.
        const bool checkbox =
            item.get("use checkbox") && EqualsNoCase(*item.get("use checkbox"), "TRUE");
        if (const auto v = item.get("variant title")) {
            p->variantTitle = *v;
            // An empty variant title is stored but does not mark the parameter as a variant.
            if (!v->empty()) p->variant = true;
        }

        p->isMap = dims >= 2;
        p->layoutCode = dims != 0 ? 0x0804 : 0x0401;
        p->checkbox = checkbox ? 2 : 1;
        // Reset here so a definition without a "0" key ends with precision 0 and scaleKind 0.
        p->precision = 0;
        p->scaleKind = 0;

        if (const auto v = item.get("0")) ResolveMainScale(*this, *p, name, *v);
        // Trim and main are resolved before the axes, because ResolveAxes copies both into the
        // axis arrays.
        if (const auto v = item.get("trim")) ResolveTrim(*this, *p, name, *v);
        if (const auto v = item.get("main")) p->mainParameter = FindParameter(*v);

        // Only maps (two or more dimensions) carry axis arrays; one-dimensional and scalar
        // parameters have theirs emptied.
        if (dims >= 2) {
            AllocateAxes(*p);
            ResolveAxes(*this, *p, item, name, kDefinitionErrors, false);
        } else {
            ClearAxes(*p);
        }

        const std::uint64_t expected = ExpectedCells(*p);
        // The count implied by the axes is the default; under two dimensions it is 1.
        p->numberOfCells = expected;
        if (const auto v = item.get("number of cells")) {
            // Written as a signed 32-bit decimal; a negative count is refused below.
            std::int32_t cells = ParseLeadingInt32(*v);
            // A negative count removes the parameter; a count that differs from the axes only adds
            // an error, and the parameter is kept.
            if (cells < 0) {
                AddError(Format("ERROR: Parameter [%s] has a negative number of cells.\n",
                                name.c_str()));
                RemoveParameter(p, nullptr);
                continue;
            }
            p->numberOfCells = static_cast<std::uint64_t>(cells);
        }
        if (dims >= 2 && p->numberOfCells != expected)
            AddError(Err(kDefinitionErrors.cellCount, name));

        // A parameter too large for a data buffer is removed; CheckSize has already added the
        // error.
        if (!CheckSize(*this, *p)) {
            RemoveParameter(p, nullptr);
            continue;
        }

        // Every prototype of this name receives the dimension count.
        ForEachPrototype(name, [&](CORVData_Prototype* proto) {
            proto->dimensionCount = p->numberOfDimensions;
        });
        // Parameters with dimensions show their own name as text3 instead of the prototype's.
        if (dims != 0) p->text3 = p->name;
        // Adds 4 to the scaleKind of 0 or 1 set above, giving 4 or 5; ReadVariants handles this 4
        // as a bit.
        if (checkbox) p->scaleKind = static_cast<std::uint16_t>(p->scaleKind + 4);
    }
}

// Reads one variant item per Tag that names its base parameter; the variant copies the base under
// the item's "tag" name, applies the item's keys, and replaces any parameter already of that name.
void CORVConfiguration::ReadVariants(TokenSpan tokens, const std::string& language) {
    // Lower-cased because ItemPairs::get expects its key in lower case: language "English" looks
    // up the "english" key for the variant title.
    const std::string languageKey = AsciiLower(language);
    ItemPairs item;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (!tokens[i].is(CORVFileToken::Tag)) {
            ++i;
            continue;
        }
        const std::string baseName(tokens[i].text());
        ++i;
        ReadItem(tokens, i, item);
        CORVData_Parameter* base = FindParameter(baseName);
        // An item whose base is unknown is skipped without an error.
        if (!base) continue;

        const auto tag = item.get("tag");
        if (!tag || tag->empty()) {
            AddError(Err("Variant creation with base of %s. Tag field is empty.\n", baseName));
            continue;
        }

        // Start from a copy of the base and replace what the item gives.
        auto v = std::make_unique<CORVData_Parameter>(this);
        CORVData_Parameter& p = *v;
        // Name, group and texts are not copied from the base; they come from the tag and its
        // prototype further down.
        p.name = *tag;
        p.page = base->page;
        p.location = base->location;
        p.address = base->address;
        p.addressWidth = base->addressWidth;
        p.bytesPerCell = base->bytesPerCell;
        p.numberOfCells = base->numberOfCells;
        p.isSigned = base->isSigned;
        p.prescaled = base->prescaled;
        p.prescaleMinimum = base->prescaleMinimum;
        p.prescaleMaximum = base->prescaleMaximum;
        p.numericScale = base->numericScale;
        p.stringScale = base->stringScale;
        p.scaleKind = base->scaleKind;
        p.checkbox = base->checkbox;
        p.precision = base->precision;
        p.layoutCode = base->layoutCode;
        p.ondrelisVariable = base->ondrelisVariable;
        p.ondrelisColour = base->ondrelisColour;
        p.dummy = base->dummy;
        p.isMap = base->isMap;
        p.trimMinimum = base->trimMinimum;
        p.trimMaximum = base->trimMaximum;
        p.trimGroup = base->trimGroup;
        p.trimTitle = base->trimTitle;
        p.trimText3 = base->trimText3;
        p.trimUnits = base->trimUnits;
        p.trimParameter = base->trimParameter;
        p.mainParameter = base->mainParameter;
        p.numberOfDimensions = base->numberOfDimensions;
        p.axisGroup = base->axisGroup;
        p.axisTitle = base->axisTitle;
        p.axisText3 = base->axisText3;
        p.axisParameters = base->axisParameters;
        p.indexMaps = base->indexMaps;
        p.axisScales = base->axisScales;

        if (const auto x = item.get("page"))
            p.page = static_cast<std::uint16_t>(ParseHex(*x).value);
        // Here the sector value replaces the whole location word, data class byte included.
        if (const auto x = item.get("sector"))
            p.location = static_cast<std::uint16_t>(ParseHex(*x).value);
        if (const auto x = item.get("address")) {
            HexValue h = ParseHex(*x);
            p.address = h.value;
            p.addressWidth = static_cast<std::uint16_t>(h.digits / 2);
        }
        if (const auto x = item.get("bytes per cell"))
            p.bytesPerCell = static_cast<std::uint16_t>(ParseLeadingInt32(*x));
        // Each flag keeps the base's value when its key is absent; a given value counts only when
        // exactly "TRUE".
        if (const auto x = item.get("signed")) p.isSigned = (*x == "TRUE");
        if (const auto x = item.get("prescaled")) p.prescaled = (*x == "TRUE");
        const auto pmin = item.get("prescale minimum");
        const auto pmax = item.get("prescale maximum");
        // Uses the prescaled flag after any override; the limits are replaced only when both are
        // given, otherwise the base's stay.
        if (p.prescaled && pmin && pmax) {
            p.prescaleMinimum = static_cast<std::uint32_t>(ParseHex(*pmin).value);
            p.prescaleMaximum = static_cast<std::uint32_t>(ParseHex(*pmax).value);
        }
        if (const auto x = item.get("ondrelis")) p.ondrelisVariable = (*x == "TRUE");
        if (const auto x = item.get("ondrelis colour"))
            p.ondrelisColour = static_cast<std::uint32_t>(ParseHex(*x).value);
        if (const auto x = item.get("dummy variable")) p.dummy = (*x == "TRUE");
        if (const auto x = item.get("use checkbox")) {
            const bool checkbox = EqualsNoCase(*x, "TRUE");
            p.checkbox = checkbox ? 2 : 1;
            // Sets or clears only the 4 bit, keeping the 0 or 1 scale kind copied from the base.
            p.scaleKind = static_cast<std::uint16_t>((p.scaleKind & ~4u) | (checkbox ? 4u : 0u));
        }
        if (const auto x = item.get("0")) {
            // ResolveMainScale overwrites scaleKind with 0 or 1, so the checkbox bit is saved and
            // put back: base kind 5 with a new numeric scale ends as 4.
            const std::uint16_t box = p.scaleKind & 4u;
            ResolveMainScale(*this, p, p.name, *x);
            p.scaleKind = static_cast<std::uint16_t>(p.scaleKind | box);
        }
        if (const auto x = item.get("trim")) ResolveTrim(*this, p, p.name, *x);
        if (const auto x = item.get("main")) p.mainParameter = FindParameter(*x);
        // Only the axis keys given replace the copied axes; the output and trim entries are
        // refreshed from the main and trim parameters resolved above.
        if (p.numberOfDimensions >= 2) ResolveAxes(*this, p, item, baseName, kVariantErrors, true);

        // Without a cell count the base's count stays, even when new axis scales imply another; a
        // mismatch then adds an error.
        if (const auto x = item.get("number of cells")) {
            std::int32_t cells = ParseLeadingInt32(*x);
            if (cells < 0) {
                AddError(Format("ERROR: Parameter [%s] has a negative number of cells.\n",
                                p.name.c_str()));
                // The refused variant is dropped: v still owns it and frees it when this iteration
                // ends.
                continue;
            }
            p.numberOfCells = static_cast<std::uint64_t>(cells);
        }
        if (p.numberOfDimensions >= 2 && p.numberOfCells != ExpectedCells(p))
            AddError(Err(kVariantErrors.cellCount, baseName));
        if (!CheckSize(*this, p)) continue;

        p.variant = true;
        // The title in the reading language, when the item gives one; otherwise no title is set
        // here.
        if (const auto x = item.get(languageKey)) p.variantTitle = *x;
        p.variantBase = base;
        // Texts come from a prototype of the variant's own name, not the base's.
        if (const CORVData_Prototype* proto = FindPrototype(p.name)) {
            p.group = proto->group;
            p.title = proto->title;
            p.text3 = proto->text3;
            p.information = proto->information;
        }

        // The new parameter replaces every existing one of its name; references move to it.
        CORVData_Parameter* added = AppendParameter(std::move(v));
        // Removes the other parameters of this name one at a time, the last in the list first,
        // until only the new one is left; RemoveParameter is given the new parameter to move
        // references to.
        for (;;) {
            CORVData_Parameter* old = nullptr;
            for (const auto& q : parameters)
                if (q.get() != added && q->name == added->name) old = q.get();
            if (!old) break;
            // When the tag names the base itself, the base is removed too, so variantBase is
            // cleared first rather than left pointing at it.
            if (added->variantBase == old) added->variantBase = nullptr;
            RemoveParameter(old, added);
        }
    }
}

}  // namespace calvora
