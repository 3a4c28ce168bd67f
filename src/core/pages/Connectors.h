#pragma once
// Building, editing and deleting a connector between two page items, as the "Connector: Set
// Start Point" and "Connector: Set End Point..." commands do.

#include <string>

#include "pages/PageManager.h"

namespace calvora {

// The connector being set up: started, and its two ends.
struct PendingConnector {
    bool started = false;
    ConnectorEnd start;
    ConnectorEnd end;
};

enum class ConnectorAction { Build, Edit, Delete };

inline constexpr const char* kNoConnectorStartedText =
    "No connector has been started yet.\nTo create, edit or delete a connector, go to the start "
    "panel/shortcut of the connector\nright click and select Connector:Set Start Point.\nThen goto "
    "the end view/shortcut, right-click and select Connector:Set End Point.";
inline constexpr const char* kConnectorExistsText =
    "A connector already exists between these two points.";
inline constexpr const char* kNoConnectorText = "No connector exists between these two points.";
inline constexpr const char* kArrowWidthText =
    "The arrow width must be an even number and bigger than zero";

// The first connector of the page between the two ends, either way round.
CORVData_ShortcutArc* FindConnector(const CORVPageManager& page, const ConnectorEnd& start,
                                    const ConnectorEnd& end);
bool ValidArrowWidth(int width);
// A label of only spaces is stored empty.
std::string ConnectorLabel(const std::string& text);

// Carries out the chosen action; the text to show, or empty. The page is marked modified when it
// changed. For Build, edited holds the new connector's properties.
std::string ApplyConnectorAction(CORVPageManager& page, const PendingConnector& pending,
                                 ConnectorAction action, const CORVData_ShortcutArc& edited);

}  // namespace calvora
