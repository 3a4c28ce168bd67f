// The progress line: redrawn in place on a terminal, a line per stage into a pipe, nothing when
// quiet. A scripted clock gives the rate and the time left.

#include <gtest/gtest.h>

#include <string>

#include "Progress.h"

namespace calvora::cli {
namespace {

std::string Render(ProgressMode mode) {
    std::string out;
    double now = 100;
    ProgressRenderer r(
        mode, [&](const std::string& text) { out += text; }, [&] { return now; });
    r.Step(10, "ignored before Begin");
    r.Begin("Loading", 100);
    r.Bytes(0, 4096);
    r.Step(0, "Loading data");
    now += 1;
    r.Bytes(1024, 4096);
    r.Step(25, "Loading data");
    now += 1;
    r.Bytes(2048, 4096);
    r.Step(50, "Loading data");
    r.Step(50, "Programming");
    r.End();
    r.End();  // a second end writes nothing
    return out;
}

TEST(ProgressRenderer, TerminalPipeAndQuiet) {
    struct Case {
        ProgressMode mode;
        std::string expected;
    };
    const Case cases[] = {
        {ProgressMode::Terminal,
         "\rLoading data   0%  0 B/4.0 KiB\033[K"
         "\rLoading data  25%  1.0 KiB/4.0 KiB  1.0 KiB/s  0:03 left\033[K"
         "\rLoading data  50%  2.0 KiB/4.0 KiB  1.0 KiB/s  0:02 left\033[K"
         "\rProgramming  50%  2.0 KiB/4.0 KiB  1.0 KiB/s  0:02 left\033[K"
         "\rProgramming  50%  2.0 KiB/4.0 KiB  1.0 KiB/s  0:02 left\033[K\n"},
        // One line when the operation's text changes; the end repeats nothing already shown.
        {ProgressMode::Pipe,
         "Loading data   0%  0 B/4.0 KiB\n"
         "Programming  50%  2.0 KiB/4.0 KiB  1.0 KiB/s  0:02 left\n"},
        {ProgressMode::Quiet, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(Render(c.mode), c.expected);
    }
}

TEST(ProgressRenderer, PipeEndsWithTheFinalNumbersAndWithoutBytesShowsNoRate) {
    std::string out;
    double now = 0;
    ProgressRenderer r(
        ProgressMode::Pipe, [&](const std::string& text) { out += text; }, [&] { return now; });
    r.Begin("Verify", 100);
    r.Step(0, "Verifying");
    now = 4;
    r.Step(40, "Verifying");
    now = 9;
    r.Step(100, "Verifying");
    r.End();
    EXPECT_EQ(out, "Verifying   0%\nVerifying 100%\n");
}

TEST(ProgressRenderer, HumanBytes) {
    EXPECT_EQ(HumanBytes(0), "0 B");
    EXPECT_EQ(HumanBytes(1023), "1023 B");
    EXPECT_EQ(HumanBytes(1536), "1.5 KiB");
    EXPECT_EQ(HumanBytes(3.0 * 1024 * 1024), "3.0 MiB");
}

}  // namespace
}  // namespace calvora::cli
