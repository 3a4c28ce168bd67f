#!/usr/bin/env python3
"""Whole-process configuration load against a plain tokeniser, in the same run.

For 10k and 50k parameters of the large-ECU shape (bench_config_load --write-large), runs
`calvora-cli config check FILE` and inih's tokenise-only pass (bench_inih_tokenise FILE) five
times each, alternating, and prints the medians, their ratio, the scaling
time(50k) / (5 * time(10k)) of calvora, and its peak resident memory against the file size.
The same ratios of CPU time (user + system) follow: on a shared machine they move less than
wall time does.

  cmake --preset release && cmake --build --preset release \
      --target calvora-cli bench_config_load bench_inih_tokenise
  bench/config_load_ratio.py build/release
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


def run(cmd):
    """Wall time in ms, peak RSS in bytes and CPU time in ms of one whole process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    ms = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return ms, usage.ru_maxrss * 1024, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    cli = os.path.join(build, "src/cli/calvora-cli")
    gen = os.path.join(build, "bench/bench_config_load")
    inih = os.path.join(build, "bench/bench_inih_tokenise")
    results = {}
    with tempfile.TemporaryDirectory(prefix="calvora-ratio-") as tmp:
        for n in (10000, 50000):
            path = os.path.join(tmp, "large-%d.ec2" % n)
            subprocess.run([gen, "--write-large", str(n), path], check=True)
            size = os.path.getsize(path)
            ours, base, rss, ours_cpu, base_cpu = [], [], [], [], []
            for _ in range(RUNS):
                ms, peak, cpu = run([cli, "config", "check", path])
                ours.append(ms)
                rss.append(peak)
                ours_cpu.append(cpu)
                ms, _, cpu = run([inih, path])
                base.append(ms)
                base_cpu.append(cpu)
            results[n] = (size, statistics.median(ours), statistics.median(base), max(rss),
                          statistics.median(ours_cpu), statistics.median(base_cpu))
    print("| parameters | file | calvora | inih | ratio | peak memory | memory/file |")
    print("|---|---|---|---|---|---|---|")
    for n, (size, ours, base, rss, _, _) in results.items():
        print("| {:,} | {:.1f} MB | {:.1f} ms | {:.1f} ms | {:.2f}x | {:.0f} MB | {:.2f}x |".format(
            n, size / 1e6, ours, base, ours / base, rss / 1e6, rss / size))
    scaling = results[50000][1] / (5 * results[10000][1])
    print("scaling time(50k)/(5*time(10k)) = %.2f" % scaling)
    print("CPU time: " + ", ".join(
        "{:,}: {:.1f} ms / {:.1f} ms = {:.2f}x".format(n, r[4], r[5], r[4] / r[5])
        for n, r in results.items()) +
        ", scaling %.2f" % (results[50000][4] / (5 * results[10000][4])))


if __name__ == "__main__":
    main()
