#pragma once
// The reformat of the maps that share an axis, joined to the document's data windows: after a
// send with the reformat choice, every affected map is opened in a data window of its own on the
// target device, the edited map's format operations are replayed on its editor, and it is sent
// with its axes and closed.

#include <string>

namespace calvora {

class CDataWindowList;
class CEditorModel;
class Prompts;

// Gives the list its reformatSharedAxes; the messages and the summary go to prompts.
void JoinReformat(CDataWindowList& list, Prompts* prompts);

// Replays one "format operation" text ("%d,%d,%d,%f, ") on an editor; false when the text is not
// an operation or the editor refused it.
bool ReplayFormatOperationText(CEditorModel& model, const std::string& text);

}  // namespace calvora
