#pragma once
// The rules of the PIN dialogs: CPINControlDialog (set, change or remove a device's PIN) and
// CEnterPINCodeDialog (the PIN asked for when a device answers that it is PIN coded). The
// windows themselves belong to the front ends; these functions hold what the boxes accept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calvora {

class CORVData_Device;
class Prompts;

// CPINControlDialog texts.
inline constexpr std::string_view kPinControlCaption = "PIN Control";
inline constexpr std::string_view kPinControlHeader =
    "You can set or change a four digit Personal Identification Number for this device to stop "
    "unauthorised access to data, using this box.";
inline constexpr std::string_view kPinControlWarning =
    "WARNING! If you forget the PIN code you will not be able to access your data.";
inline constexpr std::string_view kOldPinLabel =
    "OLD PIN CODE (required for devices already PIN coded. Leave blank if the device is not PIN "
    "coded).";
inline constexpr std::string_view kNewPinLabel =
    "NEW PIN CODE (leave blank to remove an existing PIN code from the device)";
inline constexpr std::string_view kConfirmPinLabel =
    "CONFIRM PIN CODE (retype new code here or leave blank to remove a PIN code)";
inline constexpr std::size_t kOldPinLimit = 5;
inline constexpr std::size_t kNewPinLimit = 4;

inline constexpr std::string_view kOldPinLengthText =
    "The OLD PIN CODE you have entered is not 4 or 5 digits long.";
inline constexpr std::string_view kOldPinNumberText =
    "The OLD PIN CODE you have entered is not a number.";
inline constexpr std::string_view kNewPinLengthText =
    "The NEW PIN CODE you have entered is not 4 digits long.";
inline constexpr std::string_view kNewPinNumberText =
    "The NEW PIN CODE you have entered is not a number.";
inline constexpr std::string_view kConfirmPinLengthText =
    "The CONFIRMED PIN CODE you have entered is not 4 digits long.";
inline constexpr std::string_view kConfirmPinNumberText =
    "The CONFIRMED PIN CODE you have entered is not a number.";
inline constexpr std::string_view kConfirmPinMismatchText =
    "The CONFIRMED PIN CODE does not match the NEW PIN CODE.";

// The PIN that stands for "no PIN" (and asks for a PIN to be removed).
inline constexpr std::uint16_t kRemovePin = 0xFFFF;

// The three boxes as typed.
struct PinDialogInput {
    std::string oldPin;
    std::string newPin;
    std::string confirmPin;
};

// What OK gives. With a complaint the dialog stays open: the front end shows it, clears the three
// boxes and puts the focus in the old PIN box.
struct PinDialogResult {
    bool accepted = false;
    std::string complaint;
    std::uint16_t oldPin = 0;  // 0 when left blank
    std::uint16_t newPin = kRemovePin;
    std::uint16_t confirmedPin = kRemovePin;
    bool setNewPin = false;  // off: the PIN is to be removed
};

// A PIN box's text as a number: digits only, at most 65535. Nothing for anything else.
std::optional<std::uint16_t> ParsePinText(std::string_view text);

// The OK button of CPINControlDialog.
PinDialogResult ValidatePinDialog(const PinDialogInput& input);

// CEnterPINCodeDialog.
inline constexpr std::string_view kEnterPinCaption = "PIN Code Protected ECU";
inline constexpr std::string_view kEnterPinText =
    "Please enter the correct PIN code to unlock the data in this device.";

// Shows CEnterPINCodeDialog and, on OK with a PIN, sends it to the device with "set pin code".
// The PIN given, or nothing when cancelled, without prompts, or the text was not a PIN (which is
// then not sent).
std::optional<std::uint16_t> EnterPINCode(CORVData_Device& device, Prompts* prompts);

}  // namespace calvora
