// Line sources: text in memory and local files.
#include "script/linesource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string Line(CScriptLineSource& source, long n)
{
    const char* text = nullptr;
    int length = -1;
    if (!source.GetLine(n, &text, &length))
        return "<none>";
    return std::string(text, static_cast<size_t>(length));
}

struct TempFile {
    explicit TempFile(const std::string& contents)
    {
        char name[] = "/tmp/ksl_source_XXXXXX";
        int fd = mkstemp(name);
        // Taken after mkstemp, which replaces the X characters in the buffer with the name it
        // chose.
        path = name;
        if (fd >= 0) {
            (void)!write(fd, contents.data(), contents.size());
            close(fd);
        }
    }
    // The tests declare the file before the source, so the source is destroyed and closes its
    // handle before the name is removed.
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

} // namespace

TEST(ScriptLineSource, MemoryTextSplitsAtLineFeeds)
{
    // Covers three line ends in one text: carriage return with line feed, a lone line feed for an
    // empty line, and a last line with no line feed.
    CMemoryScriptLineSource source("a\r\n\nlast");
    EXPECT_EQ(Line(source, 0), "a");
    EXPECT_EQ(Line(source, 1), "");
    EXPECT_EQ(Line(source, 2), "last");
    EXPECT_EQ(Line(source, 3), "<none>");
    EXPECT_EQ(Line(source, -1), "<none>");
    EXPECT_FALSE(source.Prepare().Error());
}

TEST(ScriptLineSource, LocalFileReadsForwardAndRewinds)
{
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += "line " + std::to_string(i) + (i == 4 ? "\r\n" : "\n");
    text += "\n";
    TempFile file(text);
    CLocalFileScriptLineSource source;
    CScriptError error;
    ASSERT_TRUE(source.InitializeWithPath(file.path.c_str(), error));
    EXPECT_EQ(Line(source, 7), "line 7");
    EXPECT_EQ(Line(source, 3), "line 3");
    EXPECT_EQ(Line(source, 4), "line 4");
    EXPECT_EQ(Line(source, 4), "line 4");
    EXPECT_EQ(Line(source, 9), "");
    EXPECT_EQ(Line(source, 10), "<none>");
    EXPECT_EQ(Line(source, 0), "line 0");
    EXPECT_FALSE(source.ReadFailure().Error());
}

TEST(ScriptLineSource, LocalFileThatCannotBeOpened)
{
    CLocalFileScriptLineSource source;
    CScriptError error;
    EXPECT_FALSE(source.InitializeWithPath("/nonexistent/dir/s.ksl", error));
    EXPECT_EQ(error.fNumber, 138);
    EXPECT_STREQ(error.fStringParameter.GetString(), "/nonexistent/dir/s.ksl");
    EXPECT_NE(error.fSecondaryCode, 0);
    const char* text;
    int length;
    // With no file open GetLine answers false before touching text or length, so they may stay
    // unset.
    EXPECT_FALSE(source.GetLine(0, &text, &length));
}
