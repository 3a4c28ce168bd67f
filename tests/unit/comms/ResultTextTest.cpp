/*
 * Checks two translations against fixed tables: a port result word gives a text naming its set
 * flags plus a system result word, and a system result word gives a text naming each set bit. Each
 * port row checks both translations, traced by its word in hex so a failing row can be found.
 */
#include <gtest/gtest.h>

#include "comms/IOResult.h"

using namespace calvora;

namespace {

// One table row: the port word, the text it must give and the system word it must map to.
struct PortCase {
    IOPortResult word;
    const char* text;
    IOSystemResult system;
};

}  // namespace

TEST(CommsResults, PortWordsGiveTheirTextAndSystemMeaning) {
    // The rows show that names come in rising bit order with FAILED last, that some causes map to
    // no system bit (bare FAILED, IGNORED), and that causes sharing a system bit are ORed, e.g.
    // 0xC0000081 gives 0x4 | 0x10.
    const PortCase cases[] = {
        {0, "SUCCESS", 0},
        {0x80000402u, "NORESPONSE;SECURITYLOCKED;FAILED;", 0x8 | 0x80},
        {0xC0000000u, "STUB;FAILED;", 0x10},
        {0x00000002u, "", 0},  // cause without the failure bit counts for nothing
        {0x40000000u, "", 0},  // half a stub is no stub
        {0x80000000u, "FAILED;", 0},
        {0x80001000u, "BUSY;FAILED;", 0x20000},
        {0x80040000u, "IGNORED;FAILED;", 0},
        {0x80000078u, "SHORTRESPONSE;INVALIDRESPONSE;LONGRESPONSE;ECHO;FAILED;", 0x200},
        {0x80000001u, "NOPORT;FAILED;", 0x4},
        {0x80000004u, "PORTBUSY;FAILED;", 0x2},
        {0x80000080u, "NOSUPPORT;FAILED;", 0x10},
        {0x80000100u, "PARAMETERSINVALID;FAILED;", 0x20},
        {0x80000200u, "PORTSTREAMING;FAILED;", 0x4000},
        {0x80000800u, "PINCODED;FAILED;", 0x100},
        {0x80002000u, "OVERFLOW;FAILED;", 0x1000000},
        {0x80004000u, "TIMEOUT;FAILED;", 0x40},
        {0x80008000u, "NODATAPENDING;FAILED;", 0x200000},
        {0x80030000u, "SECONDARY;TERTIARY;FAILED;", 0x400000 | 0x800000},
        {0xC0000081u, "NOPORT;NOSUPPORT;STUB;FAILED;", 0x4 | 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(PortResultText(c.word), c.text);
        EXPECT_EQ(ToSystemResult(c.word), c.system);
    }
}

TEST(CommsResults, SystemWordsNameTheirBitsInOrder) {
    EXPECT_EQ(SystemResultText(0), "SUCCESS");
    EXPECT_EQ(SystemResultText(0x1), "SYSTEMBUSY;");
    // Names follow bit order, not the order of the operands: bit 0, bit 9, then bit 20.
    EXPECT_EQ(SystemResultText(0x100000 | 0x200 | 0x1), "SYSTEMBUSY;BADRESPONSE;MISSINGDATA;");
    EXPECT_EQ(SystemResultText(0xC00000), "LAYER1(e.g.USB-side);LAYER2(e.g.CAN-side);");
    EXPECT_EQ(SystemResultText(0x1000000), "OVERFLOW;");
    // All 25 low bits set gives all 25 names, each ending in ';'.
    EXPECT_EQ(SystemResultText(0x1FFFFFF),
              "SYSTEMBUSY;PORTBUSY;NOPORT;NORESPONSE;NOSUPPORT;INVALIDPARAMETERS;TIMEOUT;"
              "SECURITYLOCKED;PINCODED;BADRESPONSE;INVALIDTRANSACTION;THREADCOULDNTSTART;"
              "THREADCOULDNTSTOP;NODEVICE;PORTSTREAMING;WRITEFAIL;CHECKSUMFAIL;MEMORYACCESSFAIL;"
              "DEFAULTEDDATA;NOPROGRAMVOLTAGE;MISSINGDATA;IGNORED;LAYER1(e.g.USB-side);"
              "LAYER2(e.g.CAN-side);OVERFLOW;");
}
