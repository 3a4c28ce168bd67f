/*
 * Tests SettingsStore, a registry-like store of keys and typed values (text, 32-bit number and
 * binary) kept in an INI-style text file. Values of every kind must survive a save and load, and
 * key and value names match case-insensitively, with the registry root and doubled or trailing
 * separators ignored. Lines that fail to parse are reported in problems() and still written back
 * verbatim. Saving writes an owner-only file and leaves no temporary file. Loading has a size
 * limit, and the default path comes from CALVORA_SETTINGS, then an absolute XDG_CONFIG_HOME, then
 * HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/SettingsStore.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

constexpr const char* kGeneral = "Software/ORV Systems/Calvora5/1.00.00.1/General";

// All 256 byte values, used to check that any byte can be escaped into the file and read back.
std::string AllBytes() {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
}

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
  public:
    // The old value is saved before the change; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(SettingsStore, EveryValueTypeRoundTripsThroughTheFile) {
    test::TempDir dir;
    const std::string path = dir.path() + "/cfg/calvora/settings.ini";
    // These texts test the escaping: empty, spaces at the ends, separator and comment characters,
    // CR LF and tab, every byte, high Latin bytes, text that looks like a type prefix, and a
    // literal backslash escape that must stay text.
    const std::string odd[] = {"",
                               " lead and trail ",
                               "a=b;c#d[e]f/g\\h",
                               "\r\n\t",
                               AllBytes(),
                               "caf\xe9 M\xfc"
                               "ller",
                               "sz:x",
                               "\\x41"};
    SettingsStore out(path);
    int i = 0;
    for (const std::string& text : odd) {
        ASSERT_TRUE(out.SetText(kGeneral, "Text" + std::to_string(i), text));
        // Odd bytes in value names and key names as well.
        ASSERT_TRUE(out.SetText(std::string("Odd/") + "k" + std::to_string(i) + text.substr(0, 40),
                                text.empty() ? "" : text, text));
        ++i;
    }
    out.SetNumber(kGeneral, "Zero", 0);
    out.SetNumber(kGeneral, "Max", 0xFFFFFFFFu);
    out.SetNumber(kGeneral, "Colour", 0x005F000Fu);
    out.SetBinary(kGeneral, "Empty", "");
    out.SetBinary(kGeneral, "One", std::string(1, '\x01'));
    out.SetBinary(kGeneral, "All", AllBytes());
    // A key with no values must still be written and read back.
    out.CreateKey("Software/Empty Key");
    ASSERT_TRUE(out.Save());

    SettingsStore in(path);
    ASSERT_TRUE(in.Load());
    EXPECT_TRUE(in.problems().empty());
    // Identical rendering means nothing was lost, changed or reordered.
    EXPECT_EQ(in.Render(), out.Render());
    i = 0;
    for (const std::string& text : odd) {
        std::string got;
        EXPECT_TRUE(in.GetText(kGeneral, "Text" + std::to_string(i), got));
        EXPECT_EQ(got, text) << i;
        ++i;
    }
    std::uint32_t n = 1;
    EXPECT_TRUE(in.GetNumber(kGeneral, "Zero", n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(in.GetNumber(kGeneral, "Max", n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
    std::string bin = "x";
    EXPECT_TRUE(in.GetBinary(kGeneral, "Empty", bin));
    EXPECT_EQ(bin, "");
    EXPECT_TRUE(in.GetBinary(kGeneral, "All", bin));
    EXPECT_EQ(bin, AllBytes());
    EXPECT_TRUE(in.KeyExists("Software/Empty Key"));
    // Each text created one direct child of Odd, so the count equals the number of texts.
    EXPECT_EQ(in.ListSubkeys("Odd").size(), std::size(odd));

    // The file itself is plain ASCII text, whatever the values hold.
    for (unsigned char c : dir.read("cfg/calvora/settings.ini"))
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

TEST(SettingsStore, KeysAndValuesBehaveLikeRegistryNames) {
    SettingsStore s("/nonexistent/settings.ini");
    // The HKEY_LOCAL_MACHINE prefix is dropped, as the root listing below, which holds only
    // Software, shows.
    s.SetNumber("HKEY_LOCAL_MACHINE/Software/ORV Systems/Calvora5/1.00.00.1/General", "CommPorts",
                3);
    std::uint32_t n = 0;
    // Full registry path, path below the root, other case and doubled separators all meet.
    EXPECT_TRUE(s.GetNumber("software//orv systems/CALVORA5/1.00.00.1/general/", "commports", n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(s.ListSubkeys(""), std::vector<std::string>{"Software"});
    EXPECT_EQ(s.ListValues(kGeneral), std::vector<std::string>{"CommPorts"});

    // Setting again replaces, keeping the name as first written; the type may change.
    s.SetText(kGeneral, "COMMPORTS", "text now");
    EXPECT_EQ(s.ListValues(kGeneral), std::vector<std::string>{"CommPorts"});
    EXPECT_FALSE(s.GetNumber(kGeneral, "CommPorts", n));
    SettingValue v;
    ASSERT_TRUE(s.GetValue(kGeneral, "CommPorts", v));
    // Text is stored with a terminating NUL, so "text now" is 9 raw bytes.
    EXPECT_EQ(v.RawBytes(), std::string("text now\0", 9));
    // A number's raw bytes are four bytes in little-endian order.
    EXPECT_EQ(SettingValue::MakeNumber(0x01020304).RawBytes(), "\x04\x03\x02\x01");

    // Deleting ignores case. The second delete fails because the value is gone, but its key
    // remains.
    EXPECT_TRUE(s.DeleteValue(kGeneral, "commports"));
    EXPECT_FALSE(s.DeleteValue(kGeneral, "commports"));
    EXPECT_TRUE(s.KeyExists(kGeneral));

    s.SetText("Software/ORV Systems/Other", "x", "y");
    EXPECT_TRUE(s.DeleteKey("Software/ORV Systems"));  // with everything below it
    EXPECT_FALSE(s.KeyExists(kGeneral));
    EXPECT_FALSE(s.KeyExists("Software/ORV Systems/Other"));
    EXPECT_TRUE(s.KeyExists("Software"));
    EXPECT_FALSE(s.DeleteKey("HKEY_LOCAL_MACHINE"));  // the root stays
    EXPECT_FALSE(s.DeleteKey("Software/Missing"));

    std::string deep;
    // kMaxDepth + 1 levels is one more than allowed, so the key is refused.
    for (std::size_t i = 0; i <= SettingsStore::kMaxDepth; ++i) deep += "k/";
    EXPECT_FALSE(s.SetText(deep, "v", "x"));
    EXPECT_FALSE(s.CreateKey(deep));
}

TEST(SettingsStore, MalformedLinesAreReportedAndKept) {
    std::string deepHeader = "[";
    for (std::size_t i = 0; i <= SettingsStore::kMaxDepth; ++i) deepHeader += "k/";
    deepHeader += "]";
    // The problems reported are the stray line, the nine-digit dword, the qword type, the short
    // escape, the empty hex item, the line without '=', the unterminated header and the over-deep
    // header. The comment line is kept but not reported.
    const std::string file =
        "stray line before any section\n"
        "# a comment\n"
        "[Software/General]\r\n"
        "  Good = sz:kept value  \r\n"
        "Number=dword:123456789\n"  // nine digits
        "BadType=qword:1\n"
        "BadEscape=sz:abc\\x4\n"
        "BadHex=hex:01,,02\n"
        "NoEquals\n"
        "Num=dword:0000002a\n"
        "Bytes=hex: 1, ff ,0A\n"
        "[unterminated\n"
        "Hidden=sz:belongs to the bad section\n" +
        deepHeader +
        "\n"
        "[Software/Next]\n"
        "After=sz:ok\n";

    SettingsStore s("/nonexistent/settings.ini");
    s.Parse(file);
    std::string text;
    EXPECT_TRUE(s.GetText("Software/General", "Good", text));
    EXPECT_EQ(text, "kept value");
    std::uint32_t n = 0;
    // A dword takes at most eight hex digits, so nine is refused. 0000002a reads as 42.
    EXPECT_FALSE(s.GetNumber("Software/General", "Number", n));
    EXPECT_TRUE(s.GetNumber("Software/General", "Num", n));
    EXPECT_EQ(n, 42u);
    std::string bytes;
    EXPECT_TRUE(s.GetBinary("Software/General", "Bytes", bytes));
    // Spaces around hex items are accepted.
    EXPECT_EQ(bytes, "\x01\xff\x0a");
    // A line after a bad header belongs to no key.
    EXPECT_FALSE(s.GetText("Software/General", "Hidden", text));
    EXPECT_FALSE(s.KeyExists("unterminated"));
    EXPECT_TRUE(s.GetText("Software/Next", "After", text));
    EXPECT_EQ(s.problems().size(), 8u);  // every bad line but the one after the bad header

    // What did not parse survives a save and load unchanged.
    std::string once = s.Render();
    for (const char* line :
         {"stray line before any section", "# a comment", "Number=dword:123456789",
          "BadType=qword:1", "NoEquals", "[unterminated", "Hidden=sz:belongs to the bad section"})
        EXPECT_NE(once.find(line), std::string::npos) << line;
    SettingsStore again("/nonexistent/settings.ini");
    again.Parse(once);
    // Parsing the rendered text and rendering it again gives the same text, including the verbatim
    // bad lines.
    EXPECT_EQ(again.Render(), once);

    // Even for junk input, a second parse and render must reproduce the first rendering.
    for (std::string_view junk : {std::string_view("\0\0\0", 3), std::string_view("[]]\n=\n=:\n"),
                                  std::string_view("[\\xzz]\n\\\n")}) {
        SettingsStore j("/nonexistent/settings.ini");
        j.Parse(junk);
        SettingsStore k("/nonexistent/settings.ini");
        k.Parse(j.Render());
        EXPECT_EQ(k.Render(), j.Render());
    }
}

TEST(SettingsStore, SaveIsAtomicAndPrivate) {
    test::TempDir dir;
    const std::string path = dir.path() + "/new/folder/settings.ini";
    SettingsStore s(path);
    s.SetText(kGeneral, "Language", "Deutsch");
    ASSERT_TRUE(s.Save());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The saved file is readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path() + "/new/folder")) {
        (void)e;
        ++files;
    }
    // A single file means no temporary file was left behind.
    EXPECT_EQ(files, 1);

    // A failed save reports failure and leaves the old file as it was.
    const std::string before = dir.read("new/folder/settings.ini");
    ::chmod((dir.path() + "/new/folder").c_str(), 0500);
    s.SetText(kGeneral, "Language", "English");
    bool saved = s.Save();
    ::chmod((dir.path() + "/new/folder").c_str(), 0700);
    // Root ignores permission bits, so the save may still succeed, and failure is required only
    // for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved);
    }
    // A failed save leaves the earlier file content in place.
    if (!saved) {
        EXPECT_EQ(dir.read("new/folder/settings.ini"), before);
    }

    // The parent path is a regular file, so the folder cannot be created and the save fails.
    SettingsStore blocked(dir.write("plain-file", "x") + "/settings.ini");
    EXPECT_FALSE(blocked.Save());
}

TEST(SettingsStore, LoadHandlesMissingAndOversizedFiles) {
    test::TempDir dir;
    SettingsStore missing(dir.path() + "/none.ini");
    missing.SetText("A", "b", "c");
    // A missing file counts as loaded and empty, and it replaces what was held in memory.
    EXPECT_TRUE(missing.Load());
    EXPECT_FALSE(missing.KeyExists("A"));  // replaced by the (empty) file content

    std::string big = "[A]\n";
    // The file is one byte over kMaxFileSize, so loading fails and loads no keys.
    big.resize(SettingsStore::kMaxFileSize + 1, '#');
    SettingsStore oversized(dir.write("big.ini", big));
    EXPECT_FALSE(oversized.Load());
    EXPECT_FALSE(oversized.KeyExists("A"));

    SettingsStore folder(dir.path());
    // The path is a folder, so it cannot be read as the settings file.
    EXPECT_FALSE(folder.Load());
}

TEST(SettingsStore, DefaultPathFollowsTheEnvironment) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv over("CALVORA_SETTINGS", "/tmp/x/settings.ini");
        // CALVORA_SETTINGS, when set, is used as it stands.
        EXPECT_EQ(SettingsStore::DefaultPath(), "/tmp/x/settings.ini");
    }
    // From here on CALVORA_SETTINGS stays unset.
    ScopedEnv over("CALVORA_SETTINGS", nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(SettingsStore::DefaultPath(), "/xdg/calvora/settings.ini");
    }
    // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME/.config.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv x("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(SettingsStore::DefaultPath(), "/home/someone/.config/calvora/settings.ini");
    }
}
