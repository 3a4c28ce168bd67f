#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "ProfileTestSupport.h"
#include "platform/AtomicFile.h"
#include "profiles/ProfileFile.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;

namespace {

std::string Record(std::uint8_t marker, std::string_view text) {
    return std::string(1, static_cast<char>(marker)) + std::string(text);
}

std::vector<ProfileRecord> RecordsOf(const std::string& path) {
    std::string raw;
    EXPECT_TRUE(ReadWholeFile(path, raw));
    return SplitProfileRecords(RestoreProfileBytes(raw));
}

}  // namespace

TEST(ProfileScramble, EveryByteRoundTripsAndIsInvertedAndRotated) {
    std::set<std::uint8_t> seen;
    for (int b = 0; b < 256; ++b) {
        auto s = ScrambleProfileByte(static_cast<std::uint8_t>(b));
        EXPECT_EQ(RestoreProfileByte(s), b) << b;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 256u);  // a permutation
    EXPECT_EQ(ScrambleProfileByte(0x00), 0xFF);
    EXPECT_EQ(ScrambleProfileByte(0x01), 0xF7);  // ~0x01 = 0xFE, rotated left by 3
    EXPECT_EQ(ScrambleProfileByte(0xC8), 0xB9);  // marker 200: ~ = 0x37, rotated left by 3
}

TEST(ProfileFile, RoundTripKeepsRecordOrderAndWritingOrder) {
    TempDir dir;
    CLegacyUserProfile p = SamplePositive();
    ASSERT_TRUE(p.Save(dir.file("a.key")));

    auto records = RecordsOf(dir.file("a.key"));
    std::vector<std::uint8_t> markers;
    for (const auto& r : records) markers.push_back(r.marker);
    // Items in list order, then password, title, description, mode, access code, and the seal.
    std::vector<std::uint8_t> expected = {206, 206, 205, 204, 203, 200, 201, 202, 207, 208};
    EXPECT_EQ(markers, expected);
    EXPECT_EQ(records[3].text, "ENGINE SPEED");
    EXPECT_EQ(records[7].text, "1");

    CLegacyUserProfile back;
    ASSERT_TRUE(back.Load(dir.file("a.key")));
    EXPECT_EQ(back.Mode(), kProfilePositive);
    EXPECT_EQ(back.Title(), "Workshop");
    EXPECT_EQ(back.Description(), "Workshop staff");
    EXPECT_EQ(back.StoredPassword(), SecretHash());
    EXPECT_EQ(back.AccessCodeOverride(), "A1B");
    EXPECT_EQ(back.Items(), p.Items());
    EXPECT_EQ(back.FilePath(), dir.file("a.key"));

    // Saving what was read gives the same bytes.
    EXPECT_EQ(back.FileBytes(), p.FileBytes());
}

TEST(ProfileFile, EmptyTextsAreNotWrittenButTheModeAlwaysIs) {
    TempDir dir;
    CLegacyUserProfile p(kProfileNegative);
    p.SetTitle("Bare");
    ASSERT_TRUE(p.Save(dir.file("bare.key")));
    auto records = RecordsOf(dir.file("bare.key"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].marker, 200);
    EXPECT_EQ(records[1].marker, 202);
    EXPECT_EQ(records[1].text, "0");
    EXPECT_EQ(records[2].marker, 208);
}

TEST(ProfileFile, TextsAreCutTo1023BytesAndUnwritableBytesHandled) {
    TempDir dir;
    CLegacyUserProfile p(kProfileNegative);
    p.SetTitle(
        "B\xFC"
        "ro");  // a byte the format would read as a marker
    p.SetDescription(std::string(2000, 'd'));
    ASSERT_TRUE(p.Save(dir.file("long.key")));
    CLegacyUserProfile back;
    ASSERT_TRUE(back.Load(dir.file("long.key")));
    EXPECT_EQ(back.Title(), "B?ro");
    EXPECT_EQ(back.Description(), std::string(1023, 'd'));

    // A lock whose key the format cannot carry is not silently lost: the save fails and the
    // file on disk stays as it was.
    std::string before = dir.read("long.key");
    p.Lock(kItemParameter, "Z\xE4hler");
    EXPECT_FALSE(p.Save(dir.file("long.key")));
    EXPECT_EQ(dir.read("long.key"), before);
}

TEST(ProfileFile, ReadingRulesForHandMadeFiles) {
    TempDir dir;
    // Text before the first marker, empty records, unknown markers and lower-case keys.
    std::string plain = "junk" + Record(204, "fuel map") + Record(205, "") + Record(230, "later") +
                        Record(200, "Old") + Record(201, "Old style") + Record(203, "pass") +
                        Record(202, "0");
    std::string path = dir.write("old.key", ScrambleProfileBytes(plain));
    CLegacyUserProfile p;
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.Mode(), kProfileNegative);
    ASSERT_EQ(p.Items().size(), 1u);
    EXPECT_EQ(p.Items()[0].key, "FUEL MAP");
    EXPECT_TRUE(p.IsLocked(kItemParameter, "Fuel Map"));
    EXPECT_EQ(p.StoredPassword(), "pass");  // an older clear-text record
}

TEST(ProfileFile, IncompleteOrUnreadableFilesDoNotLoadAndLockEverything) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string plain;
    };
    const Case cases[] = {
        {"no mode", Record(200, "T") + Record(204, "X")},
        {"empty mode", Record(200, "T") + Record(202, "")},
        {"no title", Record(202, "0") + Record(204, "X")},
        {"top-level mode", Record(200, "T") + Record(202, "2")},
        {"unknown mode", Record(200, "T") + Record(202, "7")},
        {"mode not a number", Record(200, "T") + Record(202, "1x")},
        {"two modes", Record(200, "T") + Record(202, "1") + Record(202, "0")},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        CLegacyUserProfile p;
        EXPECT_FALSE(p.Load(dir.write("c.key", ScrambleProfileBytes(c.plain)))) << c.name;
        EXPECT_TRUE(p.IsLocked(kItemFeatureSet, "SET_MAPPING")) << c.name;
        EXPECT_TRUE(p.Items().empty()) << c.name;
    }
    CLegacyUserProfile missing;
    EXPECT_FALSE(missing.Load(dir.file("missing.key")));
    EXPECT_EQ(missing.FilePath(), dir.file("missing.key"));
    EXPECT_FALSE(missing.Load(dir.path()));  // a folder
}

TEST(ProfileFile, WrittenAtomicallyWithOwnerOnlyPermissions) {
    TempDir dir;
    std::string path = dir.write("p.key", "old");
    ::chmod(path.c_str(), 0644);
    CLegacyUserProfile p = SampleNegative();
    ASSERT_TRUE(p.Save(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary left behind

    // A folder that does not exist: false, and the profile keeps the path it was given.
    EXPECT_FALSE(p.Save(dir.file("nowhere/p.key")));
    EXPECT_EQ(p.FilePath(), dir.file("nowhere/p.key"));
}

// Damaging a saved profile in any of these ways never yields a profile that allows more than
// the intact one: either the file is refused or what it allows is a subset.
TEST(ProfileFile, DamagedFilesNeverGrantMoreAccess) {
    TempDir dir;
    for (CLegacyUserProfile intact : {SamplePositive(), SampleNegative()}) {
        SCOPED_TRACE(intact.Title());
        const std::string plain = RestoreProfileBytes(intact.FileBytes());
        std::vector<std::size_t> starts;  // where each record begins
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (static_cast<std::uint8_t>(plain[i]) >= kFirstMarker) starts.push_back(i);
        const std::size_t modeAt = plain.find(static_cast<char>(kMarkerMode));

        struct Damage {
            std::string what;
            std::string plain;
        };
        std::vector<Damage> damages;
        for (std::size_t cut = 0; cut < plain.size(); ++cut)
            damages.push_back({"truncated at " + std::to_string(cut), plain.substr(0, cut)});
        for (std::size_t r = 0; r < starts.size(); ++r) {
            std::size_t end = r + 1 < starts.size() ? starts[r + 1] : plain.size();
            std::string removed = plain;
            removed.erase(starts[r], end - starts[r]);
            damages.push_back({"record " + std::to_string(r) + " removed", removed});
        }
        for (char mode : {'0', '1', '2', '9'}) {
            std::string flipped = plain;
            flipped[modeAt + 1] = mode;
            damages.push_back({std::string("mode set to ") + mode, flipped});
        }
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = plain;
            flipped[modeAt + 1] = static_cast<char>(flipped[modeAt + 1] ^ (1 << bit));
            damages.push_back({"mode bit " + std::to_string(bit) + " flipped", flipped});
        }

        int refused = 0;
        for (const Damage& d : damages) {
            CLegacyUserProfile read;
            bool loaded = read.Load(dir.write("d.key", ScrambleProfileBytes(d.plain)));
            if (!loaded) {
                ++refused;  // not listed; what is left in memory locks everything
                EXPECT_TRUE(read.Mode() == kProfilePositive && read.Items().empty()) << d.what;
                continue;
            }
            EXPECT_TRUE(GrantsNoMoreThan(read, intact)) << d.what;
        }
        EXPECT_GT(refused, 0);
        // The intact file itself loads and matches.
        CLegacyUserProfile read;
        ASSERT_TRUE(read.Load(dir.write("d.key", ScrambleProfileBytes(plain))));
        EXPECT_TRUE(GrantsNoMoreThan(read, intact));
        EXPECT_TRUE(GrantsNoMoreThan(intact, read));
    }
}

TEST(ProfileFile, SealMustBeLastAndMatch) {
    TempDir dir;
    const std::string plain = RestoreProfileBytes(SampleNegative().FileBytes());
    CLegacyUserProfile p;
    // Records appended after the seal.
    EXPECT_FALSE(p.Load(dir.write("s.key", ScrambleProfileBytes(plain + Record(204, "X")))));
    // A changed item under an intact seal.
    std::string changed = plain;
    changed[changed.find("FUEL")] = 'G';
    EXPECT_FALSE(p.Load(dir.write("s.key", ScrambleProfileBytes(changed))));
    // Without the seal (an older file) the same records load.
    std::string unsealed = plain.substr(0, plain.find(static_cast<char>(kMarkerSeal)));
    ASSERT_TRUE(p.Load(dir.write("s.key", ScrambleProfileBytes(unsealed))));
    EXPECT_TRUE(p.IsLocked(kItemParameter, "fuel map"));
}
