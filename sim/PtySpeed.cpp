// Reads a terminal's speed with termios2, which also reports arbitrary rates (such as 128000).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace calvora::sim {

uint32_t readTtyBaud(int fd) {
    struct termios2 t {};
    // A descriptor that is not a terminal, or that refuses the call, gives 0, meaning unknown.
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    switch (t.c_cflag & CBAUD) {
        // BOTHER carries an arbitrary rate in c_ospeed; listed codes map to their rates, and codes
        // not listed also fall back to c_ospeed.
        case BOTHER:
            return t.c_ospeed;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return t.c_ospeed;
    }
}

}  // namespace calvora::sim
