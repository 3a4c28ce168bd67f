#pragma once
// An ECU device whose services answer named requests from a script and keep "ECU memory" in a
// map: a send transfer stores the bytes of every active send record at page * 0x10000 + address.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comms/CommsServices.h"
#include "devices/Device.h"

namespace calvora::test {

class FakeEcuServices : public CCommsServices {
  public:
    FakeEcuServices() : CCommsServices(nullptr, nullptr) {}

    int DoRequest(const std::string& name, const std::string& value) override {
        requests.emplace_back(name, value);
        auto it = answers.find(name);
        return it == answers.end() ? -1 : it->second;
    }
    int TransferData(std::uint16_t, std::uint16_t) override {
        ++transfers;
        if (transferResult != 0) return transferResult;
        for (const auto& r : Records()) {
            if (r->mode != RecordMode::Transfer || !r->InUse()) continue;
            const CommsRecordBinding& b = r->binding;
            const std::uint64_t base = std::uint64_t{b.page ? *b.page : 0u} * 0x10000 + *b.address;
            for (std::uint32_t i = r->first; i <= r->last && i < b.data->size(); ++i) {
                if (r->direction == RecordDirection::Send)
                    memory[base + i] = (*b.data)[i];
                else
                    (*b.data)[i] = memory.count(base + i) ? memory[base + i] : 0xFF;
            }
        }
        return 0;
    }
    int WriteRaw(std::size_t, const std::uint8_t*) override { return 0; }

    // Names with an answer; any other name answers -1.
    std::map<std::string, int> answers;
    std::vector<std::pair<std::string, std::string>> requests;
    std::map<std::uint64_t, std::uint8_t> memory;
    int transfers = 0;
    int transferResult = 0;

    // The requests of one name, in order.
    std::vector<std::string> valuesOf(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : requests)
            if (n == name) out.push_back(v);
        return out;
    }
};

class FakeEcuDevice : public CServicesDevice {
  public:
    explicit FakeEcuDevice(std::string name, std::string id = "#510dm01a") {
        auto services = std::make_unique<FakeEcuServices>();
        fake = services.get();
        SetServices(std::move(services));
        displayName = std::move(name);
        identifier = std::move(id);
        isEcu = true;
        connected = true;
    }
    FakeEcuServices* fake = nullptr;
};

}  // namespace calvora::test
