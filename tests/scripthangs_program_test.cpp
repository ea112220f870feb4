// The real tarnvale program running a script with -q against the stand-in host server whose fault
// options make it stop answering part of the script's work: the script gets an error it can trap
// (it runs under WITH NO TIMEOUT, so only the reply time-out can end its waits: four seconds,
// which a loaded machine's other replies stay within),
// writes what it saw to a local file, and the program ends by itself.
#include "app/apptesting.h"
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <fstream>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;

// One run of `tarnvale -n -r SCRIPT -q` in a user folder of its own, offscreen.
class TScriptRun : public programrun::TProgramRun {
public:
    TScriptRun(const std::string& script, const std::string& settings)
        : TProgramRun({"-n", "-r", script, "-q"}, settings, Options())
    {
    }

private:
    static programrun::TRunOptions Options()
    {
        programrun::TRunOptions options;
        options.reportState = false;
        options.errorsToFile = true;
        return options;
    }
};

TEST(ScriptHangsProgram, AScriptWhoseHostStopsAnsweringEndsAndTheProgramQuits)
{
    ASSERT_FALSE(ProgramPath().empty());
    struct TCase {
        const char* name;
        std::vector<std::string> faults;
        const char* work;       // KSL run inside TRY on the host file h
        const char* expected;   // what the script writes
        bool hostHoldsChange = false;   // the host's file holds the Replace afterwards
    } cases[] = {
        // The line the Replace needs is asked for and never sent.
        {"lines", {"--silence", "19:2", "--silence", "19:3"}, "  x = h.Replace(Line: 2000, Text: \"CHANGED\");\n",
         "start failed 213 closed"},
        // The save is answered with the tracking word of an earlier request: the host saved, and
        // the script is told so once the host's copy is known to hold the change.
        {"save reply of an earlier request", {"--spoil", "22:1:earlier"},
         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n", "start closed", true},
        // The save is answered under a code no reader knows; the close after it is answered.
        {"save reply", {"--spoil", "22:1:garbage"},
         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n", "start failed 213 closed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        conntest::THostd server("scripthangs-program-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/wait.txt", conntest::Joined(conntest::Numbered(3000)));
        std::vector<std::string> options = {"--hpux"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        ASSERT_TRUE(server.Launch(options));
        TTempFolder files;
        const std::string script = files.Path() + "/case.ksl";
        const std::string result = files.Path() + "/result.txt";
        std::ofstream(result) << "";
        std::ofstream(script)
            << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
               "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
               "r = \"start\";\nWITH NO TIMEOUT\n h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n TRY\n"
            << c.work
            << " RECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\n ENDTRY\n"
               " x = h.Close();\n r = r + \" closed\";\nENDWITH\n"
               "f = YARLO.open(\"" << result << "\");\nx = f.Insert(Text: r, At: {Line: 1, Column: 1});\n"
               "x = f.Save();\nx = f.Close();\n";
        TScriptRun run(script, "[Tip]\nStartUp=1\n[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) +
                                   "\nHostReplyTimeout=4\n");
        EXPECT_TRUE(run.WaitForEnd(60)) << ReadText(result) << run.Errors();
        EXPECT_TRUE(run.EndedCleanly());
        EXPECT_EQ(ReadText(result), std::string(c.expected) + "\n");
        if (c.hostHoldsChange) {
            EXPECT_EQ(ReadText(server.root + "/home/ann/wait.txt").rfind("line 0\nCHANGED\nline 2\n", 0), 0u);
        }
    }
}

// The same, for faults that end the session in the middle of the script's work or refuse it: each
// step's outcome (opened, failed with an error, closed) is written, and the run ends by itself.
TEST(ScriptHangsProgram, ASessionThatEndsOrIsRefusedLetsTheRunEnd)
{
    ASSERT_FALSE(ProgramPath().empty());
    const std::string closeAfter = " TRY\n  x = h.Close();\n  r = r + \" closed\";\n RECOVER (e)\n"
                                   "  r = r + \" close failed \" + STRING(e.ErrorNumber);\n ENDTRY\n";
    struct TCase {
        const char* name;
        std::vector<std::string> faults;
        const char* work;       // KSL run inside TRY after the open of the host file h
        std::string after;      // KSL run after that TRY
        const char* expected;   // what the script writes
    } cases[] = {
        // The server ends while the script edits: the session ends while the script runs, and
        // what the program says about it must not hold the run.
        {"session ends", {"--crash-in-save"}, "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n",
         closeAfter, "start opened failed 213 close failed 213"},
        // The session ends after the host took the edit, at the save: the window keeps the
        // change the host never saved, and the end of the run keeps it as a local file, with
        // nobody asked, instead of waiting at the question for ever.
        {"session ends after the edit", {"--drop-after", "6"},
         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  r = r + \" replaced\";\n  x = h.Save();\n", "",
         "start opened replaced failed 213"},
        // The host refuses the session after the login: the open fails.
        {"refused session", {"--refuse-session", "rejected"}, "", "", "start failed 217"},
        {"refused session info", {"--refuse-session", "info"}, "", "", "start failed 217"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        conntest::THostd server("scripthangs-program-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/wait.txt", conntest::Joined(conntest::Numbered(3000)));
        std::vector<std::string> options = {"--hpux"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        ASSERT_TRUE(server.Launch(options));
        TTempFolder files;
        const std::string script = files.Path() + "/case.ksl";
        const std::string result = files.Path() + "/result.txt";
        std::ofstream(result) << "";
        std::ofstream(script)
            << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
               "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
               "r = \"start\";\nWITH NO TIMEOUT\n TRY\n  h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n"
               "  r = r + \" opened\";\n"
            << c.work << " RECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\n ENDTRY\n"
            << c.after << "ENDWITH\nf = YARLO.open(\"" << result
            << "\");\nx = f.Insert(Text: r, At: {Line: 1, Column: 1});\nx = f.Save();\nx = f.Close();\n";
        TScriptRun run(script, "[Tip]\nStartUp=1\n[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) +
                                   "\nHostReplyTimeout=4\n");
        EXPECT_TRUE(run.WaitForEnd(60)) << ReadText(result) << run.Errors();
        EXPECT_TRUE(run.EndedCleanly());
        EXPECT_EQ(ReadText(result), std::string(c.expected) + "\n");
        // Whatever order the end and the lost session came in, a change the host never saved is
        // in a local file, named on standard error with the lines the window did not hold.
        const std::string copy = ReadText(run.Recovered() + "/wait.txt");
        if (copy.find("CHANGED") != std::string::npos || std::string(c.expected).find("replaced") != std::string::npos) {
            EXPECT_EQ(copy.rfind("line 0\nCHANGED\nline 2\n", 0), 0u) << copy.substr(0, 40);
            EXPECT_NE(run.Errors().find("tarnvale: The text of demo: /home/ann/wait.txt was saved in the local file " +
                                        run.Recovered() + "/wait.txt."),
                      std::string::npos)
                << run.Errors();
            EXPECT_NE(run.Errors().find("tarnvale: The editor did not hold these lines, which are missing from the local "
                                        "file: "),
                      std::string::npos)
                << run.Errors();
        }
    }
}

} // namespace
