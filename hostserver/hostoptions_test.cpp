/*
 * Calls ParseHostOptions with literal argument lists and compares the filled THostOptions, or the
 * error text, with what is expected. Lists that must parse go through ASSERT_TRUE, since the value
 * checks after them mean nothing when parsing has failed. Lists that must not parse are matched on
 * a fragment of the message, which leaves the full wording free to change.
 */
#include "hostserver/hostoptions.h"

#include <gtest/gtest.h>

namespace {

// Two separate structs are used: o gets just the two required options and so shows the defaults,
// while f shows that a given option replaces its default.
TEST(HostOptionsTest, DefaultsAndEveryOption)
{
    THostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u"}, o, error)) << error;
    EXPECT_EQ(o.listenAddress, "127.0.0.1");
    EXPECT_EQ(o.port, 7395);
    EXPECT_EQ(o.rpsPort, -1);
    EXPECT_FALSE(o.mpe);
    EXPECT_FALSE(o.allowCommands);

    THostOptions f;
    // The list mixes both spellings of a value, joined by "=" and as the next argument. Texts with
    // colons are there on purpose: in "22:24:2:disk full: really" the first three colons separate
    // fields and the rest, colon included, is the text.
    ASSERT_TRUE(ParseHostOptions({"--root=/srv", "--users", "u", "--listen", "127.0.0.2", "--port", "0", "--rps-port=1542",
                                  "--mpe", "--allow-commands", "--create-missing", "--max-open-files", "3",
                                  "--drop-after", "5", "--delay-ms", "20", "--malformed", "4:tags", "--ignore-keepalive",
                                  "--refuse-logins=closed: try later", "--refuse-session", "rejected",
                                  "--fail", "19:35", "--fail", "22:24:2:disk full: really", "--omit", "29:52",
                                  "--capability", "106=off", "--capability", "73=3", "--split-lines", "2",
                                  "--open-warning", "1:12", "--rps-result", "9", "--rps-no-callback", "--rps-short-reply"},
                                 f, error))
        << error;
    EXPECT_EQ(f.root, "/srv");
    EXPECT_EQ(f.listenAddress, "127.0.0.2");
    EXPECT_EQ(f.port, 0);
    EXPECT_EQ(f.rpsPort, 1542);
    EXPECT_TRUE(f.mpe && f.allowCommands && f.createMissing && f.ignoreKeepAlive && f.refuseLogins);
    EXPECT_EQ(f.maxOpenFiles, 3);
    EXPECT_EQ(f.dropAfter, 5);
    EXPECT_EQ(f.delayMs, 20);
    EXPECT_EQ(f.malformedAt, 4);
    EXPECT_EQ(f.malformedKind, "tags");
    EXPECT_EQ(f.refuseText, "closed: try later");
    EXPECT_EQ(f.refuseSession, "rejected");
    // A repeated --fail adds a rule instead of replacing the earlier one. The size is asserted
    // because the next lines index the vector.
    ASSERT_EQ(f.failRules.size(), 2u);
    EXPECT_EQ(f.failRules[0].txCode, 19);
    EXPECT_EQ(f.failRules[0].errorCode, 35);
    // "19:35" gives no count, so the rule keeps -1; the second rule sets it to 2.
    EXPECT_EQ(f.failRules[0].remaining, -1);
    EXPECT_EQ(f.failRules[1].remaining, 2);
    EXPECT_EQ(f.failRules[1].text, "disk full: really");
    EXPECT_EQ(f.omitTags[29], std::vector<int>{52});
    EXPECT_EQ(f.capabilities[106], "off");
    EXPECT_EQ(f.capabilities[73], "3");
    EXPECT_EQ(f.splitLines, 2);
    EXPECT_EQ(f.openWarning, 1);
    // What follows the colon in "1:12" stays text, even when it looks like a number.
    EXPECT_EQ(f.openWarningText, "12");
    EXPECT_EQ(f.rpsResult, 9);
    EXPECT_TRUE(f.rpsNoCallback && f.rpsShortReply);
}

TEST(HostOptionsTest, CommandLimitsSearchPaceAndFileSize)
{
    THostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u"}, o, error)) << error;
    EXPECT_EQ(o.commandTimeout, 300);
    EXPECT_EQ(o.commandOutputLimit, 1048576);
    EXPECT_EQ(o.slowSearch, 0);
    EXPECT_EQ(o.maxLines, 1000000);
    // The same struct is parsed into again, with values that differ from the defaults checked
    // above, so a value that was not stored shows up.
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--command-timeout", "5", "--command-output-limit=4096",
                                  "--slow-search", "40", "--max-lines", "100"},
                                 o, error))
        << error;
    EXPECT_EQ(o.commandTimeout, 5);
    EXPECT_EQ(o.commandOutputLimit, 4096);
    EXPECT_EQ(o.slowSearch, 40);
    EXPECT_EQ(o.maxLines, 100);
    EXPECT_TRUE(o.tabStops.empty());
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--tab-stops", "4,10,8171"}, o, error)) << error;
    EXPECT_EQ(o.tabStops, (std::vector<int>{4, 10, 8171}));
    // Each entry has one value outside its accepted range. The required options are put in front
    // of it, so the refusal can't come from a missing --root or --users.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--command-timeout", "0"},
                                         {"--command-output-limit", "10"}, {"--slow-search", "-1"}, {"--max-lines", "0"}}) {
        bad.insert(bad.begin(), {"--root", "r", "--users", "u"});
        THostOptions b;
        EXPECT_FALSE(ParseHostOptions(bad, b, error));
        EXPECT_NE(error.find("bad value"), std::string::npos) << error;
    }
}

TEST(HostOptionsTest, BadCommandLinesAreRefusedWithAReason)
{
    // The message is a fragment to look for in the error. The tab stop cases cover a repeated
    // column, column 0, an empty item and 8172, one more than the 8171 accepted in the test above.
    struct TCase
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--users", "u"}, "--root"},
        {{"--root", "r"}, "--users"},
        {{"--root", "r", "--users", "u", "--port", "x"}, "bad value"},
        {{"--root", "r", "--users", "u", "--port", "-1"}, "bad value"},
        {{"--root", "r", "--users", "u", "--port"}, "needs a value"},
        {{"--root", "r", "--users", "u", "--mpe=1"}, "takes no value"},
        {{"--root", "r", "--users", "u", "--mpe", "--hpux"}, "exclude"},
        {{"--root", "r", "--users", "u", "--fail", "19"}, "--fail"},
        {{"--root", "r", "--users", "u", "--malformed", "2:odd"}, "kind"},
        {{"--root", "r", "--users", "u", "--capability", "106"}, "--capability"},
        {{"--root", "r", "--users", "u", "--refuse-session", "maybe"}, "--refuse-session"},
        {{"--root", "r", "--users", "u", "--tab-stops", "4,4"}, "--tab-stops"},
        {{"--root", "r", "--users", "u", "--tab-stops", "0,4"}, "--tab-stops"},
        {{"--root", "r", "--users", "u", "--tab-stops", "4,,9"}, "--tab-stops"},
        {{"--root", "r", "--users", "u", "--tab-stops", "8172"}, "--tab-stops"},
        {{"--root", "r", "--users", "u", "-x"}, "unknown option"},
    };
    for (const TCase& c : cases) {
        // Fresh for each case, so a message left by an earlier case can't satisfy the check.
        THostOptions o;
        std::string error;
        EXPECT_FALSE(ParseHostOptions(c.args, o, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
