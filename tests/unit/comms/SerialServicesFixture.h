#pragma once
// Serial services connected to a scripted ECU on a pseudo-terminal, with records bound to
// buffers of the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialECUPeer.h"
#include "ServicesFixture.h"
#include "comms/IntelHexLine.h"
#include "comms/SerialServices.h"

namespace calvora::test {

// The byte the test ECU holds at an address.
inline std::uint8_t EcuByte(std::uint32_t address) {
    return static_cast<std::uint8_t>((address * 7) ^ 0x5A);
}

inline std::vector<std::uint8_t> EcuBytes(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(EcuByte(address + i));
    return out;
}

inline std::string EcuLine(std::uint16_t address, std::uint8_t count) {
    return FormatHexRecord(address, EcuBytes(address, count));
}

// The ECU's side of a speed change to the given code.
inline void AnswerBaud(ScriptedEcu& p, char code) {
    if (p.Expect("\x06")) p.Send("B");
    p.Expect(std::string(1, code));
}

class SerialServicesTest : public ServicesFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_EQ(services.Connect(peer.Path(), 0), 0);
        // No pause after a confirmed download.
        ASSERT_TRUE(services.System()->SetTimings(0, 2000, 8000));
    }
    void TearDown() override {
        services.StopRealtimeData();
        peer.Join();
    }

    CCommsServices& records() override { return services; }

    ScriptedEcu peer;
    CSerialServices services{&owner, &prompts};
};

}  // namespace calvora::test
