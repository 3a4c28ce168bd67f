#pragma once
// The progress line of long operations on stderr. On a terminal one line is redrawn in place
// (operation text, percentage, bytes, rate, time left); into a pipe or a file a line is written
// only when the operation's text changes and once at the end; quiet writes nothing.

#include <cstdint>
#include <functional>
#include <string>

namespace calvora::cli {

enum class ProgressMode { Terminal, Pipe, Quiet };

// The mode of this run: quiet with --quiet, else by whether stderr is a terminal.
ProgressMode RunProgressMode();

class ProgressRenderer {
  public:
    using Sink = std::function<void(const std::string&)>;
    using Clock = std::function<double()>;  // seconds, steadily rising

    // sink receives the text (stderr by default); clock the time (steady clock by default).
    explicit ProgressRenderer(ProgressMode mode, Sink sink = {}, Clock clock = {});

    void Begin(const std::string& title, std::uint32_t total);
    void Bytes(std::uint64_t done, std::uint64_t total);
    void Step(std::uint32_t done, const std::string& stage);
    void End();

    // The terminal line for the present numbers (no carriage return).
    std::string Line() const;

  private:
    void Emit(const std::string& text);

    ProgressMode m_mode;
    Sink m_sink;
    Clock m_clock;
    bool m_active = false;
    std::string m_title, m_stage, m_lastPrinted;
    std::uint32_t m_total = 0, m_done = 0;
    std::uint64_t m_bytes = 0, m_bytesTotal = 0;
    double m_start = 0;
};

// "12.5 KiB", "3 B": a byte count for people.
std::string HumanBytes(double bytes);

}  // namespace calvora::cli
