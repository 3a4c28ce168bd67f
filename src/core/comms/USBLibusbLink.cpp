// The hardware backend through libusb-1.0: interface 0 of the device, its bulk endpoints.
// Normal interfaces use the first bulk OUT and the first bulk IN endpoint. Special-mode
// interfaces are addressed by pipe number as their driver does: pipe 1 for writing and pipe 8
// for reading, a pipe number being the index in the interface's endpoint list; an interface
// with fewer endpoints falls back to the normal pair.
//
// A stalled endpoint is cleared at once, so that only the transaction it hit fails. After a read
// has timed out, the next write first drains what the interface still had to say, so that a late
// answer is not taken for the next transaction's.

#include <libusb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "comms/USBLink.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// One context for the process; null when USB is not available here (no usbfs, no permission).
libusb_context* Context() {
    static libusb_context* context = [] {
        libusb_context* c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

std::string PathOf(libusb_device* device, const libusb_device_descriptor& descriptor) {
    std::uint8_t ports[8] = {};
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string chain;
    for (int i = 0; i < depth; ++i) {
        if (i) chain += '.';
        chain += Format("%u", ports[i]);
    }
    return std::string(USBHardwarePrefix) +
           Format("VID_%04X&PID_%04X#%u-", descriptor.idVendor, descriptor.idProduct,
                  libusb_get_bus_number(device)) +
           chain;
}

bool VendorWanted(std::uint16_t vendor) {
    const std::string text = Format("%04X", vendor);
    return text == USBVendor::Family || text == USBVendor::Special;
}

// Interfaces whose last read timed out, with the IN endpoint of that read: an answer may still
// come. Kept by path, as the link is opened afresh for each operation while the device keeps
// what it had to say.
struct LateAnswers {
    std::mutex mutex;
    std::map<std::string, std::uint8_t> endpoints;
};

LateAnswers& Late() {
    static LateAnswers late;
    return late;
}

void NoteLateAnswer(const std::string& path, std::uint8_t endpoint) {
    std::lock_guard lock(Late().mutex);
    Late().endpoints[path] = endpoint;
}

// The endpoint to drain before the next write; 0 when none.
std::uint8_t TakeLateAnswer(const std::string& path) {
    std::lock_guard lock(Late().mutex);
    const auto it = Late().endpoints.find(path);
    if (it == Late().endpoints.end()) return 0;
    const std::uint8_t endpoint = it->second;
    Late().endpoints.erase(it);
    return endpoint;
}

class LibusbLink : public CIOUSBLink {
  public:
    LibusbLink(std::string path, libusb_device_handle* handle, std::uint8_t out, std::uint8_t in,
               std::uint8_t specialOut, std::uint8_t specialIn)
        : CIOUSBLink(std::move(path)),
          m_handle(handle),
          m_out(out),
          m_in(in),
          m_specialOut(specialOut),
          m_specialIn(specialIn) {}
    ~LibusbLink() override {
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }

    bool Write(std::span<const std::uint8_t> packet, bool special) override {
        if (!m_alive) return false;
        if (const std::uint8_t stale = TakeLateAnswer(Path())) drain(stale);
        const std::uint8_t endpoint = special ? m_specialOut : m_out;
        int sent = 0;
        const int rc = libusb_bulk_transfer(m_handle, endpoint,
                                            const_cast<std::uint8_t*>(packet.data()),
                                            static_cast<int>(packet.size()), &sent,
                                            USBReadTimeoutMs);
        noteError(rc, endpoint);
        return rc == 0 && static_cast<std::size_t>(sent) == packet.size();
    }

    USBReadResult Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                       bool special) override {
        USBReadResult result;
        if (!m_alive) return result;
        if (timeoutMs > USBReadTimeoutMs) timeoutMs = USBReadTimeoutMs;
        const std::uint8_t endpoint = special ? m_specialIn : m_in;
        int got = 0;
        // A time-out of 0 would wait for ever.
        const int rc = libusb_bulk_transfer(m_handle, endpoint, buffer.data(),
                                            static_cast<int>(buffer.size()), &got,
                                            timeoutMs ? timeoutMs : 1);
        if (rc == LIBUSB_ERROR_OVERFLOW) {
            result.oversized = true;
            result.length = buffer.size();
            return result;
        }
        noteError(rc, endpoint);
        if (rc == LIBUSB_ERROR_TIMEOUT) NoteLateAnswer(Path(), endpoint);
        if (rc != 0) return result;
        result.length = static_cast<std::size_t>(got);
        return result;
    }

    bool IsAlive() const override { return m_alive; }

  private:
    void noteError(int rc, std::uint8_t endpoint) {
        if (rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_IO) m_alive = false;
        // Left halted, the endpoint would fail every later transfer too.
        if (rc == LIBUSB_ERROR_PIPE && libusb_clear_halt(m_handle, endpoint) != 0) m_alive = false;
    }

    // Reads and drops whatever the endpoint delivers within a short wait.
    void drain(std::uint8_t endpoint) {
        std::uint8_t scratch[USBMaxPacket];
        for (int i = 0; i < 16; ++i) {
            int got = 0;
            const int rc = libusb_bulk_transfer(m_handle, endpoint, scratch, sizeof scratch, &got,
                                                kDrainMs);
            if (rc != 0) {
                if (rc != LIBUSB_ERROR_TIMEOUT) noteError(rc, endpoint);
                return;
            }
        }
    }

    static constexpr unsigned kDrainMs = 20;

    libusb_device_handle* m_handle;
    std::uint8_t m_out, m_in, m_specialOut, m_specialIn;
    std::atomic<bool> m_alive{true};
};

}  // namespace

std::vector<std::string> EnumerateHardwareUSBPaths() {
    std::vector<std::string> paths;
    libusb_context* context = Context();
    if (!context) return paths;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (!VendorWanted(descriptor.idVendor)) continue;
        paths.push_back(PathOf(list[i], descriptor));
    }
    if (list) libusb_free_device_list(list, 1);
    return paths;
}

std::unique_ptr<CIOUSBLink> OpenLibusbUSBLink(const std::string& path, USBOpenError& error) {
    error = USBOpenError::Main;
    libusb_context* context = Context();
    if (!context) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count && !handle; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (PathOf(list[i], descriptor) != path) continue;
        const int rc = libusb_open(list[i], &handle);
        if (rc != 0) handle = nullptr;
        if (rc == LIBUSB_ERROR_ACCESS) error = USBOpenError::Access;
    }
    if (list) libusb_free_device_list(list, 1);
    if (!handle) return nullptr;
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (const int rc = libusb_claim_interface(handle, 0); rc != 0) {
        if (rc == LIBUSB_ERROR_ACCESS) error = USBOpenError::Access;
        libusb_close(handle);
        return nullptr;
    }

    // The endpoint list of interface 0, first alternate setting.
    std::vector<std::uint8_t> endpoints;
    std::vector<std::uint8_t> bulkIn, bulkOut;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) == 0 && config) {
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                endpoints.push_back(ep.bEndpointAddress);
                if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                    bulkIn.push_back(ep.bEndpointAddress);
                } else {
                    bulkOut.push_back(ep.bEndpointAddress);
                }
            }
        }
        libusb_free_config_descriptor(config);
    }
    const auto fail = [&](USBOpenError step) -> std::unique_ptr<CIOUSBLink> {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        error = step;
        return nullptr;
    };
    if (bulkIn.empty()) return fail(USBOpenError::Input);
    if (bulkOut.empty()) return fail(USBOpenError::Output);
    std::uint8_t specialOut = bulkOut.front();
    std::uint8_t specialIn = bulkIn.front();
    if (endpoints.size() > 8 && !(endpoints[1] & LIBUSB_ENDPOINT_IN) &&
        (endpoints[8] & LIBUSB_ENDPOINT_IN)) {
        specialOut = endpoints[1];
        specialIn = endpoints[8];
    }
    error = USBOpenError::None;
    return std::make_unique<LibusbLink>(path, handle, bulkOut.front(), bulkIn.front(), specialOut,
                                        specialIn);
}

}  // namespace calvora
