/*
 * Tests that ProcField pulls one number out of "Key:\tvalue" text, turning kB into bytes and
 * leaving the result unset for anything it cannot read exactly. It also checks that
 * ReadSystemResources fills the figures for the running process and a temporary folder, and that
 * ResourceRows shows unset figures as "unknown".
 */
#include "platform/SystemResources.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace calvora {
namespace {

TEST(SystemResources, ProcFieldsParseOrStayUnset) {
    const std::string text =
        "Name:\tcalvora\nThreads:\t7\nVmRSS:\t   20480 kB\nVmHuge:\t12 MB\nBad:\tx12 kB\n"
        "Big:\t18446744073709551615 kB\nMemTotalish: 1 kB\nMemTotal: 4 kB";
    struct Case {
        const char* key;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"Threads", 7},
        {"VmRSS", 20480u * 1024u},
        {"VmHuge", std::nullopt},  // a unit we do not know
        {"Bad", std::nullopt},
        {"Big", std::nullopt},       // would overflow in bytes
        {"MemTotal", 4096},          // not the longer key before it; last line without newline
        {"Missing", std::nullopt},
        {"Name", std::nullopt},
    };
    // VmRSS gives 20480 * 1024 = 20971520 bytes. Big is the largest 64-bit value, so multiplying
    // by 1024 cannot fit and it stays unset. Name has no number. A key must match whole, so
    // "MemTotalish" is not read as MemTotal.
    for (const Case& c : cases) EXPECT_EQ(ProcField(text, c.key), c.value) << c.key;
    EXPECT_EQ(ProcField("", "Threads"), std::nullopt);
}

TEST(SystemResources, ThisProcessAndItsFolderAreRead) {
    test::TempDir dir;
    const SystemResources r = ReadSystemResources(dir.path());
    ASSERT_TRUE(r.processThreads && r.processResident && r.memoryTotal && r.diskFree);
    EXPECT_GE(*r.processThreads, 1u);
    EXPECT_GT(*r.memoryTotal, *r.processResident);
    EXPECT_LE(*r.diskFree, *r.diskTotal);

    const auto rows = ResourceRows(SystemResources{});
    // An empty SystemResources still gives seven rows, one per figure.
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& [label, text] : rows) EXPECT_EQ(text, "unknown") << label;
    // Row 3 holds the thread count as plain decimal text.
    EXPECT_EQ(ResourceRows(r)[3].second, std::to_string(*r.processThreads));
}

}  // namespace
}  // namespace calvora
