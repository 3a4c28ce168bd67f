#pragma once
// The state the command enabling rules read, made of pieces the features contribute. Each feature
// owns the type of its piece; a rule reads the pieces it needs, and a piece no feature filled in
// reads as its default (no pages, no mapping run, nothing open). A new feature adds a type and a
// source for it instead of a field of a shared struct.

#include <any>
#include <map>
#include <typeindex>

namespace calvora {

class CommandState {
  public:
    // The piece of type T; a default T when no feature filled it in.
    template <typename T>
    const T& Get() const {
        const auto it = m_pieces.find(std::type_index(typeid(T)));
        if (it == m_pieces.end()) {
            static const T none{};
            return none;
        }
        return *std::any_cast<T>(&it->second);
    }

    // The piece of type T to fill in, made default on first use.
    template <typename T>
    T& Edit() {
        auto [it, added] = m_pieces.try_emplace(std::type_index(typeid(T)), T{});
        return *std::any_cast<T>(&it->second);
    }

  private:
    std::map<std::type_index, std::any> m_pieces;
};

}  // namespace calvora
