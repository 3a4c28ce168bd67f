/*
 * Tests CPageSet, which opens the pages listed in an open-page file, keeps a current page, steps
 * through the pages, opens, creates, saves and deletes pages, and writes the session back. The
 * fixture gives the configuration a single parameter, RT_SPEED, and writes three pages into a
 * temporary folder. Page b is tagged RT_GONE, so it is the only page that raises the
 * missing-parameters question. The keep callback records each question and answers true, which
 * keeps the page; passing nullptr instead drops such a page.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "pages/OpenPages.h"
#include "pages/PageSet.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

// The smallest page text the loader accepts here: a title, a 100 × 100 grid and one panel whose
// tag names a parameter, with CRLF line ends.
std::string PageText(const std::string& title, const std::string& tag) {
    return "Page Title = " + title + "\r\nGrid Width = 100\r\nGrid Height = 100\r\n" +
           "[Start Panel]\r\nTag = " + tag + "\r\n[End Panel]\r\n";
}

class PageSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The parameter is created for this configuration and then appended, so RT_SPEED is the
        // only name a page can use and still be clean.
        auto p = std::make_unique<CORVData_Parameter>(&config);
        p->name = "RT_SPEED";
        config.AppendParameter(std::move(p));
        dir.write("a.pge", PageText("A", "RT_SPEED"));
        dir.write("b.pge", PageText("B", "RT_GONE"));
        dir.write("c.pge", PageText("C", "RT_SPEED"));
    }
    std::string Folder() const { return dir.path(); }

    test::TempDir dir;
    CORVConfiguration config;
    std::vector<std::string> asked;
    // Each entry has the form file:title:missing. The test below expects "b.pge:B:RT_GONE\n", so
    // the missing text arrives with a trailing newline after each name.
    MissingParametersQuestion keep = [this](const std::string& missing, const std::string& file,
                                            const std::string& title) {
        asked.push_back(file + ":" + title + ":" + missing);
        return true;
    };
};

TEST_F(PageSetTest, SessionStartKeepsCleanAndAnsweredPagesAndPicksTheCurrent) {
    dir.write("open.opc",
              "Page = a.pge\r\nPage = missing.pge\r\nPage = b.pge\r\nPage = c.pge\r\n"
              "Current = c.pge\r\n");
    CPageSet set;
    // Of the four listed entries, missing.pge has no file, which leaves a, b and c, in that order.
    ASSERT_TRUE(set.LoadSession(Folder(), "open.opc", &config, keep));
    ASSERT_EQ(set.Count(), 3u);  // the missing file is dropped
    EXPECT_EQ(asked, std::vector<std::string>{"b.pge:B:RT_GONE\n"});
    ASSERT_NE(set.Current(), nullptr);
    EXPECT_EQ(set.Current()->title, "C");

    // Next wraps round at the end, Previous at the start.
    set.Next();
    // The order is A, B, C: Next from C wraps to A, Previous from A wraps back to C, and one more
    // Previous gives B.
    EXPECT_EQ(set.Current()->title, "A");
    set.Previous();
    EXPECT_EQ(set.Current()->title, "C");
    set.Previous();
    EXPECT_EQ(set.Current()->title, "B");

    // "Close Page" drops a page with missing parameters; a current page that is not clean is
    // not taken as current: the first clean page is.
    dir.write("open.opc", "Page = b.pge\r\nPage = a.pge\r\nCurrent = b.pge\r\n");
    // B is named current but is kept only by answering the question, so it is not clean, and A,
    // the first clean page, becomes current.
    ASSERT_TRUE(set.LoadSession(Folder(), "open.opc", &config, keep));
    EXPECT_EQ(set.Current()->title, "A");
    // With no callback, B is dropped and only A is left.
    ASSERT_TRUE(set.LoadSession(Folder(), "open.opc", &config, nullptr));
    EXPECT_EQ(set.Count(), 1u);

    // No file, or an empty one: the session cannot start. A list of failing pages starts with
    // no page.
    EXPECT_FALSE(set.LoadSession(Folder(), "none.opc", &config, keep));
    dir.write("bad.opc", "Page = gone.pge\r\n");
    // The file loads even though none of its pages can, so the session starts with no current
    // page.
    ASSERT_TRUE(set.LoadSession(Folder(), "bad.opc", &config, keep));
    EXPECT_EQ(set.Current(), nullptr);
}

TEST_F(PageSetTest, OpenNewCloseDeleteAndSaveTheSession) {
    CPageSet set;
    EXPECT_EQ(set.OpenPage(dir.file("a.pge"), &config, keep), OpenPageResult::Opened);
    EXPECT_EQ(set.OpenPage(dir.file("c.pge"), &config, keep), OpenPageResult::Opened);
    // A path with a "." segment names the same file as a.pge, so it is reported as already open
    // and no second copy is added.
    EXPECT_EQ(set.OpenPage(Folder() + "/./a.pge", &config, keep), OpenPageResult::AlreadyOpen);
    EXPECT_EQ(set.Current()->title, "A");
    EXPECT_EQ(set.OpenPage(dir.file("nothing.pge"), &config, keep), OpenPageResult::NotLoaded);
    // With no callback to keep it, b.pge is refused because of its missing parameter.
    EXPECT_EQ(set.OpenPage(dir.file("b.pge"), &config, nullptr), OpenPageResult::Dropped);

    // The name is given without an extension, and "a" clashes with the existing a.pge.
    EXPECT_EQ(set.NewPage(Folder(), "New", "d", "a", 0, 40, nullptr), NewPageResult::FileExists);
    ASSERT_EQ(set.NewPage(Folder(), "New", "d", "fresh", 0, 40, nullptr),
              NewPageResult::Created);
    EXPECT_TRUE(std::filesystem::exists(dir.file("fresh.pge")));
    // The width argument 0 still gives a grid width of 1.
    EXPECT_EQ(set.Current()->gridWidth, 1);

    // A page outside the configuration folder is listed by a relative path.
    test::TempDir elsewhere;
    elsewhere.write("far.pge", PageText("Far", "RT_SPEED"));
    ASSERT_EQ(set.OpenPage(elsewhere.file("far.pge"), &config, keep), OpenPageResult::Opened);
    // The session now holds a, c, fresh and far, with far current. Far lies outside the folder, so
    // it is saved as the relative entry that OpenPageEntry gives.
    ASSERT_TRUE(set.SaveSession(Folder(), "open.opc", nullptr));
    OpenPageList list;
    ASSERT_TRUE(LoadOpenPages(dir.file("open.opc"), list));
    ASSERT_EQ(list.pages.size(), 4u);
    EXPECT_EQ(list.pages[0], "a.pge");
    EXPECT_EQ(list.pages[3], OpenPageEntry(Folder(), elsewhere.file("far.pge")));
    EXPECT_EQ(list.current, list.pages[3]);
    CPageSet again;
    ASSERT_TRUE(again.LoadSession(Folder(), "open.opc", &config, keep));
    EXPECT_EQ(again.Count(), 4u);
    EXPECT_EQ(again.Current()->title, "Far");

    // Save As a copy keeps the page's own flags; Delete removes the file.
    set.Current()->modified = true;
    bool isCopy = false;
    // The extension is added to "copy". Because the page is saved as a copy, its own modified flag
    // stays set.
    ASSERT_TRUE(set.SaveCurrentAs(dir.file("copy"), nullptr, isCopy));
    EXPECT_TRUE(isCopy);
    EXPECT_TRUE(set.Current()->modified);
    EXPECT_TRUE(std::filesystem::exists(dir.file("copy.pge")));
    // Deleting removes far.pge from the other folder, and A becomes current. The three closes
    // below then empty the set of A, c and fresh.
    ASSERT_TRUE(set.DeleteCurrent());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("far.pge")));
    EXPECT_EQ(set.Current()->title, "A");
    set.CloseCurrent();
    set.CloseCurrent();
    set.CloseCurrent();
    EXPECT_EQ(set.Current(), nullptr);
}

}  // namespace
}  // namespace calvora
