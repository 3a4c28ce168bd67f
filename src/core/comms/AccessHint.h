#pragma once
// What to tell a user whose account may not open a serial port or a USB interface: the device
// nodes belong to root and a group (serial ports) or get the logged-in user's access from a udev
// rule (USB). Added to the failure texts where an open fails for lack of permission.

#include <cerrno>
#include <string_view>

namespace calvora {

inline constexpr std::string_view SerialAccessHint =
    "Permission denied: this account may not open the serial port. Add it to the port's group "
    "(usually dialout: sudo usermod -aG dialout $USER), then log out and in again.";
inline constexpr std::string_view USBAccessHint =
    "Permission denied: this account may not open the USB interface. Install the udev rule "
    "60-calvora.rules into /etc/udev/rules.d (packages put it in /lib/udev/rules.d), run "
    "sudo udevadm control --reload, then unplug and plug in the interface.";

inline bool IsAccessError(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace calvora
