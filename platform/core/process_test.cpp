#include "platform/core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Program, FileAndFolder)
{
    char buffer[4096];
    DWORD n = GetModuleFileName(nullptr, buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    std::string path(buffer, n);
    EXPECT_EQ(path.front(), '/');
    CString folder = GetProgramFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder[folder.GetLength() - 1], '/');
    EXPECT_EQ(path.rfind(folder.GetString(), 0), 0u);   // the folder leads the path
    EXPECT_EQ(path.find('/', folder.GetLength()), std::string::npos);

    // A buffer too small gets the path cut and terminated; the result says so.
    char small[5];
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), DWORD(sizeof small));
    EXPECT_EQ(std::string(small), path.substr(0, 4));
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(1), buffer, sizeof buffer), 0u);

    SetModuleFileNameForTesting("/opt/tarnvale/bin/tarnvale");
    EXPECT_EQ(GetProgramFolder(), "/opt/tarnvale/bin/");
    SetModuleFileNameForTesting("");
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(GetProgramFolder().IsEmpty());
    SetModuleFileNameForTesting(nullptr);
    EXPECT_EQ(GetProgramFolder(), folder);
}

TEST(Program, EnvironmentVariables)
{
    setenv("TARNVALE_PROCESS_TEST", "test", 1);
    char buffer[16];
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "test");
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, 4), 5u);   // size needed
    EXPECT_EQ(GetEnvironmentText("TARNVALE_PROCESS_TEST"), "test");
    unsetenv("TARNVALE_PROCESS_TEST");
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, sizeof buffer), 0u);
    EXPECT_TRUE(GetEnvironmentText("TARNVALE_PROCESS_TEST").IsEmpty());
}
