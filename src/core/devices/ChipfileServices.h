#pragma once
// The services of a chipfile device: they answer the operations of the ECU comms services, but
// read and write a chipfile on disk. The file is the only copy of the data: each operation
// opens, reads or writes and closes it, and keeps no image between calls, so changes made by
// other programs are seen by the next operation.
//
// Like every device services object, the operations answer through a 16-bit out result and
// return 0; named requests answer 1 when done.

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/Chipfile.h"
#include "devices/ChipfileRecords.h"

namespace calvora {

// Out results of CChipfileServices::TransferData.
namespace ChipfileTransfer {
constexpr std::int16_t Done = 0;
constexpr std::int16_t CannotLoad = 1;  // the file could not be opened or read, or is empty
constexpr std::int16_t Failed = 2;      // a record did not fit the image, or the save failed
}  // namespace ChipfileTransfer

class CChipfileServices {
  public:
    CChipfileServices() = default;
    virtual ~CChipfileServices() = default;
    CChipfileServices(const CChipfileServices&) = delete;
    CChipfileServices& operator=(const CChipfileServices&) = delete;

    // Named requests: "erase start", the PIN requests and "recognise pin" / "dont recognise pin".
    // A name this device does not know leaves the result 0.
    virtual int DoRequest(std::string_view name, std::string_view value, std::int16_t& result);
    // Not offered by a chipfile: result -1.
    virtual int DoQuery(std::string& text, std::int16_t& result);
    virtual int ReadRaw(std::uint32_t count, std::uint8_t* buffer, std::uint32_t timeoutMs,
                        std::int16_t& result);
    virtual int WriteRaw(std::uint32_t count, const std::uint8_t* buffer, std::uint32_t timeoutMs,
                         std::int16_t& result);
    // The identifier of a chipfile is its path (result 0).
    virtual int GetEcuIdentifier(std::string& text, std::int16_t& result);
    // The last and first byte of the image (the calibration image of the configuration).
    virtual int SetImageEnd(std::uint16_t segment, std::uint16_t address, std::int16_t& result);
    virtual int SetImageStart(std::uint16_t segment, std::uint16_t address, std::int16_t& result);
    virtual int SetServerSink(const void* sink, std::int16_t& result);
    // A chipfile has no realtime data: both do nothing (result 0).
    virtual int StopRealtimeData(std::int16_t& result);
    // Loads and sends the active transfer records against the file (ChipfileTransfer results).
    // A send rewrites the whole file at once, and only when every record went into the image.
    virtual int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize, std::uint16_t flags,
                             std::int16_t& result);
    virtual int StartRecordModeTwo(std::uint16_t first, std::uint16_t second, std::int16_t& result);
    virtual int StartRealtimeData(std::uint16_t first, std::uint16_t second, std::int16_t& result);
    // Record bookkeeping (DataRecordList gives the results).
    virtual int ReleaseRecord(std::uint32_t key, std::uint8_t priority, std::int16_t& result);
    virtual int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                               std::uint16_t direction, std::uint8_t priority, std::uint16_t mode,
                               std::int16_t& result);
    virtual int DeleteRecord(std::uint32_t key, std::int16_t& result);
    virtual int CreateRecord(std::uint32_t key, const DataRecordBindings& bindings,
                             std::int16_t& result);
    // Drops any image; the path is kept (result 0).
    virtual int Disconnect(std::int16_t& result);
    // Remembers the path; result 0 when the file exists, 1 when it does not. The baud code is
    // meaningless for a file.
    virtual int Connect(const std::string& path, std::uint16_t baudCode, std::int16_t& result);

    // State, for the device and its callers.
    const std::string& GetPath() const { return m_path; }
    bool IsPinEnabled() const { return m_pinEnabled; }
    std::uint16_t GetPinCode() const { return m_pinCode; }
    std::uint32_t GetPinOffset() const { return m_pinOffset; }
    bool IsRecognisingPin() const { return m_recognisePin; }
    const DataRecordList& Records() const { return m_records; }

  private:
    std::int16_t eraseFile();
    std::int16_t fetchPinCode();
    std::int16_t sendPinCode(std::uint16_t pin);
    // Image size from the image start and end; 0 when they do not make an image.
    std::uint64_t imageSize() const;

    std::string m_path;
    CLegacyChipfile m_image;  // holds data only during one operation
    DataRecordList m_records;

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
