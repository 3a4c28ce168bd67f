// The mapping directory: exclusive new names, the session list, import, export, removal and the
// properties text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "mapping/SessionDirectory.h"
#include "mapping/SessionFile.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace calvora::test {
namespace {

// Builds a complete session text: a header with one map, two mapping parameters and one auxiliary
// parameter, then one data block stamped 5200 that holds a single Engine Speed line. The listing
// and properties tests read these header fields back.
std::string SessionText(const std::string& description) {
    MappingSessionHeader h;
    h.description = description;
    h.strategy = "ZarIru";
    h.startDate = "Monday 14 December, 2026";
    h.startTime = "09:30:05";
    h.maps = {"Fuel|Maps|Fuel Map"};
    h.mappingParameters = {"Live Data|Engine Speed", "Live Data|Fuel Trim"};
    h.auxiliaryParameters = {"Live Data|Lambda"};
    return RenderMappingHeader(h) + RenderMappingBlock(5200, {{"Engine Speed", "3000.0000"}});
}

// Uses stat to report whether anything is at the path, so the tests can tell a deleted file from a
// kept one.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class MappingSessionDirectoryTest : public ::testing::Test {
  protected:
    TempDir dir;
    ManualClock clock;
};

TEST_F(MappingSessionDirectoryTest, NewNamesAreExclusiveAndMoveOnFromAClash) {
    // The clock count becomes the hexadecimal part of the name, so 0xABC gives CV_ABC.log.
    clock.advance(0xABC);
    const auto first = CreateSessionFile(dir.path(), clock);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.file("CV_ABC.log"));
    // The clock has not moved: the next name still differs, and the first file is untouched.
    WriteFileAtomically(*first, "kept");
    // CV_ABC.log is already taken, so creation moves on to the next count, ABD, instead of reusing
    // or overwriting that file.
    const auto second = CreateSessionFile(dir.path(), clock);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir.file("CV_ABD.log"));
    EXPECT_EQ(dir.read("CV_ABC.log"), "kept");

    std::string error;
    // The parent directory does not exist, so the open fails; the failure comes back as an empty
    // result plus an error text.
    EXPECT_FALSE(CreateSessionFile(dir.file("no/such"), clock, &error));
    EXPECT_NE(error.find("Open failed with code"), std::string::npos);
}

TEST_F(MappingSessionDirectoryTest, ListingDeletesOnlyZeroByteFiles) {
    const std::string a = dir.write("CV_1.log", SessionText("First run"));
    dir.write("CV_2.log", "");                 // a start that was cancelled
    dir.write("CV_3.log", "  \r\n\r\n");       // holds bytes but no session: kept, not listed
    dir.write("notes.txt", "");                // not a session file at all
    dir.write("CV_4.LOG", SessionText("Upper case"));

    // Listing deletes the zero-byte CV_2.log as a side effect. The whitespace-only CV_3.log stays
    // on disk but is not listed, and notes.txt is ignored because of its name.
    std::vector<MappingSessionRow> rows = ListMappingSessions(dir.path());
    // The rows are sorted by path so the checks do not depend on the order the listing returns
    // them in.
    std::sort(rows.begin(), rows.end(),
              [](const auto& x, const auto& y) { return x.path < y.path; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, a);
    EXPECT_EQ(rows[0].description, "First run");
    EXPECT_EQ(rows[0].date, "Monday 14 December, 2026");
    EXPECT_EQ(rows[0].time, "09:30:05");
    // A file with the upper-case .LOG extension still counts as a session file.
    EXPECT_EQ(rows[1].description, "Upper case");
    EXPECT_FALSE(Exists(dir.file("CV_2.log")));
    EXPECT_TRUE(Exists(dir.file("CV_3.log")));
    EXPECT_TRUE(Exists(dir.file("notes.txt")));
}

TEST_F(MappingSessionDirectoryTest, ImportingTwiceGivesTwoCopies) {
    TempDir outside;
    const std::string source = outside.write("run.log", SessionText("Imported"));
    clock.advance(0x100);
    std::string first, second;
    // The clock does not move between the two imports, so the second copy gets its own new name,
    // just as in the exclusive-naming test.
    ASSERT_EQ(ImportMappingSession(source, dir.path(), clock, &first), ImportResult::Imported);
    ASSERT_EQ(ImportMappingSession(source, dir.path(), clock, &second), ImportResult::Imported);
    EXPECT_NE(first, second);
    EXPECT_EQ(ListMappingSessions(dir.path()).size(), 2u);
    std::string bytes;
    // The imported copy holds the source bytes unchanged.
    ASSERT_TRUE(ReadWholeFile(second, bytes));
    EXPECT_EQ(bytes, SessionText("Imported"));

    // A file without the four tags is refused and leaves nothing behind.
    const std::string logging = outside.write(
        "other.log", "[General]\r\nDate = x\r\n[Parameters]\r\nRPM, Engine, Engine Speed\r\n");
    EXPECT_EQ(ImportMappingSession(logging, dir.path(), clock), ImportResult::NotASession);
    // A source that cannot be read gives Failed, not NotASession.
    EXPECT_EQ(ImportMappingSession(outside.file("gone.log"), dir.path(), clock),
              ImportResult::Failed);
    // There are still two rows, so neither refused import left a file in the directory.
    EXPECT_EQ(ListMappingSessions(dir.path()).size(), 2u);
}

TEST_F(MappingSessionDirectoryTest, ExportAppendsTheExtensionAndReplacesAsAWhole) {
    // .log is appended unless the name already ends in it, in any letter case. A .txt ending is
    // not treated as the extension, and a dot in a directory name does not count.
    EXPECT_EQ(ExportTargetPath("/x/run"), "/x/run.log");
    EXPECT_EQ(ExportTargetPath("/x/run.LOG"), "/x/run.LOG");
    EXPECT_EQ(ExportTargetPath("/x/run.txt"), "/x/run.txt.log");
    EXPECT_EQ(ExportTargetPath("/x.d/run"), "/x.d/run.log");

    const std::string session = dir.write("CV_1.log", SessionText("Out"));
    TempDir outside;
    const std::string target = outside.write("copy.log", "old");
    // The existing target holding "old" is replaced by the whole session text.
    ASSERT_TRUE(ExportMappingSession(session, target));
    EXPECT_EQ(outside.read("copy.log"), SessionText("Out"));
    std::string error;
    // The target's directory does not exist, so the export fails and fills in an error text.
    EXPECT_FALSE(ExportMappingSession(session, outside.file("no/such/copy.log"), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(MappingSessionDirectoryTest, RemoveAndProperties) {
    const std::string session = dir.write("CV_1.log", SessionText("Hill climb"));
    const std::string text = MappingSessionProperties(session);
    // The parameter count of 3 is the two mapping parameters plus the one auxiliary parameter. The
    // stored '|' separators are shown as backslashes, and the auxiliary parameter follows the
    // mapping ones under LOGGED PARAMETERS.
    EXPECT_EQ(text,
              "Session:\t\t\t\tHill climb\n"
              "Mapping Session File:\t\t" + session + "\n"
              "Date Started:\t\t\tMonday 14 December, 2026\n"
              "Time Started:\t\t\t09:30:05\n"
              "Number Maps Mapped:\t\t1\n"
              "Number Parameters Involved:\t\t3\n"
              "Mapping Strategy Used:\t\tZarIru\n"
              "\nMAPS INVOLVED:\nFuel\\Maps\\Fuel Map\n"
              "\nLOGGED PARAMETERS:\nLive Data\\Engine Speed\nLive Data\\Fuel Trim\n"
              "Live Data\\Lambda\n");
    ASSERT_TRUE(RemoveMappingSession(session));
    EXPECT_FALSE(Exists(session));
    // Removing a file that is already gone reports failure.
    EXPECT_FALSE(RemoveMappingSession(session));
}

TEST_F(MappingSessionDirectoryTest, MappingDirectoryJoinsTheSetting) {
    // The setting is joined under the base directory with exactly one slash, even when the base
    // already ends in one. Backslashes in the setting become slashes.
    EXPECT_EQ(MappingDirectoryPath("/w", "Mapping"), "/w/Mapping");
    EXPECT_EQ(MappingDirectoryPath("/w/", "Maps\\Sessions"), "/w/Maps/Sessions");
}

}  // namespace
}  // namespace calvora::test
