/*
 * Exercises the CIOSystem base through FakeSystem. Its load body can be held on a gate or delayed,
 * its send body refuses, its realtime loop stops on request, and its immediate operations run
 * through RunImmediate, two of them throwing. The Framework fixture attaches a ready FakeDevice
 * and a transaction logger before each test. The tests follow the state through Idle, Busy and
 * Realtime: synchronous Run calls, threaded Start and Finish pairs, refusals while busy, realtime
 * suspend and resume, and a wait pump that tries to re-enter. Mapping-knob and security-key
 * settings and Intel HEX code file loading come last.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "comms/IOSystem.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace std::chrono;

namespace {

class FakeDevice : public CIODevice {
  public:
    // Only the type is given; the fixture sets the identifier and state.
    std::uint32_t GetDeviceType() const override { return 0x100; }
};

// A gate the test opens; every wait on it is bounded.
class Gate {
  public:
    void open() {
        {
            // m_open is set under the lock before the notify, so a waiter testing the predicate
            // cannot miss the opening.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    bool wait(milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // Returns false if the limit passes while the gate is still closed; the predicate also
        // covers spurious wakeups.
        return m_cv.wait_for(lock, limit, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

class FakeSystem : public CIOSystem {
  public:
    // ResetSystem runs here, while the members the bodies use still exist.
    ~FakeSystem() override { ResetSystem(); }
    std::uint32_t GetSystemKind() const override { return 99; }

    IOSystemResult ReadIdentifier(std::string& out) override {
        // Runs on the attached device. immediateRuns counts only bodies that really ran, so a
        // refused call leaves it unchanged.
        return RunImmediate([&](CIODevice& device) {
            out = device.GetIdentifier();
            ++immediateRuns;
            return IOSystemResult{0};
        });
    }

    // An immediate operation whose body throws.
    IOSystemResult ReadSerialNumber(std::string&) override {
        // For a std::exception the framework logs its what() text and returns InvalidTransaction.
        return RunImmediate([](CIODevice&) -> IOSystemResult { throw std::length_error("reply too long"); });
    }
    IOSystemResult ReadBootBlockIdentifier(std::string&) override {
        // An int is caught too and logged without any reason text.
        return RunImmediate([](CIODevice&) -> IOSystemResult { throw 7; });
    }

    Gate loadGate;
    // gateLoad makes the load wait on loadGate, loadTime delays it and loadResult is what it
    // returns.
    bool gateLoad = false;
    milliseconds loadTime{0};
    IOSystemResult loadResult = SystemResult::MissingData;
    std::atomic<int> realtimePasses{0};
    std::atomic<int> distributed{0};
    int immediateRuns = 0;

  protected:
    IOSystemResult DoLoadData() override {
        LogEvent(LogTransaction, "->Entered Load Data Thread for Fake System.");
        NotifyStage(ProgressStage::Entry);
        // The wait gives up after 5 seconds with Timeout, so a test that never opens the gate
        // cannot hang.
        if (gateLoad && !loadGate.wait(seconds(5))) return SystemResult::Timeout;
        std::this_thread::sleep_for(loadTime);
        // Watchers see this as one progress entry of stage 5, after the stage 1 entry, as the
        // first test expects.
        NotifyProgress(ProgressStage::Transfer, 10.0f, 10.0f);
        LogEvent(LogTransaction,
                 "<-Leaving Load Data Procedure with result: " + SystemResultText(loadResult));
        return loadResult;
    }
    IOSystemResult DoSendData() override {
        LogEvent(LogTransaction, "<-No bytes to send?");
        return SystemResult::InvalidParameters;
    }
    IOSystemResult DoRealtimeLoop() override {
        NotifyStage(ProgressStage::Entry);
        // Bounded even if no one ever asks it to stop.
        for (std::uint32_t tick = 0; tick < 5000 && !StopRequested(); ++tick) {
            ++realtimePasses;
            // The tests expect DistributeRealtimeValues once per update; distributed counts those
            // calls.
            NotifyRealtimeUpdate(tick);
            std::this_thread::sleep_for(milliseconds(1));
        }
        return 0;
    }
    void DistributeRealtimeValues(std::uint32_t) override { ++distributed; }
};

class CountingWatcher : public CIOTransactionWatcher, public CIORealtimeWatcher {
  public:
    void OnStage(std::uint8_t stage) override { stages.push_back(stage); }
    void OnProgress(std::uint8_t stage, float total, float done) override {
        progress.push_back({stage, total, done});
    }
    // Atomic because the realtime thread adds to it while the test thread reads it.
    void OnRealtimeUpdate(std::uint32_t) override { ++updates; }
    std::vector<std::uint8_t> stages;
    struct P {
        std::uint8_t stage;
        float total, done;
    };
    std::vector<P> progress;
    std::atomic<int> updates{0};
};

// An event pump that counts its calls and tries to start and collect operations from inside the
// wait, as a person clicking during a transfer would.
class ProbingPump : public CIOWaitPump {
  public:
    explicit ProbingPump(CIOSystem& s) : system(s) {}
    void PumpOnce() override {
        ++calls;
        // Each call tries a send, which must be refused as busy, and a finish of the running load,
        // which must be refused. The stop and reset after it must have no effect.
        lastRun = system.RunSendData();
        finishRefused = !system.FinishLoadData();
        system.StopRealtime();  // ignored inside a wait
        system.ResetSystem();   // likewise
    }
    CIOSystem& system;
    int calls = 0;
    IOSystemResult lastRun = 0;
    bool finishRefused = false;
};

class Framework : public testing::Test {
  protected:
    void SetUp() override {
        device.SetIdentifier("#ABC12345");
        device.SetState(DeviceState::Ready);
        ASSERT_TRUE(system.SetDevice(&device));
        log.Start(LogTransaction);
        // The logger is started for LogTransaction, the level the bodies log at.
        system.SetLog(&log);
    }
    FakeDevice device;
    CIOCommsLogger log;
    // Declared after the device and the logger, so it is destroyed first, while both still exist.
    FakeSystem system;
};

}  // namespace

TEST_F(Framework, RunsBodiesAndReportsTheirResults) {
    CountingWatcher watcher;
    ASSERT_TRUE(system.AddTransactionWatcher(&watcher));
    // The second add still reports true but keeps the watcher once, so stages holds one entry.
    ASSERT_TRUE(system.AddTransactionWatcher(&watcher));  // added once
    // RunLoadData returns the body's result. Afterwards the state is Idle and the operation type
    // stays LoadData.
    EXPECT_EQ(system.RunLoadData(), SystemResult::MissingData);
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    EXPECT_EQ(system.GetOperationType(), OperationType::LoadData);
    EXPECT_EQ(watcher.stages, std::vector<std::uint8_t>{1});
    ASSERT_EQ(watcher.progress.size(), 1u);
    EXPECT_EQ(watcher.progress[0].stage, 5);

    EXPECT_EQ(system.RunSendData(), SystemResult::InvalidParameters);
    EXPECT_EQ(system.RunEraseCode(), SystemResult::NoSupport);  // body not provided
    EXPECT_EQ(system.RunSendCode(), SystemResult::NoSupport);
    EXPECT_EQ(system.RunSendCommand(), SystemResult::NoSupport);
    EXPECT_EQ(system.RunEraseData(), SystemResult::NoSupport);

    std::string text;
    // Events are joined so the bodies' lines can be searched. SystemResultText supplies
    // "MISSINGDATA;".
    for (const auto& e : log.Events()) text += e.text + "\n";
    EXPECT_NE(text.find("<-Leaving Load Data Procedure with result: MISSINGDATA;"),
              std::string::npos);
    EXPECT_NE(text.find("<-No bytes to send?"), std::string::npos);
}

TEST_F(Framework, AnImmediateOperationThatThrowsFailsAndSaysWhy) {
    std::string out;
    EXPECT_EQ(system.ReadSerialNumber(out), SystemResult::InvalidTransaction);
    EXPECT_EQ(system.ReadBootBlockIdentifier(out), SystemResult::InvalidTransaction);
    EXPECT_EQ(system.GetState(), SystemState::Idle);  // and the system is usable again
    EXPECT_EQ(system.ReadIdentifier(out), 0u);
    std::vector<std::string> errors;
    // Only error-level events are kept, and the int throw gives the line without a reason.
    for (const auto& e : log.Events())
        if (e.level == LogError) errors.push_back(e.text);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "<-Immediate operation ended by an internal error: reply too long",
                          "<-Immediate operation ended by an internal error."}));
}

TEST_F(Framework, RefusesWithoutAReadyDevice) {
    // A device that is not Ready makes each kind of operation fail with NoDevice, and that becomes
    // the operation result.
    device.SetState(DeviceState::New);
    EXPECT_EQ(system.RunLoadData(), SystemResult::NoDevice);
    EXPECT_EQ(system.GetOperationResult(), SystemResult::NoDevice);
    EXPECT_FALSE(system.StartRealtime());
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::NoDevice);
    EXPECT_EQ(system.GetState(), SystemState::Idle);

    device.SetState(DeviceState::Ready);
    // Once ResetSystem has detached the device, a ready device no longer counts and the identifier
    // reads empty.
    system.ResetSystem();  // detaches the device
    EXPECT_EQ(system.RunLoadData(), SystemResult::NoDevice);
    EXPECT_EQ(system.GetDeviceIdentifier(), "");
}

TEST_F(Framework, BusyRefusalsWhileAThreadRuns) {
    system.gateLoad = true;
    // The body runs on its own thread, and the closed gate keeps the system busy while the
    // refusals below are checked.
    ASSERT_TRUE(system.StartLoadData());
    EXPECT_EQ(system.GetState(), SystemState::Busy);
    EXPECT_FALSE(system.StartSendData());
    EXPECT_EQ(system.RunSendData(), SystemResult::SystemBusy);
    EXPECT_FALSE(system.StartRealtime());
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::SystemBusy);
    EXPECT_EQ(system.immediateRuns, 0);
    CountingWatcher watcher;
    // While busy, watchers, security key, device and code lines cannot change.
    EXPECT_FALSE(system.AddTransactionWatcher(&watcher));
    EXPECT_FALSE(system.SetSecurityKey(true, "K7X"));
    EXPECT_FALSE(system.SetDevice(nullptr));
    EXPECT_FALSE(system.ClearCodeLines());

    EXPECT_TRUE(system.FinishSendData());  // not its type: nothing happens
    EXPECT_EQ(system.GetState(), SystemState::Busy);

    system.loadGate.open();
    // Opening the gate lets the body end. FinishLoadData collects the thread and returns to Idle
    // with the body's result.
    EXPECT_TRUE(system.FinishLoadData());
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    EXPECT_EQ(system.GetOperationResult(), SystemResult::MissingData);

    // A finished thread still has to be collected before the next start.
    system.gateLoad = false;
    ASSERT_TRUE(system.StartLoadData());
    // The pause lets the ungated body end, yet the system stays busy until its thread is
    // collected.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(system.RunSendData(), SystemResult::SystemBusy);
    EXPECT_TRUE(system.FinishLoadData());
    EXPECT_EQ(system.GetOperationResult(), SystemResult::MissingData);  // kept, not overwritten
    EXPECT_EQ(system.ReadIdentifier(id), 0u);
    EXPECT_EQ(id, "#ABC12345");
}

TEST_F(Framework, RealtimeSuspendAndResume) {
    CountingWatcher watcher;
    ASSERT_TRUE(system.AddRealtimeWatcher(&watcher));
    ASSERT_TRUE(system.StartRealtime());
    EXPECT_EQ(system.GetState(), SystemState::Realtime);
    // While realtime runs, watcher lists and frames cannot change and other operations are refused
    // as busy.
    EXPECT_FALSE(system.AddRealtimeWatcher(&watcher));
    EXPECT_FALSE(system.ClearRealtimeWatchers());
    EXPECT_FALSE(system.BuildRealtimeFrames(0));
    EXPECT_EQ(system.RunLoadData(), SystemResult::SystemBusy);
    EXPECT_EQ(system.GetState(), SystemState::Realtime);
    EXPECT_TRUE(system.SetSecurityKey(true, "K7X"));  // allowed in realtime

    // Waits up to 3 seconds for three updates from the realtime thread.
    const auto deadline = steady_clock::now() + seconds(3);
    while (watcher.updates.load() < 3 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    EXPECT_GE(watcher.updates.load(), 3);
    EXPECT_EQ(system.distributed.load(), watcher.updates.load());

    auto t = steady_clock::now();
    // Suspending must take under a second and leaves the state Idle, so a load can run.
    // ResumeRealtime then restarts the loop.
    system.SuspendRealtime();
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t).count(), 1000);
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    EXPECT_TRUE(system.IsRealtimeSuspended());
    EXPECT_EQ(system.RunLoadData(), SystemResult::MissingData);
    ASSERT_TRUE(system.ResumeRealtime());
    EXPECT_EQ(system.GetState(), SystemState::Realtime);

    system.StopRealtime();
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    const int passes = system.realtimePasses.load();
    EXPECT_LT(passes, 5000);   // ended by the stop request, not by its own bound
    system.SuspendRealtime();  // not running: nothing to resume
    EXPECT_TRUE(system.ResumeRealtime());
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    // After 20 ms the pass count is unchanged, so no loop runs after that resume.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(system.realtimePasses.load(), passes);
}

TEST_F(Framework, WaitingPumpsOnlyForAWatcherAndRefusesReentry) {
    ProbingPump pump(system);
    system.SetWaitPump(&pump);
    // The 60 ms load keeps the wait going long enough for the pump to be called.
    system.loadTime = milliseconds(60);
    EXPECT_EQ(system.RunLoadData(), SystemResult::MissingData);
    EXPECT_EQ(pump.calls, 0);  // no watcher: the caller just waits

    CountingWatcher watcher;
    ASSERT_TRUE(system.AddTransactionWatcher(&watcher));
    EXPECT_EQ(system.RunLoadData(), SystemResult::MissingData);
    // With a transaction watcher the wait pumps events. Each re-entry attempt was refused, and the
    // device stayed attached.
    EXPECT_GT(pump.calls, 0);
    EXPECT_EQ(pump.lastRun, SystemResult::SystemBusy);
    EXPECT_TRUE(pump.finishRefused);
    EXPECT_EQ(system.GetState(), SystemState::Idle);
    EXPECT_EQ(system.GetDevice(), &device);  // the reset from inside the wait was ignored
}

TEST_F(Framework, MappingKnobAndSecurityKeySettings) {
    const std::uint8_t raw[2] = {0x12, 0x34};
    system.SetMappingKnobPercent(40.0f);
    system.SetMappingKnob(true, raw);
    EXPECT_TRUE(system.IsMappingKnobActive());
    // Turning the raw knob on leaves the percent reading 0, although 40 was set before.
    EXPECT_EQ(system.GetMappingKnobPercent(), 0.0f);
    // The pointer itself is kept, not a copy of its bytes.
    EXPECT_EQ(system.GetMappingKnobRaw(), raw);
    system.SetMappingKnob(false, raw);
    EXPECT_EQ(system.GetMappingKnobRaw(), nullptr);
    std::uint8_t copied[2] = {};
    // With the knob off there is nothing to copy, and the call returns false.
    EXPECT_FALSE(system.CopyMappingKnobRaw(copied));

    // The worker's copy waits for the caller's lock, so it never sees half of a change.
    std::uint8_t value[2] = {0x12, 0x34};
    std::mutex valueLock;
    system.SetMappingKnob(true, value, &valueLock);
    // The test holds the caller's lock, so the worker's copy must wait, and done is still false
    // after 50 ms.
    std::unique_lock held(valueLock);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_TRUE(system.CopyMappingKnobRaw(copied));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Both bytes change while the lock is held, and the copy made after the unlock sees both new
    // values.
    value[0] = 0x56;
    value[1] = 0x78;
    held.unlock();
    worker.join();
    EXPECT_EQ(copied[0], 0x56);
    EXPECT_EQ(copied[1], 0x78);
    // A key is required before one is set. ResetSystem clears both the key and the knob.
    EXPECT_TRUE(system.IsSecurityUnlockRequired());
    ASSERT_TRUE(system.SetSecurityKey(true, "K7X"));
    EXPECT_TRUE(system.IsSecurityKeyEnabled());
    system.ResetSystem();
    EXPECT_FALSE(system.IsSecurityKeyEnabled());
    EXPECT_FALSE(system.IsMappingKnobActive());
}

TEST(CodeFile, LoadsIntelHexLines) {
    test::TempDir dir;
    FakeSystem system;
    // Checksum of good1: 02+10+00+00+12+34 = 0x58, and 0x100 - 0x58 = 0xA8. good2 is a zero-length
    // data record whose checksum is 00.
    const std::string good1 = ":021000001234A8";
    const std::string good2 = ":0000000000";
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        std::size_t lines;
    };
    const Case cases[] = {
        {"CR LF lines with end record", good1 + "\r\n" + good2 + "\r\n:00000001FF\r\n", true, 2},
        {"LF lines, no final line end", good1 + "\n" + good2, true, 2},
        {"third line bad checksum", good1 + "\n" + good2 + "\n:021000001234A9\n" + good1 + "\n",
         false, 2},
        {"only an end record", ":00000001FF\r\n", false, 0},
        {"empty file", "", false, 0},
        {"blank line inside", good1 + "\n\n" + good2 + "\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("code.h86", c.content);
        EXPECT_EQ(system.LoadCodeFile(path, true), c.ok);
        ASSERT_EQ(system.CodeLines().size(), c.lines);
        for (const auto& line : system.CodeLines()) {
            // Every stored line ends in CR LF, whatever the file used.
            EXPECT_EQ(line.find('\r'), line.size() - 2);  // one CR, before the LF at the end
            EXPECT_EQ(line.back(), '\n');
        }
    }
    const std::string path = dir.write("code.h86", good1 + "\n");
    ASSERT_TRUE(system.LoadCodeFile(path, true));
    // false appends to the lines already loaded, while true replaces them.
    ASSERT_TRUE(system.LoadCodeFile(path, false));  // appends
    EXPECT_EQ(system.CodeLines().size(), 2u);
    EXPECT_EQ(system.CodeLines()[0], good1 + "\r\n");
    // A missing file fails and, with replace set, leaves no lines.
    EXPECT_FALSE(system.LoadCodeFile(dir.file("missing.h86"), true));
    EXPECT_TRUE(system.CodeLines().empty());
}
