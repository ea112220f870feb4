#include "platform/core/programmodule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The interface of the test module built beside this test program.
struct TTestModule {
    int version;
};
const char kTestModule[] = "tarnvale-testmodule.so";
const char kTestEntry[] = "tarnvale_test_module_interface";

TEST(ProgramModule, AModuleOpensOnlyWhereItIsAndOfThisBuild)
{
    const CString beside = ModuleBesideProgram(kTestModule);
    ASSERT_FALSE(beside.IsEmpty());
    const auto ofThisBuild = [](const TTestModule& api) { return api.version == 7; };
    const auto ofAnother = [](const TTestModule& api) { return api.version == 8; };
    struct TCase {
        const char* why;
        CString path;
        const char* entry;
        bool fits;
        const char* error;   // a part of the reason; null: opened
    } cases[] = {
        {"beside the program", beside, kTestEntry, true, nullptr},
        {"of another build", beside, kTestEntry, false, "belongs to another build of the program."},
        {"without the entry point", beside, "no_such_entry_point", true, "is not a module of this program."},
        {"a bare name", CString(kTestModule), kTestEntry, true,
         "was not found: the program's folder is not known."},
        {"no such file", beside + ".gone", kTestEntry, true, "could not be loaded"},
    };
    for (const TCase& c : cases) {
        CString error = "left from before";
        const TTestModule* api =
            c.fits ? OpenModuleOfThisBuild<TTestModule>(c.path, c.entry, "The module", error, ofThisBuild)
                   : OpenModuleOfThisBuild<TTestModule>(c.path, c.entry, "The module", error, ofAnother);
        if (!c.error) {
            EXPECT_NE(api, nullptr) << c.why << ": " << error.GetString();
            EXPECT_TRUE(error.IsEmpty()) << c.why;
        } else {
            EXPECT_EQ(api, nullptr) << c.why;
            const std::string text = error.GetString();
            EXPECT_EQ(text.rfind("The module ", 0), 0u) << c.why << ": " << text;
            EXPECT_NE(text.find(c.error), std::string::npos) << c.why << ": " << text;
        }
    }
}

} // namespace
