#pragma once
// The dialogs of mapping sessions: choosing the session a recording run writes ("Start Mapping"
// then "New Mapping Session"), picking a session ("Select Mapping Session") and managing them
// ("Manage Mapping Sessions").

#include <optional>
#include <string>

#include "mapping/MappingRecorder.h"

class QWidget;

namespace calvora {

class Clock;

namespace gui {

// The session file and description for a run with a recording strategy: a new "CV_%X.log" in
// the mapping directory, the last session, or another existing one; then the description.
// Nothing when the person cancels either dialog. "Erase and overwrite the last mapping session"
// is offered only when both the last file and the last description are known.
std::optional<MappingSessionChoice> ChooseMappingSessionToStart(QWidget* parent,
                                                                const std::string& mappingDirectory,
                                                                const std::string& lastFile,
                                                                const std::string& lastDescription);

// "Select Mapping Session": the chosen session's path, an empty path when OK was pressed with
// nothing selected, nothing for Cancel.
std::optional<std::string> SelectMappingSession(QWidget* parent,
                                                const std::string& mappingDirectory);

// "Manage Mapping Sessions": import, export, remove and properties until Exit.
void ManageMappingSessions(QWidget* parent, const std::string& mappingDirectory, Clock& clock);

}  // namespace gui
}  // namespace calvora
