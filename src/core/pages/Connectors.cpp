/*
 * Adds, changes or removes the connector between the pending pair of ends on a page.
 * ApplyConnectorAction looks the pair up once with FindConnector, which ignores direction. It then
 * acts on the result and marks the page modified only when the connector list or a connector
 * changed.
 */
#include "pages/Connectors.h"

#include <algorithm>
#include <memory>

namespace calvora {

namespace {

bool SameItem(const ConnectorEnd& a, const ConnectorEnd& b) {
    return a.panel == b.panel && a.shortcut == b.shortcut;
}

}  // namespace

CORVData_ShortcutArc* FindConnector(const CORVPageManager& page, const ConnectorEnd& start,
                                    const ConnectorEnd& end) {
    for (const auto& c : page.connectors) {
        if (SameItem(c->start, start) && SameItem(c->end, end)) return c.get();
        if (SameItem(c->start, end) && SameItem(c->end, start)) return c.get();
    }
    return nullptr;
}

bool ValidArrowWidth(int width) {
    // Accepts 2, 4, 6 and so on; rejects 0, odd widths and negatives.
    return width > 0 && width % 2 == 0;
}

std::string ConnectorLabel(const std::string& text) {
    // Only all-space text becomes empty; other text is kept as given, surrounding spaces included.
    return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
}

std::string ApplyConnectorAction(CORVPageManager& page, const PendingConnector& pending,
                                 ConnectorAction action, const CORVData_ShortcutArc& edited) {
    CORVData_ShortcutArc* found = FindConnector(page, pending.start, pending.end);
    switch (action) {
        case ConnectorAction::Build: {
            if (found) return kConnectorExistsText;
            auto c = std::make_unique<CORVData_ShortcutArc>(edited);
            // The ends always come from the pending connector, never from edited.
            c->start = pending.start;
            c->end = pending.end;
            c->label = ConnectorLabel(c->label);
            page.connectors.push_back(std::move(c));
            page.modified = true;
            return {};
        }
        case ConnectorAction::Edit:
            if (!found) return kNoConnectorText;
            // Only label, width, type and colour change; the ends stay as they were.
            found->label = ConnectorLabel(edited.label);
            found->width = edited.width;
            found->type = edited.type;
            found->colour = edited.colour;
            page.modified = true;
            return {};
        case ConnectorAction::Delete:
            if (!found) return kNoConnectorText;
            // Removes by pointer identity, so only the found connector goes; found is not used
            // afterwards.
            std::erase_if(page.connectors, [found](const auto& c) { return c.get() == found; });
            page.modified = true;
            return {};
    }
    return {};
}

}  // namespace calvora
