/*
 * Tests atomic file writing: a finished write replaces the content and leaves no temporary file,
 * an abandoned write leaves the old file as it was, a failure reports its errno cause, and the
 * requested permission mode is applied.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

using namespace calvora;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles) {
    test::TempDir dir;
    std::string path = dir.write("a.txt", "old");
    ASSERT_TRUE(WriteFileAtomically(path, "new content"));
    EXPECT_EQ(dir.read("a.txt"), "new content");
    // Only a.txt may be left in the folder after the write.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, AbandonedWriteKeepsTheOldFile) {
    test::TempDir dir;
    std::string path = dir.write("a.txt", "old");
    {
        AtomicFileWriter w;
        ASSERT_TRUE(w.open(path));
        ASSERT_TRUE(w.write("half"));
    }
    EXPECT_EQ(dir.read("a.txt"), "old");
}

TEST(AtomicFile, FailureIsReportedWithTheCause) {
    int err = 0;
    EXPECT_FALSE(WriteFileAtomically("/nonexistent-folder/x.txt", "x", 0644, &err));
    // The folder does not exist, so the cause is ENOENT.
    EXPECT_EQ(err, ENOENT);
    std::string out;
    EXPECT_FALSE(ReadWholeFile("/nonexistent-folder/x.txt", out));
}

TEST(AtomicFile, OwnerOnlyModeIsApplied) {
    test::TempDir dir;
    std::string path = dir.file("secret.key");
    ASSERT_TRUE(WriteFileAtomically(path, "x", 0600));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
