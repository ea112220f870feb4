// A copy of the lines a document holds: the lines written in order with their line ends, the
// lines not held named, and a copy that cannot be written whole (a file-size limit; a full disk
// alike) reported and not left behind.
#include "documents/heldcopy.h"

#include "platform/testing/filesizelimit.h"
#include "platform/testing/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string HeldSlurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines "line N" of the given width, except those in gaps (not held).
auto HeldLines(size_t width, std::vector<long> gaps)
{
    return [width, gaps, text = std::string()](long line, const char*& bytes, size_t& length) mutable {
        for (long gap : gaps)
            if (gap == line)
                return false;
        text = "line " + std::to_string(line + 1);
        text.resize(width, ' ');
        bytes = text.data();
        length = text.size();
        return true;
    };
}

} // namespace

TEST(HeldCopy, WritesTheHeldLinesAndNamesTheOthers)
{
    TTempFolder folder("heldcopy-");
    const std::string path = folder.Path() + "/copy";
    CString missing;
    ASSERT_TRUE(WriteHeldLines(path.c_str(), 6, "\n", HeldLines(8, {1, 3, 4}), &missing));
    EXPECT_EQ(HeldSlurp(path), "line 1  \nline 3  \nline 6  \n");
    EXPECT_STREQ(missing.GetString(), "2, 4-5");
    // Never over a file that is there.
    EXPECT_FALSE(WriteHeldLines(path.c_str(), 1, "", HeldLines(8, {}), nullptr));
    EXPECT_EQ(HeldSlurp(path), "line 1  \nline 3  \nline 6  \n");
}

TEST(HeldCopy, ACopyThatCannotBeWrittenWholeIsReportedAndNotLeft)
{
    TTempFolder folder("heldcopy-");
    const std::string path = folder.Path() + "/copy";
    const int result = RunUnderFileSizeLimit(4096, [&] {
        return WriteHeldLines(path.c_str(), 1000, "\n", HeldLines(80, {}), nullptr) ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "the copy was reported written";
    EXPECT_FALSE(std::filesystem::exists(path));
}
