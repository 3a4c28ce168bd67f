#pragma once
// The commands of the main window: what each (kind, index) runs and when it is enabled. The
// features register their commands here; the window only routes.

#include <functional>
#include <map>
#include <utility>

#include "MainMenus.h"

namespace calvora {

struct CommandHandler {
    std::function<bool()> enabled;  // empty: always enabled
    std::function<void()> run;
};

class CommandTable {
  public:
    void Add(CommandRef command, CommandHandler handler) {
        m_handlers[Key(command)] = std::move(handler);
    }
    void Add(int fixedCommand, CommandHandler handler) {
        Add(CommandRef{CommandKind::Fixed, fixedCommand}, std::move(handler));
    }
    // The handler for every index of a kind (configuration lists, data windows).
    void AddKind(CommandKind kind, std::function<bool(int)> enabled, std::function<void(int)> run) {
        m_kinds[static_cast<int>(kind)] = {std::move(enabled), std::move(run)};
    }

    // Commands without a handler are disabled: their features are not built.
    bool Enabled(CommandRef command) const {
        if (command.kind == CommandKind::Fixed) {
            const auto it = m_handlers.find(Key(command));
            return it != m_handlers.end() && (!it->second.enabled || it->second.enabled());
        }
        const auto it = m_kinds.find(static_cast<int>(command.kind));
        return it != m_kinds.end() && (!it->second.first || it->second.first(command.index));
    }
    // Runs an enabled command; false when it is unknown or disabled.
    bool Run(CommandRef command) const {
        if (!Enabled(command)) return false;
        if (command.kind == CommandKind::Fixed) {
            const auto& run = m_handlers.at(Key(command)).run;
            if (run) run();
            return true;
        }
        const auto& run = m_kinds.at(static_cast<int>(command.kind)).second;
        if (run) run(command.index);
        return true;
    }

  private:
    static std::pair<int, int> Key(CommandRef c) { return {static_cast<int>(c.kind), c.index}; }

    std::map<std::pair<int, int>, CommandHandler> m_handlers;
    std::map<int, std::pair<std::function<bool(int)>, std::function<void(int)>>> m_kinds;
};

}  // namespace calvora
