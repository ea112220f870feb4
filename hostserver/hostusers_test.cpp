/*
 * Exercises THostUsers and ParseMpeLogon with GoogleTest. A fixture parses one small users file
 * before each of its tests, and the logon tests check which names and passwords are let in and
 * which home folder or logon group comes back. The stand-alone tests feed in texts that must be
 * refused with a message naming the line or the expected form, and split logon strings into their
 * parts. The cases mostly sit in local tables, so a new one is one more row.
 */
#include "hostserver/hostusers.h"

#include <gtest/gtest.h>

namespace {

class HostUsersTest : public ::testing::Test
{
protected:
    // The guest and mgr.dev entries take the empty password. mgr.dev also names no home group, so
    // its logon without a group lands in PUB and has to give the password of PUB.DEV.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(users.Parse("# accounts\n\n"
                                "hpux ann " + Hash("secret") + " /home/ann\n"
                                "hpux guest - /tmp\n"
                                "mpe-user ann.dev " + Hash("upw") + " src\n"
                                "mpe-user mgr.dev -\n"
                                "mpe-account dev " + Hash("apw") + "\n"
                                "mpe-group PUB.DEV " + Hash("gpw") + "\n",
                                error))
            << error;
    }
    static std::string Hash(const char* pw)
    {
        // SetUp runs anew for each test of the fixture, so the hashes are kept in a static map and
        // each password is hashed once per process.
        static std::map<std::string, std::string> cache;
        std::string& h = cache[pw];
        if (h.empty())
            h = THostUsers::HashPassword(pw);
        return h;
    }
    THostUsers users;
};

TEST_F(HostUsersTest, HpuxLogons)
{
    std::string home;
    EXPECT_TRUE(users.CheckHpux("ann", "secret", home));
    EXPECT_EQ(home, "/home/ann");
    EXPECT_FALSE(users.CheckHpux("ann", "Secret", home));
    EXPECT_FALSE(users.CheckHpux("ann", "", home));
    EXPECT_FALSE(users.CheckHpux("ANN", "secret", home));   // HP-UX names keep their case
    EXPECT_FALSE(users.CheckHpux("bob", "secret", home));
    // The eight bytes are "secret", a NUL and an x. A comparison that stopped at the NUL would let
    // this password in.
    EXPECT_FALSE(users.CheckHpux("ann", std::string("secret\0x", 8), home));
    EXPECT_TRUE(users.CheckHpux("guest", "", home));          // "-" is the empty password
    EXPECT_FALSE(users.CheckHpux("guest", "x", home));
}

TEST_F(HostUsersTest, MpeLogons)
{
    struct TCase
    {
        const char *user, *account, *group, *upw, *apw, *gpw;
        bool ok;
        // Compared only where ok is true; for a refused logon the test asks nothing of the group.
        const char* logonGroup;
    } cases[] = {
        {"ANN", "DEV", "", "upw", "apw", "", true, "SRC"},       // home group from the file
        {"ann", "dev", "pub", "upw", "apw", "gpw", true, "PUB"},
        {"ANN", "DEV", "PUB", "upw", "apw", "", false, ""},      // group password missing
        {"ANN", "DEV", "", "upw", "", "", false, ""},            // account password missing
        {"ANN", "DEV", "", "bad", "apw", "", false, ""},
        {"MGR", "DEV", "", "", "apw", "gpw", true, "PUB"},
        {"ANN", "OTHER", "", "upw", "", "", false, ""},
        {"ANN", "DEV", "BAD-NAME", "upw", "apw", "", false, ""},
    };
    for (const TCase& c : cases) {
        // CheckMpe writes the logon group back into this argument, so each case hands over its own
        // copy.
        std::string group = c.group;
        EXPECT_EQ(users.CheckMpe(c.user, c.account, group, c.upw, c.apw, c.gpw), c.ok) << c.user << "." << c.account << "," << c.group;
        if (c.ok) {
            EXPECT_EQ(group, c.logonGroup);
        }
    }
}

TEST(HostUsersFileTest, BadLinesNameTheirLine)
{
    struct TCase
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"hpux ann secret /home/ann\n", "line 1"},       // clear passwords are not accepted
        {"\nhpux ann -\n", "line 2"},
        {"hpux ann - home\n", "absolute"},
        {"mpe-user ann -\n", "USER.ACCOUNT"},
        {"mpe-user toolongname.dev -\n", "USER.ACCOUNT"},
        {"mpe-account 9dev -\n", "ACCOUNT"},
        {"mpe-group pub -\n", "GROUP.ACCOUNT"},
        {"vms ann -\n", "unknown entry kind"},
    };
    for (const TCase& c : cases) {
        // A fresh object per case keeps the entries and the message of one text out of the next.
        THostUsers users;
        std::string error;
        EXPECT_FALSE(users.Parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    THostUsers users;
    std::string error;
    EXPECT_FALSE(users.Load("/nonexistent/users", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(HostUsersFileTest, MpeLogonForms)
{
    struct TCase
    {
        const char* logon;
        bool ok;
        const char *session, *user, *account, *group, *upw, *apw, *gpw;
    } cases[] = {
        {"ann.dev", true, "", "ANN", "DEV", "", "", "", ""},
        {"S1,ANN.DEV,SRC", true, "S1", "ANN", "DEV", "SRC", "", "", ""},
        {"S1/spw,ANN/u.DEV/a,SRC/g", true, "S1", "ANN", "DEV", "SRC", "u", "a", "g"},
        {"ANN.DEV,SRC", true, "", "ANN", "DEV", "SRC", "", "", ""},
        {"ANN", false, "", "", "", "", "", "", ""},
        {"S1,ANN", false, "", "", "", "", "", "", ""},
        {"ANN.DEV,SRC,EXTRA", false, "", "", "", "", "", "", ""},
        {"1ANN.DEV", false, "", "", "", "", "", "", ""},
        {"", false, "", "", "", "", "", "", ""},
    };
    for (const TCase& c : cases) {
        TMpeLogon l;
        EXPECT_EQ(ParseMpeLogon(c.logon, l), c.ok) << c.logon;
        // The parts are checked after a successful parse only; what a failed one leaves in them is
        // left open.
        if (!c.ok)
            continue;
        EXPECT_EQ(l.session, c.session);
        EXPECT_EQ(l.user, c.user);
        EXPECT_EQ(l.account, c.account);
        EXPECT_EQ(l.group, c.group);
        EXPECT_EQ(l.userPassword, c.upw);
        EXPECT_EQ(l.accountPassword, c.apw);
        EXPECT_EQ(l.groupPassword, c.gpw);
    }
}

} // namespace
