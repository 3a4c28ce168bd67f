/*
 * Checks the reserved area builder, which writes the named stamps one after another, each followed
 * by a zero byte, into an area of fixed size whose last byte stays zero. It also checks the
 * modified-stamp writer and reader.
 */
#include <gtest/gtest.h>

#include "config/ReservedField.h"

using namespace calvora;

TEST(ReservedField, StampsFollowEachOtherAndTheLastByteStaysZero) {
    std::vector<std::string> format = {"MOD", "ECCNAME", "DATE"};
    std::map<std::string, std::string> values = {
        {"MOD", kCleanModStamp}, {"ECCNAME", "tune.ecc"}, {"DATE", "13/12/26"}};
    auto area = BuildReservedField(format, 40, values);
    std::string expect = std::string(kCleanModStamp) + '\0' + "tune.ecc" + '\0' + "13/12/26";
    expect.resize(40, '\0');
    EXPECT_EQ(std::string(area.begin(), area.end()), expect);

    // A short area cuts the last stamp before the final byte.
    auto cut = BuildReservedField(format, 20, values);
    // DATE gets no room at all, and the cut filename is still followed by a zero byte.
    std::string want = std::string(kCleanModStamp) + '\0' + "tune." + '\0';
    EXPECT_EQ(std::string(cut.begin(), cut.end()), want);
    EXPECT_TRUE(BuildReservedField(format, 0, values).empty());
}

TEST(ReservedField, ModStampWritesAndReads) {
    std::tm t{};
    t.tm_mday = 3;
    t.tm_mon = 11;
    t.tm_year = 126;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    // tm_mon counts from zero and tm_year from 1900, so 11 and 126 come out as 12 and 26 after M,
    // followed by hour, minute and second.
    std::string stamp = MakeModifiedStamp(t);
    EXPECT_EQ(stamp, "M031226090507");
    ModStampText r = ReadModStamp(stamp);
    EXPECT_EQ(r.modified, "Yes");
    EXPECT_EQ(r.date, "031226");
    EXPECT_EQ(r.time, "090507");
    EXPECT_EQ(ReadModStamp(kCleanModStamp).modified, "No");
    EXPECT_EQ(ReadModStamp("X").date, "");
}
