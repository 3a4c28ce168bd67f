/*
 * Opens and shares USB links by path, names the vendor in a path, and lists the interfaces found
 * on hardware and in a simulated bus folder. AcquireUSBLink keeps a registry keyed by path, so
 * every caller asking for the same path gets the same link while any of them still holds it. A
 * missing or dead link is opened again through the socket or libusb opener, chosen by the path's
 * prefix. The bus folder is the one set with SetUSBBusDirectory, otherwise the CALVORA_USB_BUS
 * environment variable.
 */
#include "comms/USBLink.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/Text.h"

namespace calvora {

namespace {

struct LinkRegistry {
    std::mutex mutex;
    // Weak references, so the registry alone never keeps a link open: the entry expires once the
    // last holder drops it.
    std::map<std::string, std::weak_ptr<CIOUSBLink>> links;
};

LinkRegistry& Registry() {
    static LinkRegistry registry;
    return registry;
}

struct BusSetting {
    std::mutex mutex;
    std::optional<std::string> directory;
};

BusSetting& Bus() {
    static BusSetting setting;
    return setting;
}

}  // namespace

std::shared_ptr<CIOUSBLink> AcquireUSBLink(const std::string& path, USBOpenError& error) {
    // Main stays the error when the path has neither prefix, so such a path returns null with
    // Main.
    error = USBOpenError::Main;
    LinkRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.links.find(path);
    if (it != registry.links.end()) {
        // A link that reports itself not alive is not handed out again, even while others still
        // hold it.
        if (auto link = it->second.lock(); link && link->IsAlive()) {
            error = USBOpenError::None;
            return link;
        }
        registry.links.erase(it);  // gone: a re-plugged interface gets a fresh link
    }
    std::unique_ptr<CIOUSBLink> opened;
    if (StartsWith(path, USBSimPrefix)) {
        opened = OpenSocketUSBLink(path, error);
    } else if (StartsWith(path, USBHardwarePrefix)) {
        opened = OpenLibusbUSBLink(path, error);
    }
    if (!opened) return nullptr;
    std::shared_ptr<CIOUSBLink> link(std::move(opened));
    registry.links[path] = link;
    error = USBOpenError::None;
    return link;
}

namespace {

// The text that names the vendor: a simulated interface's file name (never the bus folder's
// name), otherwise the whole path; upper case.
std::string VendorText(std::string_view path) {
    if (StartsWith(path, USBSimPrefix)) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) path = path.substr(slash + 1);
    }
    return AsciiUpper(path);
}

}  // namespace

std::string USBPathVendor(std::string_view path) {
    const std::string upper = VendorText(path);
    const std::size_t at = upper.find("VID_");
    if (at == std::string::npos) return {};
    // For "usb#vid_12ab&pid_0001" the upper-case text is "USB#VID_12AB&PID_0001", and the four
    // characters after "VID_" give "12AB".
    return upper.substr(at + 4, 4);
}

bool USBPathPassesVendorFilter(std::string_view path) {
    // A path that names no vendor at all is let through.
    if (VendorText(path).find("VID_") == std::string::npos) return true;
    const std::string vendor = USBPathVendor(path);
    return vendor == USBVendor::Family || vendor == USBVendor::Special;
}

bool USBPathIsSpecialMode(std::string_view path) {
    return USBPathVendor(path) == USBVendor::Special;
}

void SetUSBBusDirectory(std::string directory) {
    std::lock_guard lock(Bus().mutex);
    // Resetting to empty makes the environment variable count again.
    if (directory.empty()) {
        Bus().directory.reset();
    } else {
        Bus().directory = std::move(directory);
    }
}

std::string USBBusDirectory() {
    {
        std::lock_guard lock(Bus().mutex);
        if (Bus().directory) return *Bus().directory;
    }
    const char* env = std::getenv("CALVORA_USB_BUS");
    return env ? std::string(env) : std::string();
}

std::vector<std::string> EnumerateSimulatedUSBPaths(const std::string& busDirectory) {
    std::vector<std::string> paths;
    if (busDirectory.empty()) return paths;
    DIR* dir = ::opendir(busDirectory.c_str());
    if (!dir) return paths;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden entries are never units: a simulator binds its socket under a hidden name
        // before it is ready.
        if (name.empty() || name[0] == '.') continue;
        const std::string file = busDirectory + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        std::string path = std::string(USBSimPrefix) + file;
        // Only the entry's own name is filtered, so a "VID_" in the folder's name cannot decide.
        if (USBPathPassesVendorFilter(name)) paths.push_back(std::move(path));
    }
    ::closedir(dir);
    // Sorted, so the list does not depend on readdir's order; the hardware paths stay first, in
    // libusb's order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> EnumerateUSBPaths() {
    std::vector<std::string> paths = EnumerateHardwareUSBPaths();
    std::vector<std::string> simulated = EnumerateSimulatedUSBPaths(USBBusDirectory());
    paths.insert(paths.end(), simulated.begin(), simulated.end());
    return paths;
}

}  // namespace calvora
