/*
 * Turns a changed map cell into a 10-bit virtual-pot position, and packs positions into the three
 * knob bytes. RuleOfType picks the trim rule from a vector's type by whole-word matching.
 * KnobForCell then scales the cell's PC-copy value by that rule, against either the start copy or
 * the vector's limits. When the value lay outside the rule's span, it also reports the value that
 * the clamped position stands for, so the PC copy can be set back to it. PackKnob and KnobPosition
 * are inverses over 0..1023.
 */
#include "mapping/KnobLiveMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace calvora::mapping {

namespace {

// Letters, digits and '_' all count as word characters, so "ABSOLUTE_2" does not contain the word
// "ABSOLUTE".
bool WordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool HasWord(std::string_view text, std::string_view word) {
    // Each search restarts one character past the last hit, so every occurrence is tried,
    // including overlapping ones.
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        const bool before = at == 0 || !WordCharacter(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool after = end == text.size() || !WordCharacter(text[end]);
        if (before && after) return true;
    }
    return false;
}

// Clamps at long long width before narrowing, so a large rounded value cannot wrap when it becomes
// an int.
int Clamp(long long position) {
    return static_cast<int>(std::clamp<long long>(position, 0, kKnobMaximum));
}

long long Round(double v) {
    return std::llround(v);
}

}  // namespace

// Example: position 513 gives high = 513 >> 2 = 128 and low = (513 * 64) % 256 = 64, so the bytes
// are {192, 64, 128}; KnobPosition reads back (128 * 256 + 64) / 64 = 513.
KnobBytes PackKnob(int position) {
    const int h = std::clamp(position, 0, kKnobMaximum);
    const auto high = static_cast<std::uint8_t>((h >> 2) & 0xFF);
    const auto low = static_cast<std::uint8_t>((h * 64) % 256);
    return {static_cast<std::uint8_t>((low + high) % 256), low, high};
}

int KnobPosition(const KnobBytes& bytes) {
    return (bytes[2] * 256 + bytes[1]) / 64;
}

std::optional<KnobRule> RuleOfType(std::string_view type) {
    std::optional<KnobRule> rule;
    if (HasWord(type, "SUBSTITUTION")) rule = KnobRule::Substitution;
    if (HasWord(type, "PERCENTAGE")) rule = KnobRule::Percentage;
    if (HasWord(type, "ABSOLUTEMIDOFFSET")) rule = KnobRule::AbsoluteMidOffset;
    if (HasWord(type, "ABSOLUTE")) rule = KnobRule::Absolute;
    return rule;
}

std::optional<KnobStep> KnobForCell(KnobRule rule, const KnobVectorLimits& vector,
                                    const KnobCell& cell) {
    // A NaN or infinite value would make every rule's arithmetic meaningless, so the cell yields
    // no step.
    for (double v : {cell.startRaw, cell.pcRaw, cell.startValue, cell.pcValue})
        if (!std::isfinite(v)) return std::nullopt;
    KnobStep step;
    const double r = vector.range;
    switch (rule) {
        case KnobRule::Substitution:
            // Scales a 16-bit raw value onto 1024 steps: 32768 gives 512, and 65535 rounds to
            // 1024, which is clamped to 1023.
            step.position = Clamp(Round(cell.pcRaw / 65536.0 * 1024.0));
            break;
        case KnobRule::Percentage: {
            if (r == 0) return std::nullopt;
            // Uses raw values, not engineering values. Example: with r = 10, startRaw 200 and
            // pcRaw 210, ratio = 1.05 and q = 0.05 / 0.1 = 0.5, giving round(767.5) = 768.
            const double ratio = cell.startRaw == 0 ? 1.0 : cell.pcRaw / cell.startRaw;
            const double q = std::clamp((ratio - 1.0) / (r / 100.0), -1.0, 1.0);
            if (q == 0) {
                step.position = 512;
            } else if (q > 0) {
                step.position = Clamp(Round(q * 511 + 512));
            } else {
                // The lower half spans 1..511. At q = -1, h is 0 and is moved to 1, so this rule
                // never yields position 0.
                const long long h = Round(q * 511 + 511);
                step.position = h == 0 || h >= 512 ? 1 : Clamp(h);
            }
            break;
        }
        case KnobRule::AbsoluteMidOffset: {
            if (r == 0) return std::nullopt;
            // Example: with r = 2 and startValue 10, pcValue 11 gives q = 0.5 and position 511 +
            // 256 = 767. pcValue 14 gives q = 2, which is clipped to position 1023.
            double q = (cell.pcValue - cell.startValue) / r;
            step.clipped = q < -1 || q > 1;
            q = std::clamp(q, -1.0, 1.0);
            if (q == 0)
                step.position = 511;
            else if (q < 0)
                step.position = Clamp(511 - Round(-q * 511));
            else
                step.position = Clamp(511 + Round(q * 512));
            break;
        }
        case KnobRule::Absolute: {
            const double l = vector.minimum, u = vector.maximum;
            if (l == u) return std::nullopt;
            // Measures from the lower limit even when minimum > maximum. Example: with limits
            // 0..100, pcValue 50 gives 512; pcValue 120 clips to 1023.
            double w = (cell.pcValue - std::min(l, u)) / std::fabs(u - l);
            step.clipped = w < 0 || w > 1;
            w = std::clamp(w, 0.0, 1.0);
            // A full-scale position of 1024 does not fit the 10-bit field (it would pack as
            // 0): the pot's last position stands for it.
            step.position = Clamp(Round(w * 1024));
            break;
        }
    }
    if (!step.clipped) return step;
    // Takes the position as the packed bytes carry it back, so the write-back matches what the
    // knob receives.
    const int p = KnobPosition(PackKnob(step.position));
    switch (rule) {
        case KnobRule::Substitution:
            step.writeBack = p / 1024.0 * 65536.0;
            step.writeBackIsRaw = true;
            break;
        case KnobRule::Percentage: {
            const double d = p == 511 ? 0.5 : p / 1023.0;
            step.writeBack = cell.startValue + (2 * d - 1) * (r / 100.0) * cell.startValue;
            break;
        }
        case KnobRule::AbsoluteMidOffset:
            // For the clipped example above (p = 1023, r = 2, start 10), this gives (2 - 1) * 2 +
            // 10 = 12.
            step.writeBack = (2.0 * p / 1023.0 - 1.0) * r + cell.startValue;
            break;
        case KnobRule::Absolute:
            // With limits 0..100 and p = 1023, this gives 100 * 1023 / 1024 ≈ 99.9, not the limit
            // itself.
            step.writeBack = vector.minimum + (vector.maximum - vector.minimum) * p / 1024.0;
            break;
    }
    return step;
}

}  // namespace calvora::mapping
