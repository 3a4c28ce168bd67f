#pragma once

// The simulated ECU's memory: 64 KB of RAM in segment 0 (with a few live generators) and the
// calibration image, all addressed linearly (segment x 0x10000 + 16-bit address).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace calvora::sim {

class EcuMemory {
  public:
    EcuMemory(uint32_t chipStart, uint32_t chipLength);

    uint32_t chipStart() const { return m_chipStart; }
    uint32_t chipLength() const { return static_cast<uint32_t>(m_chip.size()); }

    // True when every byte of [first, last] lies in RAM or in the calibration image.
    bool covers(uint32_t first, uint32_t last) const;
    bool inChip(uint32_t linear) const;

    // A read as the ECU's software sees it: generators run and the counter counts.
    bool read(uint32_t linear, uint64_t nowMs, uint8_t& out);
    // A read without side effects (dumps for the control channel).
    bool peek(uint32_t linear, uint8_t& out) const;
    bool write(uint32_t linear, uint8_t value);
    // A write that runs no hook: the live generators' own stores.
    bool poke(uint32_t linear, uint8_t value);

    // Run before every RAM read and every write (a simulated engine catches up its clock).
    void setAccessHook(std::function<void()> hook) { m_accessHook = std::move(hook); }
    // Run after RAM has been re-initialised.
    void setResetHook(std::function<void()> hook) { m_resetHook = std::move(hook); }
    // The built-in speed ramp at 0x40-0x42; off when something else writes those values.
    void setRampGenerator(bool on) { m_ramp = on; }

    // Calibration image file: byte i is linear address chipStart + i. A short file leaves the
    // rest erased (0xFF); bytes past the image are ignored.
    bool loadImage(const std::string& path, std::string& error);
    bool saveImage(const std::string& path, std::string& error) const;
    void eraseChip();

    // The second calibration space (data class 3): its first 64 KB, kept apart from RAM and the
    // image, erased (0xFF) at start. The data download through the USB and CAN data paths
    // lands here.
    static constexpr uint8_t kSecondChipClass = 3;
    bool coversSecondChip(uint32_t first, uint32_t last) const {
        return first <= last && last < m_secondChip.size();
    }
    uint8_t secondChip(uint32_t at) const { return m_secondChip.at(at); }
    void writeSecondChip(uint32_t at, uint8_t value) { m_secondChip.at(at) = value; }

    // Power-up contents of RAM: zeros, the fixed pattern and a seeded fault table.
    void resetRam();
    void clearFaultTable();

  private:
    uint32_t m_chipStart;
    std::vector<uint8_t> m_ram;
    std::vector<uint8_t> m_chip;
    std::vector<uint8_t> m_secondChip = std::vector<uint8_t>(0x10000, 0xFF);
    uint16_t m_latchedSpeed = 0;
    uint64_t m_latchTime = 0;
    bool m_latched = false;
    bool m_ramp = true;
    std::function<void()> m_accessHook;
    std::function<void()> m_resetHook;
};

}  // namespace calvora::sim
