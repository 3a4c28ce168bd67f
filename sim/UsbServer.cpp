#include "UsbServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "UsbWire.h"

namespace calvora::sim {

namespace {

bool parseNumber(const std::string& text, uint64_t& out, int base) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) first += 2;
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, out, base);
    return ec == std::errc() && ptr == last;
}

uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

std::string usbUsageText() {
    return R"(usage: calvora-ecusim usb --bus DIR --name NAME [options]

  --bus DIR                simulated USB bus folder (required)
  --name NAME              socket file name in it, e.g. VID_FEFE&PID_0001#1 (required)
  --id TEXT                identifier (default #510dm01a)
  --serial TEXT            8-character serial number (default 00012345)
  --boot-block-id TEXT     8-character boot block identifier (default BB510A01)
  --group-code TEXT        group security code, 1-61 characters (default GRP510)
  --locked                 start security locked
  --image FILE             calibration image to load (byte i = linear chip start + i)
  --chip-start HEX         linear start of the calibration image (default 10000)
  --chip-length HEX        its length (default 8000)
  --code-erase-ms N        erase time answered by Erase Code (default 300)
  --data-erase-ms N        memory status shows 10h this long after Erase Data (default 200)
  --settle-ms N            memory status lacks C0h this long after a data write (default 0)
  --fail-memory-status     Get Memory Status answers busy
  --quiet                  no start-up line on stderr
)";
}

bool parseUsbOptions(int argc, char** argv, UsbOptions& out, std::string& error) {
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        std::string v;
        auto value = [&]() {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto number = [&](uint64_t& n, int base, uint64_t max) {
            if (!value()) return false;
            if (!parseNumber(v, n, base) || n > max) {
                error = "bad value for " + name + ": " + v;
                return false;
            }
            return true;
        };
        uint64_t n = 0;
        if (name == "--bus") {
            if (!value()) return false;
            out.bus = v;
        } else if (name == "--name") {
            if (!value()) return false;
            if (v.empty() || v.find('/') != std::string::npos || v == "." || v == "..") {
                error = "--name must be a plain file name";
                return false;
            }
            out.name = v;
        } else if (name == "--id") {
            if (!value()) return false;
            out.ecu.identifier = v;
        } else if (name == "--serial") {
            if (!value()) return false;
            if (v.size() != 8) {
                error = "--serial needs 8 characters";
                return false;
            }
            out.ecu.serialNumber = v;
        } else if (name == "--boot-block-id") {
            if (!value()) return false;
            out.ecu.bootBlockId = v;
        } else if (name == "--group-code") {
            if (!value()) return false;
            if (v.empty() || v.size() > usbwire::kMaxCodeLength) {
                error = "--group-code needs 1 to 61 characters";
                return false;
            }
            out.ecu.groupCode = v;
        } else if (name == "--locked") {
            out.ecu.locked = true;
        } else if (name == "--image") {
            if (!value()) return false;
            out.image = v;
        } else if (name == "--chip-start") {
            if (!number(n, 16, 0xFFFFFF)) return false;
            out.chipStart = static_cast<uint32_t>(n);
        } else if (name == "--chip-length") {
            if (!number(n, 16, 0x1000000) || n == 0) {
                if (error.empty()) error = "the chip length must not be 0";
                return false;
            }
            out.chipLength = static_cast<uint32_t>(n);
        } else if (name == "--code-erase-ms") {
            if (!number(n, 10, 0xFFFF)) return false;
            out.ecu.codeEraseMs = static_cast<uint32_t>(n);
        } else if (name == "--data-erase-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.dataEraseMs = static_cast<uint32_t>(n);
        } else if (name == "--settle-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.settleMs = static_cast<uint32_t>(n);
        } else if (name == "--fail-memory-status") {
            out.ecu.failMemoryStatus = true;
        } else if (name == "--quiet") {
            out.quiet = true;
        } else if (name == "--help" || name == "-h") {
            error = "help";
            return false;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (out.bus.empty() || out.name.empty()) {
        error = "--bus DIR and --name NAME are required";
        return false;
    }
    return true;
}

int runUsbServer(const UsbOptions& options, volatile std::sig_atomic_t& stop) {
    EcuMemory memory(options.chipStart, options.chipLength);
    std::string error;
    if (!options.image.empty() && !memory.loadImage(options.image, error)) {
        std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
        return 1;
    }
    UsbEcu ecu(options.ecu, memory);

    const std::string path = options.bus + "/" + options.name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "calvora-ecusim: socket path too long: %s\n", path.c_str());
        return 1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("calvora-ecusim: socket");
        return 1;
    }
    // Only a stale socket file is replaced; any other file at the path is left alone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        std::fprintf(stderr, "calvora-ecusim: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::close(listener);
        return 1;
    }
    if (!options.quiet) std::fprintf(stderr, "calvora-ecusim: plugged in as %s\n", path.c_str());

    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    sigset_t none;
    sigemptyset(&none);
    uint8_t packet[256];
    int code = 0;
    while (!stop) {
        const int ready = ::ppoll(fds.data(), fds.size(), nullptr, &none);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("calvora-ecusim: poll");
            code = 1;
            break;
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) fds.push_back({client, POLLIN, 0});
        }
        for (size_t i = 1; i < fds.size();) {
            bool closed = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(fds[i].fd, packet, sizeof packet, MSG_TRUNC);
                if (got <= 0 && !(got < 0 && errno == EINTR)) {
                    closed = true;
                } else if (got > 0) {
                    std::vector<uint8_t> request(packet,
                                                 packet + std::min<size_t>(got, sizeof packet));
                    const std::vector<uint8_t> answer = ecu.handle(request, nowMs());
                    if (!answer.empty()) {
                        ::send(fds[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    }
                }
            }
            fds[i].revents = 0;
            if (closed) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    ::close(listener);
    ::unlink(path.c_str());
    return code;
}

}  // namespace calvora::sim
