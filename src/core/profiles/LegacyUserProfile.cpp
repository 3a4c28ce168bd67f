/*
 * Keeps a user profile (mode, title, description, password, access code and upper-cased item keys)
 * and reads and writes it as a scrambled, sealed record file. The mode decides what items mean: in
 * the negative mode they list locked entries, in the positive mode allowed ones, and Lock, Unlock
 * and IsLocked translate through that. Load restores the bytes, checks the seal, parses records
 * into a scratch profile and copies it in only on success; Save checks that stored texts fit the
 * record format, passes the password to UpgradeStoredPassword and writes FileBytes atomically.
 */
#include "profiles/LegacyUserProfile.h"

#include <algorithm>
#include <charconv>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "profiles/PasswordHash.h"
#include "profiles/ProfileFile.h"

namespace calvora {

namespace {

// Texts longer than kMaxRecordText are cut, not refused.
std::string Cut(std::string_view text) {
    return std::string(text.substr(0, kMaxRecordText));
}

// Bytes at kFirstMarker and above are read as record markers, so a text holding one would split
// into extra records when read back.
bool FitsRecord(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<std::uint8_t>(c) >= kFirstMarker; });
}

// Free texts keep every byte the format can carry; the others become '?'.
std::string RecordSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<std::uint8_t>(c) >= kFirstMarker) c = '?';
    return out;
}

void AppendRecord(std::string& out, std::uint8_t marker, std::string_view text) {
    out.push_back(static_cast<char>(marker));
    out += Cut(text);
}

bool ParseMode(std::string_view text, std::uint8_t& mode) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // The whole text must be a decimal number equal to one of the two modes; "1x" or any other
    // number is refused.
    if (value != kProfileNegative && value != kProfilePositive) return false;
    mode = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

bool IsProfileItemKind(std::uint8_t kind) {
    return kind == kItemParameter || kind == kItemMenu || kind == kItemFeatureSet;
}

bool CLegacyUserProfile::HasItem(std::uint8_t kind, std::string_view upperKey) const {
    return std::any_of(m_items.begin(), m_items.end(), [&](const CLegacyUserProfile_item& i) {
        return i.kind == kind && i.key == upperKey;
    });
}

void CLegacyUserProfile::AddItem(std::uint8_t kind, std::string_view key) {
    // Unknown kinds and empty keys are dropped, keys are stored upper-cased so ASCII case does not
    // matter, and a repeated kind and key is ignored.
    if (!IsProfileItemKind(kind) || key.empty()) return;
    std::string upper = AsciiUpper(key);
    if (HasItem(kind, upper)) return;
    m_items.push_back({kind, std::move(upper)});
}

void CLegacyUserProfile::RemoveItem(std::uint8_t kind, std::string_view key) {
    std::string upper = AsciiUpper(key);
    std::erase_if(m_items, [&](const CLegacyUserProfile_item& i) {
        return i.kind == kind && i.key == upper;
    });
}

bool CLegacyUserProfile::IsLocked(std::uint8_t kind, std::string_view key) const {
    switch (m_mode) {
        case kProfileNegative:
            return HasItem(kind, AsciiUpper(key));
        case kProfilePositive:
            return !HasItem(kind, AsciiUpper(key));
        // Any mode other than the two known ones locks nothing.
        default:
            return false;
    }
}

void CLegacyUserProfile::Lock(std::uint8_t kind, std::string_view key) {
    // In a mode other than the two known ones neither branch runs and the profile stays unchanged.
    if (m_mode == kProfileNegative) AddItem(kind, key);
    if (m_mode == kProfilePositive) RemoveItem(kind, key);
}

void CLegacyUserProfile::Unlock(std::uint8_t kind, std::string_view key) {
    if (m_mode == kProfileNegative) RemoveItem(kind, key);
    if (m_mode == kProfilePositive) AddItem(kind, key);
}

void CLegacyUserProfile::Reset(std::uint8_t mode) {
    m_mode = mode;
    m_title.clear();
    m_description.clear();
    m_password.clear();
    m_filePath.clear();
    m_accessCode.clear();
    m_items.clear();
}

void CLegacyUserProfile::CopyTo(CLegacyUserProfile& other) const {
    if (&other == this) return;
    other.m_mode = m_mode;
    other.m_title = m_title;
    other.m_description = m_description;
    other.m_password = m_password;
    other.m_filePath = m_filePath;
    other.m_accessCode = m_accessCode;
    other.m_items = m_items;
}

bool CLegacyUserProfile::SetPassword(std::string_view typed) {
    // An empty typed password clears the stored one instead of hashing an empty text.
    if (typed.empty()) {
        m_password.clear();
        return true;
    }
    std::string hashed = HashPassword(typed);
    // An empty hash counts as failure and keeps the old password.
    if (hashed.empty()) return false;
    m_password = std::move(hashed);
    return true;
}

bool CLegacyUserProfile::CheckPassword(std::string_view typed, Clock& clock) const {
    if (!IsPasswordControlled()) return true;
    return calvora::CheckPassword(m_password, typed, clock);
}

bool CLegacyUserProfile::Load(const std::string& path) {
    // Resetting first means a failed load leaves an empty positive profile with only the path set.
    Reset(kProfilePositive);
    m_filePath = path;
    std::string raw;
    if (!ReadProfileFileBytes(path, raw)) return false;
    std::string restored = RestoreProfileBytes(raw);

    // A seal, when present, must be the last record and match everything before it.
    auto sealAt = restored.find(static_cast<char>(kMarkerSeal));
    // The search stops at the first seal marker; the text after it must hold no marker byte, so
    // the seal must be the last record, and must equal the seal of every byte before it.
    if (sealAt != std::string::npos) {
        std::string_view tail = std::string_view(restored).substr(sealAt + 1);
        if (!FitsRecord(tail) || tail != ProfileSealText(restored.substr(0, sealAt))) return false;
        restored.resize(sealAt);
    }

    // Records go into a scratch profile, so a refusal part way through never leaves a half-read
    // profile in place.
    CLegacyUserProfile read(kProfileNegative);
    read.m_filePath = path;
    int modeRecords = 0;
    for (const ProfileRecord& r : SplitProfileRecords(restored)) {
        // Empty records are skipped before the switch, so an empty mode record is not counted.
        if (r.text.empty()) continue;
        switch (r.marker) {
            case kMarkerTitle:
                read.m_title = r.text;
                break;
            case kMarkerDescription:
                read.m_description = r.text;
                break;
            case kMarkerMode:
                ++modeRecords;
                if (!ParseMode(r.text, read.m_mode)) return false;
                break;
            case kMarkerPassword:
                read.m_password = r.text;
                break;
            case kMarkerAccessCode:
                read.m_accessCode = r.text;
                break;
            case kItemParameter:
            case kItemMenu:
            case kItemFeatureSet:
                // AddItem upper-cases the key and drops duplicates and empty keys.
                read.AddItem(r.marker, r.text);
                break;
            default:
                break;  // later additions to the format
        }
    }
    // Exactly one mode record and a title are required; two mode records are refused even when
    // they agree.
    if (modeRecords != 1 || read.m_title.empty()) return false;
    read.CopyTo(*this);
    return true;
}

std::string CLegacyUserProfile::FileBytes() const {
    std::string plain;
    // Records go out as items, password, title, description, mode, access code, then the seal over
    // all these plain bytes, all before scrambling.
    for (const CLegacyUserProfile_item& item : m_items) AppendRecord(plain, item.kind, item.key);
    if (!m_password.empty()) AppendRecord(plain, kMarkerPassword, m_password);
    if (!m_title.empty()) AppendRecord(plain, kMarkerTitle, RecordSafe(m_title));
    if (!m_description.empty()) AppendRecord(plain, kMarkerDescription, RecordSafe(m_description));
    // std::to_string gets the mode promoted to int, so it is written as decimal digits that
    // ParseMode accepts.
    AppendRecord(plain, kMarkerMode, std::to_string(m_mode));
    if (!m_accessCode.empty()) AppendRecord(plain, kMarkerAccessCode, m_accessCode);
    std::string seal = ProfileSealText(plain);
    AppendRecord(plain, kMarkerSeal, seal);
    return ScrambleProfileBytes(plain);
}

bool CLegacyUserProfile::Save(const std::string& path) {
    m_filePath = path;
    // Keys, access code and password holding marker bytes are refused rather than altered, while
    // title and description are made safe in FileBytes; the path is kept even when the save fails.
    for (const CLegacyUserProfile_item& item : m_items)
        if (!FitsRecord(item.key)) return false;
    if (!FitsRecord(m_accessCode) || !FitsRecord(m_password)) return false;
    // A false return from UpgradeStoredPassword stops the save before anything is written.
    if (!UpgradeStoredPassword(m_password)) return false;
    return WriteFileAtomically(path, FileBytes(), 0600);
}

}  // namespace calvora
