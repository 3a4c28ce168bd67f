#pragma once
// A USB interface plugged into a simulated bus folder for tests: a thread on a SOCK_SEQPACKET
// socket (the file name is the interface's name on the bus) that answers each request packet
// from a script.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace calvora::test {

class ScriptedUsbInterface {
  public:
    using Bytes = std::vector<std::uint8_t>;
    // The reply to a request packet; none: the interface stays silent.
    using Answer = std::function<std::optional<Bytes>(const Bytes&)>;

    ScriptedUsbInterface(std::string socketFile, Answer answer);
    ~ScriptedUsbInterface();
    ScriptedUsbInterface(const ScriptedUsbInterface&) = delete;
    ScriptedUsbInterface& operator=(const ScriptedUsbInterface&) = delete;

    bool listening() const { return m_listening; }
    // The device path the USB link opens.
    std::string Path() const { return "sim:" + m_file; }
    void Unplug();
    // Closes every accepted connection (the interface's firmware died).
    void Hangup();
    // Every request packet, in order.
    std::vector<Bytes> Requests();
    void SetAnswer(Answer answer);

  private:
    void run();

    std::string m_file;
    Answer m_answer;
    int m_listen = -1;
    bool m_listening = false;
    std::vector<int> m_peers;
    std::vector<Bytes> m_requests;
    std::mutex m_mutex;  // guards m_answer, m_peers, m_requests
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace calvora::test
