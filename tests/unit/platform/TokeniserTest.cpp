/*
 * Exercises CORVFileTokeniser and TokeniseText, which split settings-style text into tokens of
 * different kinds, and the writer that turns a run of tokens back into lines ending in CRLF,
 * either all at once or streamed. Tokens are compared as "kind:text". The round-trip test fixes
 * the kinds: 1 plain line, 2 section tag, 3 and 4 variable name and value, and 5, 6, 7 list start,
 * item and end. Write failures and inconsistent runs are checked through the messages a
 * ScriptedPrompts receives.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/FileTokeniser.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;
using K = CORVFileToken;

namespace {

// Renders tokens as "kind:text" for compact comparison.
std::vector<std::string> Read(std::string_view text, bool equalsOverComma) {
    CORVFileTokeniser t;
    t.ReadText(text, equalsOverComma);
    std::vector<std::string> out;
    // kind() goes through std::to_string, so the prefix is the numeric kind, not a name.
    for (const auto& tok : t.Tokens()) out.push_back(std::to_string(tok.kind()) + ":" + tok.text());
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(Tokeniser, ReadsLinesIntoTokens) {
    // The cases show these rules. Comment lines, lines starting with '!', blank lines and a line
    // starting with byte 0x80 give no tokens. "Name =" with nothing after the '=' stays a plain
    // line, while "Name = " gives empty data. A name is needed before '='. With equalsOverComma
    // false the comma wins and "a = 1, 2" becomes a list. A tag runs to ']' or to the end of the
    // line. Plain lines keep their spaces. A CR before LF is dropped.
    struct Case {
        const char* text;
        bool equalsOverComma;
        V want;
    } cases[] = {
        {"   # note\n!x\n\n\x80zz\n \t \n", false, {}},
        {"\tPage = 3", false, {"3:Page", "4:3"}},
        {"Name = ", false, {"3:Name", "4:"}},
        {"Name =", false, {"1:Name ="}},
        {"=5", false, {"1:=5"}},
        {"a = 1, 2", false, {"5:", "6:a = 1", "6:2", "7:"}},
        {"a = 1, 2", true, {"3:a", "4:1, 2"}},
        {"x,,y,", false, {"5:", "6:x", "6:", "6:y", "7:"}},
        {"[Section] trailing", false, {"2:Section"}},
        {"[abc", false, {"2:abc"}},
        {"[]", false, {"2:"}},
        {"  leading kept ", false, {"1:  leading kept "}},
        {"a\r\nb\r\n", false, {"1:a", "1:b"}},
        {"k =\tv\x01", false, {"3:k", "4:v"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.text, c.equalsOverComma), c.want) << c.text;
}

TEST(Tokeniser, CountsEveryPhysicalLine) {
    CORVFileTokeniser t;
    t.ReadText("# c\n\n[A]\nx = 1\n", false);
    // Comment and blank lines give no tokens but still count. Lines are numbered from 0, so "[A]"
    // on the third line is 2, and both tokens of "x = 1" share 3.
    ASSERT_EQ(t.Count(), 3u);
    EXPECT_EQ(t[0].line(), 2);
    EXPECT_EQ(t[1].line(), 3);
    EXPECT_EQ(t[2].line(), 3);
}

TEST(Tokeniser, ViewTokensPointIntoTheTextAndNumberLinesFromTheFirstGiven) {
    const std::string text = "# c\r\n[A]\r\nx = 1\r\na, b\r\n";
    std::vector<CORVFileTokenView> views;
    TokeniseText(text, false, 40, views);
    // The tag, the name and the value, then the list start, its two items and the list end. All
    // four list tokens carry the line number of "a, b", which is 40 + 3 = 43.
    ASSERT_EQ(views.size(), 7u);
    const std::string_view kinds[] = {"2:A", "3:x", "4:1", "5:", "6:a", "6:b", "7:"};
    const int lines[] = {41, 42, 42, 43, 43, 43, 43};
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(std::to_string(views[i].kind()) + ":" + std::string(views[i].text()), kinds[i]);
        EXPECT_EQ(views[i].line(), lines[i]);
    }
    // The texts are the bytes of the given text, not copies.
    EXPECT_EQ(views[1].text().data(), text.data() + text.find('x'));
    EXPECT_EQ(views[5].text().data(), text.data() + text.find('b'));
}

TEST(Tokeniser, WriteThenReadGivesTheSameTokens) {
    test::TempDir dir;
    CORVFileTokeniser w;
    w.AddToken(K::Comment, 0, "dropped on reading");
    w.AddToken(K::Tag, 0, "PROPERTIES");
    w.AddToken(K::VariableTag, 0, "Chip Start");
    w.AddToken(K::VariableData, 0, "8000");
    w.AddToken(K::ListStart, 0, "");
    w.AddToken(K::ListParameter, 0, " a ");
    w.AddToken(K::ListParameter, 0, "");
    w.AddToken(K::ListParameter, 0, "c");
    w.AddToken(K::ListEnd, 0, "");
    w.AddToken(K::Line, 0, "plain");
    ASSERT_TRUE(w.WriteFile(dir.file("x.txt")));
    // Each comment is written with "# " in front and each tag in brackets, as "name = value". List
    // items are joined with ", " exactly as given, so " a " keeps its spaces and the empty item
    // leaves ", , ".
    EXPECT_EQ(dir.read("x.txt"),
              "# dropped on reading\r\n[PROPERTIES]\r\nChip Start = 8000\r\n a , , c\r\nplain\r\n");

    CORVFileTokeniser r;
    r.ReadFile(dir.file("x.txt"), false);
    V got;
    for (const auto& tok : r.Tokens()) got.push_back(std::to_string(tok.kind()) + ":" + tok.text());
    // Reading back drops the comment and trims list items, so " a " comes back as "a".
    EXPECT_EQ(got, (V{"2:PROPERTIES", "3:Chip Start", "4:8000", "5:", "6:a", "6:", "6:c",
                      "7:", "1:plain"}));
}

TEST(Tokeniser, InconsistentRunsAreReportedAndSkipped) {
    const std::string lead = "FileTokeniser::WriteFile() produced the following error:\n";
    struct Case {
        std::vector<std::pair<int, const char*>> tokens;
        const char* written;
        std::vector<std::string> messages;  // with <P> for the path
    } cases[] = {
        {{{K::VariableTag, "a"}, {K::Line, "lost"}, {K::Line, "kept"}},
         "kept\r\n",
         {"Variable tag without data in file <P>"}},
        {{{K::Line, "x"}, {K::VariableTag, "a"}},
         "x\r\n",
         {"Variable tag as last readable token in file <P>"}},
        {{{K::VariableData, "d"}, {K::ListParameter, "p"}, {K::ListEnd, ""}},
         "",
         {"Variable data without a tag in file <P>",
          "Comma-delimited parameter without a start token in file <P>",
          "End token for comma-delimited parameters without a start token in file <P>"}},
        {{{K::ListStart, ""}, {K::ListParameter, "a"}, {K::Tag, "eaten"}, {K::Line, "after"}},
         "after\r\n",
         {"Comma-delimited line wasn't terminated in file <P>"}},
        {{{K::ListStart, ""}, {K::ListParameter, "a"}},
         "",
         {"Comma-delimited line wasn't terminated in file <P>"}},
        {{{K::Line, "x"}, {K::ListStart, ""}},
         "x\r\n",
         {"Comma-delimited line imcomplete at end of file <P>"}},
        {{{K::ListStart, ""}, {K::ListEnd, ""}}, "\r\n", {}},
    };
    // WriteFile still returns true for every case. A bad token is reported and skipped, and in
    // some cases so is the token after it: the line after a dangling variable tag, and the tag
    // inside an unterminated list.
    for (const auto& c : cases) {
        test::TempDir dir;
        test::ScriptedPrompts prompts;
        CORVFileTokeniser w(&prompts);
        for (auto& [kind, text] : c.tokens) w.AddToken(kind, 0, text);
        std::string path = dir.file("f.txt");
        EXPECT_TRUE(w.WriteFile(path));
        EXPECT_EQ(dir.read("f.txt"), c.written);
        ASSERT_EQ(prompts.messages.size(), c.messages.size()) << c.written;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            std::string want = lead + c.messages[i];
            // Only the 'P' is replaced, so the expected message shows the path between '<' and
            // '>'.
            want.replace(want.find("<P>") + 1, 1, path);
            EXPECT_EQ(prompts.messages[i].text, want);
        }
    }
}

TEST(Tokeniser, FailedWriteKeepsTheOldFileAndSaysWhy) {
    test::TempDir dir;
    test::ScriptedPrompts prompts;
    CORVFileTokeniser w(&prompts);
    w.AddToken(K::Line, 0, "x");
    // The parent folder does not exist, so opening fails and the message ends with the system text
    // for ENOENT.
    EXPECT_FALSE(w.WriteFile(dir.file("no-such-folder/f.txt")));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Tried to open the following file for writing:\n" +
                                            dir.file("no-such-folder/f.txt") + "\nCause: " +
                                            std::strerror(ENOENT));
}

TEST(Tokeniser, StreamingWritesEachCompletedLine) {
    test::TempDir dir;
    CORVFileTokeniser w;
    w.AddToken(K::Tag, 0, "HEAD");
    ASSERT_TRUE(w.OpenForWriting(dir.file("log.txt")));
    // Opening writes the tokens already added.
    EXPECT_EQ(dir.read("log.txt"), "[HEAD]\r\n");
    w.AddAndWrite(K::VariableTag, 0, "k");
    // A variable tag alone is not a finished line, so nothing more reaches the file until its data
    // arrives.
    EXPECT_EQ(dir.read("log.txt"), "[HEAD]\r\n");
    w.AddAndWrite(K::VariableData, 0, "v");
    w.AddAndWrite(K::ListStart, 0, "");
    w.AddAndWrite(K::ListParameter, 0, "1");
    w.AddAndWrite(K::ListParameter, 0, "2");
    // List items stay pending until ListEnd closes the line.
    EXPECT_EQ(dir.read("log.txt"), "[HEAD]\r\nk = v\r\n");
    w.AddAndWrite(K::ListEnd, 0, "");
    w.AddAndWrite(K::Comment, 0, "c");
    EXPECT_TRUE(w.CloseFile());
    EXPECT_EQ(dir.read("log.txt"), "[HEAD]\r\nk = v\r\n1, 2\r\n# c\r\n");
}

TEST(Tokeniser, StreamingReportsAFailedOpen) {
    test::ScriptedPrompts prompts;
    CORVFileTokeniser w(&prompts);
    EXPECT_FALSE(w.OpenForWriting("/nonexistent-dir/log.txt"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    // Unlike WriteFile, the streaming open reports a numeric code instead of the system error
    // text.
    EXPECT_EQ(prompts.messages[0].text,
              "Tried to open the following file for writing:\n/nonexistent-dir/log.txt\nOpen "
              "failed with code 2");
    // After a failed open, every later add-and-write fails.
    EXPECT_FALSE(w.AddAndWrite(K::Line, 0, "x"));
}

TEST(Tokeniser, StreamingReportsTheFirstWriteFailure) {
    CORVFileTokeniser w;
    // /dev/full opens normally, but every write to it fails for lack of space. The failure stays
    // set, and CloseFile reports it too.
    ASSERT_TRUE(w.OpenForWriting("/dev/full"));
    EXPECT_FALSE(w.AddAndWrite(K::Line, 0, "x"));
    EXPECT_TRUE(w.StreamFailed());
    EXPECT_FALSE(w.CloseFile());
}
