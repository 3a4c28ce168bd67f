#pragma once
// Realtime requests on RS232. The ECU answers one byte for every byte named in a request; a byte
// is named by its address low byte after its page (address high byte) has been selected with
// 0x15 0x00 page, or by the substitution character, which asks for the byte after the one named
// last. A request names at most 15 bytes so that each exchange stays short at 4800 baud.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace calvora {

// One run of ECU bytes read every pass: count bytes from page:address on (a run may go on into
// the following page).
struct CIOSerialRealtimeRead {
    std::uint8_t page = 0;
    std::uint8_t address = 0;
    std::uint16_t count = 0;
};

struct CIOSerialRealtimePacking {
    // Frame style: page selections travel inside the request and count towards its length, and
    // a request is answered in one read. Otherwise each request lies in one page, whose
    // selection is sent on its own before it.
    bool frameStyle = true;
    bool pageSelect = true;
    bool substitution = true;
    std::uint8_t substitutionCharacter = '#';
    std::size_t capacity = 15;
    // Older style only: a read that fits in an empty request is not begun in a request where
    // it would not fit whole (only longer reads are cut).
    bool keepReadsWhole = false;
};

struct CIOSerialRealtimeRequest {
    // Where one reply byte belongs: the read and the byte within it.
    struct Answer {
        std::uint32_t read = 0;
        std::uint16_t byte = 0;
    };
    // Variable style: the page to select before the request, or -1 for none.
    int selectPage = -1;
    std::vector<std::uint8_t> wire;
    std::vector<Answer> answers;
};

// True when every read has bytes and ends inside the 64 KB address space.
bool ValidRealtimeReads(std::span<const CIOSerialRealtimeRead> reads);

// The requests of one pass over the reads, in their order. selectedPage is the page the ECU has
// selected (-1 when unknown, as at the start of the loop); it is updated to the page selected
// last, so the next pass selects again only when it must.
std::vector<CIOSerialRealtimeRequest> PackRealtimeRequests(
    std::span<const CIOSerialRealtimeRead> reads, const CIOSerialRealtimePacking& packing,
    int& selectedPage);

}  // namespace calvora
