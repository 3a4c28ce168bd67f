/*
 * Builds chipfile devices and registers them with the virtual ECU. The device creates its chipfile
 * services, keeps a plain pointer to them and hands ownership to its base. OpenChipfileDevice
 * refuses a name or file already open, connects the device to the file, and gives it the ECU's
 * image start and end before adding it.
 */
#include "devices/ChipfileDevice.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "devices/VirtualECU.h"

namespace calvora {

CChipfileDevice::CChipfileDevice(Prompts* prompts) {
    auto services = std::make_unique<CChipfileServices>(prompts);
    // The pointer is taken before the move, since services is empty afterwards; the base owns the
    // object from then on.
    m_chipfile = services.get();
    SetServices(std::move(services));
}

CChipfileDevice::~CChipfileDevice() = default;

namespace {

// The path with links, "." and ".." resolved as far as it exists; the path itself when that
// fails.
std::filesystem::path canonicalPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    // On failure the path as given is compared, so a duplicate may then go unnoticed.
    return error ? std::filesystem::path(path) : canonical;
}

}  // namespace

int CORVVirtualECU::OpenChipfileDevice(const std::string& name, const std::string& path) {
    // 1 is returned both for a name in use and, below, for a file already open.
    if (FindDevice(name)) return 1;
    // One file is one device, whichever path names it.
    const std::filesystem::path canonical = canonicalPath(path);
    for (const auto& d : devices) {
        if (dynamic_cast<const CChipfileDevice*>(d.get()) && canonicalPath(d->path) == canonical)
            return 1;
    }

    auto device = std::make_unique<CChipfileDevice>(prompts());
    device->displayName = name;
    device->path = path;
    device->isEcu = false;
    device->connected = false;
    device->modem = false;
    device->can = false;
    device->usb = false;
    if (device->Connect(path, 0) != 0) return 2;

    const std::uint64_t start = ImageStart();
    const std::uint64_t end = ImageEnd();
    // A linear address is split into its upper 16 bits and lower 16 bits: 0x080000 becomes
    // 0x0008:0x0000.
    device->SetImageStart(static_cast<std::uint16_t>(start >> 16),
                          static_cast<std::uint16_t>(start & 0xFFFF));
    device->SetImageEnd(static_cast<std::uint16_t>(end >> 16),
                        static_cast<std::uint16_t>(end & 0xFFFF));
    AddDevice(std::move(device));
    return 0;
}

}  // namespace calvora
