/*
 * Checks where a program looks for its modules and data files, and when it refuses a module. The
 * first test loads a real module built beside the test program and goes through the ways opening
 * can fail. The others build folder layouts under a temporary root and make the program believe it
 * runs from there, through SetModuleFileNameForTesting. That override applies to the whole
 * process, so TLayout takes it back when it goes.
 */
#include "platform/core/programmodule.h"

#include "platform/core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The interface of the test module built beside this test program.
struct TTestModule {
    // The test module reports 7 here, the number ofThisBuild accepts.
    int version;
};
const char kTestModule[] = "tarnvale-testmodule.so";
const char kTestEntry[] = "tarnvale_test_module_interface";

TEST(ProgramModule, AModuleOpensOnlyWhereItIsAndOfThisBuild)
{
    const CString beside = ModuleBesideProgram(kTestModule);
    ASSERT_FALSE(beside.IsEmpty());
    const auto ofThisBuild = [](const TTestModule& api) { return api.version == 7; };
    // Refuses the very same module, which stands for one of another build without a second file
    // having to be built.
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
        // Filled beforehand so that the success case shows the text is cleared and not just left
        // alone.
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
            // rfind with position 0 tests only the start of the text: each reason has to begin
            // with the name passed as "what".
            EXPECT_EQ(text.rfind("The module ", 0), 0u) << c.why << ": " << text;
            EXPECT_NE(text.find(c.error), std::string::npos) << c.why << ": " << text;
        }
    }
}

// A temporary folder for a program's layout, removed at the end.
class TLayout {
public:
    TLayout()
    {
        char pattern[] = "/tmp/tarnvale-layout-XXXXXX";
        fRoot = mkdtemp(pattern);
    }
    ~TLayout()
    {
        // Without this, later tests would look for their modules in a folder that has been
        // removed.
        SetModuleFileNameForTesting(nullptr);
        std::filesystem::remove_all(fRoot);
    }
    std::string Make(const std::string& relative, const char* text = "")
    {
        const std::filesystem::path path = std::filesystem::path(fRoot) / relative;
        std::filesystem::create_directories(path.parent_path());
        // A path ending in "/." asks for the folder alone.
        if (path.filename() != ".")
            std::ofstream(path) << text;
        return path.lexically_normal().string();
    }
    const std::string& Root() const { return fRoot; }

private:
    std::string fRoot;
};

// Where modules and the program's files are looked for: beside the program in a build folder, in
// ../lib/tarnvale/ and ../share/tarnvale/ when installed; never the current folder.
TEST(ProgramModule, InstalledProgramsFindTheirModulesAndFilesBesideTheirBinFolder)
{
    struct TCase {
        const char* why;
        std::vector<const char*> files;   // below the layout's root
        const char* module;               // where ModuleBesideProgram answers, below the root
        const char* data;                 // where GetProgramDataFolder answers (as a person reads it)
    } cases[] = {
        {"a build folder", {"build/core/tarnvale", "build/core/mod.so", "build/core/System/Language/x.xml"},
         "build/core/mod.so", "build/core/"},
        {"installed", {"usr/bin/tarnvale", "usr/lib/tarnvale/mod.so", "usr/share/tarnvale/zubotips.txt"},
         "usr/bin/../lib/tarnvale/mod.so", "usr/share/tarnvale/"},
        {"installed without the module", {"usr/bin/tarnvale", "usr/lib/tarnvale/other.so"},
         "usr/bin/../lib/tarnvale/mod.so", "usr/bin/"},
        {"a module beside the program wins", {"usr/bin/tarnvale", "usr/bin/mod.so", "usr/lib/tarnvale/mod.so"},
         "usr/bin/mod.so", "usr/bin/"},
    };
    for (const TCase& c : cases) {
        // Made anew for each case, so files of one layout cannot decide the answer for the next.
        TLayout layout;
        for (const char* file : c.files)
            layout.Make(file);
        // The first file of each case is the program itself.
        SetModuleFileNameForTesting((layout.Root() + "/" + c.files[0]).c_str());
        // The module path is compared as it is built, with "bin/../lib" in it, while the data
        // folder is expected in its resolved form.
        EXPECT_EQ(std::string(ModuleBesideProgram("mod.so").GetString()), layout.Root() + "/" + c.module) << c.why;
        EXPECT_EQ(std::string(GetProgramDataFolder().GetString()), layout.Root() + "/" + c.data) << c.why;
    }
}

TEST(ProgramModule, AModuleInTheCurrentFolderIsNeverOpened)
{
    TLayout layout;
    const std::string program = layout.Make("usr/bin/tarnvale");
    // Makes the installed module folder exist without the module, so that the lookup settles on a
    // path where there is no file.
    layout.Make("usr/lib/tarnvale/.keep");
    // Creates the work folder and an empty file in it, which the copy then overwrites.
    const std::string here = layout.Make("work/" + std::string(kTestModule));
    // The test module of this build, copied into the current folder.
    std::filesystem::copy_file(std::string(ModuleBesideProgram(kTestModule).GetString()), here,
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(layout.Root() + "/work");
    // Set only after the copy above, which needs the real program folder to find the test module.
    SetModuleFileNameForTesting(program.c_str());
    const CString path = ModuleBesideProgram(kTestModule);
    CString error;
    const void* api = OpenProgramModule(path, kTestEntry, "The module", error);
    // Put back before the checks, since the layout's folder is removed at the end and must not
    // still be the current one.
    std::filesystem::current_path(before);
    EXPECT_EQ(api, nullptr);
    EXPECT_EQ(std::string(path.GetString()), layout.Root() + "/usr/bin/../lib/tarnvale/" + kTestModule);
    // A loadable module was in the current folder, so this failure shows that it was not picked up
    // from there.
    EXPECT_NE(std::string(error.GetString()).find("could not be loaded"), std::string::npos) << error.GetString();
}

} // namespace
