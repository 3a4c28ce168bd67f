#pragma once
// The commands of the main window: what each (kind, index) runs and when it is enabled. The
// features register here what they bring: their handlers, the enabling rules of their commands
// and the pieces of state those rules read. The window only routes.

#include <functional>
#include <map>
#include <set>
#include <typeindex>
#include <utility>

#include "app/CommandRules.h"
#include "gui/shell/MainMenus.h"

namespace calvora {

struct CommandHandler {
    std::function<bool()> enabled;  // empty: always enabled
    std::function<void()> run;
};

class CommandTable {
  public:
    void Add(CommandId command, CommandHandler handler) {
        m_handlers[ToInt(command)] = std::move(handler);
    }
    // The handler for every index of a kind (configuration lists, data windows).
    void AddKind(CommandKind kind, std::function<bool(int)> enabled, std::function<void(int)> run) {
        m_kinds[static_cast<int>(kind)] = {std::move(enabled), std::move(run)};
    }

    // The enabling rules of a feature's commands; a table registered again is not added twice.
    // A command no registered rule names is left to its handler.
    void AddRules(const CommandRuleList& rules) {
        if (!m_ruleTables.insert(&rules).second) return;
        m_rules.insert(m_rules.end(), rules.begin(), rules.end());
    }
    // The source of a piece of state the rules read, asked at every refresh. A piece has one
    // source: registering another replaces it.
    template <typename Piece>
    void AddState(std::function<Piece()> source) {
        if (!source) return;
        m_stateSources[std::type_index(typeid(Piece))] =
            [source = std::move(source)](CommandState& state) { state.Edit<Piece>() = source(); };
    }

    CommandState State() const {
        CommandState state;
        for (const auto& [piece, source] : m_stateSources) source(state);
        return state;
    }
    RuleResult Rule(CommandId command, const CommandState& state) const {
        return CommandRuleEnabled(command, state, m_rules);
    }

    // Commands without a handler are disabled: their features are not built.
    bool Enabled(CommandRef command) const {
        if (command.kind == CommandKind::Fixed) {
            const auto it = m_handlers.find(command.index);
            return it != m_handlers.end() && (!it->second.enabled || it->second.enabled());
        }
        const auto it = m_kinds.find(static_cast<int>(command.kind));
        return it != m_kinds.end() && (!it->second.first || it->second.first(command.index));
    }
    // Runs an enabled command; false when it is unknown or disabled.
    bool Run(CommandRef command) const {
        if (!Enabled(command)) return false;
        if (command.kind == CommandKind::Fixed) {
            const auto& run = m_handlers.at(command.index).run;
            if (run) run();
            return true;
        }
        const auto& run = m_kinds.at(static_cast<int>(command.kind)).second;
        if (run) run(command.index);
        return true;
    }

  private:
    std::map<int, CommandHandler> m_handlers;  // fixed commands, by number
    std::map<int, std::pair<std::function<bool(int)>, std::function<void(int)>>> m_kinds;
    CommandRuleList m_rules;
    std::set<const CommandRuleList*> m_ruleTables;
    std::map<std::type_index, std::function<void(CommandState&)>> m_stateSources;
};

}  // namespace calvora
