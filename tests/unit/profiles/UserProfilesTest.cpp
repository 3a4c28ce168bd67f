#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProfileTestSupport.h"
#include "profiles/UserProfiles.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;

namespace {

void SaveAs(CLegacyUserProfile p, const std::string& title, const std::string& path) {
    p.SetTitle(title);
    ASSERT_TRUE(p.Save(path));
}

}  // namespace

TEST(UserProfiles, LoadsValidKeyFilesOnlyAfterTheMaster) {
    TempDir dir;
    SaveAs(SampleNegative(), "B", dir.file("b.key"));
    SaveAs(SamplePositive(), "A", dir.file("a.KEY"));
    SaveAs(SampleNegative(), "Other", dir.file("other.txt"));
    dir.write("broken.key", "\x01\x02");  // no records at all
    ::mkdir(dir.file("folder.key").c_str(), 0700);

    UserProfiles list;
    list.CreateMasterProfile("Master", "Top", false, "");
    EXPECT_EQ(list.LoadProfiles(dir.path()), 2u);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.At(0)->Mode(), kProfileTopLevel);
    EXPECT_EQ(list.At(1)->Title(), "A");
    EXPECT_EQ(list.At(2)->Title(), "B");
    EXPECT_EQ(list.Master(), list.At(0));
    EXPECT_EQ(list.At(3), nullptr);

    EXPECT_EQ(list.FindByTitle("B"), list.At(2));
    EXPECT_EQ(list.FindByTitle("b"), nullptr);  // titles are exact
    EXPECT_EQ(list.FindByFile(dir.path(), "A.key"), list.At(1));
    EXPECT_EQ(list.FindByFile(dir.path() + "/", "B.KEY"), list.At(2));
    EXPECT_EQ(list.FindByFile(dir.path(), "broken.key"), nullptr);
    EXPECT_EQ(list.CountTitle("A"), 1u);

    // The master is created first even when asked for after loading.
    UserProfiles late;
    late.LoadProfiles(dir.path());
    late.CreateMasterProfile("Master", "Top", true, SecretHash());
    EXPECT_EQ(late.At(0)->Mode(), kProfileTopLevel);
    EXPECT_TRUE(late.At(0)->IsPasswordControlled());
    // A password given without the flag is not kept.
    EXPECT_FALSE(list.Master()->IsPasswordControlled());
}

TEST(UserProfiles, NewPositiveLocksAllButTwoAndNegativeLocksNothing) {
    TempDir dir;
    UserProfiles list;
    CLegacyUserProfile* pos = list.NewProfile(dir.path(), true);
    CLegacyUserProfile* neg = list.NewProfile(dir.path(), false);
    for (const auto& [kind, key] : AccessUniverse()) {
        bool open = key == "SET_PINCODECHIPFILES" || key == "SET_IMPORTPROFILE";
        EXPECT_EQ(pos->IsLocked(kind, key), !open) << key;
        EXPECT_FALSE(neg->IsLocked(kind, key)) << key;
    }
    EXPECT_EQ(pos->Mode(), kProfilePositive);
    EXPECT_EQ(neg->Mode(), kProfileNegative);
    // Each gets a file of its own in the folder.
    EXPECT_NE(pos->FilePath(), neg->FilePath());
    EXPECT_EQ(ProfileFolder(pos->FilePath()), dir.path());
}

TEST(UserProfiles, SaveAndRemove) {
    TempDir dir;
    UserProfiles list;
    CLegacyUserProfile* master = list.CreateMasterProfile("Master", "Top", false, "");
    CLegacyUserProfile* p = list.NewProfile(dir.path(), false);
    p->SetTitle("One");
    CLegacyUserProfile* q = list.NewProfile(dir.path(), true);
    q->SetTitle("Two");
    ASSERT_TRUE(list.SaveProfiles());

    UserProfiles reread;
    EXPECT_EQ(reread.LoadProfiles(dir.path()), 2u);  // the master is never written

    std::string file = p->FilePath();
    EXPECT_TRUE(list.RemoveProfile(p));
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_FALSE(list.RemoveProfile(master));  // the master always exists
    EXPECT_FALSE(list.RemoveProfile(p));       // already gone

    // A profile whose file cannot be written makes the save report it and stays in memory.
    q->SetFilePath(dir.file("missing/two.key"));
    EXPECT_FALSE(list.SaveProfiles());
    EXPECT_EQ(list.FindByTitle("Two"), q);
}
