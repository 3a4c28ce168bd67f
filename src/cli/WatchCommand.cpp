// calvora-cli watch: stream live values of an ECU: one line per sampling period, or with
// --changes one line per delivered update.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "DeviceOptions.h"
#include "comms/IOResult.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// The group priority given to every watched parameter.
constexpr std::uint8_t kPriority = 1;

// SIGINT and SIGTERM set this flag. Each wait loop in RunWatch checks it between waits of at most
// 100 ms, so a stop ends the stream and returns the current result.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Hears of each tick on the comms worker and hands it to the printing thread; a realtime loop
// that ends with an error is reported the same way.
class TickQueue : public RealtimeConsumer, public DeviceEvents {
  public:
    // Values are read from the shared buffers at print time, so single deliveries need no
    // handling; only the tick of each finished delivery is queued.
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device&, std::uint32_t tick) override {
        {
            std::lock_guard lock(m_mutex);
            m_ticks.push_back(tick);
        }
        // The notify comes after the lock is released, so the woken thread can take the mutex at
        // once.
        m_ready.notify_one();
    }
    void OnRealtimeError(CORVData_Device&, std::uint32_t result) override { Fail(result); }
    // A lost connection is recorded as NoResponse.
    void OnConnectionLost(CORVData_Device&) override { Fail(SystemResult::NoResponse); }
    std::uint32_t Error() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    // The next tick, or nothing when none came within the wait.
    std::optional<std::uint32_t> Next(std::chrono::milliseconds wait) {
        // Wakes on a queued tick, a recorded error or the timeout. With an error and no ticks it
        // returns nothing, and take then reports the error.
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
            // A zero result is replaced, so m_error stays nonzero once any failure is recorded;
            // zero means no failure.
            m_error = result ? result : SystemResult::NoResponse;
        }
        m_ready.notify_one();
    }

    std::mutex m_mutex;  // guards m_ticks and m_error
    std::condition_variable m_ready;
    std::deque<std::uint32_t> m_ticks;
    std::uint32_t m_error = 0;
};

// A count or seconds of -1 means no limit; --count and --seconds accept only positive values.
struct WatchOptions {
    DeviceOptions device;
    long count = -1;
    double seconds = -1;
    long intervalMs = 0;  // 0: the ECU's own delivery period
    bool changes = false;
    bool json = false;
};

// The slowest default sampling period, also taken when the values never change.
constexpr std::chrono::milliseconds kLongestPeriod(1000);

int RunWatch(const WatchOptions& o) {
    const DeviceOptions& options = o.device;
    const long count = o.count;
    const double seconds = o.seconds;
    // A null session ends the command with 1 and no further message here.
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(options);
    if (!s) return 1;
    CORVVirtualECU& ecu = *s->ecu;

    CORVData_ParameterGroup* group = ecu.CreateParameterGroup();
    std::vector<const CORVData_Parameter*> params;
    // Each NAME must be a known parameter and must join the group; the first one that fails ends
    // the command before anything starts.
    for (const std::string& n : options.rest) {
        const CORVData_Parameter* p = ecu.FindParameter(n);
        if (!p || ecu.AddToGroupByName(group, s->deviceName, n, kPriority, MemberLookup::ParametersOnly, MemberBuffer::Shared) != 0) {
            std::fprintf(stderr, "calvora-cli: %s cannot be watched\n", n.c_str());
            return 1;
        }
        params.push_back(p);
    }
    if (ecu.BindGroup(group, nullptr, nullptr, nullptr) != 0) return 1;
    // Every record needs a main buffer because print reads each value from it.
    for (const auto& r : group->Records()) {
        if (!r->mainBuffer) {
            std::fprintf(stderr, "calvora-cli: no data buffers for these parameters\n");
            return 1;
        }
    }
    TickQueue ticks;
    // Connection loss reaches ticks through deviceEvents. EventsOff clears the pointer on every
    // return, and because it is declared after ticks it is destroyed first, so the ECU never
    // points at a destroyed queue.
    ecu.deviceEvents = &ticks;
    struct EventsOff {
        CORVVirtualECU& ecu;
        ~EventsOff() { ecu.deviceEvents = nullptr; }
    } eventsOff{ecu};
    // The subscription is declared after ticks, so it ends before its consumer is destroyed.
    CRealtimeSubscription live(ecu, group, s->deviceName, &ticks);
    if (!live.Running()) {
        std::fprintf(stderr, "calvora-cli: realtime data could not be started\n");
        return 1;
    }
    // The handlers are installed only once realtime data is running; before that a signal has its
    // default effect.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long printed = 0;
    int result = 0;
    std::uint32_t lastTick = 0;
    // Builds one output line: the last tick, then name=text for each parameter. It pairs params[i]
    // with the i-th group record and reads cell 0 of that record's buffer under the buffer's lock,
    // because deliveries fill the buffer on another thread.
    auto print = [&] {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::string line = std::to_string(lastTick);
        Json values = Json::object();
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
            if (o.json) {
                float value = 0;
                Json v = Json::object();
                v["raw"] = raw;
                // value is null when RawToValue cannot convert the raw cell.
                v["value"] = params[i]->RawToValue(raw, value) ? JsonFloat(value) : Json(nullptr);
                v["text"] = JsonText(text);
                values[Cp1252ToUtf8(params[i]->name)] = std::move(v);
            }
        }
        if (o.json) {
            Json doc = Json::object();
            doc["time_ms"] = ms;
            doc["tick"] = lastTick;
            doc["values"] = std::move(values);
            PrintJson(doc, false);
        } else {
            // Each line is flushed, so a pipe sees it as soon as it is printed.
            std::printf("%s\n", Cp1252ToUtf8(line).c_str());
            std::fflush(stdout);
        }
        ++printed;
    };
    auto timeUp = [&] {
        // The time limit counts from just after realtime data started, so the wait for the first
        // values counts toward it.
        return seconds > 0 && Clock::now() - start >= std::chrono::duration<double>(seconds);
    };
    // Waits up to wait for the next delivery; false when the realtime data stopped.
    auto take = [&](std::chrono::milliseconds wait, bool& got) {
        std::optional<std::uint32_t> tick = ticks.Next(wait);
        // The error is checked after every wait, so a failure ends the stream even while ticks are
        // still queued.
        if (std::uint32_t error = ticks.Error()) {
            std::fprintf(stderr, "calvora-cli: realtime data stopped: %s\n",
                         SystemResultText(error).c_str());
            result = 1;
            return false;
        }
        got = tick.has_value();
        if (got) lastTick = *tick;
        return true;
    };

    if (o.changes) {
        // One line per delivered update: values that do not change are not delivered again.
        while (!g_stop && (count < 0 || printed < count) && !timeUp()) {
            bool got = false;
            // Waits of 100 ms keep the stop, count and time tests responsive when nothing changes.
            if (!take(std::chrono::milliseconds(100), got)) break;
            if (got) print();
        }
        return result;
    }

    // Sampling: the first line once every value has arrived, then one per period.
    auto allArrived = [&] {
        for (const auto& r : group->Records())
            if (r->mainBuffer->Tick().load() == 0) return false;
        return true;
    };
    bool got = false;
    // Waits for at least one delivery and for every buffer to hold a value; a stop or time-up
    // before that prints nothing.
    while (!g_stop && !(got && allArrived()) && !timeUp()) {
        bool more = false;
        if (!take(std::chrono::milliseconds(100), more)) return result;
        got = got || more;
    }
    if (!got || !allArrived()) return result;
    const auto first = Clock::now();
    print();
    // An --interval of 0, meaning none was given, leaves the period to be measured below.
    std::chrono::milliseconds period(o.intervalMs);
    auto next = first + period;
    bool periodKnown = o.intervalMs > 0;
    while (!g_stop && (count < 0 || printed < count) && !timeUp()) {
        if (!periodKnown) {
            // The ECU's own period: the gap to its next delivery, the longest period when the
            // values do not change within it.
            got = false;
            while (!g_stop && !got && Clock::now() - first < kLongestPeriod && !timeUp())
                if (!take(std::chrono::milliseconds(20), got)) return result;
            // For example, a next delivery 250 ms after the first line gives a period of 250 ms,
            // and no delivery within 1000 ms gives kLongestPeriod.
            period = got ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first)
                         : kLongestPeriod;
            // The period is at least 1 ms, so next always moves forward.
            period = std::max(period, std::chrono::milliseconds(1));
            periodKnown = true;
            next = first + period;
        }
        // Deliveries keep the buffers fresh; a line is due at every period.
        while (!g_stop && Clock::now() < next && !timeUp()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            // Each wait is clamped to 1 to 100 ms: with 340 ms left it waits 100 ms and loops, and
            // with the deadline just reached it waits 1 ms rather than zero.
            if (!take(std::max(std::min(left, std::chrono::milliseconds(100)), std::chrono::milliseconds(1)), got))
                return result;
        }
        // A stop or time-up during the wait prints no further line.
        if (g_stop || timeUp()) break;
        print();
        // Adding to next rather than to the current time keeps lines on a fixed schedule without
        // drift.
        next += period;
        // A stalled process does not print a burst of late lines.
        if (next < Clock::now()) next = Clock::now() + period;
    }
    return result;
}

}  // namespace

// The options live in a shared object that the parsed options and the action both reference,
// because the action runs after parsing.
void AddWatchCommand(CLI::App& root, Action& action) {
    auto o = std::make_shared<WatchOptions>();
    CLI::App* c = root.add_subcommand(
        "watch", "stream live values of an ECU: one line per sampling period");
    c->footer(kEcuFormsUsage);
    // Adds the device options except those kOptChip selects, then makes --config and --ecu
    // mandatory.
    AddDeviceOptions(c, o->device, kOptAllDevice & ~kOptChip);
    c->get_option("--config")->required();
    c->get_option("--ecu")->required();
    c->add_option("--count", o->count, "stop after N lines")
        ->type_name("N")
        ->check(CLI::PositiveNumber.description(""));
    c->add_option("--seconds", o->seconds, "stop after S seconds")
        ->type_name("S")
        ->check(CLI::PositiveNumber.description(""));
    c->add_option("--interval", o->intervalMs,
                  "the sampling period in milliseconds, 1-3600000 (default: the period the ECU delivers at)")
        ->type_name("MS")
        ->check(CLI::Range(1L, 3600000L).description(""));
    // --changes has no sampling period, so it cannot be combined with --interval.
    c->add_flag("--changes", o->changes, "one line per change delivered instead of per period")
        ->excludes("--interval");
    AddJsonFlag(c, o->json);
    // Every remaining positional argument is a parameter name, collected in device.rest, which
    // RunWatch walks.
    c->add_option("NAME", o->device.rest, "the live values")->required();
    c->callback([&action, o] { action = [o] { return RunWatch(*o); }; });
}

}  // namespace calvora::cli
