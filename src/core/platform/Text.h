#pragma once
// Text as the product stores it: byte strings in Windows-1252. Case folding is ASCII only, so
// names compare the same whatever the machine's locale.

#include <string>
#include <string_view>

namespace calvora {

char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);

// Removes every byte of value 32 or below from both ends (the file readers' trim).
std::string_view TrimControl(std::string_view s);
// Removes spaces and tabs from both ends.
std::string_view TrimBlank(std::string_view s);

// Windows-1252 bytes to UTF-8 and back. Bytes that have no character in Windows-1252 map to
// U+FFFD; characters that Windows-1252 cannot hold become '?'.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

// printf into a std::string (for the documented "%s"/"%d"/"%X" texts). Numbers only ever go
// through integer conversions here; floating values use Numbers.h.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace calvora
