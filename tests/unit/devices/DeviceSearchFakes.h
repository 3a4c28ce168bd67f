#pragma once
// Fakes for the device search: a model device with scripted answers, a USB interface plugged
// into a temporary simulated bus (a thread on a SOCK_SEQPACKET socket answering the
// identification commands), and the CAN devices of USB-CAN interfaces.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/Device.h"
#include "devices/DeviceSearchUsbBus.h"
#include "support/ScriptedUsbInterface.h"

namespace calvora::test {

// A model device: GetEcuIdentifier answers from its fields; connections are counted.
class FakeModelDevice : public CORVData_Device {
  public:
    int GetEcuIdentifier(std::string& out) override {
        ++asked;
        out = answer;
        return result;
    }
    int Connect(const std::string& name, int) override {
        connects.push_back(name);
        return connectResult;
    }
    int Disconnect() override {
        ++disconnects;
        return 0;
    }
    int DoQuery(std::string& text) override {
        if (text != "serial?") return 5;
        text = serial;
        return 1;
    }

    int result = 2;  // 0: answered
    std::string answer;
    int connectResult = 0;
    std::string serial = "00012345";
    int asked = 0;
    int disconnects = 0;
    std::vector<std::string> connects;
};

// What a fake interface answers to the identification commands.
struct InterfaceAnswers {
    std::string identifier = "#510dm01a";
    bool ecu = true;  // class map: the ECU bit, else the CAN interface bits
    std::uint8_t deviceType = 1;
};

class FakeUsbInterface {
  public:
    FakeUsbInterface(const std::string& folder, const std::string& name, InterfaceAnswers answers)
        : m_answers(std::move(answers)),
          m_interface(folder + "/" + name,
                      [this](const std::vector<std::uint8_t>& request)
                          -> std::optional<std::vector<std::uint8_t>> {
                          if (request.size() < 2) return std::nullopt;
                          return reply(request[0], request[1]);
                      }) {
        EXPECT_TRUE(m_interface.listening()) << name;
    }

    std::string Path() const { return m_interface.Path(); }
    int Requests(std::uint8_t cls, std::uint8_t fun) {
        int count = 0;
        for (const auto& r : m_interface.Requests())
            count += r.size() >= 2 && r[0] == cls && r[1] == fun;
        return count;
    }

  private:
    std::vector<std::uint8_t> reply(std::uint8_t cls, std::uint8_t fun) const {
        std::vector<std::uint8_t> r{0};
        auto text = [&r](const std::string& t, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) r.push_back(i < t.size() ? t[i] : ' ');
        };
        switch (cls << 8 | fun) {
            case 0x0000:
                text(m_answers.identifier, m_answers.identifier.size());
                break;
            case 0x0001:
                text("BB510A01", 8);
                break;
            case 0x0002:
                text("00012345", 8);
                break;
            case 0x0003: {
                std::vector<std::uint8_t> map(32, 0);
                if (m_answers.ecu)
                    map[1] = 0x40;
                else
                    map[0] = 0x1E;
                r.insert(r.end(), map.begin(), map.end());
                break;
            }
            case 0x0100:
                r.push_back(m_answers.deviceType);
                break;
            case 0x0300:
                r.push_back(0x01);
                r.push_back(0x00);
                break;
            default:
                r[0] = 2;  // unknown function
        }
        return r;
    }

    InterfaceAnswers m_answers;
    ScriptedUsbInterface m_interface;  // answers from m_answers, so made after it
};

// CAN devices of USB-CAN interfaces, kept per interface path. A pair whose transmit identifier
// is in `answering` answers identification with that identifier.
class FakeCanPort : public CanSearchPort {
  public:
    struct Attached {
        std::uint32_t transmit, receive;
        CanDevice device;
    };

    void IdentifyPending(CIOUSBDevice& iface) override {
        for (Attached& a : m_attached[iface.GetPath()]) {
            if (a.device.state != DeviceState::New) continue;
            ++identifyCalls;
            auto it = answering.find(a.transmit);
            if (it == answering.end()) continue;
            a.device.state = DeviceState::Ready;
            a.device.identifier = it->second;
        }
    }
    std::size_t CanDeviceCount(const CIOUSBDevice& iface) const override {
        auto it = m_attached.find(iface.GetPath());
        return (it == m_attached.end() ? 0 : it->second.size()) + extraCount;
    }
    bool SearchCanId(CIOUSBDevice& iface, std::uint32_t tx, std::uint32_t rx) override {
        searched.push_back({iface.GetPath(), tx});
        m_attached[iface.GetPath()].push_back(
            {tx, rx, {DeviceState::New, "", "CAN:" + std::to_string(tx)}});
        return true;
    }
    std::optional<CanDevice> FindCanDevice(const CIOUSBDevice& iface, std::uint32_t tx,
                                           std::uint32_t rx) const override {
        auto it = m_attached.find(iface.GetPath());
        if (it == m_attached.end()) return std::nullopt;
        for (const Attached& a : it->second)
            if (a.transmit == tx && a.receive == rx) return a.device;
        return std::nullopt;
    }

    std::map<std::uint32_t, std::string> answering;
    std::vector<std::pair<std::string, std::uint32_t>> searched;
    int identifyCalls = 0;
    std::size_t extraCount = 0;

  private:
    std::map<std::string, std::vector<Attached>> m_attached;
};

}  // namespace calvora::test
