#pragma once
// The services of a chipfile device: they answer the operations of the ECU comms services, but
// read and write a chipfile on disk. The file is the only copy of the data: each operation
// opens, reads or writes and closes it, and keeps no image between calls, so changes made by
// other programs are seen by the next operation. A chipfile has no realtime data and no worker
// thread. Operations a file cannot offer (queries, raw reads and writes, record mode two) keep
// the base's answer -1.

#include <cstdint>
#include <string>

#include "comms/CommsServices.h"
#include "devices/Chipfile.h"

namespace calvora {

// Results of CChipfileServices::TransferData.
namespace ChipfileTransfer {
inline constexpr int Done = 0;
inline constexpr int CannotLoad = 1;  // the file could not be opened or read, or is empty
inline constexpr int Failed = 2;      // a record did not fit the image, or the save failed
}  // namespace ChipfileTransfer

class CChipfileServices : public CCommsServices {
  public:
    explicit CChipfileServices(Prompts* prompts = nullptr);
    ~CChipfileServices() override;

    // Named requests: "erase start", the PIN requests and "recognise pin" / "dont recognise pin"
    // answer 1 when done and 0 when not; "fetch pin code" answers the PIN, -1 when the file
    // holds none, 0 when it cannot be read. A name this device does not know answers 0.
    int DoRequest(const std::string& name, const std::string& value) override;
    // The identifier of a chipfile is its path (0).
    int GetEcuIdentifier(std::string& out) override;
    // The last and first byte of the image (the calibration image of the configuration).
    int SetImageEnd(std::uint16_t segment, std::uint16_t address) override;
    int SetImageStart(std::uint16_t segment, std::uint16_t address) override;
    // A chipfile has no realtime data: both do nothing (0).
    int StopRealtimeData() override;
    int StartRealtimeData() override;
    // Loads and sends the active transfer records against the file (ChipfileTransfer results).
    // A send rewrites the whole file at once, and only when every record went into the image.
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    // Drops any image; the path is kept (0).
    int Disconnect() override;
    // Remembers the path; 0 when the file exists, 1 when it does not. The baud code is
    // meaningless for a file.
    int Connect(const std::string& path, int baudCode) override;

    // State, for the device and its callers.
    const std::string& GetPath() const { return m_path; }
    bool IsPinEnabled() const { return m_pinEnabled; }
    std::uint16_t GetPinCode() const { return m_pinCode; }
    std::uint32_t GetPinOffset() const { return m_pinOffset; }
    bool IsRecognisingPin() const { return m_recognisePin; }

  private:
    int eraseFile();
    int fetchPinCode();
    int sendPinCode(std::uint16_t pin);
    // Image size from the image start and end; 0 when they do not make an image.
    std::uint64_t imageSize() const;

    std::string m_path;
    CLegacyChipfile m_image;  // holds data only during one operation

    bool m_pinEnabled = false;
    std::uint16_t m_pinCode = 0;
    std::uint32_t m_pinOffset = 0;
    bool m_savedPinEnabled = false;
    std::uint16_t m_savedPinCode = 0;
    std::uint32_t m_savedPinOffset = 0;
    bool m_recognisePin = false;

    std::uint16_t m_imageStartSegment = 0;
    std::uint16_t m_imageStartAddress = 0;
    std::uint16_t m_imageEndSegment = 0;
    std::uint16_t m_imageEndAddress = 0;
};

}  // namespace calvora
