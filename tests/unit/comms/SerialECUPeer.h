#pragma once
// A scripted ECU on the master side of a pseudo-terminal. The code under test opens the slave
// by its path; a script running on a thread of its own expects the bytes the program should
// send and answers them. Every wait is bounded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace calvora::test {

inline std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

class ScriptedEcu {
  public:
    using Script = std::function<void(ScriptedEcu&)>;

    ScriptedEcu() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        if (const char* name = ::ptsname(m_master)) m_slave = name;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~ScriptedEcu() {
        Join();
        if (m_master >= 0) ::close(m_master);
    }
    ScriptedEcu(const ScriptedEcu&) = delete;
    ScriptedEcu& operator=(const ScriptedEcu&) = delete;

    bool Ok() const { return m_master >= 0 && !m_slave.empty(); }
    const std::string& Path() const { return m_slave; }

    void Run(Script script) {
        Join();
        m_stop = false;
        m_thread = std::thread([this, s = std::move(script)] { s(*this); });
    }
    // Tells a looping script to end and waits for it.
    void Join() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool Stopping() const { return m_stop.load(); }

    // ---- used by scripts ----

    // Reads exactly bytes.size() bytes and compares them; a failure is reported to the test.
    bool Expect(std::string_view bytes, int timeoutMs = 3000) {
        const std::string got = Read(bytes.size(), timeoutMs);
        if (got == bytes) return true;
        ADD_FAILURE() << "peer expected " << Hex(bytes) << "but got " << Hex(got);
        return false;
    }
    void Send(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size() && m_master >= 0) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    // Up to count bytes, waiting at most timeoutMs in all.
    std::string Read(std::size_t count, int timeoutMs) {
        std::string out;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            char c = 0;
            if (readOne(c, deadline)) out += c;
        }
        return out;
    }
    // Whatever comes until the line has been quiet for quietMs.
    std::string Drain(int quietMs) {
        std::string out;
        for (;;) {
            char c = 0;
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);
            if (!readOne(c, deadline)) return out;
            out += c;
        }
    }
    // Closes the master side: the slave hangs up, as when a cable is pulled.
    void HangUp() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    // Everything the program has sent so far.
    std::string Received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

  private:
    bool readOne(char& c, std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline && m_master >= 0) {
            pollfd p{m_master, POLLIN, 0};
            const int r = ::poll(&p, 1, 5);
            if (r > 0 && (p.revents & POLLIN)) {
                if (::read(m_master, &c, 1) == 1) {
                    std::lock_guard lock(m_mutex);
                    m_received += c;
                    return true;
                }
            }
            // The slave is closed between operations: poll reports a hang-up at once.
            if (r > 0 && !(p.revents & POLLIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }

    int m_master = -1;
    std::string m_slave;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;  // guards m_received
    std::string m_received;
};

}  // namespace calvora::test
