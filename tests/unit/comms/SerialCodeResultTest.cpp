// The results failed RS232 code and data downloads give their commands, the records of a data
// download, and the results of the USB and CAN data download.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "comms/IntelHexLine.h"
#include "comms/LinkServices.h"
#include "comms/SerialServices.h"

namespace calvora {
namespace {

TEST(SerialCodeSendResult, HandshakesAndSystemResults) {
    struct Case {
        IOSystemResult result;
        std::uint8_t handshake;
        int expected;
    };
    const Case cases[] = {
        {SystemResult::ChecksumFail, 'C', 17},  // checksum failure reported by the ECU
        {SystemResult::NoResponse, 0, 16},      // no handshake at all
        {SystemResult::Timeout, 0, 16},
        {SystemResult::ChecksumFail, 0, 17},
        {SystemResult::WriteFail, '1', '1'},    // boot loader status digits pass through
        {SystemResult::NoProgramVoltage, '2', '2'},
        {SystemResult::BadResponse, '5', '5'},
        {SystemResult::BadResponse, '9', '9'},
        {SystemResult::BadResponse, 0xFF, 0xFF},
        {SystemResult::BadResponse, 'X', 'X'},  // unknown ECU status, named by the table
        {SystemResult::BadResponse, 0x05, 0},   // a control byte is no status
        {SystemResult::NoPort, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handshake " << int{c.handshake});
        EXPECT_EQ(SerialCodeSendResult(c.result, c.handshake), c.expected);
    }
}

TEST(SerialCodeEraseResult, HowFarTheEraseCame) {
    struct Case {
        CodeEraseStage stage;
        int expected;
    };
    const Case cases[] = {
        {CodeEraseStage::NotRequested, 6},  // nothing reached the ECU
        {CodeEraseStage::Refused, 7},       // no permission to erase
        {CodeEraseStage::Permitted, 6},     // "Flash" could not be written
        {CodeEraseStage::Erasing, 8},       // the erase was not confirmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << int(c.stage));
        EXPECT_EQ(SerialCodeEraseResult(c.stage), c.expected);
    }
}

TEST(SerialDataLines, PageCommandsDataAndRemainder) {
    std::vector<std::uint8_t> data(70);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    SerialDataLines out = MakeSerialDataLines(0x8000, data);
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(out.lines, (std::vector<std::string>{":020000020000FC\r\n",
                                                   FormatHexRecord(0x8000, all.subspan(0, 32)),
                                                   FormatHexRecord(0x8020, all.subspan(32, 32)),
                                                   FormatHexRecord(0x8040, all.subspan(64))}));
    EXPECT_EQ(out.kinds, (std::vector<DataLineKind>{DataLineKind::Page, DataLineKind::Data,
                                                    DataLineKind::Data, DataLineKind::Remainder}));

    // A record never crosses a segment: the next segment gets its own page command.
    out = MakeSerialDataLines(0x1FFF0, all.subspan(0, 32));
    EXPECT_EQ(out.lines, (std::vector<std::string>{":020000021000EC\r\n",
                                                   FormatHexRecord(0xFFF0, all.subspan(0, 16)),
                                                   ":020000022000DC\r\n",
                                                   FormatHexRecord(0x0000, all.subspan(16, 16))}));
    EXPECT_EQ(out.kinds.back(), DataLineKind::Remainder);

    EXPECT_TRUE(MakeSerialDataLines(0x8000, {}).lines.empty());
    EXPECT_TRUE(MakeSerialDataLines(0xFFFF0, all.subspan(0, 32)).lines.empty());
}

TEST(SerialDataResults, EraseAndSendFailures) {
    const std::vector<DataLineKind> kinds = {DataLineKind::Page, DataLineKind::Data,
                                             DataLineKind::Data, DataLineKind::Remainder};
    struct SendCase {
        IOSystemResult result;
        std::uint8_t handshake;
        std::size_t linesSent;
        int expected;
    };
    const SendCase sends[] = {
        {SystemResult::NoPort, 0, 0, 10},  // the page command was not written
        {SystemResult::NoPort, 0, 2, 11},
        {SystemResult::NoPort, 0, 3, 12},
        {SystemResult::NoPort, 0, 4, 13},  // only the end record was left
        {SystemResult::NoResponse, 0, 1, 16},
        {SystemResult::ChecksumFail, 'C', 1, 17},
        {SystemResult::WriteFail, '1', 0, '1'},
        {SystemResult::BadResponse, 0x05, 1, 11},
    };
    for (const SendCase& c : sends) {
        SCOPED_TRACE(testing::Message() << "line " << c.linesSent << " handshake "
                                        << int{c.handshake});
        EXPECT_EQ(SerialDataSendResult(c.result, c.handshake, kinds, c.linesSent), c.expected);
    }
    EXPECT_EQ(SerialDataEraseResult(CodeEraseStage::NotRequested), 3);
    EXPECT_EQ(SerialDataEraseResult(CodeEraseStage::Refused), 4);
    EXPECT_EQ(SerialDataEraseResult(CodeEraseStage::Permitted), 5);
    EXPECT_EQ(SerialDataEraseResult(CodeEraseStage::Erasing), 6);

    EXPECT_EQ(LinkDataDownloadResult(SystemResult::Success, true), 1);
    EXPECT_EQ(LinkDataDownloadResult(SystemResult::Timeout, true), 16);
    EXPECT_EQ(LinkDataDownloadResult(SystemResult::NoResponse | SystemResult::Layer1, false), 16);
    EXPECT_EQ(LinkDataDownloadResult(SystemResult::Layer1, false), 11);
    EXPECT_EQ(LinkDataDownloadResult(SystemResult::Layer2, true), 13);
}

}  // namespace
}  // namespace calvora
