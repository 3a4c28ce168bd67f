#pragma once
// The demo configuration on the simulated USB ECU with its engine (calvora-ecusim usb --engine):
// the ECU connected, and the live values a mapping user watches (engine speed, load, lambda, the
// fuel trim and the engine's virtual clock) streamed through a realtime subscription into
// samples that the test's thread takes one by one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/BufferPool.h"
#include "devices/Device.h"
#include "devices/DeviceIdentify.h"
#include "devices/ParameterGroup.h"
#include "devices/RealtimeSubscription.h"
#include "devices/VirtualECU.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora::test {

// One realtime pass as the user sees it, stamped with the engine's virtual clock.
struct EngineSample {
    double rpm = 0, load = 0, lambda = 0;
    std::uint64_t fuelTrim = 0;  // raw, the fuel map's units
    std::uint64_t clockMs = 0;
};

// Reads the group's buffers on the comms worker after each pass and queues a sample.
class EngineSampler : public RealtimeConsumer {
  public:
    EngineSampler(CORVData_ParameterGroup& group, std::vector<const CORVData_Parameter*> params)
        : m_group(group), m_params(std::move(params)) {}

    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device&, std::uint32_t) override {
        double values[5] = {};
        std::uint64_t raws[5] = {};
        for (std::size_t i = 0; i < 5; ++i) {
            const CSharedBuffer* buffer = m_group.Records()[i]->mainBuffer;
            std::lock_guard lock(buffer->Lock());
            if (!buffer->blob->GetCell(0, raws[i])) return;
            float v = 0;
            m_params[i]->RawToValue(raws[i], v);
            values[i] = v;
        }
        {
            std::lock_guard lock(m_mutex);
            m_samples.push_back({values[0], values[1], values[2], raws[3], raws[4]});
        }
        m_ready.notify_one();
    }

    std::optional<EngineSample> Next(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [&] { return !m_samples.empty(); })) return std::nullopt;
        EngineSample s = m_samples.front();
        m_samples.pop_front();
        return s;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }

  private:
    CORVData_ParameterGroup& m_group;
    std::vector<const CORVData_Parameter*> m_params;
    std::mutex m_mutex;  // guards m_samples
    std::condition_variable m_ready;
    std::deque<EngineSample> m_samples;
};

class MappingEngineTest : public ::testing::Test {
  protected:
    static constexpr const char* kDevice = "ECU";
    static constexpr std::uint32_t kFuelMap = 0x8400;

    // Starts the engine with these options (seed, speed ...) and connects the demo ECU.
    void StartEngine(const std::vector<std::string>& engineOptions) {
        ASSERT_TRUE(SimulatorBuilt()) << "build calvora-ecusim first";
        sim =
            std::make_unique<SimBusEcu>(SimulatorProgram(), "usb", bus.path(), engineOptions, true);
        ASSERT_TRUE(sim->started());
        ASSERT_TRUE(
            ecu.LoadConfiguration(CALVORA_SOURCE_DIR "/resources/demo/510dm01a.ec2", "English"));
        // The engine's virtual clock in RAM, as a live value of its own.
        auto clock = std::make_unique<CORVData_Parameter>(*ecu.FindParameter("RT_PATTERN"));
        clock->name = "ENGINE_CLOCK";
        clock->address = 0x5C;
        ecu.AppendParameter(std::move(clock));
        ASSERT_EQ(ecu.AddUsbDevice(kDevice, sim->path(), 0), 0);
        ASSERT_EQ(ConnectAndIdentify(*ecu.FindDevice(kDevice), sim->path(), 0),
                  IdentifyResult::Identified);

        group = ecu.CreateParameterGroup();
        std::vector<const CORVData_Parameter*> params;
        for (const char* name :
             {"RT_ENGINESPEED", "RT_MAP_KPA", "RT_LAMBDA", "RT_FUEL_TRIM", "ENGINE_CLOCK"}) {
            ASSERT_EQ(ecu.AddToGroupByName(group, kDevice, name, 1, MemberLookup::ParametersOnly,
                                           MemberBuffer::Shared),
                      0)
                << name;
            params.push_back(ecu.FindParameter(name));
        }
        ASSERT_EQ(ecu.BindGroup(group, nullptr, nullptr, nullptr), 0);
        sampler = std::make_unique<EngineSampler>(*group, params);
    }

    // Live values on or off: the realtime loop must stand while anything else uses the ECU.
    void Live(bool on) {
        live.reset();
        if (!on) return;
        sampler->Clear();
        live = std::make_unique<CRealtimeSubscription>(ecu, group, kDevice, sampler.get());
        ASSERT_TRUE(live->Running());
    }

    std::string Control(const std::string& line) const { return sim->control(line); }
    // The numbers of a one-line control answer after its "OK".
    std::vector<double> Numbers(const std::string& line) const {
        const std::string answer = Control(line);
        std::istringstream in(answer.rfind("OK", 0) == 0 ? answer.substr(2) : std::string());
        std::vector<double> out;
        for (double v; in >> v;) out.push_back(v);
        return out;
    }
    // The fuel map's raw cells as the ECU holds them (low byte first in its memory).
    std::vector<std::uint64_t> EcuFuelMap() const {
        const std::string dump = Control("dump 8400 384");
        std::vector<std::uint64_t> cells;
        if (dump.size() != 3 + 768) return cells;
        for (std::size_t i = 0; i < 192; ++i) {
            const auto low = std::stoul(dump.substr(3 + 4 * i, 2), nullptr, 16);
            const auto high = std::stoul(dump.substr(5 + 4 * i, 2), nullptr, 16);
            cells.push_back(high << 8 | low);
        }
        return cells;
    }

    void TearDown() override {
        live.reset();
        if (group) ecu.DeleteParameterGroup(group);
    }

    TempDir bus;
    std::unique_ptr<SimBusEcu> sim;
    CORVVirtualECU ecu;
    CORVData_ParameterGroup* group = nullptr;
    std::unique_ptr<EngineSampler> sampler;
    std::unique_ptr<CRealtimeSubscription> live;
};

}  // namespace calvora::test
