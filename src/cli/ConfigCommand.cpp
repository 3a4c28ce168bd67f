// calvora-cli config: load a configuration file and report on it.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "CliPrompts.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "config/ParseHex.h"
#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// config owns the loaded configuration; errors holds the load's report lines, one entry per line,
// in order.
struct Loaded {
    std::unique_ptr<CORVVirtualECU> config;
    std::vector<std::string> errors;
};

// Loads the file; prints a one-line message and returns nothing when it gave no tokens.
std::optional<Loaded> Load(const std::string& file, const std::string& language,
                           CliPrompts& prompts) {
    // Set before the configuration is made so its reports are only collected in prompts.reports,
    // which become the errors below.
    prompts.quiet = true;
    Loaded out;
    // The configuration keeps a pointer to prompts, so the caller's prompts must outlive the
    // returned Loaded, as the locals in each action do.
    out.config = std::make_unique<CORVVirtualECU>(&prompts);
    // ".ecf" (any case) is the older format with its ".inf" companion; anything else is EC2.
    const bool legacy = EndsWithNoCase(file, ".ecf");
    const bool loaded = legacy ? out.config->LoadLegacyConfiguration(file, language)
                               : out.config->LoadConfiguration(file, language);
    if (!loaded) {
        std::fprintf(stderr,
                     "calvora-cli: %s: no configuration could be read (missing, "
                     "unreadable or empty)\n",
                     file.c_str());
        return std::nullopt;
    }
    // A report may hold several lines; each becomes its own error entry, keeping report order.
    for (const std::string& r : prompts.reports)
        for (std::string& line : SplitLines(r)) out.errors.push_back(std::move(line));
    return out;
}

// Keys follow the configuration's own entry names; the *_given flags are written with snake_case
// keys.
void DumpProperties(JsonWriter& j, const ConfigProperties& p) {
    j.key("properties").beginObject();
    j.key("Chip Start").value(p.chipStart);
    j.key("Chip Length").value(p.chipLength);
    j.key("Chip Comment Start").value(p.chipCommentStart);
    j.key("Chip Comment Length").value(p.chipCommentLength);
    j.key("Chip ID Page").value(p.chipIdPage);
    j.key("Chip ID Address").value(p.chipIdAddress);
    j.key("Chip ID Length").value(p.chipIdLength);
    j.key("ECU Logging").value(p.ecuLogging);
    j.key("Log Start Page").value(p.logStartPage);
    j.key("Log Condition Offset").value(p.logConditionOffset);
    j.key("Log Info Offset").value(p.logInfoOffset);
    j.key("Log Parameter Offset").value(p.logParameterOffset);
    j.key("Log Data Offset").value(p.logDataOffset);
    j.key("Log Memory Size").value(p.logMemorySize);
    j.key("Log ECU Page").value(p.logEcuPage);
    j.key("Key Page").value(p.keyPage);
    j.key("Key Address").value(p.keyAddress);
    j.key("Chip Reserved Field Start").value(p.reservedFieldStart);
    j.key("Chip Reserved Field Length").value(p.reservedFieldLength);
    j.key("Chip Reserved Field Format").beginArray();
    for (const std::string& w : p.reservedFieldFormat) j.value(w);
    j.endArray();
    j.key("Chip Access Field Page").value(p.accessFieldPage);
    j.key("Chip Access Field Address").value(p.accessFieldAddress);
    j.key("Enable Production Chip").value(p.enableProductionChip);
    j.key("Production Chip Segment").value(p.productionChipSegment);
    j.key("Production Chip Address").value(p.productionChipAddress);
    j.key("Production Key Offset").value(p.productionKeyOffset);
    // Cast so the value goes through the uint32 overload and prints as a number.
    j.key("Production Key Value").value(static_cast<std::uint32_t>(p.productionKeyValue));
    j.key("pin_location_given").value(p.pinLocationGiven);
    j.key("reserved_field_given").value(p.reservedFieldGiven);
    j.key("access_field_given").value(p.accessFieldGiven);
    j.key("production_key_given").value(p.productionKeyGiven);
    j.endObject();
}

template <typename T>
const std::string* NameOf(const T* x) {
    // A missing reference yields nullptr, which nameOrNull writes as JSON null instead of a name.
    return x ? &x->name : nullptr;
}

void DumpParameter(JsonWriter& j, const CORVData_Parameter& p) {
    j.beginObject();
    j.key("name").value(p.name);
    j.key("group").value(p.group);
    j.key("title").value(p.title);
    j.key("text3").value(p.text3);
    j.key("information").value(p.information);
    j.key("page").value(p.page);
    j.key("location").value(p.location);
    j.key("address").value(p.address);
    j.key("address_width").value(p.addressWidth);
    j.key("number_of_cells").value(p.numberOfCells);
    j.key("bytes_per_cell").value(p.bytesPerCell);
    j.key("signed").value(p.isSigned);
    j.key("prescaled").value(p.prescaled);
    j.key("prescale_minimum").value(p.prescaleMinimum);
    j.key("prescale_maximum").value(p.prescaleMaximum);
    j.key("dimensions").value(p.numberOfDimensions);
    j.key("layout_code").value(p.layoutCode);
    j.key("scale_kind").value(p.scaleKind);
    j.key("checkbox").value(p.checkbox);
    j.key("precision").value(p.precision);
    j.key("numeric_scale").nameOrNull(NameOf(p.numericScale));
    j.key("string_scale").nameOrNull(NameOf(p.stringScale));
    j.key("main").nameOrNull(NameOf(p.mainParameter));
    j.key("trim").nameOrNull(NameOf(p.trimParameter));
    j.key("trim_minimum").value(p.trimMinimum);
    j.key("trim_maximum").value(p.trimMaximum);
    j.key("trim_units").value(p.trimUnits);
    // The three axis lists are written only for two or more dimensions; a one-dimensional
    // parameter gets null for each, whatever its lists hold.
    const bool axes = p.numberOfDimensions >= 2;
    j.key("axis_scales");
    if (axes) {
        j.beginArray();
        for (const auto* s : p.axisScales) j.nameOrNull(NameOf(s));
        j.endArray();
    } else {
        j.null();
    }
    j.key("axis_parameters");
    if (axes) {
        j.beginArray();
        for (const auto* a : p.axisParameters) j.nameOrNull(NameOf(a));
        j.endArray();
    } else {
        j.null();
    }
    j.key("index_maps");
    if (axes) {
        j.beginArray();
        for (const auto* m : p.indexMaps) j.nameOrNull(NameOf(m));
        j.endArray();
    } else {
        j.null();
    }
    j.key("ondrelis").value(p.ondrelisVariable);
    j.key("ondrelis_colour").value(p.ondrelisColour);
    j.key("dummy").value(p.dummy);
    j.key("is_map").value(p.isMap);
    j.key("variant").value(p.variant);
    j.key("variant_title").value(p.variantTitle);
    j.key("variant_base").nameOrNull(NameOf(p.variantBase));
    j.endObject();
}

void DumpScales(JsonWriter& j, const CORVVirtualECU& c) {
    j.key("numeric_scales").beginArray();
    // Numeric scales come first, then string scales, each in the configuration's order.
    for (const auto& s : c.numericScales) {
        j.beginObject();
        j.key("name").value(s->name);
        j.key("units").value(s->units);
        j.key("precision").value(s->precision);
        j.key("scale_minimum").value(s->scaleMinimum);
        j.key("scale_maximum").value(s->scaleMaximum);
        j.key("scale_interval").value(s->scaleInterval);
        j.key("scale_points").value(s->scalePoints);
        j.key("display_minimum").value(s->displayMinimum);
        j.key("display_maximum").value(s->displayMaximum);
        j.key("display_interval").value(s->displayInterval);
        j.key("display_points").value(s->displayPoints);
        j.endObject();
    }
    j.endArray();
    j.key("string_scales").beginArray();
    for (const auto& s : c.stringScales) {
        j.beginObject();
        j.key("name").value(s->name);
        j.key("colour_coded").value(s->colourCoded);
        j.key("number_of_states").value(s->numberOfStates);
        j.key("states").beginArray();
        // filled may be shorter than numberOfStates, and unfilled states are left out of the
        // array, so array positions need not match state numbers.
        for (std::size_t i = 0; i < s->numberOfStates; ++i) {
            // States no line filled have no text, mask or value.
            if (i >= s->filled.size() || !s->filled[i]) continue;
            j.beginObject();
            j.key("text").value(s->texts[i]);
            j.key("mask").value(s->masks[i]);
            j.key("value").value(s->values[i]);
            j.key("colour");
            // The colour is written only when the scale is colour coded and has a colour at this
            // index; otherwise it is null.
            if (s->colourCoded && i < s->colours.size())
                j.value(s->colours[i]);
            else
                j.null();
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
}

// Each entry is written by name, or null where the pointer is missing.
void DumpNames(JsonWriter& j, const std::vector<CORVData_Parameter*>& list) {
    j.beginArray();
    for (const auto* p : list) j.nameOrNull(NameOf(p));
    j.endArray();
}

// Each section is an array in the configuration's order; references to other objects are written
// by name through nameOrNull.
void DumpFurtherSections(JsonWriter& j, const CORVVirtualECU& c) {
    j.key("collections").beginArray();
    for (const auto& x : c.collections) {
        j.beginObject();
        j.key("name").value(x->name);
        j.key("title").value(x->title);
        j.key("members");
        DumpNames(j, x->members);
        j.endObject();
    }
    j.endArray();
    j.key("alarms").beginArray();
    for (const auto& a : c.alarms) {
        j.beginObject();
        j.key("base_parameter").nameOrNull(NameOf(a->baseParameter));
        j.key("current_parameter").nameOrNull(NameOf(a->currentParameter));
        j.key("popup").value(a->popup);
        j.key("cases").beginArray();
        for (const AlarmCase& k : a->cases) {
            j.beginObject();
            j.key("page").value(k.page);
            j.key("location").value(k.location);
            j.key("address").value(k.address);
            j.key("mask").value(k.mask);
            j.key("value").value(k.value);
            j.key("replacement").nameOrNull(NameOf(k.replacement));
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.key("special_functions").beginArray();
    for (const auto& f : c.specialFunctions) {
        j.beginObject();
        j.key("language").value(f->language);
        j.key("name").value(f->name);
        // Codes are cast to uint32 so they print as numbers.
        j.key("send_code").value(static_cast<std::uint32_t>(f->sendCode));
        j.key("confirm_code").value(static_cast<std::uint32_t>(f->confirmCode));
        j.key("send_string").value(f->sendString);
        j.key("receive_code").value(static_cast<std::uint32_t>(f->receiveCode));
        j.endObject();
    }
    j.endArray();
    j.key("mapping_vectors").beginArray();
    for (const auto& v : c.mappingVectors) {
        j.beginObject();
        j.key("name").value(v->name);
        j.key("title").value(v->title);
        j.key("number_of_bytes").value(v->numberOfBytes);
        j.key("page").value(v->page);
        j.key("location").value(v->location);
        j.key("address").value(v->address);
        j.key("mode_number_of_bytes").value(v->modeNumberOfBytes);
        j.key("mode_page").value(v->modePage);
        j.key("mode_location").value(v->modeLocation);
        j.key("mode_address").value(v->modeAddress);
        j.key("default_value").value(v->defaultValue);
        j.key("default_mode_value").value(v->defaultModeValue);
        j.key("map").value(v->map);
        j.key("type").value(v->type);
        j.key("minimum").value(v->minimum);
        j.key("maximum").value(v->maximum);
        j.key("range").value(v->range);
        j.key("modes").beginArray();
        for (const auto& m : v->modes) {
            j.beginObject();
            j.key("name").value(m.name);
            j.key("value").value(m.value);
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.key("mapping_controls").beginArray();
    for (const auto& m : c.mappingControls) {
        j.beginObject();
        j.key("name").value(m->name);
        j.key("title").value(m->title);
        j.key("page").value(m->page);
        j.key("location").value(m->location);
        j.key("address").value(m->address);
        j.key("default_vector").nameOrNull(NameOf(m->defaultVector));
        j.endObject();
    }
    j.endArray();
    j.key("setup_prototypes").beginArray();
    for (const auto& s : c.setupPrototypes) {
        j.beginObject();
        j.key("name").value(s->name);
        j.key("group").value(s->group);
        j.key("title").value(s->title);
        j.key("information").value(s->information);
        j.endObject();
    }
    j.endArray();
    j.key("setups").beginArray();
    for (const auto& s : c.setups) {
        j.beginObject();
        j.key("name").value(s->name);
        j.key("source").value(s->source);
        j.key("entries").beginArray();
        for (const auto& e : s->entries) {
            j.beginObject();
            j.key("parameter").nameOrNull(NameOf(e.parameter));
            j.key("located").value(e.located);
            j.key("page").value(e.page);
            j.key("location").value(e.location);
            j.key("address").value(e.address);
            j.key("ranged").value(e.ranged);
            j.key("target_first").value(e.targetFirst);
            j.key("target_last").value(e.targetLast);
            j.key("source_first").value(e.sourceFirst);
            j.key("source_last").value(e.sourceLast);
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.key("map_programs").beginArray();
    for (const auto& m : c.mapPrograms) {
        j.beginObject();
        j.key("name").value(m->name);
        j.key("menu_text").value(m->menuText);
        j.key("source").value(m->source);
        j.key("target").value(m->target);
        j.key("stages").beginArray();
        for (const auto& st : m->stages) {
            j.beginObject();
            j.key("operation").value(st.operation);
            j.key("arguments").beginArray();
            for (const auto& a : st.arguments) j.value(a);
            j.endArray();
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.key("triggers").beginArray();
    for (const auto& t : c.triggers) {
        j.beginObject();
        j.key("name").value(t->name);
        j.key("state").value(t->state);
        j.key("action").value(t->action);
        j.key("send_code").value(static_cast<std::uint32_t>(t->sendCode));
        j.key("confirm_code").value(static_cast<std::uint32_t>(t->confirmCode));
        j.key("send_string").value(t->sendString);
        j.key("receive_code").value(static_cast<std::uint32_t>(t->receiveCode));
        j.endObject();
    }
    j.endArray();
    j.key("incremental_defaults").beginArray();
    for (const auto& d : c.incrementalDefaults) {
        j.beginObject();
        j.key("upgrade").value(d->upgrade);
        j.key("version").value(d->version);
        j.key("setup_names").beginArray();
        for (const auto& n : d->setupNames) j.value(n);
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.key("special_interfaces").beginArray();
    for (const auto& s : c.specialInterfaces) {
        j.beginObject();
        j.key("language").value(s->language);
        j.key("group").value(s->group);
        j.key("title").value(s->title);
        j.key("matrix_name").value(s->matrixName);
        j.endObject();
    }
    j.endArray();
    j.key("matrices").beginArray();
    for (const auto& m : c.matrices) {
        j.beginObject();
        j.key("name").value(m->name);
        j.key("rows").beginArray();
        for (const auto& row : m->rows) {
            j.beginArray();
            for (const auto& cell : row) j.value(cell);
            j.endArray();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
}

// The whole document is built in the writer and written to stdout in one go. It always returns 0;
// configuration errors show in the "errors" array, which comes last.
int Dump(const Loaded& l) {
    const CORVVirtualECU& c = *l.config;
    JsonWriter j;
    j.beginObject();
    j.key("path").value(c.path);
    DumpProperties(j, c.properties);
    j.key("parameters").beginArray();
    for (const auto& p : c.parameters) DumpParameter(j, *p);
    j.endArray();
    j.key("prototypes").beginArray();
    for (const auto& p : c.prototypes) {
        j.beginObject();
        j.key("name").value(p->name);
        j.key("group").value(p->group);
        j.key("title").value(p->title);
        j.key("text3").value(p->text3);
        j.key("information").value(p->information);
        j.key("disabled").value(p->disabled);
        j.key("dimensions").value(p->dimensionCount);
        j.endObject();
    }
    j.endArray();
    j.key("information").beginArray();
    for (const auto& p : c.informationEntries) {
        j.beginObject();
        j.key("group").value(p->group);
        j.key("information").value(p->information);
        j.endObject();
    }
    j.endArray();
    DumpScales(j, c);
    DumpFurtherSections(j, c);
    j.key("engine_speed_locator").beginObject();
    // The JSON key "address" carries engineSpeed.location.
    j.key("address").value(c.engineSpeed.location);
    j.key("bytes").value(static_cast<std::uint32_t>(c.engineSpeed.bytes));
    j.endObject();
    j.key("errors").beginArray();
    for (const std::string& e : l.errors) j.value(e);
    j.endArray();
    j.endObject();
    const std::string text = j.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Decimal or 0x-prefixed hexadecimal, the whole text.
bool ParseRaw(const std::string& text, std::uint64_t& raw) {
    // Hex needs at least one character after "0x"; "0x" alone falls through to the decimal branch
    // and fails on 'x'. More than 16 hex digits would not fit 64 bits. Example: "0x1F" gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        HexValue h = ParseHex(text.substr(2));
        if (h.digits == 0 || text.size() - 2 > 16) return false;
        raw = h.value;
        return true;
    }
    // 20 digits is the length of the largest 64-bit value, 18446744073709551615; longer text is
    // refused before the loop.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        std::uint64_t next = v * 10 + static_cast<std::uint64_t>(ch - '0');
        // Catches wraparound: for "18446744073709551616", v = 1844674407370955161 times 10 plus 6
        // wraps to 0, and 0 / 10 is not v, so the text is refused.
        if (next / 10 != v) return false;
        v = next;
    }
    raw = v;
    return true;
}

// The whole text must be a number (atof-like reading would accept trailing rubbish).
bool ParseValue(const std::string& text, float& value) {
    // std::from_chars does not take a leading '+', so one is dropped first; "+2" reads as 2 while
    // "1.5x" fails because not all of the text was used.
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return false;
    // Read as double, then narrowed to the float the conversions take.
    value = static_cast<float>(d);
    return true;
}

// mode picks the direction. Exit codes: 1 for an unknown parameter, 2 for a number that does not
// parse, otherwise 0, even when no conversion result exists.
int Value(const Loaded& l, const std::string& name, const std::string& mode,
          const std::string& arg) {
    const CORVData_Parameter* p = l.config->FindParameter(name);
    if (!p) {
        std::fprintf(stderr, "calvora-cli: no parameter named %s\n", name.c_str());
        return 1;
    }
    if (mode == "--raw") {
        std::uint64_t raw = 0;
        if (!ParseRaw(arg, raw)) {
            std::fprintf(stderr, "calvora-cli: --raw needs a decimal or 0x-prefixed number\n");
            return 2;
        }
        float value = 0, fraction = 0;
        std::string text;
        // The three conversions are independent: value and fraction print "none" when their
        // conversion returns false, while the text is always printed, converted from CP1252.
        bool hasValue = p->RawToValue(raw, value);
        p->RawToText(raw, text);
        bool hasFraction = p->RawToFraction(raw, fraction);
        std::printf("value=%s\ntext=%s\nfraction=%s\n",
                    hasValue ? FormatRoundTrip(value).c_str() : "none", Cp1252ToUtf8(text).c_str(),
                    hasFraction ? FormatRoundTrip(fraction).c_str() : "none");
        return 0;
    }
    float value = 0;
    if (!ParseValue(arg, value)) {
        std::fprintf(stderr, "calvora-cli: --value needs a number\n");
        return 2;
    }
    std::uint64_t raw = 0;
    // A raw cell is printed only for InRange or Clamped; any other result prints "raw=none" and
    // "clamped=false".
    ValueToRawResult r = ValueToRawEx(p->Format(), value, raw);
    bool produced = r == ValueToRawResult::InRange || r == ValueToRawResult::Clamped;
    std::printf("raw=%s\nclamped=%s\n", produced ? std::to_string(raw).c_str() : "none",
                r == ValueToRawResult::Clamped ? "true" : "false");
    return 0;
}

}  // namespace

// One Options object serves all three subcommands; only the fields the chosen one reads matter.
void AddConfigCommand(CLI::App& root, Action& action) {
    struct Options {
        std::string file;
        std::string language = "English";
        std::string parameter, raw, value;
    };
    auto o = std::make_shared<Options>();
    CLI::App* config = root.add_subcommand("config", "load a configuration file and report on it");
    config->require_subcommand(1);
    // Adds the positional FILE and --language to each subcommand, so every one of them reads its
    // file the same way.
    auto common = [&](CLI::App* c) {
        c->add_option("FILE", o->file, "the configuration file (.ec2, or .ecf with its .inf)")
            ->required();
        c->add_option("--language", o->language, "the configuration's language (default English)")
            ->type_name("NAME");
    };
    CLI::App* check = config->add_subcommand(
        "check", "print the file's configuration errors; a summary line goes to stderr");
    common(check);
    check->callback([&action, o] {
        action = [o] {
            CliPrompts prompts;
            // Only the load is timed; printing the errors is not counted.
            const auto start = std::chrono::steady_clock::now();
            std::optional<Loaded> loaded = Load(o->file, o->language, prompts);
            // A file that gives no configuration is treated as misuse (2), not as a failure.
            if (!loaded) return 2;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            for (const std::string& e : loaded->errors) std::printf("%s\n", Cp1252ToUtf8(e).c_str());
            // stdout is flushed before the summary on stderr so that, on a shared terminal, the
            // error lines come before the summary.
            std::fflush(stdout);
            const CORVVirtualECU& c = *loaded->config;
            std::fprintf(stderr,
                         "%s: %s, %zu parameters, %zu scales, %zu errors, loaded in %lld ms\n",
                         o->file.c_str(), EndsWithNoCase(o->file, ".ecf") ? "ECF" : "EC2",
                         c.parameters.size(), c.numericScales.size() + c.stringScales.size(),
                         loaded->errors.size(), static_cast<long long>(ms));
            return 0;
        };
    });
    CLI::App* dump = config->add_subcommand("dump", "print everything the file defines as JSON");
    common(dump);
    dump->callback([&action, o] {
        action = [o] {
            CliPrompts prompts;
            std::optional<Loaded> loaded = Load(o->file, o->language, prompts);
            return loaded ? Dump(*loaded) : 2;
        };
    });
    CLI::App* value = config->add_subcommand(
        "value", "convert between a parameter's raw cell and its value");
    common(value);
    value->add_option("PARAM", o->parameter, "the parameter's name")->required();
    // With require_option(1) on this group, exactly one of --raw or --value must be given; both or
    // neither fail at parse time.
    CLI::Option_group* mode = value->add_option_group("conversion", "one of");
    CLI::Option* raw =
        mode->add_option("--raw", o->raw, "a raw cell, decimal or 0x-prefixed")->type_name("N");
    mode->add_option("--value", o->value, "a value")->type_name("X");
    mode->require_option(1);
    value->callback([&action, o, raw] {
        // raw->count() is read when the callback runs, after parsing, and kept as byRaw so the
        // stored action does not need the Option pointer.
        action = [o, byRaw = raw->count() > 0] {
            CliPrompts prompts;
            std::optional<Loaded> loaded = Load(o->file, o->language, prompts);
            if (!loaded) return 2;
            return Value(*loaded, o->parameter, byRaw ? "--raw" : "--value",
                         byRaw ? o->raw : o->value);
        };
    });
}

}  // namespace calvora::cli
