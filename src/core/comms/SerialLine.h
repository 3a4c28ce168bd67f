#pragma once
// Line settings of an open serial port through termios2, so that any baud rate can be set (not
// only the fixed Bxxx values). Kept apart because the kernel's termios header and the C library's
// <termios.h> cannot be included together.

#include <cstdint>

namespace calvora::serial_line {

// Raw 8N1, receiver on, modem control lines ignored, no flow control, no special characters,
// reads return at once with what is there; input and output at baud. False on failure.
bool ConfigureRaw(int fd, std::uint32_t baud);
// Changes only the speed. False on failure.
bool SetSpeed(int fd, std::uint32_t baud);
// The output speed the driver reports; 0 when it cannot be read.
std::uint32_t ReadSpeed(int fd);
// Exclusive mode: further opens are refused (except for root).
bool SetExclusive(int fd, bool exclusive);
// DTR and RTS on. Best effort: a pseudo-terminal refuses them.
bool RaiseModemLines(int fd);

}  // namespace calvora::serial_line
