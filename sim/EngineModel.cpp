/*
 * Simulates an engine whose operating point wanders across the fuel map kept in ECU memory,
 * advancing in fixed steps of virtual time that follow the steady clock scaled by a speed factor.
 * Each step reads the break points and map from memory, interpolates the fuel delivered, scales it
 * by a trim taken from a pot or the knob selected in memory, and compares it with a seeded model
 * of what the engine needs. The ratio passes through a transport delay, a first-order lag and
 * noise to become lambda, and the results are written back into memory. start must succeed before
 * anything else; command and knobFrame first catch the simulation up to the current target time.
 */
#include "EngineModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "RamMap.h"

namespace calvora::sim {

namespace {

using namespace engine;

constexpr double kTwoPi = 6.283185307179586;
constexpr size_t kDelaySteps = 8;       // transport delay: 80 ms from injector to sensor
constexpr double kLagMs = 100.0;        // the sensor's first-order lag
constexpr double kLambdaNoise = 0.004;  // standard deviation of the sensor's noise
constexpr double kTrimRange = 0.5;      // PERCENTAGE mode: the pot's ends are -50 % and +50 %
// The most virtual time one run command may add, 3 600 000 ms.
constexpr uint64_t kLongestRun = 3'600'000;
// Where the operating point wanders: the part of the map that everyday driving covers.
constexpr int kFirstRow = 1, kLastRow = 9, kFirstColumn = 1, kLastColumn = 11;

// Only differences of this value are used, so the steady clock's epoch does not matter.
uint64_t wallUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The knob address, or the first byte of one of the kPots two-byte pot slots; kFirstPot + 1, for
// instance, falls inside a slot and is not an input, so trimFactor applies no trim for it.
bool isInput(uint8_t source) {
    if (source == kKnob) return true;
    return source >= kFirstPot && source < kFirstPot + 2 * kPots && (source - kFirstPot) % 2 == 0;
}

// Accepts 1 to 10 decimal digits only, which keeps the result below 10^10 and clear of uint64_t
// overflow; signs, spaces and empty text fail.
bool parseNumber(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 10) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Where value lies on ascending break points: the lower index and the fraction to the next.
void locate(const std::vector<double>& points, double value, int& index, double& fraction) {
    // Needs at least two points. With points 500, 1000, 1500 and value 1200 the loop stops at
    // index 1 and the fraction is 200 / 500 = 0.4; values beyond either end pin to index 0 with
    // fraction 0, or to the last pair with fraction 1.
    const int last = static_cast<int>(points.size()) - 1;
    index = 0;
    fraction = 0;
    if (value <= points[0]) return;
    if (value >= points[last]) {
        index = last - 1;
        fraction = 1;
        return;
    }
    while (index < last - 1 && value >= points[index + 1]) ++index;
    const double width = points[index + 1] - points[index];
    // Two equal break points give a zero width, and the fraction is then 0 rather than a division
    // by zero.
    fraction = width > 0 ? std::clamp((value - points[index]) / width, 0.0, 1.0) : 0.0;
}

}  // namespace

// Seeding the two generators with seed * 2 + 1 and seed * 2 + 2 keeps route choices and sensor
// noise on separate streams, so one seed reproduces both.
EngineModel::EngineModel(EngineOptions options, EcuMemory& memory)
    : m_options(options),
      m_memory(memory),
      m_random(options.seed * 2 + 1),
      m_noise(options.seed * 2 + 2) {
    // Drawn once from the seed: the engine's fuel needs (two weights, two phases) and the base
    // map's error (two phases).
    for (int i = 0; i < 6; ++i) m_shape.push_back(m_random.uniform());
}

bool EngineModel::start(bool blankCalibration, std::string& error) {
    const auto holds = [&](uint32_t first, uint32_t length) {
        return m_memory.inChip(first) && m_memory.inChip(first + length - 1);
    };
    // Each table must lie wholly in the chip image: its first and last byte are both checked.
    if (!holds(kRpmBreakPoints, 2 * kColumns) || !holds(kLoadBreakPoints, kRows) ||
        !holds(kFuelMap, 2 * kRows * kColumns)) {
        error =
            "--engine needs the calibration image over 8200-877F (the demo ECU's layout, "
            "--chip-start 8000)";
        return false;
    }
    // The base calibration must come before siteValue below, which reads the break points it
    // writes.
    if (blankCalibration) programBaseCalibration();
    m_anchorWallUs = wallUs();
    m_point = siteValue(m_row, m_column);
    m_from = m_to = m_point;
    m_segment = Segment::Dwell;
    m_segmentStart = 0;
    m_segmentLength = 2000;
    powerUp();
    // The engine starts settled at its first site.
    m_factor = trimFactor();
    m_delivered = bilinearFuel(m_point) * m_factor;
    m_required = requiredUs(m_point);
    // With no fuel delivered the ratio is taken as 1.5, the top of the range writeOutputs clamps
    // lambda to.
    const double ratio = m_delivered > 0 ? m_required / m_delivered : 1.5;
    // Filling the delay line and the lag with the settled ratio means lambda does not begin with a
    // step.
    m_delay.assign(kDelaySteps + 1, ratio);
    m_lagged = m_lambda = ratio;
    writeOutputs();
    return true;
}

void EngineModel::programBaseCalibration() {
    // Speed break points 500, 1000, 1500 ... as two bytes each; load break points 20, 40, 60 ...
    // as single bytes.
    for (int c = 0; c < kColumns; ++c) put16(kRpmBreakPoints + 2 * c, 500 + 500 * c);
    for (int r = 0; r < kRows; ++r)
        m_memory.poke(kLoadBreakPoints + r, static_cast<uint8_t>(20 + 20 * r));
    // A base map that is smoothly off from what the engine needs, by up to about 16 %.
    const double p1 = m_shape[4] * kTwoPi, p2 = m_shape[5] * kTwoPi;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // The two terms reach at most 0.10 + 0.06 = 16 %, in phases drawn from the seed.
            const double error = 0.10 * std::sin(0.6 * c + p1) + 0.06 * std::cos(0.8 * r + p2);
            // Each cell is what the engine needs at that site, skewed by the error and clamped to
            // 16 bits.
            const double value = requiredUs(siteValue(r, c)) * (1.0 + error);
            put16(kFuelMap + 2 * (r * kColumns + c),
                  static_cast<uint32_t>(std::clamp(std::lround(value), 0l, 65535l)));
        }
    }
}

void EngineModel::powerUp() {
    m_memory.poke(kVectorSource, kDisconnected);
    m_memory.poke(kVectorMode, kModeLive);
    // 0x8000 shifted right by 6 is 512, which trimFactor treats as no change.
    for (int pot = 0; pot < kPots; ++pot) put16(kFirstPot + 2 * pot, 0x8000);  // centred
    m_memory.poke(kStatusFlags, m_options.mappingBox ? kMappingBoxFlag : 0);
    m_heldFactor = 1.0;
    writeOutputs();
}

// Speed 0 freezes virtual time at the anchor. Otherwise speed is a multiplier: 2 000 000 us of
// wall time at speed 3 adds 2 000 000 * 3 / 1000 = 6000 ms.
uint64_t EngineModel::targetMs() const {
    if (m_options.speed == 0) return m_anchorVirtual;
    return m_anchorVirtual + (wallUs() - m_anchorWallUs) * m_options.speed / 1000;
}

void EngineModel::catchUp() {
    const uint64_t target = targetMs();
    while (m_now + kStepMs <= target) step();
}

void EngineModel::step() {
    m_now += kStepMs;
    while (m_now >= m_segmentStart + m_segmentLength) nextSegment();
    m_point = pointAt(m_now);
    m_factor = trimFactor();
    m_delivered = bilinearFuel(m_point) * m_factor;
    m_required = requiredUs(m_point);
    // The newest ratio goes on the back; the front, kDelaySteps steps old, is the one the sensor
    // sees.
    m_delay.push_back(m_delivered > 0 ? m_required / m_delivered : 1.5);
    while (m_delay.size() > kDelaySteps + 1) m_delay.pop_front();
    // The first-order lag closes a fraction 1 - exp(-kStepMs / 100) of the gap each step, whatever
    // the step length.
    m_lagged += (m_delay.front() - m_lagged) * (1.0 - std::exp(-double(kStepMs) / kLagMs));
    // Noise is added after the lag, so it never accumulates in m_lagged.
    m_lambda = m_lagged + kLambdaNoise * m_noise.normal();
    writeOutputs();
}

void EngineModel::nextSegment() {
    // Every segment ends at its target.
    m_from = m_point = m_to;
    m_segmentStart += m_segmentLength;
    // While held, the point dwells at the held site in 1000 ms pieces, or first ramps there for
    // 500 ms if it is elsewhere.
    if (m_held) {
        const Point site = siteValue(m_row, m_column);
        if (m_point.rpm == site.rpm && m_point.load == site.load) {
            m_segment = Segment::Dwell;
            m_segmentLength = 1000;
        } else {
            m_segment = Segment::Ramp;
            rampTo(m_row, m_column, 500);
        }
        return;
    }
    switch (m_segment) {
        case Segment::Ramp:
            m_segment = Segment::Dwell;
            m_segmentLength = static_cast<uint64_t>(m_random.between(1500, 3500));
            return;
        case Segment::Transient:
            m_segment = Segment::Dwell;
            m_segmentLength = static_cast<uint64_t>(m_random.between(800, 1500));
            return;
        case Segment::Dwell:
            // From a dwell, 15 % of the time a tip-in follows; otherwise a ramp to a neighbouring
            // site.
            if (m_random.uniform() < 0.15) {
                // A tip-in: the load rises and falls back while the speed holds.
                m_segment = Segment::Transient;
                // The transient keeps m_to, so it ends back at the same site it began from.
                m_segmentLength = 400;
                return;
            }
            int row = m_row, column = m_column;
            // Row and column each move by -1, 0 or +1 within the everyday part of the map, redrawn
            // until at least one of them changes.
            while (row == m_row && column == m_column) {
                row = std::clamp(m_row + m_random.below(3) - 1, kFirstRow,
                                 std::min(kLastRow, kRows - 1));
                column = std::clamp(m_column + m_random.below(3) - 1, kFirstColumn,
                                    std::min(kLastColumn, kColumns - 1));
            }
            rampTo(row, column, static_cast<uint64_t>(m_random.between(400, 1200)));
            m_segment = Segment::Ramp;
            return;
    }
}

void EngineModel::rampTo(int row, int column, uint64_t durationMs) {
    m_row = row;
    m_column = column;
    m_to = siteValue(row, column);
    m_segmentLength = durationMs;
}

EngineModel::Point EngineModel::pointAt(uint64_t t) const {
    // The fraction of the segment already elapsed; a zero-length segment counts as complete.
    const double f =
        m_segmentLength ? std::clamp(double(t - m_segmentStart) / double(m_segmentLength), 0.0, 1.0)
                        : 1.0;
    switch (m_segment) {
        case Segment::Ramp:
            return {m_from.rpm + (m_to.rpm - m_from.rpm) * f,
                    m_from.load + (m_to.load - m_from.load) * f};
        case Segment::Transient:
            // Half a sine period: the load peaks 50 above the site at mid-segment, capped at 255,
            // and is back at the site by the end.
            return {m_to.rpm, std::min(255.0, m_to.load + 50.0 * std::sin(f * kTwoPi / 2))};
        case Segment::Dwell:
            break;
    }
    return m_to;
}

// The tables are read from memory on each call, so calibration bytes changed over the link take
// effect on the next step.
int EngineModel::breakPoints(bool rows, std::vector<double>& out) const {
    out.clear();
    const int count = rows ? kRows : kColumns;
    for (int i = 0; i < count; ++i) {
        if (rows) {
            uint8_t b = 0;
            m_memory.peek(kLoadBreakPoints + i, b);
            out.push_back(b);
        } else {
            out.push_back(get16(kRpmBreakPoints + 2 * i));
        }
    }
    return count;
}

EngineModel::Point EngineModel::siteValue(int row, int column) const {
    std::vector<double> rpm, load;
    breakPoints(false, rpm);
    breakPoints(true, load);
    // Columns index speed and rows index load.
    return {rpm[column], load[row]};
}

uint16_t EngineModel::cell(int row, int column) const {
    return get16(kFuelMap + 2 * (row * kColumns + column));
}

double EngineModel::bilinearFuel(const Point& p) const {
    std::vector<double> rpm, load;
    breakPoints(false, rpm);
    breakPoints(true, load);
    int c = 0, r = 0;
    double fc = 0, fr = 0;
    locate(rpm, p.rpm, c, fc);
    locate(load, p.load, r, fr);
    const double top = cell(r, c) * (1 - fc) + cell(r, c + 1) * fc;
    const double bottom = cell(r + 1, c) * (1 - fc) + cell(r + 1, c + 1) * fc;
    return top * (1 - fr) + bottom * fr;
}

int EngineModel::nearest(bool rows, double value) const {
    std::vector<double> points;
    breakPoints(rows, points);
    int best = 0;
    for (int i = 1; i < static_cast<int>(points.size()); ++i)
        if (std::fabs(points[i] - value) < std::fabs(points[best] - value)) best = i;
    return best;
}

// Hold mode returns the factor last computed in live mode, which powerUp resets to 1; any other
// mode, or a source that is not an input, gives 1.
double EngineModel::trimFactor() {
    uint8_t source = 0, mode = 0;
    m_memory.peek(kVectorSource, source);
    m_memory.peek(kVectorMode, mode);
    mode &= kModeBits;
    if (!isInput(source)) return 1.0;
    if (mode == kModeHold) return m_heldFactor;
    if (mode != kModeLive) return 1.0;
    // The 10-bit position in the top bits; 511 and 512 both mean no change.
    const int h = get16(source) >> 6;
    // Position 0 gives 0.5 and 1023 gives 1.5; 768 gives 1 + (1536 / 1023 - 1) * 0.5, about 1.25.
    m_heldFactor = (h == 511 || h == 512) ? 1.0 : 1.0 + (2.0 * h / 1023.0 - 1.0) * kTrimRange;
    return m_heldFactor;
}

double EngineModel::requiredUs(const Point& p) const {
    // Load and speed are clamped to 0-255 and 0-8000 before scaling to 0-1 for the seeded ripples.
    const double lf = std::clamp(p.load, 0.0, 255.0) / 255.0;
    const double rf = std::clamp(p.rpm, 0.0, 8000.0) / 8000.0;
    // A bell around 4500 rpm lifts the efficiency from 0.80 towards 1.00; the seeded terms add up
    // to about 5 % and 4 % more or less.
    const double torque = std::exp(-std::pow((p.rpm - 4500.0) / 2600.0, 2));
    const double ve =
        0.80 + 0.20 * torque +
        0.05 * (2 * m_shape[0] - 1) * std::sin(kTwoPi * 1.3 * rf + kTwoPi * m_shape[1]) +
        0.04 * (2 * m_shape[2] - 1) * std::cos(kTwoPi * 0.9 * lf + kTwoPi * m_shape[3]);
    // The need grows linearly with load: 700 at zero load to 11 200 at 255, before the efficiency;
    // at 4500 rpm with no ripple, full load needs 11 200.
    return (700.0 + 10500.0 * lf) * ve;
}

void EngineModel::writeOutputs() {
    put16(ram::kEngineSpeed,
          static_cast<uint32_t>(std::clamp(std::lround(m_point.rpm), 0l, 65535l)));
    const long load = std::clamp(std::lround(m_point.load), 0l, 255l);
    m_memory.poke(kLoad, static_cast<uint8_t>(load));
    // Throttle is the load scaled to 0-200: a load of 255 gives 200.
    m_memory.poke(ram::kThrottle, static_cast<uint8_t>(load * 200 / 255));
    const double lambda = std::clamp(m_lambda, 0.5, 1.5);
    // Lambda 0.5-1.5 maps onto 0-65535; 1.0 stores as lround(32767.5) = 32768.
    put16(kLambda, static_cast<uint32_t>(std::lround((lambda - 0.5) * 65535.0)));
    put16(kDelivered, static_cast<uint32_t>(std::clamp(std::lround(m_delivered), 0l, 65535l)));
    const int row = nearest(true, m_point.load), column = nearest(false, m_point.rpm);
    // The cell nearest the operating point, scaled by the current trim factor.
    put16(kFuelTrim,
          static_cast<uint32_t>(std::clamp(std::lround(cell(row, column) * m_factor), 0l, 65535l)));
    // The low four bytes of the virtual time, lowest first.
    for (int i = 0; i < 4; ++i) m_memory.poke(kClock + i, static_cast<uint8_t>(m_now >> (8 * i)));
}

// Low byte first; bits above 16 are dropped.
void EngineModel::put16(uint32_t at, uint32_t value) {
    m_memory.poke(at, static_cast<uint8_t>(value));
    m_memory.poke(at + 1, static_cast<uint8_t>(value >> 8));
}

uint16_t EngineModel::get16(uint32_t at) const {
    uint8_t low = 0, high = 0;
    m_memory.peek(at, low);
    m_memory.peek(at + 1, high);
    return static_cast<uint16_t>(low | high << 8);
}

void EngineModel::knobFrame(uint16_t value) {
    // Catching up first stamps the entry with the current virtual time.
    catchUp();
    put16(kKnob, value);
    ++m_knobTotal;
    // Repeats of the same value only raise the count; the log keeps at most 256 runs of values and
    // drops the oldest, while m_knobTotal counts every frame.
    if (!m_knobs.empty() && m_knobs.back().value == value) {
        ++m_knobs.back().count;
        return;
    }
    m_knobs.push_back({m_now, value, 1});
    if (m_knobs.size() > 256) m_knobs.pop_front();
}

std::string EngineModel::describe() {
    uint8_t source = 0, mode = 0, flags = 0;
    m_memory.peek(kVectorSource, source);
    m_memory.peek(kVectorMode, mode);
    m_memory.peek(kStatusFlags, flags);
    // snprintf truncates the line if it ever outgrows the buffer.
    char text[400];
    std::snprintf(text, sizeof text,
                  "OK time=%llu speed=%u seed=%llu rpm=%.0f load=%.0f row=%d column=%d "
                  "lambda=%.4f delivered=%.0f required=%.0f factor=%.4f trimmed=%u source=%02X "
                  "mode=%u box=%s hold=%s\n",
                  static_cast<unsigned long long>(m_now), m_options.speed,
                  static_cast<unsigned long long>(m_options.seed), m_point.rpm, m_point.load,
                  nearest(true, m_point.load), nearest(false, m_point.rpm), m_lambda, m_delivered,
                  m_required, m_factor, get16(kFuelTrim), source, mode,
                  (flags & kMappingBoxFlag) ? "on" : "off", m_held ? "on" : "off");
    return text;
}

std::string EngineModel::truthText() const {
    std::string out = "OK";
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            out += " " + std::to_string(std::lround(requiredUs(siteValue(r, c))));
    return out + "\n";
}

std::string EngineModel::knobText() const {
    std::string out = "OK total=" + std::to_string(m_knobTotal);
    char entry[48];
    for (const KnobEntry& k : m_knobs) {
        std::snprintf(entry, sizeof entry, " %llu:%04X*%u", static_cast<unsigned long long>(k.at),
                      k.value, k.count);
        out += entry;
    }
    return out + "\n";
}

std::string EngineModel::command(const std::string& args) {
    catchUp();
    std::istringstream in(args);
    std::string verb, a, b, extra;
    in >> verb >> a >> b >> extra;
    // A fourth word is refused; an empty verb reports status.
    if (!extra.empty()) return "ERR too many arguments\n";
    uint64_t x = 0, y = 0;
    if (verb.empty() || verb == "status") return describe();
    if (verb == "time") return "OK " + std::to_string(m_now) + "\n";
    if (verb == "run") {
        if (!parseNumber(a, x) || x > kLongestRun || !b.empty())
            return "ERR usage: engine run MS (at most 3600000)\n";
        // Moving the anchor makes virtual time jump x ms at once, whatever the speed.
        m_anchorVirtual += x;
        catchUp();
        return "OK " + std::to_string(m_now) + "\n";
    }
    if (verb == "speed") {
        if (!parseNumber(a, x) || x > 1000 || !b.empty()) return "ERR usage: engine speed 0-1000\n";
        // Folding the time elapsed at the old speed into the anchor keeps virtual time from
        // jumping when the speed changes.
        m_anchorVirtual = targetMs();
        m_anchorWallUs = wallUs();
        m_options.speed = static_cast<uint32_t>(x);
        return "OK\n";
    }
    if (verb == "truth") return truthText();
    if (verb == "site") {
        const int row = nearest(true, m_point.load), column = nearest(false, m_point.rpm);
        return "OK " + std::to_string(row) + " " + std::to_string(column) + "\n";
    }
    if (verb == "pot") {
        if (!parseNumber(a, x) || x < 1 || x > kPots || !parseNumber(b, y) || y > 1023)
            return "ERR usage: engine pot 1-4 0-1023\n";
        // The 0-1023 position goes into the top 10 bits, matching the shift right by 6 in
        // trimFactor.
        put16(kFirstPot + 2 * static_cast<uint32_t>(x - 1), static_cast<uint32_t>(y << 6));
        return "OK\n";
    }
    if (verb == "knobs") {
        if (a == "clear" && b.empty()) {
            m_knobs.clear();
            m_knobTotal = 0;
            return "OK\n";
        }
        if (!a.empty()) return "ERR usage: engine knobs [clear]\n";
        return knobText();
    }
    if (verb == "mapping-box") {
        if ((a != "on" && a != "off") || !b.empty())
            return "ERR usage: engine mapping-box on|off\n";
        m_options.mappingBox = a == "on";
        uint8_t flags = 0;
        m_memory.peek(kStatusFlags, flags);
        // Only the mapping-box bit changes; the other flags are kept.
        flags = m_options.mappingBox ? (flags | kMappingBoxFlag) : (flags & ~kMappingBoxFlag);
        m_memory.poke(kStatusFlags, flags);
        return "OK\n";
    }
    if (verb == "hold") {
        if (!parseNumber(a, x) || x >= kRows || !parseNumber(b, y) || y >= kColumns)
            return "ERR usage: engine hold ROW COLUMN\n";
        // From here: a ramp to the site, then dwells there until released.
        m_held = true;
        // The ramp starts from the current point, now; when it ends, nextSegment keeps the point
        // at the site while m_held is set.
        m_from = m_point;
        m_segmentStart = m_now;
        m_segment = Segment::Ramp;
        rampTo(static_cast<int>(x), static_cast<int>(y), 500);
        return "OK\n";
    }
    if (verb == "release") {
        // The current segment runs to its end, and random wandering then resumes from the held
        // site.
        m_held = false;
        return "OK\n";
    }
    return "ERR unknown engine command '" + verb + "'\n";
}

}  // namespace calvora::sim
