// The PC logger's cost on the realtime path, and opening a large logging session.
//
// Realtime. Each iteration is one delivered batch of N channels: the comms worker writes every
// channel's cells and tick under the cell lock (the bare delivery, BM_BareDelivery, the
// baseline), and with logging on the session then records the batch (BM_DeliveryWithLogging:
// the same writes plus RecordBatch with the spool journal queueing every packet, its own thread
// writing and syncing it to a file). Every channel changes every batch, the worst case.
//   per-sample record cost = (t_logging - t_bare) / N
//   realtime ratio         = t_logging / t_bare   (how much slower a batch is handed on)
// The 10 MB ring fills and trims during the run, as in a long recording.
//
// Opening. A session of 50 channels at 50 Hz for ten minutes (1.5 million samples, 10.5 MB of
// data) is written once; BM_ReadDataFile reads the data file's bytes (baseline),
// BM_OpenSession reads and parses header and data and builds the chart's spans and traces.
//
// Run: cmake --build build/dev --target bench_logging && build/dev/bench/bench_logging

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "logging/ChartModel.h"
#include "logging/LoadedSession.h"
#include "logging/LoggingSession.h"
#include "logging/SpoolJournal.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace {

using namespace calvora;
using namespace calvora::logging;

struct Cells {
    explicit Cells(int n) {
        for (int i = 0; i < n; ++i) {
            auto b = std::make_unique<CORVData_RawBlob>();
            b->data.assign(2, 0);
            b->size = 2;
            blobs.push_back(std::move(b));
        }
    }
    // What the worker does for one batch: every channel's new cells and tick, under its lock.
    void Deliver(std::uint32_t tick) {
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            std::lock_guard lock(blobs[i]->lock);
            blobs[i]->data[0] = static_cast<std::uint8_t>(tick >> 8);
            blobs[i]->data[1] = static_cast<std::uint8_t>(tick + i);
            blobs[i]->tick.store(tick);
        }
    }
    std::vector<std::unique_ptr<CORVData_RawBlob>> blobs;
};

void BM_BareDelivery(benchmark::State& state) {
    Cells cells(static_cast<int>(state.range(0)));
    std::uint32_t tick = 1;
    for (auto _ : state) {
        cells.Deliver(tick++);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeliveryWithLogging(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Cells cells(n);
    ManualClock clock;
    CORVData_LoggingSession session(clock);
    for (int i = 0; i < n; ++i) session.AddChannel({"C", "g", "c", nullptr, cells.blobs[static_cast<std::size_t>(i)].get()});
    test::TempDir dir;
    CSpoolJournal journal;
    session.SetSink(&journal);
    session.Start();
    journal.Open(CSpoolJournal::PathIn(dir.path()), session.Snapshot().header);
    std::uint32_t tick = 1;
    for (auto _ : state) {
        cells.Deliver(tick);
        session.RecordBatch(tick++);
    }
    journal.Close(true);
    session.SetSink(nullptr);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["journal_dropped"] = static_cast<double>(journal.DroppedPackets());
    state.counters["ring_bytes"] = static_cast<double>(session.LogSize());
}

BENCHMARK(BM_BareDelivery)->Arg(8)->Arg(50);
BENCHMARK(BM_DeliveryWithLogging)->Arg(8)->Arg(50);

// The ten-minute session, made once.
struct BigSession {
    BigSession() {
        SessionHeader h;
        for (int c = 0; c < 50; ++c) h.channels.push_back({"RT_" + std::to_string(c), "g", "c"});
        PacketList p;
        for (std::uint32_t t = 0; t < 600000; t += 20) {
            p.BeginPacket(t);
            for (std::uint16_t c = 0; c < 50; ++c) p.Add({c, 0, t / 20 + c});
        }
        h.lastTick = 600000;
        path = dir.file("big.lsn");
        WriteFileAtomically(path, RenderHeader(h));
        WriteFileAtomically(DataPathFor(path), RenderData(p));
    }
    test::TempDir dir;
    std::string path;
};
BigSession& Big() {
    static BigSession big;
    return big;
}

void BM_ReadDataFile(benchmark::State& state) {
    const std::string data = DataPathFor(Big().path);
    for (auto _ : state) {
        std::string bytes;
        ReadWholeFile(data, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_OpenSession(benchmark::State& state) {
    for (auto _ : state) {
        LoadedSession s;
        LoadSession(Big().path, nullptr, s);
        ChartData chart = BuildChart(s);
        benchmark::DoNotOptimize(chart.spans.data());
    }
}

BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSession)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
