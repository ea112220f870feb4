// The program's arguments made ready for the command line's text: several files named each open.
#include "app/cmdline.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandArguments, FilesFollowedByMoreArgumentsAreQuoted)
{
    using TArgs = std::vector<std::string>;
    struct TCase {
        TArgs given;
        TArgs expected;
    } cases[] = {
        {{}, {}},
        {{"a.txt"}, {"a.txt"}},
        {{"a.txt", "/x/b.c"}, {"\"a.txt\"", "/x/b.c"}},
        {{"a.txt", "b.txt", "c.txt"}, {"\"a.txt\"", "\"b.txt\"", "c.txt"}},
        // A name with a blank is quoted when the text is made; one with a quote is left alone.
        {{"my file.txt", "b.txt"}, {"my file.txt", "b.txt"}},
        {{"say\"hi", "b.txt"}, {"say\"hi", "b.txt"}},
        // A quoted name needs two characters.
        {{"a", "b"}, {"\"./a\"", "b"}},
        {{"-n", "-q", "a.txt", "b.txt"}, {"-n", "-q", "\"a.txt\"", "b.txt"}},
        // The script name of -r is not a file to open.
        {{"-r", "run.ksl", "a.txt"}, {"-r", "run.ksl", "a.txt"}},
        {{"a.txt", "-r", "run.ksl"}, {"\"a.txt\"", "-r", "run.ksl"}},
        {{"-R", "run.ksl", "-q"}, {"-R", "run.ksl", "-q"}},
        {{"-r"}, {"-r"}},
        // -p, -x and -s take the rest as it stands.
        {{"a.txt", "-p", "x", "y"}, {"\"a.txt\"", "-p", "x", "y"}},
        {{"-x", "prod", "abc", "def"}, {"-x", "prod", "abc", "def"}},
        {{"-s", "DEMO", "SHOWTIME"}, {"-s", "DEMO", "SHOWTIME"}},
        {{"DEMO:PAYROLL.SRC.DEMO", "b.c"}, {"\"DEMO:PAYROLL.SRC.DEMO\"", "b.c"}},
    };
    for (const TCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.given)
            shown += "[" + a + "]";
        EXPECT_EQ(QuoteFileArguments(c.given), c.expected) << shown;
    }
}

} // namespace
