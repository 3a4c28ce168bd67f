/*
 * Sets up the recorder tests by loading the demo configuration, adding a fake device named ECU and
 * fixing the manual clock's local time. When the logger registers a parameter it asks
 * FakeLiveValues for a cell, and the test then writes that cell's value through Set. Release and
 * Subscribe calls are recorded on the fake so tests can check them afterwards.
 */
#pragma once
// The demo configuration with a fake ECU "ECU", a manual clock at a known local time and live
// values the test sets itself.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "mapping/DataLogger.h"
#include "mapping/SessionLiveValues.h"
#include "platform/Clock.h"
#include "support/TempDir.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora::test {

// Live cells made on request; the test writes their bytes.
class FakeLiveValues : public IMappingLiveValues {
  public:
    const CORVData_RawBlob* Make(const std::string& device,
                                 const CORVData_Parameter& parameter) override {
        // When refuse is set no cell is made, and the recorder reports this as a failed
        // registration.
        if (refuse) return nullptr;
        auto& blob = blobs.emplace_back(std::make_unique<CORVData_RawBlob>());
        // Cells start zeroed and are sized by the parameter's bytes per cell. blobs owns them, so
        // the returned pointers stay valid for the fixture's life, and byName keeps the latest
        // cell made for each parameter name.
        blob->data.assign(parameter.bytesPerCell, 0);
        blob->size = parameter.bytesPerCell;
        blob->name = device;
        byName[parameter.name] = blob.get();
        return blob.get();
    }
    // Release only records the pointer; the cell stays owned by blobs.
    void Release(const CORVData_RawBlob* blob) override { released.push_back(blob); }
    void Subscribe() override { ++subscribes; subscribed = true; }
    void Unsubscribe() override { subscribed = false; }

    // Sets a parameter's cells (most significant byte first).
    void Set(const std::string& parameter, std::uint64_t raw) {
        // at throws for a parameter that never had a cell made.
        CORVData_RawBlob* blob = byName.at(parameter);
        std::lock_guard lock(blob->lock);
        // The byte i places from the end takes bits 8i and up, so 3000 in a two-byte cell becomes
        // 0x0B then 0xB8. The bytes are written under the cell's lock.
        for (std::size_t i = 0; i < blob->data.size(); ++i)
            blob->data[blob->data.size() - 1 - i] = static_cast<std::uint8_t>(raw >> (8 * i));
    }

    std::deque<std::unique_ptr<CORVData_RawBlob>> blobs;
    std::map<std::string, CORVData_RawBlob*> byName;
    std::vector<const CORVData_RawBlob*> released;
    bool refuse = false;
    bool subscribed = false;
    int subscribes = 0;
};

class MappingSessionTestBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ecu.LoadConfiguration(CALVORA_SOURCE_DIR "/resources/demo/510dm01a.ec2",
                                          "English"));
        ecu.AddDevice(std::make_unique<FakeEcuDevice>("ECU"));
        std::tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give December 2026.
        t.tm_year = 126;  // Monday 14 December, 2026, 09:30:05
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_wday = 1;
        t.tm_yday = 347;
        t.tm_hour = 9;
        t.tm_min = 30;
        t.tm_sec = 5;
        clock.setLocalTime(t);
        // Ticks then start at 1000, which is why a recorded tick equals 1000 plus the elapsed
        // milliseconds.
        clock.advance(1000);
    }

    TempDir dir;
    CORVVirtualECU ecu;
    ManualClock clock;
    FakeLiveValues live;
};

}  // namespace calvora::test
