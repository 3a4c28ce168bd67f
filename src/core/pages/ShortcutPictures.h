#pragma once
// The pictures a shortcut can show: the bitmap text stored in the page file and the name the
// "Icon" list gives it, in list order.

#include <array>
#include <string_view>

namespace calvora {

struct ShortcutPicture {
    std::string_view bitmap;
    std::string_view name;
};

inline constexpr std::array<ShortcutPicture, 7> kShortcutPictures = {{
    {"SPANNER", "Spanner"},
    {"MAP", "Map"},
    {"FUEL", "Injector"},
    {"IGNITION", "Spark Plug"},
    {"TURBO", "Turbo"},
    {"THROTTLE", "Throttle"},
    {"GEAR", "Gears"},
}};

// The list name of a bitmap text; empty when no picture has it.
constexpr std::string_view ShortcutPictureName(std::string_view bitmap) {
    for (const ShortcutPicture& p : kShortcutPictures)
        if (p.bitmap == bitmap) return p.name;
    return {};
}

}  // namespace calvora
