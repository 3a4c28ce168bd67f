/*
 * Makes and checks stored password forms with libsodium. HashPassword turns a password into an
 * Argon2id string. VerifyPassword sends a hash string to the library's verifier, after checking
 * its cost parameters, and sends an older clear-text record to a keyed-digest comparison.
 * CheckPassword adds the wrong-password delay, and the master and service password helpers for the
 * settings are built from HashPassword and CheckPassword. EnsureSodium initialises the library
 * once before any hashing.
 */
#include "profiles/PasswordHash.h"

#include <sodium.h>

#include <charconv>

#include "settings/Settings.h"
#include "platform/Clock.h"

namespace calvora {

namespace {

// Cost bounds a stored hash must keep to be checked at all: four times the library's moderate
// memory and a generous pass count. Our own hashes use the interactive limits, far below.
constexpr std::uint64_t kMaxMemoryKiB = 1024ull * 1024ull;  // 1 GiB
constexpr std::uint64_t kMaxPasses = 16;

// Reads "name=<decimal>" at the front of s and moves past it.
bool TakeParameter(std::string_view& s, std::string_view name, std::uint64_t& value) {
    if (s.substr(0, name.size()) != name) return false;
    s.remove_prefix(name.size());
    // from_chars accepts no sign or space, so "v=+19" fails, and a value too large for 64 bits
    // gives an error rather than a wrapped number; on success s starts after the digits, e.g.
    // "m=65536,t=2" leaves ",t=2".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end == s.data()) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

// "$argon2id$v=19$m=65536,t=2,p=1$..." with the costs within bounds.
bool HashCostsAcceptable(std::string_view stored) {
    std::string_view s = stored;
    std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    // Only the parameter block is parsed, and salt and hash are left to the library;
    // "m=65536,t=2,p=1" passes (65536 ≤ 1048576 KiB, 2 ≤ 16 passes, one lane), while m=2097152 or
    // p=4 is refused, and the version is read but not bounded.
    std::uint64_t version = 0, memory = 0, passes = 0, lanes = 0;
    if (!TakeParameter(s, "v=", version) || s.substr(0, 1) != "$") return false;
    s.remove_prefix(1);
    if (!TakeParameter(s, "m=", memory) || s.substr(0, 1) != ",") return false;
    s.remove_prefix(1);
    if (!TakeParameter(s, "t=", passes) || s.substr(0, 1) != ",") return false;
    s.remove_prefix(1);
    if (!TakeParameter(s, "p=", lanes) || s.substr(0, 1) != "$") return false;
    return memory <= kMaxMemoryKiB && passes <= kMaxPasses && lanes == 1;
}

// Compares two texts in time that depends on neither's content: both are reduced to fixed-size
// digests under a per-process random key first.
bool ClearTextEquals(std::string_view a, std::string_view b) {
    // The key is drawn on the first call only, since the static initialiser runs once, so both
    // digests of every comparison use the same key.
    static unsigned char key[crypto_generichash_KEYBYTES];
    static const bool keyed = [] {
        randombytes_buf(key, sizeof key);
        return true;
    }();
    (void)keyed;
    unsigned char da[crypto_generichash_BYTES], db[crypto_generichash_BYTES];
    crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                       key, sizeof key);
    crypto_generichash(db, sizeof db, reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                       key, sizeof key);
    return sodium_memcmp(da, db, sizeof da) == 0;
}

}  // namespace

bool EnsureSodium() {
    // sodium_init is attempted once; a failure is remembered, and later calls return false without
    // retrying.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string HashPassword(std::string_view password) {
    if (!EnsureSodium()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return std::string(out);
}

bool IsPasswordHash(std::string_view stored) {
    std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
    return stored.substr(0, prefix.size()) == prefix;
}

bool VerifyPassword(std::string_view stored, std::string_view typed) {
    if (stored.empty() || !EnsureSodium()) return false;
    if (!IsPasswordHash(stored)) return ClearTextEquals(stored, typed);
    // A stored string of STRBYTES or more cannot fit the library's buffer with its terminator, so
    // it is refused before the cost check and the copy.
    if (stored.size() >= crypto_pwhash_STRBYTES || !HashCostsAcceptable(stored)) return false;
    std::string terminated(stored);  // the library wants a zero-terminated string
    return crypto_pwhash_str_verify(terminated.c_str(), typed.data(), typed.size()) == 0;
}

bool CheckPassword(std::string_view stored, std::string_view typed, Clock& clock) {
    if (VerifyPassword(stored, typed)) return true;
    // The delay follows every failure, including an empty stored form or refused hash costs.
    clock.sleepMs(kWrongPasswordDelayMs);
    return false;
}

bool UpgradeStoredPassword(std::string& stored) {
    if (stored.empty() || IsPasswordHash(stored)) return true;
    std::string hashed = HashPassword(stored);
    if (hashed.empty()) return false;
    // The clear text is wiped in its own buffer before the string takes the hash.
    sodium_memzero(stored.data(), stored.size());
    stored = std::move(hashed);
    return true;
}

bool SetMasterPassword(Settings& settings, std::string_view password) {
    if (password.empty()) {
        settings.masterPasswordControlled = false;
        settings.masterPassword.clear();
        return true;
    }
    std::string hashed = HashPassword(password);
    if (hashed.empty()) return false;
    settings.masterPasswordControlled = true;
    settings.masterPassword = std::move(hashed);
    return true;
}

bool VerifyMasterPassword(const Settings& settings, std::string_view typed, Clock& clock) {
    // Without master control any typed text passes at once, with no delay.
    if (!settings.masterPasswordControlled) return true;
    return CheckPassword(settings.masterPassword, typed, clock);
}

bool SetServicePassword(Settings& settings, std::string_view password) {
    if (password.empty()) {
        settings.servicePassword.clear();
        return true;
    }
    std::string hashed = HashPassword(password);
    if (hashed.empty()) return false;
    settings.servicePassword = std::move(hashed);
    return true;
}

bool VerifyServicePassword(const Settings& settings, std::string_view typed, Clock& clock) {
    // An empty service password never matches, so with none set this always waits and then fails.
    return CheckPassword(settings.servicePassword, typed, clock);
}

bool UpgradeSettingsPasswords(Settings& settings) {
    // Both records are upgraded even when the first fails; the result is true only when both
    // succeeded.
    bool ok = UpgradeStoredPassword(settings.masterPassword);
    return UpgradeStoredPassword(settings.servicePassword) && ok;
}

}  // namespace calvora
