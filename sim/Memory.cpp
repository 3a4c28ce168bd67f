/*
 * Holds the simulated ECU's memory: 64 KiB of RAM plus a calibration chip image at a linear start
 * address, where the chip wins any overlap. peek and poke reach both without side effects. read
 * and write call the access hook first for RAM. While m_ramp is set, read produces live values: a
 * rising engine speed with a low-then-high byte latch and a throttle that follows it. A counter
 * byte advances on each read. resetRam restores the power-up RAM contents and calls the reset
 * hook.
 */
#include "Memory.h"

#include <cstdio>
#include <memory>

#include "FileWrite.h"
#include "RamMap.h"

namespace calvora::sim {

namespace {

constexpr uint32_t kRamSize = 0x10000;

void putLe32(std::vector<uint8_t>& ram, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) ram[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The ramp rises by one every 2 ms from kRampMin and wraps after kRampSpan steps.
uint16_t rampSpeed(uint64_t nowMs) {
    return static_cast<uint16_t>(ram::kRampMin + (nowMs / 2) % ram::kRampSpan);
}

}  // namespace

EcuMemory::EcuMemory(uint32_t chipStart, uint32_t chipLength)
    : m_chipStart(chipStart), m_ram(kRamSize, 0), m_chip(chipLength, 0xFF) {
    resetRam();
}

bool EcuMemory::inChip(uint32_t linear) const {
    // Subtracting before comparing avoids overflowing start plus size near the top of the address
    // range.
    return linear >= m_chipStart && linear - m_chipStart < m_chip.size();
}

bool EcuMemory::covers(uint32_t first, uint32_t last) const {
    if (last < first) return false;
    // A range ending below 64 KiB is treated as RAM throughout. Otherwise both ends must lie in
    // the chip.
    if (last < kRamSize) return true;
    return inChip(first) && inChip(last);
}

bool EcuMemory::peek(uint32_t linear, uint8_t& out) const {
    if (inChip(linear)) {
        out = m_chip[linear - m_chipStart];
        return true;
    }
    if (linear < kRamSize) {
        out = m_ram[linear];
        return true;
    }
    return false;
}

bool EcuMemory::read(uint32_t linear, uint64_t nowMs, uint8_t& out) {
    // Chip addresses and addresses beyond RAM are read through peek, with neither the hook nor
    // live values.
    if (inChip(linear) || linear >= kRamSize) return peek(linear, out);
    if (m_accessHook) m_accessHook();
    if (!m_ramp) {
        if (linear == ram::kEngineSpeed) {
            m_latchedSpeed = static_cast<uint16_t>(m_ram[linear] | m_ram[linear + 1] << 8);
            m_latched = true;
            m_latchTime = nowMs;
        } else if (linear == ram::kEngineSpeed + 1 && m_latched && nowMs - m_latchTime < 100) {
            m_latched = false;
            out = static_cast<uint8_t>(m_latchedSpeed >> 8);
            return true;
        }
        // The counter is left to the switch below, which increments it. Every other RAM byte is
        // returned as stored.
        if (linear != ram::kCounter) {
            out = m_ram[linear];
            return true;
        }
    }
    switch (linear) {
        case ram::kEngineSpeed:
            // Reading the low byte latches the value so that the high byte that follows belongs
            // to the same sample.
            m_latchedSpeed = rampSpeed(nowMs);
            m_latched = true;
            m_latchTime = nowMs;
            out = static_cast<uint8_t>(m_latchedSpeed);
            return true;
        case ram::kEngineSpeed + 1: {
            uint16_t speed =
                (m_latched && nowMs - m_latchTime < 100) ? m_latchedSpeed : rampSpeed(nowMs);
            m_latched = false;
            out = static_cast<uint8_t>(speed >> 8);
            return true;
        }
        case ram::kThrottle:
            // The throttle follows the ramp, scaled to 0-199: halfway through the span it reads
            // 100.
            out = static_cast<uint8_t>((rampSpeed(nowMs) - ram::kRampMin) * 200 / ram::kRampSpan);
            return true;
        case ram::kCounter:
            // Post-increment returns the current byte and wraps from 0xFF to 0.
            out = m_ram[linear]++;
            return true;
        default:
            out = m_ram[linear];
            return true;
    }
}

bool EcuMemory::write(uint32_t linear, uint8_t value) {
    if (m_accessHook) m_accessHook();
    return poke(linear, value);
}

bool EcuMemory::poke(uint32_t linear, uint8_t value) {
    if (inChip(linear)) {
        m_chip[linear - m_chipStart] = value;
        return true;
    }
    if (linear < kRamSize) {
        m_ram[linear] = value;
        return true;
    }
    return false;
}

bool EcuMemory::loadImage(const std::string& path, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> image(m_chip.size(), 0xFF);
    // A short file leaves the rest of the chip as 0xFF, and a longer one is cut at the chip size.
    // The chip is replaced only after the read succeeds.
    size_t got = std::fread(image.data(), 1, image.size(), file.get());
    if (std::ferror(file.get())) {
        error = "cannot read " + path;
        return false;
    }
    if (got == 0) {
        error = path + " is empty";
        return false;
    }
    m_chip = std::move(image);
    return true;
}

bool EcuMemory::saveImage(const std::string& path, std::string& error) const {
    return writeFileAtomically(path, m_chip, error);
}

void EcuMemory::eraseChip() {
    std::fill(m_chip.begin(), m_chip.end(), 0xFF);
}

void EcuMemory::clearFaultTable() {
    std::fill_n(m_ram.begin() + ram::kFaultTable, ram::kFaultSlots * ram::kFaultSlotSize, 0);
}

void EcuMemory::resetRam() {
    std::fill(m_ram.begin(), m_ram.end(), 0);
    static constexpr uint8_t kPatternBytes[] = {0x12, 0x34, 0x56, 0x78};
    for (uint32_t i = 0; i < 4; ++i) m_ram[ram::kPattern + i] = kPatternBytes[i];
    m_ram[ram::kKnobValue] = 0x00;
    m_ram[ram::kKnobValue + 1] = 0x80;  // knob centred
    // Two logged faults: slot 3 logged and current at 12345.5 km, 2 trips ago; slot 15 logged at
    // 20000 km, 7 trips ago. Odometer in 1/4096 km, low byte first.
    uint32_t slot3 = ram::kFaultTable + 3 * ram::kFaultSlotSize;
    m_ram[slot3] = 3;
    putLe32(m_ram, slot3 + 2, 50567168u);
    m_ram[slot3 + 6] = 2;
    uint32_t slot15 = ram::kFaultTable + 15 * ram::kFaultSlotSize;
    m_ram[slot15] = 1;
    putLe32(m_ram, slot15 + 2, 81920000u);
    m_ram[slot15 + 6] = 7;
    m_latched = false;
    if (m_resetHook) m_resetHook();
}

}  // namespace calvora::sim
