/*
 * Holds the lookups and bookkeeping of a loaded configuration. Parameters, prototypes and scales
 * live in owning lists with name indexes beside them, and the Append methods fill both. Lookups by
 * group and title go through a prototype's name to the parameter, collection, alarm or setup of
 * that name. RemoveParameter keeps every cross reference valid when a parameter is deleted. The
 * error, area-check and engine-speed helpers run at the end of a load.
 */
#include "config/Configuration.h"

#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// The zero byte between the parts keeps ("ab", "c") and ("a", "bc") apart.
std::string GroupTitleKey(std::string_view group, std::string_view title) {
    std::string key(group);
    key += '\0';
    key += title;
    return key;
}

}  // namespace

CORVConfiguration::CORVConfiguration(Prompts* prompts) : m_prompts(prompts) {}

CORVConfiguration::~CORVConfiguration() = default;

CORVData_Parameter* CORVConfiguration::FindParameter(std::string_view name) const {
    CORVData_Parameter* const* found = m_parameterByName.find(name);
    return found ? *found : nullptr;
}

CORVData_Prototype* CORVConfiguration::FindPrototype(std::string_view name) const {
    const PrototypesOfName* found = m_prototypesByName.find(name);
    // Only the first prototype of a name is returned; later ones are held in others.
    return found ? found->first : nullptr;
}

CORVData_Prototype* CORVConfiguration::FindPrototype(std::string_view group,
                                                  std::string_view title) const {
    // Prototypes appended since the last call are indexed first. Positions below
    // m_groupTitleIndexed count as already indexed, so the index stays correct only while
    // prototypes are only ever appended.
    for (; m_groupTitleIndexed < prototypes.size(); ++m_groupTitleIndexed) {
        CORVData_Prototype* p = prototypes[m_groupTitleIndexed].get();
        m_prototypeByGroupTitle.emplace(GroupTitleKey(p->group, p->title), p);
    }
    CORVData_Prototype* const* found = m_prototypeByGroupTitle.find(GroupTitleKey(group, title));
    return found ? *found : nullptr;
}

CORVData_Parameter* CORVConfiguration::FindParameter(std::string_view group,
                                                  std::string_view title) const {
    // Goes from group and title to the prototype's name, then to the parameter of that name.
    const CORVData_Prototype* proto = FindPrototype(group, title);
    return proto ? FindParameter(proto->name) : nullptr;
}

CORVData_Parameter* CORVConfiguration::FindParameterByTitle(std::string_view title,
                                                         std::uint16_t minDims,
                                                         std::uint16_t maxDims) const {
    // Returns the first prototype in list order whose title matches, whose dimension count lies
    // within minDims..maxDims (both inclusive) and which has a parameter.
    for (const auto& proto : prototypes) {
        if (proto->title != title) continue;
        if (proto->dimensionCount < minDims || proto->dimensionCount > maxDims) continue;
        if (CORVData_Parameter* p = FindParameter(proto->name)) return p;
    }
    return nullptr;
}

CORVData_Parameter* CORVConfiguration::FindScalarAtAddress(std::uint64_t address) const {
    for (const auto& p : parameters) {
        // Counts only dimensionless parameters that have a numeric scale and are not
        // ondrelisVariable; the first in list order is returned.
        if (p->address == address && p->numberOfDimensions == 0 && p->numericScale &&
            !p->ondrelisVariable)
            return p.get();
    }
    return nullptr;
}

CORVData_ScaleInfo* CORVConfiguration::FindNumericScale(std::string_view name) const {
    CORVData_ScaleInfo* const* found = m_numericByName.find(name);
    return found ? *found : nullptr;
}

CORVData_StringStateInfo* CORVConfiguration::FindStringScale(std::string_view name) const {
    CORVData_StringStateInfo* const* found = m_stringByName.find(name);
    return found ? *found : nullptr;
}

bool CORVConfiguration::IsHidden(std::string_view name) const {
    // True only when every prototype of the name is disabled. When no prototype is visited, it
    // stays true.
    bool hidden = true;
    ForEachPrototype(name, [&](const CORVData_Prototype* p) { hidden = hidden && p->disabled; });
    return hidden;
}

CORVData_Parameter* CORVConfiguration::AppendParameter(std::unique_ptr<CORVData_Parameter> p) {
    CORVData_Parameter* raw = p.get();
    parameters.push_back(std::move(p));
    m_parameterByName.emplace(raw->name, raw);  // keeps the first of a name
    return raw;
}

// Grows both lists and both indexes by the same count ahead of a batch of prototypes.
void CORVConfiguration::ReserveForPrototypes(std::size_t more) {
    prototypes.reserve(prototypes.size() + more);
    parameters.reserve(parameters.size() + more);
    m_prototypesByName.reserve(m_prototypesByName.size() + more);
    m_parameterByName.reserve(m_parameterByName.size() + more);
}

CORVData_Prototype* CORVConfiguration::AppendPrototype(std::unique_ptr<CORVData_Prototype> p) {
    CORVData_Prototype* raw = p.get();
    prototypes.push_back(std::move(p));
    // The first prototype of a name is kept in first, and later ones go to others in the order
    // they are appended.
    PrototypesOfName& all = m_prototypesByName[raw->name];
    if (!all.first)
        all.first = raw;
    else
        all.others.push_back(raw);
    return raw;
}

void CORVConfiguration::RemoveParameter(CORVData_Parameter* gone, CORVData_Parameter* replacement) {
    // Nothing may keep pointing at a parameter that is deleted: every reference moves to the
    // replacement (the parameter that now answers to the same name) or becomes null.
    auto redirect = [&](CORVData_Parameter*& ref) {
        if (ref == gone) ref = replacement;
    };
    for (auto& p : parameters) {
        if (p.get() == gone) continue;
        redirect(p->trimParameter);
        redirect(p->mainParameter);
        for (auto& a : p->axisParameters) redirect(a);
        for (auto& m : p->indexMaps) redirect(m);
        // A parameter whose variant base would become itself gets null instead.
        if (p->variantBase == gone) p->variantBase = (replacement == p.get()) ? nullptr : replacement;
    }
    for (auto& c : collections)
        for (auto& m : c->members) redirect(m);
    for (auto& a : alarms) {
        redirect(a->baseParameter);
        redirect(a->currentParameter);
        for (auto& k : a->cases) redirect(k.replacement);
    }
    for (auto& s : setups)
        for (auto& e : s->entries) redirect(e.parameter);
    // Lists must not keep null members where a parameter disappeared for good.
    for (auto& c : collections)
        std::erase(c->members, nullptr);
    // Alarms whose base is gone are dropped. The rest get their base back as the current parameter
    // if theirs was cleared, and are evaluated again because their presentation may have come from
    // the removed parameter.
    std::erase_if(alarms, [](const auto& a) { return a->baseParameter == nullptr; });
    for (auto& a : alarms) {
        if (!a->currentParameter) a->currentParameter = a->baseParameter;
        EvaluateAlarm(*a);
    }
    for (auto& s : setups)
        std::erase_if(s->entries, [](const auto& e) { return e.parameter == nullptr; });
    // The parameter is destroyed only once nothing refers to it; its unique_ptr goes with the
    // erase.
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (it->get() == gone) {
            parameters.erase(it);
            break;
        }
    }
    // The name index may still hold the removed pointer, and another parameter of the same name
    // may now come first, so the index is rebuilt from the list.
    RebuildParameterIndex();
}

CORVData_Collection* CORVConfiguration::FindCollectionFor(std::string_view group,
                                                      std::string_view title,
                                                      std::size_t* position) const {
    const CORVData_Prototype* proto = FindPrototype(group, title);
    if (!proto) return nullptr;
    for (const auto& c : collections) {
        for (std::size_t i = 0; i < c->members.size(); ++i) {
            // Members are matched by name against the prototype's name. The first collection
            // holding such a member wins, and position is that member's index within it.
            if (c->members[i]->name != proto->name) continue;
            if (position) *position = i;
            return c.get();
        }
    }
    return nullptr;
}

CORVData_Collection* CORVConfiguration::FindCollection(std::string_view name) const {
    for (const auto& c : collections)
        if (c->name == name) return c.get();
    return nullptr;
}

CORVData_SetupPrototype* CORVConfiguration::FindSetupPrototype(std::string_view group,
                                                            std::string_view title) const {
    for (const auto& s : setupPrototypes)
        if (s->group == group && s->title == title) return s.get();
    return nullptr;
}

CORVData_Setup* CORVConfiguration::FindSetup(std::string_view name) const {
    for (const auto& s : setups)
        if (s->name == name) return s.get();
    return nullptr;
}

CORVData_Setup* CORVConfiguration::FindSetup(std::string_view group, std::string_view title) const {
    const CORVData_SetupPrototype* proto = FindSetupPrototype(group, title);
    return proto ? FindSetup(proto->name) : nullptr;
}

CORVData_Switch* CORVConfiguration::FindAlarm(std::string_view baseName) const {
    for (const auto& a : alarms)
        if (a->baseParameter && a->baseParameter->name == baseName) return a.get();
    return nullptr;
}

CORVData_Switch* CORVConfiguration::FindAlarm(std::string_view group, std::string_view title) const {
    const CORVData_Prototype* proto = FindPrototype(group, title);
    return proto ? FindAlarm(proto->name) : nullptr;
}

CORVData_Vector* CORVConfiguration::FindVector(std::string_view name) const {
    for (const auto& v : mappingVectors)
        if (v->name == name) return v.get();
    return nullptr;
}

void CORVConfiguration::RebuildParameterIndex() {
    m_parameterByName.clear();
    m_parameterByName.reserve(parameters.size());
    for (const auto& p : parameters) m_parameterByName.emplace(p->name, p.get());
}

// Lines are joined as given, so each must carry its own line break, as CheckAreaLengths' messages
// do.
void CORVConfiguration::AddError(std::string line) { errors += std::move(line); }

void CORVConfiguration::ShowErrors() {
    if (errors.empty()) return;
    // Without prompts, the errors are dropped unshown. Either way they are cleared so they are
    // never reported twice.
    if (m_prompts) m_prompts->report(kConfigErrorsCaption, kConfigErrorsLead, errors);
    errors.clear();
}

void CORVConfiguration::CheckAreaLengths() {
    const auto check = [&](const char* key, std::uint64_t length) {
        // Only lengths above kMaxImageBytes are reported, each as a line of its own.
        if (length <= kMaxImageBytes) return;
        AddError(Format("ERROR: %s %llX is larger than the largest image (%llX bytes); nothing of "
                        "that size is read or written.\n",
                        key, static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(kMaxImageBytes)));
    };
    check("Chip Length", properties.chipLength);
    check("Chip Comment Length", properties.chipCommentLength);
}

void CORVConfiguration::LocateEngineSpeed() {
    // Cleared first, so a configuration without RT_ENGINESPEED leaves no stale location.
    engineSpeed = {};
    const CORVData_Parameter* p = FindParameter("RT_ENGINESPEED");
    if (!p) return;
    // The page goes in the high byte and the address's low byte below it, so page 3 with address
    // 0x1A2 gives 0x03A2. The sum is cut to 16 bits.
    engineSpeed.location = static_cast<std::uint16_t>(p->page * 256u + (p->address & 0xFF));
    engineSpeed.bytes = static_cast<std::uint8_t>(p->bytesPerCell);
}

CORVData_ScaleInfo* CORVConfiguration::AppendNumericScale(std::unique_ptr<CORVData_ScaleInfo> s) {
    CORVData_ScaleInfo* raw = s.get();
    // The index takes the plain pointer before ownership moves into the list; moving the
    // unique_ptr does not move the scale, so the pointer stays valid.
    m_numericByName.emplace(raw->name, raw);
    numericScales.push_back(std::move(s));
    return raw;
}

CORVData_StringStateInfo* CORVConfiguration::AppendStringScale(
    std::unique_ptr<CORVData_StringStateInfo> s) {
    CORVData_StringStateInfo* raw = s.get();
    m_stringByName.emplace(raw->name, raw);
    stringScales.push_back(std::move(s));
    return raw;
}

void CORVConfiguration::ReadNumericScales(TokenSpan tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Each Tag token starts one scale, which is handed every token after the tag. A null
        // result is not appended.
        if (!tokens[i].is(CORVFileToken::Tag)) continue;
        if (auto scale = ReadNumericScale(tokens[i].text(), tokens.subspan(i + 1)))
            AppendNumericScale(std::move(scale));
    }
}

void CORVConfiguration::ReadStringScales(TokenSpan tokens, const std::string& language) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(CORVFileToken::Tag)) continue;
        if (auto scale = ReadStringScale(tokens[i].text(), tokens.subspan(i + 1), language))
            AppendStringScale(std::move(scale));
    }
}

// Works like FindSectionLines, but on token positions. Only the listed positions are checked. The
// latest opening tag before the first closing tag starts the section, and neither tag is part of
// it.
bool FindSection(TokenSpan tokens, const std::vector<std::size_t>& tagPositions,
                 std::string_view name, std::string_view endName, TokenSpan& section) {
    std::size_t start = 0;
    bool started = false;
    for (std::size_t i : tagPositions) {
        if (tokens[i].text() == name) {
            start = i + 1;
            started = true;
        } else if (tokens[i].text() == endName) {
            if (!started) return false;
            section = tokens.subspan(start, i - start);
            return true;
        }
    }
    return false;
}

// The same search, but it tests every token for the Tag kind instead of using a list of positions.
bool FindSection(TokenSpan tokens, std::string_view name, std::string_view endName,
                 TokenSpan& section) {
    std::size_t start = 0;
    bool started = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is(CORVFileToken::Tag)) continue;
        if (tokens[i].text() == name) {
            start = i + 1;
            started = true;
        } else if (tokens[i].text() == endName) {
            if (!started) return false;
            section = tokens.subspan(start, i - start);
            return true;
        }
    }
    return false;
}

}  // namespace calvora
