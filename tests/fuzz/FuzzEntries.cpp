#include "FuzzEntries.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "comms/IOCANDevice.h"
#include "comms/IOSystem.h"
#include "comms/IOUSBDevice.h"
#include "comms/IntelHexLine.h"
#include "config/LegacyConfig.h"
#include "devices/Chipfile.h"
#include "devices/ChipfileAreas.h"
#include "devices/VirtualECU.h"
#include "mapping/SessionDirectory.h"
#include "mapping/SessionFile.h"
#include "pages/HotKeys.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "profiles/LegacyUserProfile.h"
#include "settings/Settings.h"
#include "support/ScriptedUsbInterface.h"

namespace calvora::fuzz {

namespace {

// Misbehaviour the sanitizers cannot see: a broken promise of a reader.
void Check(bool promise) {
    if (!promise) std::abort();
}

std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A private folder of this process for readers that take a path, removed when the process ends.
// The name lives as long as the process, so the removal at exit can still read it.
const std::string& Folder() {
    static const std::string* const folder = [] {
        auto* f = new std::string((std::filesystem::temp_directory_path() /
                                   ("calvora-fuzz-" + std::to_string(::getpid())))
                                      .string());
        std::filesystem::create_directories(*f);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return f;
    }();
    return *folder;
}

std::string WriteInput(const std::string& name, std::string_view bytes) {
    const std::string path = Folder() + "/" + name;
    Check(WriteFileAtomically(path, bytes));
    return path;
}

// Uses everything a configuration built: data buffers and every conversion of every parameter.
void Exercise(const CORVVirtualECU& ecu) {
    for (const auto& p : ecu.parameters) {
        auto blob = CreateDataBuffer(*p);
        if (blob) Check(blob->size == p->numberOfCells * p->bytesPerCell);
        for (std::uint64_t raw : {0ull, 1ull, 0x80ull, 0xFFFFull, ~0ull}) {
            float v = 0, f = 0;
            std::string text;
            p->RawToValue(raw, v);
            p->RawToFraction(raw, f);
            p->RawToDisplayFraction(raw, f);
            p->RawToText(raw, text);
            p->RawToText4(raw, text);
            std::uint64_t back = 0;
            p->ValueToRaw(v, back);
        }
        // References point at parameters of the same configuration.
        for (const auto* a : p->axisParameters) Check(!a || a->configuration == &ecu);
        Check(!p->variantBase || p->variantBase->configuration == &ecu);
    }
}

// The newer configuration format, in both languages.
void Ec2(const std::uint8_t* data, std::size_t size) {
    for (const char* language : {"English", "Deutsch"}) {
        CORVVirtualECU ecu;
        if (ecu.LoadConfigurationText(Bytes(data, size), "fuzz.ec2", language)) Exercise(ecu);
    }
}

// The older format with its companion: the input is the .ecf text, then (after a line holding
// only "%%inf%%") the .inf text.
void Ecf(const std::uint8_t* data, std::size_t size) {
    const std::string_view all = Bytes(data, size);
    constexpr std::string_view kSplit = "\n%%inf%%\n";
    const std::size_t at = all.find(kSplit);
    const std::string ecf = WriteInput("c.ecf", all.substr(0, at));
    const std::string inf = Folder() + "/c.inf";
    if (at == std::string_view::npos) {
        std::filesystem::remove(inf);
    } else {
        WriteInput("c.inf", all.substr(at + kSplit.size()));
    }
    CORVVirtualECU ecu;
    LegacyConfigExtras extras;
    if (LoadLegacyConfiguration(ecu, ecf, "English", &extras)) Exercise(ecu);
}

// A chipfile and the areas the dialogs describe: the first 12 bytes place the image and its
// comment and chip ID areas, the rest is the file.
void Chipfile(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return;
    auto word = [&](std::size_t at) {
        return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
               std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
    };
    ConfigProperties p;
    p.chipStart = word(0) & 0xFFFFFF;
    p.chipLength = (word(4) & 0xFFFF) + 1;
    p.chipCommentStart = p.chipStart + (word(8) & 0xFFF);
    p.chipCommentLength = data[7];
    p.chipIdPage = static_cast<std::uint16_t>(p.chipStart >> 16);
    p.chipIdAddress = (p.chipStart & 0xFFFF) + data[11];
    p.chipIdLength = data[10];
    const std::string path = WriteInput("c.ecc", Bytes(data + 12, size - 12));

    CLegacyChipfile chip;
    if (chip.LoadFile(path, true)) {
        Check(chip.GetSize() == size - 12);
        std::array<std::uint8_t, 64> out{};
        chip.ReadImageBytes(word(8) & 0xFFFF, data[10] % 65, out.data());
        chip.SetImageBase(static_cast<std::uint8_t>(p.chipStart >> 16),
                          static_cast<std::uint16_t>(p.chipStart));
        std::uint32_t first = 0, last = 0;
        if (chip.MapRange(data[3], static_cast<std::uint16_t>(word(4)),
                          static_cast<std::uint16_t>(word(4) >> 16), first, last))
            Check(first <= last && last < chip.GetSize());
    }
    CLegacyChipfile sized;
    if (sized.AllocateImage(static_cast<std::uint32_t>(p.chipLength))) sized.LoadFile(path, false);
    sized.SetDescriptionArea(word(8) & 0xFFFF, data[7]);
    Check(sized.ReadDescription(path).size() <= data[7]);
    ReadChipComment(path, p);
    ReadChipId(path, p);
}

// A user profile (.key file).
void Profile(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInput("p.key", Bytes(data, size));
    CLegacyUserProfile profile;
    if (!profile.Load(path)) return;
    // What was read is written the same way and reads back the same.
    const std::string again = WriteInput("again.key", profile.FileBytes());
    CLegacyUserProfile back;
    if (back.Load(again)) Check(back.Items() == profile.Items());
}

// The settings file, and the settings read from it.
void SettingsFile(const std::uint8_t* data, std::size_t size) {
    SettingsStore store(Folder() + "/settings.ini");
    store.Parse(Bytes(data, size));
    Settings settings;
    LoadSettings(store, settings);
    // A rendered store parses back to the same text.
    const std::string text = store.Render();
    SettingsStore again(Folder() + "/again.ini");
    again.Parse(text);
    Check(again.Render() == text);
}

// control.txt: the display plug-ins' saved states.
void ControlStates(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInput("control.txt", Bytes(data, size));
    std::vector<CORVData_ControlState> states;
    ReadControlStates(path, states);
    // The states written out read back, except those the line format cannot hold.
    const std::string again = Folder() + "/control-again.txt";
    WriteControlStates(again, states);
    std::vector<CORVData_ControlState> back;
    ReadControlStates(again, back);
    Check(back.size() <= states.size());
}

// hotkeys.txt: the shortcut bindings.
void HotKeys(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInput("hotkeys.txt", Bytes(data, size));
    const auto keys = LoadHotKeys(path);
    if (keys.empty()) return;
    // Bindings written out read back as the same number of bindings or fewer (some cannot be
    // written), never more.
    const std::string again = Folder() + "/hotkeys-again.txt";
    SaveHotKeys(keys, again, nullptr);
    Check(LoadHotKeys(again).size() <= keys.size());
}

// A system only for its code file reader.
class CodeFileSystem : public CIOSystem {
  public:
    ~CodeFileSystem() override { ResetSystem(); }
    std::uint32_t GetSystemKind() const override { return 0; }
};

// An Intel HEX code file.
void CodeFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInput("code.hex", Bytes(data, size));
    CodeFileSystem system;
    if (system.LoadCodeFile(path, true)) Check(!system.CodeLines().empty());
    // Each line on its own through the text-line parser.
    const std::string_view all = Bytes(data, size);
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        IntelHexRecord record;
        if (ParseIntelHexLine(line, record) && record.type == 0 && record.count > 0) {
            // A data record written again is the same line (in upper case, with CR LF).
            std::string text(line.substr(0, line.find('\r')));
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Check(FormatHexRecord(record.address, {record.data, record.count}) == text + "\r\n");
        }
        start = end + 1;
    }
}

// Lines from the wire, character by character, into a buffer and character limit given by the
// first two bytes, as the serial port reads them; a line that ends early is a time-out.
void HexLines(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    std::vector<std::uint8_t> buffer(data[0]);
    const std::uint32_t limit = data[1] * 2u;
    std::size_t i = 2;
    while (i < size) {
        IntelHexLineReader reader(buffer, limit);
        while (reader.RoomForMore()) {
            if (i == size) {
                reader.TimedOut();
                break;
            }
            if (!reader.Feed(static_cast<char>(data[i++]))) break;
        }
        Check(reader.ended());
        Check(reader.characters() <= limit);
        if (reader.status() == 0) Check(reader.complete());
        if (reader.characters() == 0) break;
    }
}

// Replies of a USB interface and of CAN ECUs behind it: each reply is a length byte and that many
// bytes of the input, handed out in request order (an empty reply once the input is used up).
class UsbReplies {
  public:
    UsbReplies()
        : m_interface(Folder() + "/iface", [this](const test::ScriptedUsbInterface::Bytes&) {
              return next();
          }) {}
    std::string Path() const { return m_interface.Path(); }
    void Reset(const std::uint8_t* data, std::size_t size) {
        std::lock_guard lock(m_mutex);
        m_data.assign(data, data + size);
        m_at = 0;
    }

  private:
    std::optional<test::ScriptedUsbInterface::Bytes> next() {
        std::lock_guard lock(m_mutex);
        if (m_at >= m_data.size()) return test::ScriptedUsbInterface::Bytes{};
        const std::size_t n = std::min<std::size_t>(m_data[m_at], m_data.size() - m_at - 1);
        test::ScriptedUsbInterface::Bytes reply(m_data.begin() + static_cast<long>(m_at + 1),
                                                m_data.begin() + static_cast<long>(m_at + 1 + n));
        m_at += 1 + n;
        return reply;
    }

    std::mutex m_mutex;  // guards m_data and m_at (the interface answers on its own thread)
    std::vector<std::uint8_t> m_data;
    std::size_t m_at = 0;
    test::ScriptedUsbInterface m_interface;
};

void Usb(const std::uint8_t* data, std::size_t size) {
    static UsbReplies replies;
    replies.Reset(data, size);
    CIOUSBDevice usb;
    usb.SetPath(replies.Path());
    if (!usb.Open()) return;
    std::string text;
    usb.ReadIdentifier(text);
    usb.ReadSerialNumber(text);
    std::array<std::uint64_t, 4> classes{};
    usb.ReadSupportedClasses(classes);
    std::uint16_t bufferSize = 0;
    usb.ReadBufferSize(bufferSize);
    std::vector<std::uint8_t> bytes;
    usb.ReadDataFromBuffer(61, bytes);
    Check(bytes.size() <= 61);
    std::array<std::uint8_t, 9> message{};
    usb.ReceiveCanMessage(1, 2, message);
    std::uint8_t error = 0;
    std::uint16_t progress = 0;
    usb.GetDataTransferProgress(error, progress);
    std::uint8_t interfaceError = 0;
    usb.ReadSingleFrameTransaction(interfaceError, bytes);

    CIOCANDevice can;
    can.SetInterface(&usb);
    can.SetIdentifiers(0x7E0, 0x7E8);
    if (can.Open()) {
        can.CanIdentify(text);
        can.CanReadSerialNumber(text);
        const std::uint8_t lows[] = {0x10, 0x11, 0x12};
        std::vector<std::uint8_t> values;
        if (can.CanReadRealtime(0, lows, values) == 0) Check(values.size() == sizeof lows);
        can.ReadDataFromInterfaceBuffer(100, bytes);
        can.Close();
    }
    usb.Close();
}

// A mapping session file as the session list, the properties view, import and the map
// editor's import read it.
void MappingSession(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = Bytes(data, size);
    const MappingSessionInfo info = ReadMappingSessionInfo(bytes);
    Check(info.parameterCount >= 0 && info.mapCount >= 0);
    ReadMappingSessionLists(bytes);
    IsMappingSession(bytes);
    std::size_t lines = 0;
    for (const MappingSessionHit& hit : ReadMappingSessionHits(bytes)) {
        lines += hit.lines.size();
        if (!hit.lines.empty()) Check(hit.Find(hit.lines.front().name) != nullptr);
    }
    Check(lines <= size);
    const std::string path = WriteInput("CV_1.log", bytes);
    MappingSessionProperties(path);
    for (const MappingSessionRow& row : ListMappingSessions(Folder())) Check(!row.path.empty());
}

}  // namespace

const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
        {"config", Ec2},          {"legacy_config", Ecf},   {"chipfile", Chipfile},
        {"profile", Profile},     {"settings", SettingsFile}, {"control", ControlStates},
        {"hotkeys", HotKeys},     {"code_file", CodeFile},  {"hex_line", HexLines},
        {"usb_replies", Usb},     {"mapping_session", MappingSession},
    };
    return targets;
}

Entry FindEntry(std::string_view name) {
    for (const Target& t : Targets())
        if (name == t.name) return t.entry;
    return nullptr;
}

}  // namespace calvora::fuzz
