#pragma once
// A test of one kind of comms services with records bound to buffers of the test, the scripted
// prompts they show and an owner that counts the realtime updates. The test declares its
// services after these members and names them in records().

#include <gtest/gtest.h>

#include <list>

#include "comms/CommsServices.h"
#include "support/RecordBuffer.h"
#include "support/ScriptedPrompts.h"

namespace calvora::test {

class ServicesFixture : public testing::Test {
  protected:
    virtual CCommsServices& records() = 0;

    // A record over count bytes at address, active from first to last element.
    TestBuffer& addRecord(std::uint32_t key, std::uint64_t address, std::size_t count,
                          std::uint16_t elementSize, std::uint32_t first, std::uint32_t last,
                          int direction, std::uint8_t mode = RecordMode::Transfer) {
        TestBuffer& b = buffers.emplace_back();
        b.data.assign(count, 0xEE);
        b.address = address;
        b.elementSize = elementSize;
        EXPECT_EQ(records().CreateRecord(key, b.Binding()), 0);
        EXPECT_EQ(records().ActivateRecord(key, first, last, direction, 1, mode), 0);
        return b;
    }

    bool windowShown() const {
        for (const auto& p : prompts.progress) {
            if (p.rfind("begin:", 0) == 0) return true;
        }
        return false;
    }

    ScriptedPrompts prompts;
    Owner owner;
    std::list<TestBuffer> buffers;  // stable addresses
};

}  // namespace calvora::test
