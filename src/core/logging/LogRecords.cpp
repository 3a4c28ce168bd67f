/*
 * Gives display labels for event types; ResumeAfterSuspend shares "Resume", and values or types
 * above 7 get an empty label.
 */
#include "logging/LogRecords.h"

namespace calvora::logging {

std::string_view EventName(std::uint8_t type) {
    switch (static_cast<SampleType>(type)) {
        case SampleType::Suspend: return "Suspend";
        case SampleType::Resume: return "Resume";
        case SampleType::Reset: return "Reset";
        case SampleType::ResumeAfterSuspend: return "Resume";
        case SampleType::StartLap: return "Start Lap";
        case SampleType::Stop: return "Stop";
        case SampleType::Start: return "Start";
        default: return "";
    }
}

}  // namespace calvora::logging
