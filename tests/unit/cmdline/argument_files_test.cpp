/*
 * Checks how an argument of the form @file is replaced by the arguments written in that file, and
 * how a run behaves with the result. The fixture writes files into a scratch directory and returns
 * their names; the tests put @ before a name and pass it to expandArgumentFiles, or to a
 * SampleTool to cover a whole run. A reference that cannot be opened stays as it is, while a file
 * that opens but fails on reading ends the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "cmdline/sample_tree.h"
#include "scratch_directory.h"

namespace cmdline {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class ArgumentFilesTest : public ::testing::Test {
protected:
    // Writes a file and gives its UTF-8 name.
    std::string write(const std::string& name, const std::string& text) {
        // Going through u8string has the name read as UTF-8, where a plain std::string would be
        // taken in the platform's own encoding.
        fs::path path = dir_ / fs::path(std::u8string(name.begin(), name.end()));
        // Binary mode keeps \r\n as given. The temporary stream is closed at the end of this
        // statement, so the text is complete before the name is handed out.
        std::ofstream(path, std::ios::binary) << text;
        auto utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    }

    testsupport::ScratchDirectory scratch_{"cmdline-args-"};
    // Refers to the path of scratch_, which therefore has to be declared first.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(ArgumentFilesTest, SplitsAFilesTextIntoArguments) {
    const std::string kMark = "\xEF\xBB\xBF";  // the UTF-8 byte order mark
    struct Case {
        const char* what;
        std::string text;
        Lines expected;
    } cases[] = {
        {"white space of every kind", " a\tb\r\nc\n\n d \f", {"a", "b", "c", "d"}},
        {"quoted parts keep their white space", "\"a b\" 'c  d' e", {"a b", "c  d", "e"}},
        {"quotes inside quotes of the other kind", "\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"a quoted part joins the text around it", "--name=\"a b\"c", {"--name=a bc"}},
        {"empty quotes are an empty argument", "a \"\" ''", {"a", "", ""}},
        {"backslashes are plain characters",
         "C:\\dir\\f.txt \"x\\\" y",
         {"C:\\dir\\f.txt", "x\\", "y"}},
        {"a quote left open ends with its line", "'a b\nc \"d", {"a b", "c", "d"}},
        {"comments run to the end of the line", "a # b c\nd #\n#e\nf", {"a", "d", "f"}},
        {"# right after a word starts a comment too", "a#b c\nd", {"a", "d"}},
        {"# inside quotes is kept", "'#c' \"x#y\"", {"#c", "x#y"}},
        {"an empty file adds nothing", "", {}},
        {"@@ loses one @", "@@x @", {"@x", "@"}},
        {"a byte order mark at the start is skipped", kMark + "snapshot -h", {"snapshot", "-h"}},
        {"a byte order mark alone adds nothing", kMark, {}},
        {"only the first of two marks is skipped", kMark + kMark + "x", {kMark + "x"}},
        {"a byte order mark after the start is text",
         " " + kMark + "a b" + kMark,
         {kMark + "a", "b" + kMark}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = write("args.txt", c.text);
        // The plain neighbours show that the file's arguments land exactly where the reference
        // stood, even when there are none.
        Lines expected = {"first"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("last");
        EXPECT_EQ(expandArgumentFiles({"first", "@" + file, "last"}), expected);
    }
}

TEST_F(ArgumentFilesTest, ExpandsNestedFilesOncePerRun) {
    std::string inner = write("inner", "i1 i2");
    // Names inner twice; the second reference vanishes, so nothing follows o2.
    std::string outer = write("outer", "o1 @" + inner + " o2 @" + inner);
    // Refers to itself by a different spelling, with /./ in the path, so files already read must
    // be recognised by more than their text.
    std::string self = write("self", "s1 @" + (dir_ / "." / "self").string() + " s2");
    // Spelled out by hand because cycle-b needs this name before cycle-a is written. Starting from
    // cycle-a gives a, then b, and the way back adds nothing.
    std::string cycleA = dir_.string() + "/cycle-a";
    std::string cycleB = write("cycle-b", "b @" + cycleA);
    write("cycle-a", "a @" + cycleB);
    std::string markedInner = write("marked-inner", "\xEF\xBB\xBFm2");
    std::string markedOuter = write("marked-outer", "\xEF\xBB\xBFm1 @" + markedInner);

    struct Case {
        const char* what;
        Lines args;
        Lines expected;
    } cases[] = {
        {"nested, in place", {"x", "@" + outer, "y"}, {"x", "o1", "i1", "i2", "o2", "y"}},
        {"a second reference adds nothing", {"@" + inner, "@" + inner}, {"i1", "i2"}},
        {"a file naming itself", {"@" + self}, {"s1", "s2"}},
        {"two files naming each other", {"@" + cycleA}, {"a", "b"}},
        {"each file's own byte order mark is skipped", {"@" + markedOuter}, {"m1", "m2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expandArgumentFiles(c.args), c.expected);
    }
}

TEST_F(ArgumentFilesTest, KeepsReferencesThatCannotBeRead) {
    std::string missing = (dir_ / "missing").string();
    // A missing file, a directory and a lone @ are kept as they stand. The doubled @@ loses one @
    // and is not looked up as a file.
    Lines args = {"@" + missing, "@" + dir_.string(), "@", "plain", "@@" + missing};
    Lines expected = {"@" + missing, "@" + dir_.string(), "@", "plain", "@" + missing};
    EXPECT_EQ(expandArgumentFiles(args), expected);
}

TEST_F(ArgumentFilesTest, OpensFilesByTheirUtf8Names) {
    std::string file = write("\xC3\xA4rg \xE2\x82\xAC.txt", "snapshot");
    EXPECT_EQ(expandArgumentFiles({"@" + file}), Lines{"snapshot"});
}

TEST_F(ArgumentFilesTest, RunsTheExpandedArgumentsAndCountsTheirPositions) {
    std::string file = write("run", "snapshot --data d1 --agent a1\n");
    testsupport::SampleTool tool;
    EXPECT_EQ(tool.run({"@" + file}), 0);
    EXPECT_EQ(tool.out.lines.size(), 1u);

    testsupport::SampleTool stray;
    EXPECT_EQ(stray.run({"@" + file, "extra"}), 2);
    ASSERT_FALSE(stray.err.lines.empty());
    // Positions are counted after expansion: the file supplies indexes 0 to 4, from snapshot to
    // a1, which puts extra at 5.
    EXPECT_EQ(stray.err.lines.front(), "Unmatched argument at index 5: 'extra'");
}

TEST_F(ArgumentFilesTest, EndsTheRunWhenAnOpenedFileCannotBeRead) {
    // Reading this process's memory from address 0 fails after a successful open.
    const std::string unreadable = "/proc/self/mem";
    if (!std::ifstream(unreadable).is_open()) GTEST_SKIP() << "no " << unreadable << " here";
    EXPECT_THROW(expandArgumentFiles({"@" + unreadable}), ArgumentFileException);

    testsupport::SampleTool tool;
    // The code is 1 and not the 2 of a usage error, and the usage text is not printed either.
    EXPECT_EQ(tool.run({"snapshot", "@" + unreadable}), 1);
    EXPECT_TRUE(tool.out.lines.empty());
    EXPECT_EQ(tool.err.lines, Lines{"cannot read argument file '/proc/self/mem'"});
}

}  // namespace
}  // namespace cmdline
