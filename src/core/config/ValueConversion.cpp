#include "config/ValueConversion.h"

#include <cmath>
#include <limits>

#include "platform/Numbers.h"

namespace calvora {

namespace {

constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;

// Truncation toward zero into a signed 64-bit raw value (stored in the unsigned raw type).
// Saturates instead of the undefined behaviour of an out-of-range cast; the saturated values
// still lie outside every raw range, so later range checks fail as they should.
std::uint64_t TruncToRaw(float v) {
    constexpr float kTwo63 = 9223372036854775808.0f;
    if (std::isnan(v)) return 0;
    if (v >= kTwo63) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (v <= -kTwo63) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// float(raw / M) with raw taken as a signed 64-bit number; M must not be 0.
float FractionOfFullScale(std::uint64_t raw, std::uint64_t fullScale) {
    const double quotient =
        static_cast<double>(static_cast<std::int64_t>(raw)) / static_cast<double>(fullScale);
    return static_cast<float>(quotient);
}

}  // namespace

std::uint64_t RawFullScale(std::uint16_t bytesPerCell) {
    if (bytesPerCell == 0 || bytesPerCell > 8) return 0;
    if (bytesPerCell == 8) return std::numeric_limits<std::uint64_t>::max();
    return (std::uint64_t{1} << (8u * bytesPerCell)) - 1;
}

bool ToSigned(const CellFormat& format, std::uint64_t& raw) {
    if (!format.isSigned) return false;
    if (format.bytesPerCell == 0 || format.bytesPerCell > 8) return false;
    const std::uint64_t signBit = std::uint64_t{1} << (8u * format.bytesPerCell - 1);
    if (raw & signBit) {
        raw &= signBit - 1;
    } else {
        raw |= signBit;
    }
    return true;
}

bool Prescale(const CellFormat& format, std::uint64_t& raw) {
    if (!format.prescaled) return true;
    // An empty prescale range has no fraction to give.
    if (format.prescaleMaximum == format.prescaleMinimum) return false;
    const std::int64_t low = format.prescaleMinimum;
    const std::int64_t high = format.prescaleMaximum;
    const std::int64_t r = static_cast<std::int64_t>(raw & kLow32);
    // The differences are taken as plain (signed) numbers: a raw value below the minimum gives a
    // negative fraction rather than a wrapped huge one, and a falling prescale range works.
    const float quotient =
        static_cast<float>(static_cast<double>(r - low) / static_cast<double>(high - low));
    const float fullScale = static_cast<float>(RawFullScale(format.bytesPerCell));
    const float product = quotient * fullScale;
    raw = TruncToRaw(product);
    return true;
}

bool ScaleRaw(const CellFormat& format, std::uint64_t raw, float& value) {
    if (!format.numeric) return false;
    const std::uint64_t fullScale = RawFullScale(format.bytesPerCell);
    if (fullScale == 0) return false;
    const float fraction = FractionOfFullScale(raw, fullScale);
    if (fraction < 0.0f || fraction > 1.0f) return false;
    const float minimum = format.numeric->scaleMinimum;
    const float span = format.numeric->scaleMaximum - minimum;
    const float offset = fraction * span;
    value = minimum + offset;
    return true;
}

bool RawToValue(const CellFormat& format, std::uint64_t raw, float& value) {
    ToSigned(format, raw);
    if (!Prescale(format, raw)) return false;
    return ScaleRaw(format, raw, value);
}

ValueToRawResult ValueToRawEx(const CellFormat& format, float value, std::uint64_t& raw) {
    if (!format.numeric) return ValueToRawResult::NoScale;
    const float minimum = format.numeric->scaleMinimum;
    const float maximum = format.numeric->scaleMaximum;
    const std::uint64_t fullScale = RawFullScale(format.bytesPerCell);
    if (minimum == maximum || fullScale == 0) return ValueToRawResult::NoRawProduced;
    if (std::isnan(value)) return ValueToRawResult::Rejected;

    // Clamp into the scale range (either order); infinities clamp like any other value.
    const float lower = minimum < maximum ? minimum : maximum;
    const float upper = minimum < maximum ? maximum : minimum;
    bool clamped = false;
    float v = value;
    if (v < lower) {
        v = lower;
        clamped = true;
    } else if (v > upper) {
        v = upper;
        clamped = true;
    }

    const float offset = v - minimum;
    const float span = maximum - minimum;
    const float h = offset / span;

    float r;
    if (format.prescaled) {
        const double low = format.prescaleMinimum;
        const double range = static_cast<double>(static_cast<std::int64_t>(format.prescaleMaximum) -
                                                 static_cast<std::int64_t>(format.prescaleMinimum));
        r = static_cast<float>(low + range * static_cast<double>(h));
    } else {
        r = static_cast<float>(static_cast<double>(fullScale) * static_cast<double>(h));
    }
    // A scale range that overflows (infinite limits) leaves no number to write.
    if (std::isnan(r)) return ValueToRawResult::Rejected;

    // Round half up, then keep the result within the cell. float(M) can lie above M (2^32 for a
    // four-byte cell): reaching it is still the top of the range, going beyond it is clamping
    // (a prescale range wider than the cell).
    const float top = static_cast<float>(fullScale);
    std::uint64_t out;
    if (r < 0.0f) {
        out = 0;
        clamped = true;
    } else if (r >= top) {
        out = fullScale;
        if (r > top) clamped = true;
    } else {
        const float whole = std::trunc(r);
        out = static_cast<std::uint64_t>(whole);
        if (r - whole >= 0.5f) ++out;
        if (out > fullScale) out = fullScale;
    }
    ToSigned(format, out);
    raw = out;
    return clamped ? ValueToRawResult::Clamped : ValueToRawResult::InRange;
}

bool ValueToRaw(const CellFormat& format, float value, std::uint64_t& raw) {
    const ValueToRawResult result = ValueToRawEx(format, value, raw);
    return result == ValueToRawResult::InRange || result == ValueToRawResult::NoRawProduced;
}

bool RawToFraction(const CellFormat& format, std::uint64_t raw, float& fraction) {
    if (!format.numeric) return false;
    const std::uint64_t fullScale = RawFullScale(format.bytesPerCell);
    if (fullScale == 0) return false;
    ToSigned(format, raw);
    if (!Prescale(format, raw)) return false;
    fraction = FractionOfFullScale(raw, fullScale);
    return true;
}

bool RawToDisplayFraction(const CellFormat& format, std::uint64_t raw, float& fraction) {
    fraction = 0.0f;
    if (format.numeric) {
        const CORVData_ScaleInfo& s = *format.numeric;
        float full = 0.0f;
        if (!RawToFraction(format, raw, full)) return false;
        const float displaySpan = s.displayMaximum - s.displayMinimum;
        if (displaySpan == 0.0f || std::isnan(displaySpan)) return false;
        const float span = s.scaleMaximum - s.scaleMinimum;
        const float offset = span * full;
        const float value = s.scaleMinimum + offset;
        const float fromDisplayMinimum = value - s.displayMinimum;
        fraction = fromDisplayMinimum / displaySpan;
        return true;
    }
    if (format.string && format.string->numberOfStates >= 2) {
        const int index = format.string->FirstMatch(raw);
        if (index < 0) return false;
        fraction =
            static_cast<float>(index) / static_cast<float>(format.string->numberOfStates - 1);
        return true;
    }
    return false;
}

namespace {

bool RawToTextWith(const CellFormat& format, std::uint64_t raw, int decimals, std::string& text) {
    text.clear();
    if (format.numeric) {
        float value = 0.0f;
        if (!RawToValue(format, raw, value)) return false;
        text = FormatFixed(static_cast<double>(value), decimals);
        return true;
    }
    if (format.string) {
        const int index = format.string->LastMatch(raw);
        if (index >= 0 && static_cast<std::size_t>(index) < format.string->texts.size()) {
            text = format.string->texts[static_cast<std::size_t>(index)];
        }
    }
    return true;
}

}  // namespace

bool RawToText(const CellFormat& format, std::uint64_t raw, std::string& text) {
    const int decimals = format.numeric ? format.numeric->precision : 0;
    return RawToTextWith(format, raw, decimals, text);
}

bool RawToText4(const CellFormat& format, std::uint64_t raw, std::string& text) {
    return RawToTextWith(format, raw, 4, text);
}

}  // namespace calvora
