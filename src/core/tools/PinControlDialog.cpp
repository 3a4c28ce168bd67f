/*
 * Checks what the PIN dialogs' boxes hold and turns it into numbers: ValidatePinDialog stops at
 * the first broken rule with that rule's complaint text, and EnterPINCode parses a typed PIN and
 * passes it to the device with SetPinCode.
 */
#include "tools/PinControlDialog.h"

#include "platform/Prompts.h"
#include "tools/PinControlRequests.h"

namespace calvora {

std::optional<std::uint16_t> ParsePinText(std::string_view text) {
    // The length limit allows at most five digits, so the value, at most 99999, fits in 32 bits
    // before the 16-bit check: "70000" is refused, and "0042" gives 42.
    if (text.empty() || text.size() > kOldPinLimit) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

namespace {

PinDialogResult Complain(std::string_view text) {
    PinDialogResult r;
    r.complaint = std::string(text);
    return r;
}

}  // namespace

PinDialogResult ValidatePinDialog(const PinDialogInput& input) {
    PinDialogResult result;
    // A letter among the digits, or a number beyond 16 bits, is not a number (a plain decimal
    // read would take "12a4" as 12 and 99999 as a wrapped value).
    if (!input.oldPin.empty()) {
        // Lengths are checked before digits, so "12a" gets the length complaint, not the number
        // one.
        if (input.oldPin.size() < 4 || input.oldPin.size() > 5) return Complain(kOldPinLengthText);
        std::optional<std::uint16_t> old = ParsePinText(input.oldPin);
        if (!old) return Complain(kOldPinNumberText);
        result.oldPin = *old;
    }
    if (input.newPin.empty()) {
        // Removal: the confirmation is not looked at.
        result.accepted = true;
        return result;
    }
    // Exactly four digits keep a new PIN at most 9999, below kRemovePin.
    if (input.newPin.size() != 4) return Complain(kNewPinLengthText);
    std::optional<std::uint16_t> newPin = ParsePinText(input.newPin);
    if (!newPin) return Complain(kNewPinNumberText);
    if (input.confirmPin.size() != 4) return Complain(kConfirmPinLengthText);
    std::optional<std::uint16_t> confirmed = ParsePinText(input.confirmPin);
    if (!confirmed) return Complain(kConfirmPinNumberText);
    // Compared as numbers; both boxes hold four digits, so the same digits are needed.
    if (*confirmed != *newPin) return Complain(kConfirmPinMismatchText);
    result.newPin = *newPin;
    result.confirmedPin = *confirmed;
    result.setNewPin = true;
    result.accepted = true;
    return result;
}

std::optional<std::uint16_t> EnterPINCode(CORVData_Device& device, Prompts* prompts) {
    if (!prompts) return std::nullopt;
    std::optional<std::string> text = prompts->enterText(std::string(kEnterPinText), true);
    if (!text) return std::nullopt;
    std::optional<std::uint16_t> pin = ParsePinText(*text);
    // A text that is not a PIN sends nothing to the device.
    if (!pin) return std::nullopt;
    SetPinCode(device, *pin);
    return pin;
}

}  // namespace calvora
