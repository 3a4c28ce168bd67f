#pragma once
// What a parameter group talks to on the consumer's side: the display plug-in's parameter
// interface (fed each member's data and description), the parts of the panel frame and of the
// display that the group refreshes, and the way a consumer on a user-interface thread receives
// realtime notifications.
//
// Descriptions are passed by value: an in-process plug-in copies what it needs. Only SetData
// hands over live pointers: the data is written by the comms worker under `lock`, together with
// the tick word, so a plug-in reads the cells while holding that lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace calvora {

class IORVParameterInterface {
  public:
    virtual ~IORVParameterInterface() = default;

    // The member's data; every pointer null when the member is unbound.
    virtual void SetData(std::uint32_t index, std::vector<std::uint8_t>* data,
                         std::vector<std::uint8_t>* marks, std::atomic<std::uint32_t>* tick,
                         std::uint32_t* flags, const std::string* device, std::mutex* lock) = 0;
    virtual void SetIdentity(std::uint32_t index, const std::string& group,
                             const std::string& title, const std::string& text3,
                             const std::string& information, std::uint32_t ondrelisColour,
                             bool ondrelisFlag, bool dummy) = 0;
    virtual void SetLocation(std::uint32_t index, std::uint16_t page, std::uint16_t location,
                             std::uint64_t address) = 0;
    virtual void SetLayout(std::uint32_t index, std::uint64_t numberOfCells,
                           std::uint16_t bytesPerCell, std::uint16_t addressWidth, bool isSigned,
                           bool isMap, std::uint16_t scaleKind, std::uint16_t checkbox,
                           std::uint16_t precision, std::uint16_t layoutCode) = 0;
    virtual void SetPrescale(std::uint32_t index, bool prescaled, std::uint32_t minimum,
                             std::uint32_t maximum) = 0;
    virtual void SetUnits(std::uint32_t index, const std::string& units,
                          std::uint16_t precision) = 0;
    virtual void SetScaleRange(std::uint32_t index, float minimum, float maximum, float interval,
                               float points) = 0;
    virtual void SetDisplayRange(std::uint32_t index, float minimum, float maximum, float interval,
                                 float points) = 0;
    virtual void SetStates(std::uint32_t index, std::uint16_t count,
                           const std::vector<std::string>& texts,
                           const std::vector<std::uint64_t>& masks,
                           const std::vector<std::uint64_t>& values) = 0;
    virtual void SetStateColours(std::uint32_t index, bool colourCoded,
                                 const std::vector<std::uint32_t>& colours) = 0;
    virtual void SetTrim(std::uint32_t index, float minimum, float maximum,
                         const std::string& title, const std::string& text3,
                         const std::string& units, const std::string& group) = 0;
    virtual void SetDimensions(std::uint32_t index, std::uint16_t count) = 0;
    virtual void SetAxis(std::uint32_t index, std::uint16_t axis, const std::string& group,
                         const std::string& title, const std::string& text3) = 0;
    virtual void SetAxisUnits(std::uint32_t index, std::uint16_t axis, const std::string& units,
                              std::uint16_t precision) = 0;
    virtual void SetAxisScaleRange(std::uint32_t index, std::uint16_t axis, float minimum,
                                   float maximum, float interval, float points) = 0;
    virtual void SetAxisDisplayRange(std::uint32_t index, std::uint16_t axis, float minimum,
                                     float maximum, float interval, float points) = 0;
    // The host has no string-scaled axes and never calls these two.
    virtual void SetAxisStates(std::uint32_t, std::uint16_t, std::uint16_t,
                               const std::vector<std::string>&, const std::vector<std::uint64_t>&,
                               const std::vector<std::uint64_t>&) {}
    virtual void SetAxisStateColours(std::uint32_t, std::uint16_t, bool,
                                     const std::vector<std::uint32_t>&) {}
};

// The operations of the panel frame plug-in that a group calls.
class IORVGroupFrame {
  public:
    virtual ~IORVGroupFrame() = default;
    virtual void Refresh(int how) = 0;
    virtual void SetFrameGroup(const std::string& group) = 0;
    virtual void SetFrameTitle(const std::string& title) = 0;
    virtual void SetFrameText3(const std::string& text3) = 0;
    virtual void SetFrameUnits(const std::string& units) = 0;
};

// The operation of a display plug-in that a group calls when new data has arrived.
class IORVGroupDisplay {
  public:
    virtual ~IORVGroupDisplay() = default;
    virtual void Refresh(int how) = 0;
};

// Carries work to the consumer's own thread. Post is called on the comms worker and must return
// at once (queue the work, never run it in place); the work runs later on the consumer's thread.
class UpdatePoster {
  public:
    virtual ~UpdatePoster() = default;
    virtual void Post(std::function<void()> work) = 0;
};

}  // namespace calvora
