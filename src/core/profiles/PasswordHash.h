#pragma once
// Stored passwords. What is kept in profile files and in the settings is never the password
// itself but an Argon2id string ("$argon2id$v=19$m=...,t=...,p=...$salt$hash") made with a fresh
// random salt. A stored value that is not such a string is an older clear-text record: it is still
// accepted when checking and is replaced by a hash whenever it is written again.

#include <cstdint>
#include <string>
#include <string_view>

namespace calvora {

class Clock;
struct Settings;

// What a wrong password costs before the answer is given, on top of the hashing itself.
inline constexpr std::uint32_t kWrongPasswordDelayMs = 1000;

// Initialises the hashing library once; false when it cannot be used.
bool EnsureSodium();

// The Argon2id string of a password at the interactive limits; empty when hashing failed
// (out of memory) or the library could not be initialised.
std::string HashPassword(std::string_view password);

// True when stored is a hash string rather than an older clear-text record.
bool IsPasswordHash(std::string_view stored);

// Checks a typed password against a stored form in constant time with respect to the stored
// text. An empty stored form never matches. A hash whose cost parameters exceed sane bounds
// (a damaged or hand-edited record) never matches either, so it cannot make a check hang.
// No delay is added here; see CheckPassword.
bool VerifyPassword(std::string_view stored, std::string_view typed);

// VerifyPassword followed, when it fails, by kWrongPasswordDelayMs on the given clock.
bool CheckPassword(std::string_view stored, std::string_view typed, Clock& clock);

// Turns an older clear-text record into a hash in place. True when stored now holds a hash or is
// empty; false (stored unchanged) when hashing failed.
bool UpgradeStoredPassword(std::string& stored);

// The master profile's password state and the service password kept with the settings.
// Setting an empty master password clears the password control; the stored forms are hashes.
bool SetMasterPassword(Settings& settings, std::string_view password);
bool VerifyMasterPassword(const Settings& settings, std::string_view typed, Clock& clock);
bool SetServicePassword(Settings& settings, std::string_view password);
// False when no service password is set.
bool VerifyServicePassword(const Settings& settings, std::string_view typed, Clock& clock);
// Replaces clear-text master or service passwords by hashes before the settings are written.
bool UpgradeSettingsPasswords(Settings& settings);

}  // namespace calvora
