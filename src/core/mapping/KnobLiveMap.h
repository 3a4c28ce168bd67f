#pragma once
// Knob LiveMap: on ECUs with an internal mapping box the host does not write map cells; it moves
// a virtual pot whose position the ECU applies to the site through the map's mapping vector. A
// cell changed in the PC copy becomes a 10-bit pot position by the vector's trim rule.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace calvora::mapping {

// The three bytes of the knob value: [0] = ([1] + [2]) mod 256, [1] the two low bits of the
// position in bits 7..6, [2] the position's high eight bits.
using KnobBytes = std::array<std::uint8_t, 3>;
inline constexpr KnobBytes kKnobCentred = {0x80, 0x00, 0x80};
inline constexpr int kKnobMaximum = 1023;

// Packs a position (clamped to 0..1023) into the knob bytes, and reads it back.
KnobBytes PackKnob(int position);
int KnobPosition(const KnobBytes& bytes);

enum class KnobRule { Substitution, Percentage, AbsoluteMidOffset, Absolute };

// The rule a vector's type selects: each rule's word must stand as a whole word, tried in the
// order above with a later match winning (so "ABSOLUTEMIDOFFSET" is not "ABSOLUTE").
std::optional<KnobRule> RuleOfType(std::string_view type);

// One cell of the map: raw values in the start copy (o) and in the PC copy (n), and their
// engineering values.
struct KnobCell {
    double startRaw = 0, pcRaw = 0;
    double startValue = 0, pcValue = 0;
};

struct KnobVectorLimits {
    float minimum = 0, maximum = 0, range = 0;
};

struct KnobStep {
    int position = 512;
    bool clipped = false;
    // When clipped: the value the position stands for, to be put back into the PC copy; raw
    // for SUBSTITUTION, engineering otherwise.
    double writeBack = 0;
    bool writeBackIsRaw = false;
};

// The pot position for a changed cell; nothing when the rule's real is 0, its limits are equal,
// or a value is not a number (the step changes nothing then).
std::optional<KnobStep> KnobForCell(KnobRule rule, const KnobVectorLimits& vector,
                                    const KnobCell& cell);

}  // namespace calvora::mapping
