#pragma once
// Results of the configuration object's whole-image transfers (LoadDeviceImage,
// SendDeviceImage).

namespace calvora {

namespace ImageResult {
inline constexpr int Done = 0;
inline constexpr int NoDevice = 1;
inline constexpr int NotOpened = 2;  // the device refused the image record
inline constexpr int Failed = 3;     // the device's transfer failed (its code is kept apart)
inline constexpr int FeatureDisabled = 4;
inline constexpr int BadBuffer = 5;  // the buffer is not the size of the calibration image
}  // namespace ImageResult

}  // namespace calvora
