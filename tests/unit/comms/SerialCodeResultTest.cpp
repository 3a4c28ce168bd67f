// The result a failed RS232 code send gives the code download command.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace calvora
