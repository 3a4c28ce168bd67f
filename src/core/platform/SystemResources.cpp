/*
 * Gathers memory, thread, descriptor and disk figures for the resource dialog. ReadSystemResources
 * reads /proc texts through ReadProc, takes single fields out with ProcField, counts the entries
 * of /proc/self/fd and asks statvfs, leaving each figure unset when its source fails. ResourceRows
 * turns the filled struct into fixed label and text rows, with byte figures as megabytes and the
 * rest as plain counts.
 */
#include "platform/SystemResources.h"

#include <sys/statvfs.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "platform/Numbers.h"

namespace calvora {

namespace {

// /proc files are small; anything longer is not what we expect to read.
constexpr std::size_t kProcLimit = 64 * 1024;

// A missing or unreadable file leaves gcount at 0, so the text is empty and every ProcField lookup
// on it comes back unset; anything past kProcLimit is cut off.
std::string ReadProc(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kProcLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Divides by 1048576, so 1263616 bytes passes about 1.205 to FormatFixed with one place.
std::string Megabytes(std::uint64_t bytes) {
    return FormatFixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

std::string Shown(const std::optional<std::uint64_t>& value, bool bytes) {
    if (!value) return "unknown";
    return bytes ? Megabytes(*value) : std::to_string(*value);
}

}  // namespace

std::optional<std::uint64_t> ProcField(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        // With no newline left, find gives npos and min clamps it to the end, so the last line is
        // still read and at moves past the end to stop the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The key must be followed directly by ':', so "Threads" does not match a "ThreadsMax:"
        // line.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != ':')
            continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The first line with the key decides; a number that does not parse gives nothing rather
        // than a search for a later line.
        if (error != std::errc() || rest == line.data()) return std::nullopt;
        std::string_view unit(rest, static_cast<std::size_t>(line.data() + line.size() - rest));
        while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
        if (unit.empty()) return value;
        // For example "VmRSS:\t 1234 kB" gives 1234 * 1024 = 1263616 bytes, while "Threads:\t8"
        // has no unit and gives 8; any other unit gives nothing.
        if (unit == "kB") {
            if (value > UINT64_MAX / 1024) return std::nullopt;
            return value * 1024;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

SystemResources ReadSystemResources(const std::string& folder) {
    SystemResources r;
    const std::string meminfo = ReadProc("/proc/meminfo");
    r.memoryTotal = ProcField(meminfo, "MemTotal");
    r.memoryAvailable = ProcField(meminfo, "MemAvailable");
    const std::string status = ReadProc("/proc/self/status");
    r.processResident = ProcField(status, "VmRSS");
    r.processThreads = ProcField(status, "Threads");

    std::error_code error;
    std::uint64_t descriptors = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++descriptors;
    // An error part way through leaves the figure unset instead of showing a partial count.
    if (!error) r.openDescriptors = descriptors;

    struct statvfs disk {};
    if (!folder.empty() && ::statvfs(folder.c_str(), &disk) == 0) {
        // f_bavail counts the blocks free to unprivileged users, so diskFree can be below the raw
        // free space.
        r.diskFree = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
        r.diskTotal = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
    }
    return r;
}

std::vector<std::pair<std::string, std::string>> ResourceRows(const SystemResources& r) {
    return {
        {"Memory installed", Shown(r.memoryTotal, true)},
        {"Memory available", Shown(r.memoryAvailable, true)},
        {"Memory used by Calvora", Shown(r.processResident, true)},
        {"Threads", Shown(r.processThreads, false)},
        {"Open files and ports", Shown(r.openDescriptors, false)},
        {"Disk space free", Shown(r.diskFree, true)},
        {"Disk space total", Shown(r.diskTotal, true)},
    };
}

}  // namespace calvora
