#!/usr/bin/env python3
"""Whole-process configuration load against a plain tokeniser, in the same run.

For 10k and 50k parameters of the large-ECU shape (bench_config_load --write-large), runs
`calvora-cli config check FILE` and inih's tokenise-only pass (bench_inih_tokenise FILE) five
times each, alternating, and prints the medians, their ratio, the scaling
time(50k) / (5 * time(10k)) of calvora, and its peak resident memory against the file size.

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
    """Wall time in ms and peak RSS in bytes of one whole process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    ms = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return ms, usage.ru_maxrss * 1024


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
            ours, base, rss = [], [], []
            for _ in range(RUNS):
                ms, peak = run([cli, "config", "check", path])
                ours.append(ms)
                rss.append(peak)
                base.append(run([inih, path])[0])
            results[n] = (size, statistics.median(ours), statistics.median(base), max(rss))
    print("| parameters | file | calvora | inih | ratio | peak memory | memory/file |")
    print("|---|---|---|---|---|---|---|")
    for n, (size, ours, base, rss) in results.items():
        print("| {:,} | {:.1f} MB | {:.1f} ms | {:.1f} ms | {:.2f}x | {:.0f} MB | {:.2f}x |".format(
            n, size / 1e6, ours, base, ours / base, rss / 1e6, rss / size))
    scaling = results[50000][1] / (5 * results[10000][1])
    print("scaling time(50k)/(5*time(10k)) = %.2f" % scaling)


if __name__ == "__main__":
    main()
