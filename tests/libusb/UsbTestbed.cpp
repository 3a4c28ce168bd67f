/*
 * Emulates usbdevfs USB devices for libusb under umockdev. UsbTestbed writes a udev record with
 * sysfs attributes and binary descriptors for each plugged device, and attaches an ioctl handler
 * to its device node. EmulatedUsbDevice answers those ioctls. Bulk OUT URBs go to the simulator as
 * one datagram each over a Unix seqpacket socket, and IN URBs are filled from its next datagram
 * when the host reaps them. Test hooks (a stall, a delayed reply, an unplug after n OUT URBs) and
 * the record of finished transfers share one mutex, which HandleIoctl holds for the whole request.
 * Unplug marks the device gone before sending the remove uevent.
 */
#include "UsbTestbed.h"

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

namespace calvora::test {

namespace {

// Two lowercase hex digits per byte with no separators, so {18, 1} becomes "1201".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Low byte first, so 0x0200 appends 0x00 and then 0x02.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Device, configuration, interface and endpoint descriptors as the kernel's sysfs
// "descriptors" file holds them (little endian, one configuration).
std::vector<std::uint8_t> Descriptors(const EmulatedDeviceSpec& spec) {
    // Device descriptor: length 18, type 1.
    std::vector<std::uint8_t> d = {18, 1};
    Put16(d, 0x0200);                   // bcdUSB
    d.insert(d.end(), {0xFF, 0, 0, 64});  // vendor class, max packet of endpoint 0
    Put16(d, spec.vendor);
    Put16(d, spec.product);
    Put16(d, 0x0100);           // bcdDevice
    d.insert(d.end(), {0, 0, 0, 1});  // no strings, one configuration
    // wTotalLength covers the configuration, interface and endpoint descriptors: 9 + 9 + 7 per
    // endpoint. That is 32 bytes for the two plain endpoints and 88 for the ten special-mode ones.
    const std::uint16_t total = static_cast<std::uint16_t>(9 + 9 + 7 * spec.endpoints.size());
    d.insert(d.end(), {9, 2});
    Put16(d, total);
    d.insert(d.end(), {1, 1, 0, 0x80, 50});  // one interface, value 1, bus powered, 100 mA
    // Interface 0, vendor class 0xFF, with one endpoint per spec entry; this is the only interface
    // a claim may name.
    d.insert(d.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(spec.endpoints.size()), 0xFF, 0, 0,
                       0});
    for (const EmulatedEndpoint& e : spec.endpoints) {
        d.insert(d.end(), {7, 5, e.address, e.attributes});
        Put16(d, 64);
        // Attribute 3, an interrupt endpoint, gets a polling interval of 10; bulk endpoints
        // (attribute 2) get 0.
        d.push_back(e.attributes == 3 ? 10 : 0);
    }
    return d;
}

// Used only to name requests in failure messages.
const char* IoctlName(unsigned long request) {
    switch (request) {
        case USBDEVFS_SUBMITURB: return "SUBMITURB";
        case USBDEVFS_REAPURBNDELAY: return "REAPURBNDELAY";
        case USBDEVFS_DISCARDURB: return "DISCARDURB";
        case USBDEVFS_GET_CAPABILITIES: return "GET_CAPABILITIES";
        case USBDEVFS_DISCONNECT_CLAIM: return "DISCONNECT_CLAIM";
        case USBDEVFS_CLAIMINTERFACE: return "CLAIMINTERFACE";
        case USBDEVFS_RELEASEINTERFACE: return "RELEASEINTERFACE";
        case USBDEVFS_CLEAR_HALT: return "CLEAR_HALT";
        case USBDEVFS_IOCTL: return "IOCTL";
        case USBDEVFS_GETDRIVER: return "GETDRIVER";
        default: return "unknown";
    }
}

// The memory an ioctl's argument points to (the argument itself is the pointer value).
UMockdevIoctlData* Pointee(UMockdevIoctlData* arg, std::size_t size) {
    GError* error = nullptr;
    // The caller must unref the resolved data object. On failure this adds a test failure and
    // returns null, and callers then skip their read or write.
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (!data) {
        ADD_FAILURE() << "testbed: ioctl argument not readable: " << (error ? error->message : "");
        if (error) g_error_free(error);
    }
    return data;
}

// The raw argument value (the address the client passed).
unsigned long ArgumentValue(UMockdevIoctlData* arg) {
    unsigned long value = 0;
    // Copies no more than the argument holds, so a shorter argument leaves the high bytes zero.
    std::memcpy(&value, arg->data, std::min<std::size_t>(sizeof value, arg->data_len));
    return value;
}

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    // device is the EmulatedUsbDevice passed when the signal was connected. Returning TRUE marks
    // the ioctl as handled.
    return static_cast<EmulatedUsbDevice*>(device)->HandleIoctl(client) ? TRUE : FALSE;
}

}  // namespace

// 0x81 is the bulk IN endpoint the simulator's replies come back on, and 0x02 the bulk OUT
// endpoint that carries requests to it.
std::vector<EmulatedEndpoint> PlainEndpoints() {
    return {{0x81, 2, EndpointRole::FromSimulator}, {0x02, 2, EndpointRole::ToSimulator}};
}

// Counting from 0, index 1 is OUT endpoint 0x02 and index 8 is IN endpoint 0x85, the pair the
// special-mode test sees in its transfers. The Idle entries refuse every URB.
std::vector<EmulatedEndpoint> SpecialModeEndpoints() {
    // Pipe 0 is the first OUT, pipe 2 the first IN; pipes 1 and 8 are the special pair.
    return {{0x01, 2, EndpointRole::ToSimulator},   {0x02, 2, EndpointRole::ToSimulator},
            {0x81, 2, EndpointRole::FromSimulator}, {0x82, 3, EndpointRole::Idle},
            {0x03, 2, EndpointRole::Idle},          {0x83, 2, EndpointRole::Idle},
            {0x04, 2, EndpointRole::Idle},          {0x84, 2, EndpointRole::Idle},
            {0x85, 2, EndpointRole::FromSimulator}, {0x05, 2, EndpointRole::Idle}};
}

// ---------------------------------------------------------------------------------------------

struct EmulatedUsbDevice::Urb {
    // Both data objects are held from submit until the Urb is destroyed, and the destructor unrefs
    // them.
    UMockdevIoctlData* data = nullptr;    // the URB structure in the client
    UMockdevIoctlData* buffer = nullptr;  // its transfer buffer
    std::uint8_t endpoint = 0;
    // The client's buffer_length, never negative because submit rejects that.
    std::size_t length = 0;
    // Set only by finish; reap hands back only URBs with done set.
    bool done = false;
    ~Urb() {
        if (buffer) g_object_unref(buffer);
        if (data) g_object_unref(data);
    }
    // Copies the reply bytes into the client's buffer, then writes status and actual_length into
    // the client's usbdevfs_urb.
    void finish(int status, const std::uint8_t* bytes, std::size_t count) {
        if (count) umockdev_ioctl_data_update(buffer, 0, const_cast<guint8*>(bytes),
                                              static_cast<gint>(count));
        int actual = static_cast<int>(count);
        umockdev_ioctl_data_update(data, offsetof(usbdevfs_urb, status),
                                   reinterpret_cast<guint8*>(&status), sizeof status);
        umockdev_ioctl_data_update(data, offsetof(usbdevfs_urb, actual_length),
                                   reinterpret_cast<guint8*>(&actual), sizeof actual);
        done = true;
    }
};

EmulatedUsbDevice::EmulatedUsbDevice(EmulatedDeviceSpec spec) : m_spec(std::move(spec)) {}

// Closes the simulator socket if one was ever opened.
EmulatedUsbDevice::~EmulatedUsbDevice() {
    if (m_simFd >= 0) ::close(m_simFd);
}

// The next URB submitted on that endpoint halts it, and the halt lasts until a CLEAR_HALT.
void EmulatedUsbDevice::StallNext(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    m_stallNext.push_back(endpoint);
}

// n counts OUT URBs from now on: the n-th one fails with ENODEV and marks the device gone. A value
// of 0 disables this.
void EmulatedUsbDevice::UnplugOnOut(std::size_t n) {
    std::lock_guard lock(m_mutex);
    m_unplugOnOut = n;
}

bool EmulatedUsbDevice::Gone() const {
    std::lock_guard lock(m_mutex);
    return m_gone;
}

// The next datagram from the simulator is held back instead of completing an IN URB.
void EmulatedUsbDevice::DelayNextReply() {
    std::lock_guard lock(m_mutex);
    m_delayNext = true;
}

std::vector<UrbRecord> EmulatedUsbDevice::Transfers() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

std::size_t EmulatedUsbDevice::ClearHaltCount() const {
    std::lock_guard lock(m_mutex);
    return m_clearHalts;
}

bool EmulatedUsbDevice::Claimed() const {
    std::lock_guard lock(m_mutex);
    return m_claimed;
}

// From here on every ioctl on the node fails with ENODEV.
void EmulatedUsbDevice::MarkGone() {
    std::lock_guard lock(m_mutex);
    m_gone = true;
}

int EmulatedUsbDevice::ensureConnected() {
    // Connects lazily on the first URB that needs the simulator and keeps the socket for the
    // device's lifetime.
    if (m_simFd >= 0) return m_simFd;
    // SOCK_SEQPACKET keeps message boundaries, so each OUT URB is one datagram and each recv
    // returns one whole reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is cut to fit sun_path, and the zeroed last byte is never written, so it stays
    // terminated.
    std::strncpy(address.sun_path, m_spec.simulatorSocket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "testbed: cannot reach the simulator at " << m_spec.simulatorSocket;
        ::close(fd);
        return -1;
    }
    m_simFd = fd;
    return fd;
}

// The table of ioctls a libusb client may send; anything else fails the test.
bool EmulatedUsbDevice::HandleIoctl(void* opaque) {
    auto* client = static_cast<UMockdevIoctlClient*>(opaque);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The mutex stays locked for the whole request, so hooks set from the test thread cannot
    // change state in the middle of one.
    std::unique_lock lock(m_mutex);
    // An unplugged device answers every request, even a release, with ENODEV.
    if (m_gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    // Writes a 32-bit value through the argument pointer and completes the ioctl with success.
    const auto answerU32 = [&](std::uint32_t value) {
        UMockdevIoctlData* out = Pointee(arg, sizeof value);
        if (out) {
            umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&value), sizeof value);
            g_object_unref(out);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    };
    // The unsigned int the argument points to (interface or endpoint number).
    const auto interfaceArg = [&]() -> unsigned {
        unsigned value = 0;
        if (UMockdevIoctlData* in = Pointee(arg, sizeof value)) {
            std::memcpy(&value, in->data, sizeof value);
            g_object_unref(in);
        }
        return value;
    };
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            answerU32(USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM);
            return true;
        case USBDEVFS_DISCONNECT_CLAIM:
        case USBDEVFS_CLAIMINTERFACE:
            // Both start with the interface number.
            if (interfaceArg() != 0) {
                ADD_FAILURE() << "testbed: claim of interface " << interfaceArg();
                umockdev_ioctl_client_complete(client, -1, ENOENT);
                return true;
            }
            m_claimed = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        case USBDEVFS_RELEASEINTERFACE:
            // Release succeeds for any interface number.
            m_claimed = false;
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        case USBDEVFS_GETDRIVER:
            umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
            return true;
        case USBDEVFS_IOCTL: {
            // Only the re-attach of a kernel driver after release: there is none to attach.
            usbdevfs_ioctl command{};
            if (UMockdevIoctlData* in = Pointee(arg, sizeof command)) {
                std::memcpy(&command, in->data, sizeof command);
                g_object_unref(in);
            }
            // Any other wrapped command falls through to the unexpected-ioctl failure below.
            if (command.ioctl_code != USBDEVFS_CONNECT) break;
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return true;
        }
        case USBDEVFS_CLEAR_HALT: {
            // The endpoint address is read the same way as an interface number.
            const auto endpoint = static_cast<std::uint8_t>(interfaceArg());
            // Removes a halt set through StallNext. ClearHaltCount counts every request, whether
            // the endpoint was halted or not.
            std::erase(m_halted, endpoint);
            ++m_clearHalts;
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_SUBMITURB:
            return submit(client);
        case USBDEVFS_REAPURBNDELAY:
            return reap(client);
        case USBDEVFS_DISCARDURB:
            return discard(client);
        default:
            break;
    }
    // Reached by unknown requests and by the USBDEVFS_IOCTL break; the client gets ENOTTY.
    ADD_FAILURE() << "testbed: unexpected ioctl " << IoctlName(request) << " (0x" << std::hex
                  << request << ")";
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return true;
}

bool EmulatedUsbDevice::submit(void* opaque) {
    auto* client = static_cast<UMockdevIoctlClient*>(opaque);
    UMockdevIoctlData* arg = Pointee(umockdev_ioctl_client_get_arg(client), sizeof(usbdevfs_urb));
    if (!arg) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    usbdevfs_urb header{};
    std::memcpy(&header, arg->data, sizeof header);
    const auto role = std::find_if(m_spec.endpoints.begin(), m_spec.endpoints.end(),
                                   [&](const EmulatedEndpoint& e) {
                                       return e.address == header.endpoint;
                                   });
    // Accepts only bulk URBs on a listed, non-Idle endpoint with a non-negative length. Anything
    // else fails the test and gets EINVAL.
    if (header.type != USBDEVFS_URB_TYPE_BULK || role == m_spec.endpoints.end() ||
        role->role == EndpointRole::Idle || header.buffer_length < 0) {
        ADD_FAILURE() << "testbed: unexpected URB type " << int(header.type) << " on endpoint 0x"
                      << std::hex << int(header.endpoint);
        g_object_unref(arg);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    auto urb = std::make_unique<Urb>();
    urb->endpoint = header.endpoint;
    urb->length = static_cast<std::size_t>(header.buffer_length);
    // From here the Urb's destructor unrefs arg, including on the failure returns below.
    urb->data = arg;  // owned from here
    GError* error = nullptr;
    // The buffer field of the client's URB holds a pointer, and resolving it gives buffer_length
    // bytes of client memory.
    urb->buffer = umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_urb, buffer), urb->length,
                                              &error);
    if (!urb->buffer) {
        ADD_FAILURE() << "testbed: URB buffer not readable: " << (error ? error->message : "");
        if (error) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    // A queued stall is used up by the first URB on its endpoint and becomes a halt.
    if (auto stall = std::find(m_stallNext.begin(), m_stallNext.end(), urb->endpoint);
        stall != m_stallNext.end()) {
        m_stallNext.erase(stall);
        m_halted.push_back(urb->endpoint);
    }
    if (std::find(m_halted.begin(), m_halted.end(), urb->endpoint) != m_halted.end()) {
        // A halted endpoint still accepts the submit; the host sees -EPIPE only when it reaps the
        // URB.
        urb->finish(-EPIPE, nullptr, 0);
        m_transfers.push_back({urb->endpoint, 0, -EPIPE});
    } else if (role->role == EndpointRole::ToSimulator) {
        // With UnplugOnOut(40), the 40th OUT URB ends here. The count then stays 0, which disables
        // it.
        if (m_unplugOnOut && --m_unplugOnOut == 0) {
            // Unplugged before the bytes reached the device; the host learns it from the ioctl.
            m_gone = true;
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return true;
        }
        // OUT URBs are sent at once and are complete before the submit returns, while IN URBs stay
        // pending until reap.
        if (!relayOut(*urb)) {
            umockdev_ioctl_client_complete(client, -1, EIO);
            return true;
        }
    }
    // Kept in submission order, so reap returns the first completed one.
    m_inFlight.push_back(std::move(urb));
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

bool EmulatedUsbDevice::relayOut(Urb& urb) {
    const int fd = ensureConnected();
    if (fd < 0) return false;
    // The whole buffer goes out as one datagram, and a short send counts as failure.
    const ssize_t sent = ::send(fd, urb.buffer->data, urb.length, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(urb.length)) {
        ADD_FAILURE() << "testbed: the simulator took " << sent << " of " << urb.length;
        return false;
    }
    // finish sets actual to 0 because no bytes are copied back, so actual_length is then set to
    // the full length.
    urb.finish(0, nullptr, 0);
    int actual = static_cast<int>(urb.length);
    umockdev_ioctl_data_update(urb.data, offsetof(usbdevfs_urb, actual_length),
                               reinterpret_cast<guint8*>(&actual), sizeof actual);
    m_transfers.push_back({urb.endpoint, urb.length, 0});
    return true;
}

// An IN URB takes a reply that was held back and released, else the simulator's next datagram.
void EmulatedUsbDevice::completeIn(Urb& urb) {
    std::vector<std::uint8_t> reply;
    // A released held reply is used once and skips the socket.
    if (m_releaseHeld) {
        reply.swap(m_held);
        m_releaseHeld = false;
    } else {
        const int fd = ensureConnected();
        if (fd < 0) return;
        std::uint8_t bytes[4096];
        // Non-blocking: with no datagram waiting the URB stays pending, and a later reap tries
        // again.
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got <= 0) return;
        reply.assign(bytes, bytes + got);
        // The held reply leaves the URB incomplete, so the host times out and discards it. That
        // discard releases the reply to the next IN URB.
        if (m_delayNext) {
            m_delayNext = false;
            m_holding = true;
            m_held = std::move(reply);
            return;
        }
    }
    // A device that sends more than the host asked for babbles: the URB overflows.
    const bool overflow = reply.size() > urb.length;
    // For example, a 100-byte reply to a 64-byte URB copies 64 bytes with status -EOVERFLOW, and
    // the rest is dropped.
    const std::size_t count = overflow ? urb.length : reply.size();
    urb.finish(overflow ? -EOVERFLOW : 0, reply.data(), count);
    m_transfers.push_back({urb.endpoint, count, overflow ? -EOVERFLOW : 0});
}

bool EmulatedUsbDevice::reap(void* opaque) {
    auto* client = static_cast<UMockdevIoctlClient*>(opaque);
    // Makes two passes over the in-flight URBs with a short poll between them, so a reply that
    // arrives within 2 ms is reaped by this call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
            Urb& urb = **it;
            // IN URBs are completed here, on reap; OUT URBs are already done from submit.
            if (!urb.done && (urb.endpoint & 0x80)) completeIn(urb);
            if (!urb.done) continue;
            // The argument points to the host's URB pointer, which gets this URB's address.
            UMockdevIoctlData* slot = Pointee(umockdev_ioctl_client_get_arg(client), sizeof(void*));
            if (slot) {
                // The host gets back the client address of the same usbdevfs_urb it submitted.
                umockdev_ioctl_data_set_ptr(slot, 0, urb.data);
                g_object_unref(slot);
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            // Erasing destroys the Urb, which unrefs its client data objects.
            m_inFlight.erase(it);
            return true;
        }
        // Nothing ready: wait a moment for the simulator rather than have the host spin.
        if (attempt == 0 && m_simFd >= 0 && !m_releaseHeld) {
            pollfd p{m_simFd, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    }
    // EAGAIN tells the host that nothing is ready yet.
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return true;
}

bool EmulatedUsbDevice::discard(void* opaque) {
    auto* client = static_cast<UMockdevIoctlClient*>(opaque);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The host names the URB by its address in the client, which is compared with the address each
    // URB was resolved from.
    const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const auto& urb) {
        return urb->data->client_addr == ArgumentValue(arg);
    });
    // A URB that has already completed, or an address not in flight, gets EINVAL.
    if (it == m_inFlight.end() || (*it)->done) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);  // already completed
        return true;
    }
    (*it)->finish(-ENOENT, nullptr, 0);
    m_transfers.push_back({(*it)->endpoint, 0, -ENOENT});
    // A held reply is released only when an IN URB is discarded while the reply is being held.
    if (m_holding && ((*it)->endpoint & 0x80)) {
        m_holding = false;
        m_releaseHeld = true;
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------------------------

struct UsbTestbed::Private {
    UMockdevTestbed* testbed = nullptr;
    // Device numbers start at 2 and are never reused, even after Unplug.
    unsigned nextDeviceNumber = 2;
    struct Plugged {
        std::shared_ptr<EmulatedUsbDevice> device;
        std::string sysfs;
        std::string node;
        UMockdevIoctlBase* handler = nullptr;
        // Cleared by Unplug. The entry and its device stay in plugged until the testbed is
        // destroyed, which keeps the raw pointer given to the ioctl handler valid.
        bool present = true;
    };
    std::vector<Plugged> plugged;
};

UsbTestbed::UsbTestbed() : m_private(std::make_unique<Private>()) {
    m_private->testbed = umockdev_testbed_new();
    // Without the preload wrapper the program's /dev and /sys access never reaches the testbed, so
    // the test fails here.
    if (!umockdev_in_mock_environment())
        ADD_FAILURE() << "testbed: not running under umockdev-wrapper (libumockdev-preload)";
}

UsbTestbed::~UsbTestbed() {
    // Detaches and frees the handler of every device ever plugged, whether still present or not.
    for (auto& p : m_private->plugged) {
        if (p.handler) {
            umockdev_testbed_detach_ioctl(m_private->testbed, p.node.c_str(), nullptr);
            g_object_unref(p.handler);
        }
    }
    g_object_unref(m_private->testbed);
}

std::string UsbTestbed::PathOf(const EmulatedDeviceSpec& spec) {
    // For example, vendor 0xFEFE, product 0x0001, bus 1 and port "2" give
    // "usb:VID_FEFE&PID_0001#1-2".
    char text[64];
    std::snprintf(text, sizeof text, "usb:VID_%04X&PID_%04X#%u-%s", spec.vendor, spec.product,
                  spec.bus, spec.port.c_str());
    return text;
}

std::shared_ptr<EmulatedUsbDevice> UsbTestbed::Plug(const EmulatedDeviceSpec& spec) {
    auto device = std::make_shared<EmulatedUsbDevice>(spec);
    const unsigned number = m_private->nextDeviceNumber++;
    char node[64], sysname[64];
    // Bus 1 and number 2 give node /dev/bus/usb/001/002 and sysname 1-2.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", spec.bus, number);
    std::snprintf(sysname, sizeof sysname, "%u-%s", spec.bus, spec.port.c_str());
    char ids[64];
    // For example, "fefe/1/100" for vendor 0xFEFE and product 0x0001.
    std::snprintf(ids, sizeof ids, "%04x/%x/100", spec.vendor, spec.product);
    // One record with every attribute, so the "add" uevent finds the descriptors already there.
    std::string record;
    record += std::string("P: /devices/") + sysname + "\n";
    // node + 5 drops the leading "/dev/", so the N: line holds bus/usb/001/002.
    record += std::string("N: ") + (node + 5) + "\n";
    record += std::string("E: DEVNAME=") + node + "\n";
    record += "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n";
    record += std::string("E: PRODUCT=") + ids + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "E: BUSNUM=%03u\nE: DEVNUM=%03u\n", spec.bus, number);
    record += line;
    std::snprintf(line, sizeof line, "A: idVendor=%04x\nA: idProduct=%04x\n", spec.vendor,
                  spec.product);
    record += line;
    std::snprintf(line, sizeof line, "A: busnum=%u\nA: devnum=%u\nA: dev=189:%u\n", spec.bus,
                  number, (spec.bus - 1) * 128 + number - 1);
    record += line;
    record += "A: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n";
    record += "H: descriptors=" + Hex(Descriptors(spec)) + "\n";

    UMockdevIoctlBase* handler =
        static_cast<UMockdevIoctlBase*>(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
    // The handler gets a raw pointer to device, and the shared_ptr stored in plugged keeps that
    // device alive.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), device.get());
    GError* error = nullptr;
    // A refused record, like a handler that cannot be attached, adds a test failure and returns
    // null.
    if (!umockdev_testbed_add_from_string(m_private->testbed, record.c_str(), &error)) {
        ADD_FAILURE() << "testbed: device record refused: " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(handler);
        return nullptr;
    }
    if (!umockdev_testbed_attach_ioctl(m_private->testbed, node, handler, &error)) {
        ADD_FAILURE() << "testbed: ioctl handler not attached: " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(handler);
        return nullptr;
    }
    gchar* root = umockdev_testbed_get_root_dir(m_private->testbed);
    // The node as a real file under the testbed root, which the access test chmods.
    device->SetNodeFile(std::string(root) + node);
    g_free(root);
    m_private->plugged.push_back({device, std::string("/sys/devices/") + sysname, node, handler});
    return device;
}

void UsbTestbed::Unplug(EmulatedUsbDevice& device) {
    // Marked gone before the remove uevent, so ioctls that still arrive fail with ENODEV from now
    // on.
    device.MarkGone();
    for (auto& p : m_private->plugged) {
        // Only the first Unplug of a device removes it; later calls just mark it gone again.
        if (p.device.get() != &device || !p.present) continue;
        p.present = false;
        // The remove uevent goes out while the sysfs record still exists, and only then is the
        // record deleted.
        umockdev_testbed_uevent(m_private->testbed, p.sysfs.c_str(), "remove");
        umockdev_testbed_remove_device(m_private->testbed, p.sysfs.c_str());
    }
}

}  // namespace calvora::test
