/*
 * Checks realtime reads and packs them into the requests of one pass. PackRealtimeRequests walks
 * every byte of every read in order and builds each byte's 16-bit address from page and address.
 * It adds a page selection when page select is on and the page differs from selectedPage, and
 * starts a new request when the byte would not fit. Each byte goes on the wire as its address low
 * byte or as the substitution character. Its answer records the read and the byte index, so
 * replies map back.
 */
#include "comms/IOSerialRealtime.h"

#include "comms/IOSerialECUDevice.h"

namespace calvora {

namespace {

constexpr std::size_t kPageSelectLength = 3;

}  // namespace

bool ValidRealtimeReads(std::span<const CIOSerialRealtimeRead> reads) {
    for (const auto& read : reads) {
        // Example: page 0xFF, address 0xF0, count 16 gives 0xFFF0 + 16 = 0x10000, which is
        // accepted; count 17 is refused.
        const std::uint32_t first = std::uint32_t{read.page} << 8 | read.address;
        if (read.count == 0 || first + read.count > 0x10000) return false;
    }
    return true;
}

std::vector<CIOSerialRealtimeRequest> PackRealtimeRequests(
    std::span<const CIOSerialRealtimeRead> reads, const CIOSerialRealtimePacking& packing,
    int& selectedPage) {
    std::vector<CIOSerialRealtimeRequest> requests;
    // Below 4, a frame-style request could not hold a three-byte page selection plus one named
    // byte.
    const std::size_t capacity = packing.capacity < 4 ? 4 : packing.capacity;
    CIOSerialRealtimeRequest current;
    // The address named last in the current request, if the next byte may follow it by
    // substitution (no request start and no page selection in between).
    std::int64_t previous = -1;

    auto flush = [&] {
        if (!current.answers.empty()) requests.push_back(std::move(current));
        current = CIOSerialRealtimeRequest{};
        previous = -1;
    };

    for (std::uint32_t r = 0; r < reads.size(); ++r) {
        const auto& read = reads[r];
        const std::uint32_t first = std::uint32_t{read.page} << 8 | read.address;
        // Example with capacity 15 and 10 bytes used: a read of 8 starts a new request, while a
        // read of 20 is longer than the capacity and is cut instead.
        if (!packing.frameStyle && packing.keepReadsWhole && !current.answers.empty() &&
            read.count <= capacity && current.wire.size() + read.count > capacity) {
            flush();
        }
        for (std::uint16_t k = 0; k < read.count; ++k) {
            const std::uint32_t address = first + k;
            const int page = static_cast<int>(address >> 8);
            const bool newPage = packing.pageSelect && page != selectedPage;

            if (packing.frameStyle) {
                const std::size_t needed = newPage ? kPageSelectLength + 1 : 1;
                if (current.wire.size() + needed > capacity) flush();
                if (newPage) {
                    current.wire.push_back(SerialECU::kSelectPage);
                    current.wire.push_back(0x00);
                    current.wire.push_back(static_cast<std::uint8_t>(page));
                    selectedPage = page;
                    // Substitution never crosses a selection, so the next byte is named by its
                    // address.
                    previous = -1;
                }
            } else {
                // A new page or a full request closes the current request, so each request lies in
                // one page and carries its selection in selectPage rather than on the wire.
                if (newPage || current.wire.size() >= capacity) flush();
                if (newPage) {
                    current.selectPage = page;
                    selectedPage = page;
                }
            }

            const bool follows = previous >= 0 && address == previous + 1;
            // Example: a read of 4 from 0x0010 sends 0x10, then '#' for 0x11, 0x12 named (even
            // index and address), then '#' for 0x13.
            const bool odd = (k & 1) != 0 || (address & 1) != 0;
            const bool substitute = packing.substitution && follows && odd;
            current.wire.push_back(substitute ? packing.substitutionCharacter
                                              : static_cast<std::uint8_t>(address & 0xFF));
            current.answers.push_back({r, k});
            previous = address;
        }
    }
    // The last request is kept only if it names bytes; an empty one is dropped.
    flush();
    return requests;
}

}  // namespace calvora
