#pragma once
// The feature sets of the user profile that guard data transfers, by direction and device kind.

namespace calvora {

namespace TransferFeature {
inline constexpr const char* FromEcu = "SET_DATATRANSFERFROMECU";
inline constexpr const char* ToEcu = "SET_DATATRANSFERTOECU";
inline constexpr const char* FromChipfiles = "SET_DATATRANSFERFROMCHIPFILES";
inline constexpr const char* ToChipfiles = "SET_DATATRANSFERTOCHIPFILES";
}  // namespace TransferFeature

// The feature set that guards loading from (send false) or sending to (send true) a device.
inline const char* TransferFeatureFor(bool isEcu, bool send) {
    if (send) return isEcu ? TransferFeature::ToEcu : TransferFeature::ToChipfiles;
    return isEcu ? TransferFeature::FromEcu : TransferFeature::FromChipfiles;
}

}  // namespace calvora
