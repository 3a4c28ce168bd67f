#include "comms/SerialLine.h"

// Must not meet <termios.h> in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace calvora::serial_line {

namespace {

void SetBaudFields(struct termios2& t, std::uint32_t baud) {
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

}  // namespace

bool ConfigureRaw(int fd, std::uint32_t baud) {
    if (baud == 0) return false;  // 0 would mean "hang up"
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag = 0;  // no parity marking, no XON/XOFF, no CR/LF translation
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    for (auto& cc : t.c_cc) cc = 0;  // no special characters
    // With the port non-blocking, VMIN 1 makes an empty read fail with EAGAIN, so that a read
    // of 0 bytes can only mean end of file (hang-up).
    t.c_cc[VMIN] = 1;
    SetBaudFields(t, baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool SetSpeed(int fd, std::uint32_t baud) {
    if (baud == 0) return false;
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    SetBaudFields(t, baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

std::uint32_t ReadSpeed(int fd) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

bool SetExclusive(int fd, bool exclusive) {
    return ::ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

bool RaiseModemLines(int fd) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    return ::ioctl(fd, TIOCMBIS, &bits) == 0;
}

}  // namespace calvora::serial_line
