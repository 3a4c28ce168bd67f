/*
 * Test support for image transfers. FakeEcu is an in-memory ECU that serves record loads and sends
 * against a byte vector, refuses them when a PIN in its own PIN record was not given, answers
 * named requests, and exposes switches for failures and corruption. RecordingRealtime logs stop
 * and start calls, and ImageFixture configures a CORVVirtualECU with the chipfile layout, wiring
 * in scripted prompts, a manual clock and the realtime stub. Records go through CreateRecord,
 * ActivateRecord, TransferData, ReleaseRecord and DeleteRecord. AddEcu, AddChipfile and Pattern
 * all read chipLength, so they depend on the properties the constructor set.
 */
#pragma once
// A fake ECU for the image transfer tests and a small configuration with a chipfile area layout:
// a 0x100-byte image at 0x8000 with the PIN record at 0x80F0, the chip ID (9 bytes) at 0x8000,
// the chip comment at 0x80C0 (16 bytes) and the reserved field at image offset 0x40 (0x40 bytes).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ChipfileCommands.h"
#include "app/ImageTransfer.h"
#include "comms/CommsServices.h"
#include "devices/VirtualECU.h"
#include "devices/ChipfileAreas.h"
#include "devices/Device.h"
#include "platform/Clock.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace calvora::test {

// ECU memory as the transfers see it: the calibration image, the PIN held in its PIN record
// (as an ECU that keeps it in memory does), records loaded and sent by linear address.
class FakeEcu : public CORVData_Device {
  public:
    // Memory starts as all 0xFF, with memory[0] at linear address base. The device reports as a
    // connected ECU with the identifier the device information tests expect.
    FakeEcu(std::string name, std::uint64_t base, std::size_t length, std::uint32_t pinOffset)
        : memory(length, 0xFF), m_base(base), m_pinOffset(pinOffset) {
        displayName = std::move(name);
        isEcu = true;
        connected = true;
        identifier = "#510dm01a";
    }

    // Writes the encoded 4-byte field at the PIN offset; from then on TransferData refuses access
    // until the same PIN is given.
    void SetPin(std::uint16_t pin) {
        const auto field = EncodePinField(pin);
        std::copy(field.begin(), field.end(), memory.begin() + m_pinOffset);
    }
    std::optional<std::uint16_t> Pin() const {
        std::array<std::uint8_t, 4> field{};
        std::copy_n(memory.begin() + m_pinOffset, 4, field.begin());
        std::uint16_t pin = 0;
        // A field that fails to decode, or decodes to 0xFFFF, counts as no PIN, so transfers need
        // no PIN then.
        if (!DecodePinField(field, pin) || pin == 0xFFFF) return std::nullopt;
        return pin;
    }

    // Stores the binding under the key, replacing any earlier record with that key; 0 is success.
    int CreateRecord(std::uint32_t key, const CommsRecordBinding& b) override {
        m_records[key] = Record{b};
        return 0;
    }
    // Keeps the element range [first, last] and the direction on the record; an unknown key
    // returns 1.
    int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last, int direction,
                       std::uint8_t, std::uint8_t) override {
        auto it = m_records.find(key);
        if (it == m_records.end()) return 1;
        it->second.first = first;
        it->second.last = last;
        // Direction 1 moves data into memory; any other value loads from it.
        it->second.send = direction == 1;
        it->second.active = true;
        return 0;
    }
    int ReleaseRecord(std::uint32_t key, std::uint8_t) override {
        auto it = m_records.find(key);
        if (it == m_records.end()) return 1;
        it->second.active = false;
        return 0;
    }
    int DeleteRecord(std::uint32_t key) override { return m_records.erase(key) ? 0 : 1; }

    int TransferData(std::uint16_t, std::uint16_t) override {
        // A PIN-coded ECU gives and takes data only with its PIN.
        if (Pin() && (!m_pinGiven || m_givenPin != *Pin())) return 2;
        for (auto& [key, r] : m_records) {
            if (!r.active || !r.binding.data) continue;
            const std::uint16_t es = *r.binding.elementSize;
            // Example: page 0, address 0x80C0, first 0, element size 1 gives linear 0x80C0, that
            // is memory offset 0xC0.
            const std::uint64_t linear = std::uint64_t{*r.binding.page} * 0x10000 +
                                         *r.binding.address + std::uint64_t{r.first} * es;
            // last is inclusive: first 0, last 15, element size 1 gives 16 bytes.
            const std::size_t length = std::size_t{r.last - r.first + 1} * es;
            // Returns 7 when the range starts below base or runs past the end of memory.
            if (linear < m_base || linear - m_base + length > memory.size()) return 7;
            const std::size_t at = linear - m_base;
            std::vector<std::uint8_t>& data = *r.binding.data;
            // The bound data vector is indexed by element position, so the copy starts at the
            // record's first element.
            const std::size_t from = std::size_t{r.first} * es;
            if (r.send) {
                std::vector<std::uint8_t> cells(data.begin() + from, data.begin() + from + length);
                // The same ReverseCells step with the element size runs on both the send and the
                // load paths.
                ReverseCells(cells, es);
                std::copy(cells.begin(), cells.end(), memory.begin() + at);
                // Only a whole-image send is snapshotted and can fail or be corrupted; a partial
                // send, such as a 16-byte comment, always succeeds.
                if (length == memory.size()) {
                    sentImages.push_back(memory);
                    // The data went in, but the confirmation never came.
                    if (failSends) return 4;
                    // XOR with 0x5A changes the cell, so a read-back no longer matches what was
                    // sent.
                    if (corruptAt) memory[*corruptAt] ^= 0x5A;
                }
            } else {
                // Fails before copying, so the bound data keeps its previous contents.
                if (failLoads) return 6;
                std::vector<std::uint8_t> cells(memory.begin() + at, memory.begin() + at + length);
                ReverseCells(cells, es);
                std::copy(cells.begin(), cells.end(), data.begin() + from);
            }
        }
        // Returned after every active record was handled; 0 by default.
        return loadAnswer;
    }

    int DoRequest(const std::string& name, const std::string& value) override {
        // Logs each request as "name value", or just "name" when the value is empty, so tests can
        // check the sequence.
        requests.push_back(value.empty() ? name : name + " " + value);
        // Returns the stored PIN, or -1 when there is none.
        if (name == "fetch pin code") return Pin() ? int{*Pin()} : -1;
        if (name == "set pin code") {
            m_pinGiven = true;
            // std::stoi throws on a value that is not a number.
            m_givenPin = static_cast<std::uint16_t>(std::stoi(value));
            return 1;
        }
        if (name == "save pin state") {
            // Save and restore let a caller give a PIN temporarily and then return to the previous
            // given state.
            m_saved = {m_pinGiven, m_givenPin};
            return 1;
        }
        if (name == "restore pin state") {
            m_pinGiven = m_saved.first;
            m_givenPin = m_saved.second;
            return 1;
        }
        if (name == "erase start") {
            // Also sets the PIN field to 0xFF, so afterwards Pin() reports no PIN and transfers
            // need none.
            std::fill(memory.begin(), memory.end(), 0xFF);
            return 1;
        }
        // Any other request name is answered with -1.
        return -1;
    }

    std::vector<std::uint8_t> memory;
    std::vector<std::vector<std::uint8_t>> sentImages;  // memory after each whole-image send
    std::vector<std::string> requests;
    bool failSends = false;  // whole-image sends write, then report a failure
    bool failLoads = false;
    int loadAnswer = 0;
    std::optional<std::size_t> corruptAt;  // a cell that does not keep what was written

  private:
    struct Record {
        CommsRecordBinding binding;
        std::uint32_t first = 0, last = 0;
        bool send = false, active = false;
    };
    std::map<std::uint32_t, Record> m_records;
    // Linear address of memory[0]; TransferData subtracts it to find memory offsets.
    std::uint64_t m_base;
    std::uint32_t m_pinOffset;
    bool m_pinGiven = false;
    std::uint16_t m_givenPin = 0;
    std::pair<bool, std::uint16_t> m_saved{false, 0};
};

class RecordingRealtime : public RealtimeControl {
  public:
    bool IsRunning() override { return running; }
    void Stop() override {
        running = false;
        log.push_back("stop");
    }
    void Start() override {
        running = true;
        log.push_back("start");
    }
    // Starts as running, so the first call a transfer makes is normally a stop, recorded in log
    // order.
    bool running = true;
    std::vector<std::string> log;
};

inline constexpr std::uint64_t kChipStart = 0x8000;
// 0x8000 + 0xF0 = 0x80F0, the keyAddress set in the fixture, so the fake's PIN field and the
// configured PIN location coincide.
inline constexpr std::uint32_t kPinOffset = 0xF0;

class ImageFixture : public ::testing::Test {
  protected:
    // Length defaults to 0x100. ecu takes &prompts, so prompts must stay declared above ecu to be
    // constructed first.
    explicit ImageFixture(std::uint64_t length = 0x100) : ecu(&prompts) {
        ConfigProperties& p = ecu.properties;
        p.chipStart = kChipStart;
        p.chipLength = length;
        p.chipIdPage = 0;
        p.chipIdAddress = 0x8000;
        p.chipIdLength = 9;
        p.chipCommentStart = 0x80C0;
        p.chipCommentLength = 16;
        p.keyPage = 0;
        p.keyAddress = 0x80F0;
        p.pinLocationGiven = true;
        p.reservedFieldStart = 0x40;
        p.reservedFieldLength = 0x40;
        p.reservedFieldGiven = true;
        p.reservedFieldFormat = {"MOD", "ECCNAME", "DATE", "TIME", "ECCDATE", "ECCTIME"};
        // std::tm counts months from 0 and years from 1900; the clock returns this fixed local
        // time, so time stamps in tests are predictable.
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 7;
        t.tm_min = 8;
        t.tm_sec = 9;
        clock.setLocalTime(t);
        context.prompts = &prompts;
        context.clock = &clock;
        context.realtime = &realtime;
        // Both directories point at the temporary directory, so files the code creates land where
        // the tests read them.
        env.workingDirectory = dir.path();
        env.familyDirectory = dir.path();
    }

    FakeEcu& AddEcu(const std::string& name) {
        return static_cast<FakeEcu&>(*ecu.AddDevice(std::make_unique<FakeEcu>(
            name, kChipStart, static_cast<std::size_t>(ecu.properties.chipLength), kPinOffset)));
    }
    // A chipfile with the given bytes (a pattern by default), opened as a device.
    std::string AddChipfile(const std::string& file, std::vector<std::uint8_t> bytes = {}) {
        // With no bytes given, the file holds the seed-0 pattern.
        if (bytes.empty()) bytes = Pattern(0);
        const std::string path = dir.write(file, std::string(bytes.begin(), bytes.end()));
        std::string name;
        // Returns the device name that OpenChipfile assigned, which tests pass to the device
        // functions.
        EXPECT_TRUE(OpenChipfile(ecu, context, env, name, path, true));
        return name;
    }
    std::vector<std::uint8_t> Pattern(int seed) const {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(ecu.properties.chipLength));
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
        // No PIN in the pattern's PIN field.
        std::fill_n(v.begin() + kPinOffset, 4, 0xFF);
        return v;
    }
    std::vector<std::uint8_t> FileBytes(const std::string& file) const {
        const std::string s = dir.read(file);
        return {s.begin(), s.end()};
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        // The captions of the shown messages, in the order the prompts recorded them.
        for (const ShownMessage& m : prompts.messages) out.push_back(m.caption);
        return out;
    }

    TempDir dir;
    ScriptedPrompts prompts;
    CORVVirtualECU ecu;
    ManualClock clock;
    RecordingRealtime realtime;
    TransferContext context;
    ChipfileEnvironment env;
};

}  // namespace calvora::test
