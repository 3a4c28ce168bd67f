#pragma once

// A simulated engine behind the demo ECU (calvora-ecusim --engine): a seeded operating point that
// drives engine speed and load, the fuel the ECU delivers from its own fuel map and mapping box,
// a hidden table of the fuel the engine really needs, and the lambda that follows from both. It
// runs on a virtual clock that may run faster than real time (or only when told to), in fixed
// steps, so that one seed and the same writes at the same virtual times give the same values.
//
// The layout is the demo ECU's software (issue 510dm01a): maps in the calibration at linear
// 0x8200 (speed break points), 0x8220 (load break points) and 0x8400 (fuel map), live values in
// RAM (EngineLayout below).

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "EngineOptions.h"
#include "EngineRandom.h"
#include "Memory.h"

namespace calvora::sim {

namespace engine {
// Calibration (linear addresses).
inline constexpr uint32_t kRpmBreakPoints = 0x8200;   // 16 x 16 bits, rpm, low byte first
inline constexpr uint32_t kLoadBreakPoints = 0x8220;  // 12 x 8 bits, kPa
inline constexpr uint32_t kFuelMap = 0x8400;  // 12 rows (load) x 16 columns (speed), 16 bits, us
inline constexpr int kColumns = 16;
inline constexpr int kRows = 12;
// RAM (segment 0).
inline constexpr uint32_t kVectorSource = 0x0030;  // fuel trim vector: input address (low byte)
inline constexpr uint32_t kVectorMode = 0x0031;    // bits 0-1: 0 off, 1 live, 2 hold
inline constexpr uint8_t kModeBits = 0x03;
inline constexpr uint32_t kFirstPot = 0x0032;  // pots 1-4 at 32, 34, 36, 38: 16 bits, h << 6
inline constexpr int kPots = 4;
inline constexpr uint32_t kKnob = 0x0050;         // the PC's virtual knob (knob frames land here)
inline constexpr uint32_t kStatusFlags = 0x0056;  // bit 0x02: internal mapping box
inline constexpr uint32_t kClock = 0x005C;        // 32 bits, virtual ms, low byte first
inline constexpr uint32_t kLoad = 0x0062;         // 8 bits, kPa
inline constexpr uint32_t kLambda = 0x0064;       // 16 bits: lambda 0.5 + raw / 65535
inline constexpr uint32_t kDelivered = 0x0066;    // 16 bits, us: the fuel delivered now
inline constexpr uint32_t kFuelTrim = 0x006C;     // 16 bits, us: trimmed fuel of the current site
inline constexpr uint8_t kDisconnected = 0x80;    // the vector's default source
inline constexpr uint8_t kModeLive = 1;
inline constexpr uint8_t kModeHold = 2;
inline constexpr uint8_t kMappingBoxFlag = 0x02;
inline constexpr uint32_t kStepMs = 10;
}  // namespace engine

class EngineModel {
  public:
    EngineModel(EngineOptions options, EcuMemory& memory);

    // Checks that the calibration holds the maps; with a blank calibration programs the break
    // points and a base fuel map that is off from the engine's needs. Sets up RAM.
    bool start(bool blankCalibration, std::string& error);
    // Runs the engine up to the virtual time of the wall clock.
    void catchUp();
    // RAM was re-initialised (power cycle): the mapping box and live values are set again.
    void powerUp();
    // A knob frame arrived (value as the frame carries it: position << 6).
    void knobFrame(uint16_t value);
    // "engine ..." control commands (the words after "engine"); the answer ends in a line feed.
    std::string command(const std::string& args);

    uint64_t virtualMs() const { return m_now; }

  private:
    struct Point {
        double rpm = 0;
        double load = 0;
    };
    enum class Segment { Ramp, Dwell, Transient };

    void step();
    void nextSegment();
    void rampTo(int row, int column, uint64_t durationMs);
    Point pointAt(uint64_t t) const;
    Point siteValue(int row, int column) const;
    int breakPoints(bool rows, std::vector<double>& out) const;
    double bilinearFuel(const Point& p) const;
    int nearest(bool rows, double value) const;
    double trimFactor();
    uint16_t cell(int row, int column) const;
    double requiredUs(const Point& p) const;
    void writeOutputs();
    void put16(uint32_t at, uint32_t value);
    uint16_t get16(uint32_t at) const;
    uint64_t targetMs() const;
    std::string describe();
    std::string truthText() const;
    std::string knobText() const;
    void programBaseCalibration();

    EngineOptions m_options;
    EcuMemory& m_memory;
    EngineRandom m_random;
    EngineRandom m_noise;
    std::vector<double> m_shape;  // seeded coefficients of the engine's fuel needs

    // Clock: virtual = anchor + (wall - wallAnchor) * speed; "run" moves the anchor on.
    uint64_t m_now = 0;
    uint64_t m_anchorVirtual = 0;
    uint64_t m_anchorWallUs = 0;

    // Operating point path.
    Segment m_segment = Segment::Dwell;
    uint64_t m_segmentStart = 0;
    uint64_t m_segmentLength = 0;
    Point m_from, m_to;
    int m_row = 3, m_column = 3;  // the site the path is at or heading for
    bool m_held = false;          // "engine hold": stay at the site until released
    Point m_point;

    // Lambda: transport delay line of the mixture ratio, first-order lag, noise.
    std::deque<double> m_delay;
    double m_lagged = 1.0;
    double m_lambda = 1.0;
    double m_heldFactor = 1.0;
    double m_factor = 1.0;
    double m_delivered = 0;
    double m_required = 0;

    struct KnobEntry {
        uint64_t at;
        uint16_t value;
        uint32_t count;
    };
    std::deque<KnobEntry> m_knobs;
    uint64_t m_knobTotal = 0;
};

}  // namespace calvora::sim
