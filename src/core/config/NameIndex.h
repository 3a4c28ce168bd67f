#pragma once
// An index from names to values for the configuration's lookups by name: entries in one dense
// list, found through an open-addressed table of their hashes. A load of tens of thousands of
// parameters then makes no allocation per name and a lookup touches two cache lines, where a
// node-based map allocates a node per entry and chases pointers.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvora {

template <typename T>
class NameIndex {
  public:
    // The value of the name, or null. Valid until the next insertion.
    T* find(std::string_view name) { return Lookup(name); }
    const T* find(std::string_view name) const { return Lookup(name); }

    // Adds the name with the value unless the name is present (the first value stays); the
    // value now held for the name. Valid until the next insertion.
    T& emplace(std::string_view name, T value) {
        const std::size_t hash = Hash(name);
        if (T* found = Lookup(name, hash)) return *found;
        return Insert(name, hash, std::move(value));
    }
    // The value of the name, added as T() when absent.
    T& operator[](std::string_view name) {
        const std::size_t hash = Hash(name);
        if (T* found = Lookup(name, hash)) return *found;
        return Insert(name, hash, T());
    }

    // Room for that many entries in all without growing.
    void reserve(std::size_t entries) {
        m_entries.reserve(entries);
        if (SlotsFor(entries) > m_slots.size()) Rehash(SlotsFor(entries));
    }
    void clear() {
        m_entries.clear();
        m_slots.clear();
    }
    std::size_t size() const { return m_entries.size(); }

  private:
    struct Entry {
        std::string name;
        T value;
    };
    // A slot holds the entry's position + 1 (0 marks a free slot) and the top bits of its hash,
    // so most mismatches are settled without touching the entry.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hashBits = 0;
    };

    static std::size_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
    static std::uint32_t HashBits(std::size_t hash) {
        return static_cast<std::uint32_t>(hash >> (sizeof(std::size_t) * 8 - 32));
    }
    // A power of two with the table at most half full.
    static std::size_t SlotsFor(std::size_t entries) {
        std::size_t n = 16;
        while (n < entries * 2) n *= 2;
        return n;
    }

    T* Lookup(std::string_view name) const { return Lookup(name, Hash(name)); }
    T* Lookup(std::string_view name, std::size_t hash) const {
        if (m_slots.empty()) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t bits = HashBits(hash);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.entry == 0) return nullptr;
            if (s.hashBits != bits) continue;
            const Entry& e = m_entries[s.entry - 1];
            if (e.name == name) return const_cast<T*>(&e.value);
        }
    }

    T& Insert(std::string_view name, std::size_t hash, T value) {
        if (SlotsFor(m_entries.size() + 1) > m_slots.size())
            Rehash(SlotsFor(m_entries.size() + 1));
        m_entries.push_back(Entry{std::string(name), std::move(value)});
        Place(hash, static_cast<std::uint32_t>(m_entries.size()));
        return m_entries.back().value;
    }

    void Place(std::size_t hash, std::uint32_t entry) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].entry != 0) i = (i + 1) & mask;
        m_slots[i] = Slot{entry, HashBits(hash)};
    }

    void Rehash(std::size_t slotCount) {
        m_slots.assign(slotCount, Slot{});
        for (std::size_t k = 0; k < m_entries.size(); ++k)
            Place(Hash(m_entries[k].name), static_cast<std::uint32_t>(k + 1));
    }

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
};

}  // namespace calvora
