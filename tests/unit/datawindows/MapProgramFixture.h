#pragma once
// Maps on a chipfile for the map program tests, and a host that records what a run asked of the
// user interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "config/Sections.h"
#include "datawindows/MapProgram.h"
#include "devices/VirtualECU.h"
#include "support/TempDir.h"

namespace calvora::test {

class RecordingMapHost : public IMapProgramHost {
  public:
    struct Window {
        std::string map, device;
        bool shade = false;
        std::vector<std::uint16_t> flags;
    };

    std::optional<std::vector<std::size_t>> SelectMaps(
        std::span<const CORVData_Parameter* const> maps,
        const std::vector<std::string>& entries) override {
        EXPECT_EQ(maps.size(), entries.size());
        selectEntries.push_back(entries);
        return selectAnswer;
    }
    bool OpenMapWindow(const CORVData_Parameter& map, const std::string& device, bool shade,
                       std::span<const std::uint16_t> cellFlags) override {
        if (!windowsOpen) return false;
        windows.push_back({map.name, device, shade, {cellFlags.begin(), cellFlags.end()}});
        return true;
    }
    bool StopRealtime() override {
        ++stops;
        return realtimeRunning;
    }
    void RestartRealtime() override { ++restarts; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    std::optional<std::vector<std::size_t>> selectAnswer;  // nothing: Cancel
    bool windowsOpen = true;
    bool realtimeRunning = false;
    std::vector<std::vector<std::string>> selectEntries;
    std::vector<Window> windows;
    int stops = 0, restarts = 0;
    std::vector<std::string> messages;
};

inline CORVData_ProcessFunctionStage Stage(std::string op, std::vector<std::string> args = {}) {
    return {std::move(op), std::move(args)};
}

// A chipfile of 0x100 bytes over the image at 0x18000 (page 1, address 0x8000) holding one-byte
// maps A (10 20 100 200), B (2 4 5 50) and C (3 3 3, one cell fewer) on a scale of raw counts
// 0-255, FLAT (4 cells on a scale whose limits are equal) and the two-byte map W (4 cells, raw / 10).
class MapProgramChipTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kA = 0x10, kB = 0x20, kC = 0x30, kFlat = 0x40, kW = 0x50;

    void SetUp() override {
        ecu.properties.chipStart = 0x18000;
        ecu.properties.chipLength = 0x100;
        counts.scaleMaximum = 255;
        tenths.scaleMaximum = 6553.5f;
        flat.scaleMinimum = flat.scaleMaximum = 5;
        Add("A", "Fuel|Maps", kA, 4, 1, &counts);
        Add("B", "Fuel|Maps", kB, 4, 1, &counts);
        Add("C", "Other", kC, 3, 1, &counts);
        Add("FLAT", "Other", kFlat, 4, 1, &flat);
        Add("W", "Other", kW, 4, 2, &tenths);
        std::string image(0x100, '\xEE');
        Put(image, kA, {10, 20, 100, 200});
        Put(image, kB, {2, 4, 5, 50});
        Put(image, kC, {3, 3, 3});
        Put(image, kFlat, {1, 2, 3, 4});
        // Chipfiles keep cells least significant byte first: raw 1000, 2000, 0x1234, 0xFFFF.
        Put(image, kW, {0xE8, 0x03, 0xD0, 0x07, 0x34, 0x12, 0xFF, 0xFF});
        path = dir.write("tune.ecc", image);
        ASSERT_EQ(ecu.OpenChipfileDevice(kDevice, path), 0);
    }

    void Add(const char* name, const char* group, std::size_t offset, std::uint64_t cells,
             std::uint16_t bytesPerCell, const CORVData_ScaleInfo* scale) {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = name;
        p->group = group;
        p->layoutCode = 0x0804;
        p->numberOfDimensions = 1;
        p->page = 1;
        p->location = 0x0101;  // data class 1, segment 1
        p->address = 0x8000 + offset;
        p->numberOfCells = cells;
        p->bytesPerCell = bytesPerCell;
        p->numericScale = scale;
        ecu.AppendParameter(std::move(p));
    }
    static void Put(std::string& image, std::size_t offset, std::vector<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) image[offset + i] = static_cast<char>(bytes[i]);
    }
    // The chipfile's bytes on disk.
    std::vector<std::uint8_t> FileBytes(std::size_t offset, std::size_t n) const {
        const std::string all = dir.read("tune.ecc");
        if (offset + n > all.size()) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(offset),
                all.begin() + static_cast<std::ptrdiff_t>(offset + n)};
    }

    static constexpr const char* kDevice = "ChipFile Device [tune]";
    TempDir dir;
    std::string path;
    CORVData_ScaleInfo counts, tenths, flat;
    CORVVirtualECU ecu;
    RecordingMapHost host;
};

}  // namespace calvora::test
