/*
 * Checks where the user folder lands and that it is private, inside a fresh temporary directory
 * that serves as config home and then as home folder. Environment guards save both variables
 * before they are changed and restore them when the test scope ends.
 */
#include "platform/core/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Saves and restores one environment variable.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : fName(name)
    {
        const char* v = getenv(name);
        fHad = v != nullptr;
        // Copied, because a later setenv may invalidate the pointer getenv returned.
        if (v) fOld = v;
    }
    ~ScopedEnv()
    {
        if (fHad) setenv(fName, fOld.c_str(), 1); else unsetenv(fName);
    }
    void Set(const char* value) { value ? setenv(fName, value, 1) : unsetenv(fName); }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* fName;
    bool fHad = false;
    std::string fOld;
};

}  // namespace

TEST(UserFolder, FollowsTheConfigHomeAndIsCreatedPrivate)
{
    char pattern[] = "/tmp/folders_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    ScopedEnv xdg("XDG_CONFIG_HOME");
    ScopedEnv home("HOME");

    xdg.Set((dir + "/cfg/").c_str());
    EXPECT_EQ(GetUserFolder(), CString((dir + "/cfg/yarlo").c_str()));
    struct stat st;
    ASSERT_EQ(stat((dir + "/cfg/yarlo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 077 selects the group and other bits: mode 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(UserFolderPath("YRLERR.LOG"), CString((dir + "/cfg/yarlo/YRLERR.LOG").c_str()));
    EXPECT_EQ(UserFolderPath("/var/x.log"), "/var/x.log");

    // Unset, empty or relative: the home folder's .config.
    home.Set(dir.c_str());
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        xdg.Set(value);
        EXPECT_EQ(GetUserFolder(), CString((dir + "/.config/yarlo").c_str())) << (value ? value : "(unset)");
    }
    std::filesystem::remove_all(dir);
}
