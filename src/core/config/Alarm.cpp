/*
 * Keeps alarm switches and setup copies working on raw ECU data. EvaluateAlarm chooses the
 * parameter an alarm shows by testing its cases against their input buffers, then rebuilds the
 * alarm's flat presentation from that parameter. NoteAlarmInput only flags an alarm that has a
 * case reading the given buffer and leaves the re-evaluation to the caller. CopySetupCells copies
 * cells between two byte buffers, either whole or by cell ranges.
 */
#include <algorithm>

#include "config/Parameter.h"
#include "config/Sections.h"

namespace calvora {

namespace {

// Builds a fresh value from p and then moves it into out. Scale fields fall back on out's old
// values. The state fields of a parameter without a string scale take AlarmPresentation's
// defaults, not the old values.
void Present(AlarmPresentation& out, const CORVData_Parameter& p) {
    AlarmPresentation a;
    a.group = p.group;
    a.title = p.title;
    a.text3 = p.text3;
    a.information = p.information;
    a.page = p.page;
    a.location = p.location;
    a.address = p.address;
    a.numberOfCells = p.numberOfCells;
    a.bytesPerCell = p.bytesPerCell;
    a.addressWidth = p.addressWidth;
    a.isSigned = p.isSigned;
    a.isMap = p.isMap;
    a.prescaled = p.prescaled;
    a.prescaleMinimum = p.prescaleMinimum;
    a.prescaleMaximum = p.prescaleMaximum;
    a.scaleKind = p.scaleKind;
    a.checkbox = p.checkbox;
    a.precision = p.precision;
    a.layoutCode = p.layoutCode;
    a.ondrelisColour = p.ondrelisColour;
    a.ondrelisVariable = p.ondrelisVariable;
    a.dummy = p.dummy;
    a.numberOfDimensions = p.numberOfDimensions;
    if (const CORVData_ScaleInfo* s = p.numericScale) {
        a.units = s->units;
        a.scalePrecision = s->precision;
        a.scaleMinimum = s->scaleMinimum;
        a.scaleMaximum = s->scaleMaximum;
        a.scaleInterval = s->scaleInterval;
        a.scalePoints = static_cast<float>(s->scalePoints);
        a.displayMinimum = s->displayMinimum;
        a.displayMaximum = s->displayMaximum;
        a.displayInterval = s->displayInterval;
        a.displayPoints = static_cast<float>(s->displayPoints);
    } else {
        // Without a numeric scale the previous scale values stay, as the copy only refills them
        // from a numeric scale.
        a.units = out.units;
        a.scalePrecision = out.scalePrecision;
        a.scaleMinimum = out.scaleMinimum;
        a.scaleMaximum = out.scaleMaximum;
        a.scaleInterval = out.scaleInterval;
        a.scalePoints = out.scalePoints;
        a.displayMinimum = out.displayMinimum;
        a.displayMaximum = out.displayMaximum;
        a.displayInterval = out.displayInterval;
        a.displayPoints = out.displayPoints;
    }
    if (const CORVData_StringStateInfo* s = p.stringScale) {
        a.numberOfStates = s->numberOfStates;
        a.colourCoded = s->colourCoded;
        a.stateTexts = s->texts;
        a.stateMasks = s->masks;
        a.stateValues = s->values;
        a.stateColours = s->colours;
    }
    out = std::move(a);
}

}  // namespace

void EvaluateAlarm(CORVData_Switch& alarm) {
    // Starting from the base means the base is shown when no case matches.
    alarm.currentParameter = alarm.baseParameter;
    for (const AlarmCase& c : alarm.cases) {
        if (!c.inputBuffer || !c.replacement) continue;
        const std::vector<std::uint8_t>& data = c.inputBuffer->data;
        // Up to the first eight bytes are packed big-endian, and longer buffers are read no
        // further. For example, {0x12, 0x34} gives 0x1234, which matches value 0x1200 under mask
        // 0xFF00.
        const std::size_t n = std::min<std::size_t>(data.size(), 8);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data[i];
        // Cases are tried in list order and the first match wins.
        if ((v & c.mask) == c.value) {
            alarm.currentParameter = c.replacement;
            break;
        }
    }
    // currentParameter is null when the base is null, and then the presentation is left unchanged.
    if (alarm.currentParameter) Present(alarm.presentation, *alarm.currentParameter);
}

void NoteAlarmInput(CORVData_Switch& alarm, const CORVData_RawBlob* buffer) {
    if (!buffer) return;
    // This only marks the alarm; a later EvaluateAlarm does the work.
    for (const AlarmCase& c : alarm.cases)
        if (c.inputBuffer == buffer) alarm.changed = true;
}

bool CopySetupCells(const CORVData_SetupEntry& entry, const std::vector<std::uint8_t>& source,
                    std::vector<std::uint8_t>& target, std::uint16_t bytesPerCell) {
    // Zero bytes per cell would divide by zero below, so this case fails first.
    if (bytesPerCell == 0) return false;
    if (!entry.ranged) {
        // The unranged copy takes as many bytes as both buffers hold, from the start of each. It
        // is false only when either buffer is empty.
        const std::size_t n = std::min(source.size(), target.size());
        std::copy_n(source.begin(), n, target.begin());
        return n > 0;
    }
    if (entry.sourceFirst > entry.sourceLast || entry.targetFirst > entry.targetLast) return false;
    // Negative starts are refused before they can be used as offsets.
    if (entry.sourceFirst < 0 || entry.targetFirst < 0) return false;
    const std::int64_t sourceCells = static_cast<std::int64_t>(source.size() / bytesPerCell);
    const std::int64_t targetCells = static_cast<std::int64_t>(target.size() / bytesPerCell);
    // Clamp both ranges to their buffers; copying stops when either range ends.
    const std::int64_t sourceLast = std::min(entry.sourceLast, sourceCells - 1);
    const std::int64_t targetLast = std::min(entry.targetLast, targetCells - 1);
    if (entry.sourceFirst > sourceLast || entry.targetFirst > targetLast) return false;
    // Example with 2-byte cells: a source of 10 bytes (5 cells), a target of 6 bytes (3 cells),
    // and ranges 1..4 and 0..9. Then sourceLast is 4, targetLast is 2, and cells = min(3, 2) + 1 =
    // 3, so 6 bytes go from source offset 2 to target offset 0.
    const std::int64_t cells =
        std::min(sourceLast - entry.sourceFirst, targetLast - entry.targetFirst) + 1;
    std::copy_n(source.begin() + entry.sourceFirst * bytesPerCell, cells * bytesPerCell,
                target.begin() + entry.targetFirst * bytesPerCell);
    return true;
}

}  // namespace calvora
