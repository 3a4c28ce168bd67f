#pragma once
// The mapping run's view of the mapping session recorder, so that a run can be driven (and
// tested) without files or an ECU. CORVDataLogger implements it over the realtime variables of
// the registered parameters and the session file; all calls come from the user-interface thread.

#include <cstdint>
#include <string>

namespace calvora {

// Template kinds of a registered parameter (a bit set).
inline constexpr std::uint16_t kTemplateOnChange = 2;
inline constexpr std::uint16_t kTemplateMapping = 4;
inline constexpr std::uint16_t kTemplateExtra = 8;
inline constexpr std::uint16_t kTemplateAllKinds = kTemplateOnChange | kTemplateMapping | kTemplateExtra;

class IMappingRecorder {
  public:
    virtual ~IMappingRecorder() = default;

    // 0 added; 1 no configuration; 2 parameter or device not found; 3 not a plain live value
    // of the ECU; 4 not recordable; 5 already registered with this device and kind; 6 the
    // realtime variable could not be made.
    virtual int RegisterParameter(const std::string& device, const std::string& group,
                                  const std::string& name, std::uint16_t kind) = 0;
    // Removes the first parameter with this device, group and name whose kind shares a bit
    // with the mask.
    virtual void UnregisterParameter(const std::string& device, const std::string& group,
                                     const std::string& name, std::uint16_t kindMask) = 0;
    // The maps being mapped (group and name of the map parameter).
    virtual void AddMap(const std::string& group, const std::string& name) = 0;
    virtual void RemoveMap(const std::string& group, const std::string& name) = 0;

    virtual void SetStartTime() = 0;
    // Closes any open file and creates this one with its header; false (with the reason in
    // `error`) when it cannot be written.
    virtual bool WriteHeader(const std::string& path, const std::string& description,
                             const std::string& strategyName, std::uint16_t kindMask,
                             std::string& error) = 0;
    virtual void BeginRecording() = 0;
    // One data block with the current value of every registered parameter; false (with the
    // reason) when the block could not be written.
    virtual bool RecordHit(std::string& error) = 0;
    virtual void StopRecording() = 0;
    virtual void CloseFile() = 0;
    virtual void DropRecords() = 0;
    virtual void DropParameters() = 0;

    virtual bool IsRecording() const = 0;
    virtual bool IsPaused() const = 0;
    virtual void SetPaused(bool paused) = 0;
};

// The session file and description chosen when a recording run starts.
struct MappingSessionChoice {
    std::string file;
    std::string description;
};

}  // namespace calvora
