// calvora-cli watch: stream live values of an ECU and print one line per delivered update.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceOptions.h"
#include "comms/IOResult.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

constexpr const char* kUsage =
    "usage: calvora-cli watch --config F --ecu P NAME... [--count N] [--seconds S]\n";

constexpr std::uint8_t kPriority = 1;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Hears of each tick on the comms worker and hands it to the printing thread; a realtime loop
// that ends with an error is reported the same way.
class TickQueue : public RealtimeConsumer, public DeviceEvents {
  public:
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device&, std::uint32_t tick) override {
        {
            std::lock_guard lock(m_mutex);
            m_ticks.push_back(tick);
        }
        m_ready.notify_one();
    }
    void OnRealtimeError(CORVData_Device&, std::uint32_t result) override { Fail(result); }
    void OnConnectionLost(CORVData_Device&) override { Fail(SystemResult::NoResponse); }
    std::uint32_t Error() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    // The next tick, or nothing when none came within the wait.
    std::optional<std::uint32_t> Next(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [&] { return !m_ticks.empty() || m_error; }))
            return std::nullopt;
        if (m_ticks.empty()) return std::nullopt;
        std::uint32_t t = m_ticks.front();
        m_ticks.pop_front();
        return t;
    }

  private:
    void Fail(std::uint32_t result) {
        {
            std::lock_guard lock(m_mutex);
            m_error = result ? result : SystemResult::NoResponse;
        }
        m_ready.notify_one();
    }

    std::mutex m_mutex;  // guards m_ticks and m_error
    std::condition_variable m_ready;
    std::deque<std::uint32_t> m_ticks;
    std::uint32_t m_error = 0;
};

}  // namespace

int RunWatchCommand(int argc, char** argv) {
    DeviceOptions options;
    long count = -1;
    double seconds = -1;
    std::vector<char*> args(argv, argv + argc);
    for (std::size_t i = 1; i + 1 < args.size();) {
        const std::string a = args[i];
        if (a == "--count" || a == "--seconds") {
            const std::string v = args[i + 1];
            char* end = nullptr;
            if (a == "--count")
                count = std::strtol(v.c_str(), &end, 10);
            else
                seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || (a == "--count" ? count < 1 : seconds <= 0)) {
                std::fprintf(stderr, "calvora-cli: %s needs a positive number\n", a.c_str());
                return 2;
            }
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            continue;
        }
        ++i;
    }
    if (!ParseDeviceOptions(static_cast<int>(args.size()), args.data(), 1, options)) return 2;
    if (options.rest.empty() || options.ecu.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(options);
    if (!s) return 1;
    CORVVirtualECU& ecu = *s->ecu;

    CORVData_ParameterGroup* group = ecu.CreateParameterGroup();
    std::vector<const CORVData_Parameter*> params;
    for (const std::string& n : options.rest) {
        const CORVData_Parameter* p = ecu.FindParameter(n);
        if (!p || ecu.AddToGroupByName(group, s->deviceName, n, kPriority, MemberLookup::ParametersOnly, MemberBuffer::Shared) != 0) {
            std::fprintf(stderr, "calvora-cli: %s cannot be watched\n", n.c_str());
            return 1;
        }
        params.push_back(p);
    }
    if (ecu.BindGroup(group, nullptr, nullptr, nullptr) != 0) return 1;
    for (const auto& r : group->Records()) {
        if (!r->mainBuffer) {
            std::fprintf(stderr, "calvora-cli: no data buffers for these parameters\n");
            return 1;
        }
    }
    TickQueue ticks;
    ecu.deviceEvents = &ticks;
    struct EventsOff {
        CORVVirtualECU& ecu;
        ~EventsOff() { ecu.deviceEvents = nullptr; }
    } eventsOff{ecu};
    CRealtimeSubscription live(ecu, group, s->deviceName, &ticks);
    if (!live.Running()) {
        std::fprintf(stderr, "calvora-cli: realtime data could not be started\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    const auto start = std::chrono::steady_clock::now();
    long printed = 0;
    int result = 0;
    while (!g_stop && (count < 0 || printed < count)) {
        if (seconds > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
            break;
        std::optional<std::uint32_t> tick = ticks.Next(std::chrono::milliseconds(100));
        if (std::uint32_t error = ticks.Error()) {
            std::fprintf(stderr, "calvora-cli: realtime data stopped: %s\n",
                         SystemResultText(error).c_str());
            result = 1;
            break;
        }
        // Values that do not change are not delivered again; there is nothing to print.
        if (!tick) continue;
        std::string line = std::to_string(*tick);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const CSharedBuffer* buffer = group->Records()[i]->mainBuffer;
            std::uint64_t raw = 0;
            {
                std::lock_guard lock(buffer->Lock());
                buffer->blob->GetCell(0, raw);
            }
            std::string text;
            params[i]->RawToText(raw, text);
            line += "\t" + params[i]->name + "=" + text;
        }
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
        std::fflush(stdout);
        ++printed;
    }
    return result;
}

}  // namespace calvora::cli
