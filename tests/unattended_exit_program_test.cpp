// The end of a -q run, when its script leaves a window with changes nobody saved, against the
// stand-in host server and its fault options: nobody is there to answer a question, so the run
// must end by itself within twice the reply time-out (plus the start and the script's own waits),
// keep every changed line on the host or in the Recovered folder without writing over a file with
// text the script did not save, name each kept text on standard error, and say in its exit code
// whether text was kept aside (3) or could not be written anywhere (4).
#include "app/apptesting.h"
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <chrono>
#include <fstream>
#include <optional>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;

constexpr int kReplyTimeout = 2;   // seconds (HostReplyTimeout)

// One run of `tarnvale -n -r SCRIPT -q` in a user folder of its own, offscreen, with nobody to
// answer: standard error goes to a file.
class TUnattendedRun : public programrun::TProgramRun {
public:
    TUnattendedRun(const std::string& script, int port, rlim_t fileSizeLimit = 0)
        : TProgramRun({"-n", "-r", script, "-q"},
                      "[Tip]\nStartUp=1\n[TarnvaleDefaults]\nServerPort=" + std::to_string(port) +
                          "\nHostReplyTimeout=" + std::to_string(kReplyTimeout) + "\n",
                      Options(fileSizeLimit))
    {
    }
    // Waits for the end (the bound is a failure limit only); the seconds the run took.
    double WaitForEndTimed()
    {
        WaitForEnd(90);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
    }
    int ExitCode() const { return WIFEXITED(Status()) ? WEXITSTATUS(Status()) : -1; }

private:
    static programrun::TRunOptions Options(rlim_t fileSizeLimit)
    {
        programrun::TRunOptions options;
        options.reportState = false;
        options.errorsToFile = true;
        options.fileSizeLimit = fileSizeLimit;
        return options;
    }
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

const char* const kLogin =
    "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
    "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n";

const std::string kHostText = conntest::Joined(conntest::Numbered(40));
const std::string kChangedHostText = "line 0\nCHANGED\nline 2\n";

std::string SavedLine(const std::string& name, const std::string& path)
{
    return "tarnvale: The text of " + name + " was saved in the local file " + path + ".";
}

// A case of a host file the script changes and leaves.
struct THostCase {
    const char* name;
    std::vector<std::string> faults;   // yarlo-hostd's fault options
    const char* file;                  // the host file, under /home/ann
    const char* work;                  // KSL on the opened host file h, inside TRY
    bool onHost;                       // the host's file holds the change (the script's save reached it)
    bool keptAside;                    // the window's text is in the Recovered folder (exit code 3, else 0)
    double extraSeconds = 0;           // waits of the script itself (reply time-outs)
};

// Whatever the host does with the script's save, the end's close or the edit's answer: the run
// ends by itself, the change is on the host or kept aside (named on standard error), and the
// host's file never gets a change the script did not save.
void RunHostCases(const std::vector<THostCase>& cases)
{
    for (const THostCase& c : cases) {
        SCOPED_TRACE(c.name);
        conntest::THostd server("unattended-exit-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/wait.txt", kHostText);
        std::vector<std::string> options = {"--hpux"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        ASSERT_TRUE(server.Launch(options));
        TTempFolder files;
        const std::string script = files.Path() + "/case.ksl";
        const std::string hostPath = std::string("/home/ann/") + c.file;
        std::ofstream(script) << kLogin << "h = YARLO.open(\"" << hostPath << "\", \"demo\");\nTRY\n"
                              << c.work << "RECOVER (e)\nENDTRY\n";
        TUnattendedRun run(script, server.port);
        const double seconds = run.WaitForEndTimed();
        if (!run.Ended()) {
            ADD_FAILURE() << "the run did not end by itself\n" << run.Errors();
            continue;
        }
        // The start, the login and the script take a few seconds; the end itself at most twice
        // the reply time-out. (An edit answered 40 s late is not waited for.)
        EXPECT_LT(seconds, 2.0 * kReplyTimeout + c.extraSeconds + 20) << run.Errors();
        EXPECT_EQ(run.Outcome(), c.keptAside ? "exit 3" : "exit 0") << run.Errors();
        // Never written over the host's file (nor under a name the host calls new) unless the
        // script saved it.
        const std::string onHost = ReadText(server.root + hostPath);
        if (std::string(c.file) != "wait.txt")
            EXPECT_FALSE(std::filesystem::exists(server.root + hostPath));
        else if (c.onHost)
            EXPECT_EQ(onHost.rfind(kChangedHostText, 0), 0u) << onHost.substr(0, 40);
        else
            EXPECT_EQ(onHost, kHostText);
        const std::string kept = run.Recovered() + "/" + c.file;
        if (!c.keptAside) {
            EXPECT_FALSE(std::filesystem::exists(kept));
            continue;
        }
        const std::string copy = ReadText(kept);
        EXPECT_EQ(copy.rfind(std::string(c.file) == "wait.txt" ? kChangedHostText : "CHANGED\n", 0), 0u)
            << copy.substr(0, 40) << run.Errors();
        EXPECT_NE(run.Errors().find(SavedLine("demo: " + hostPath, kept)), std::string::npos) << run.Errors();
    }
}

TEST(UnattendedExitProgram, AHostFileLeftChangedEndsTheRunAndKeepsTheChange)
{
    ASSERT_FALSE(ProgramPath().empty());
    const char* replace = "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n";
    const char* replaceAndSave = "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n";
    RunHostCases({
        // The script leaves the change unsaved: nobody is asked whether to save it.
        {"left unsaved", {}, "wait.txt", replace, false, true},
        // Saved by the script: nothing is kept aside and the run ends with 0.
        {"saved", {}, "wait.txt", replaceAndSave, true, false},
        // The host refuses the end's close of the changed file: nobody is asked to close anyway.
        {"close refused", {"--refuse", "22:1:24"}, "wait.txt", replace, false, true},
        // The host refuses every save and close: the script's save fails, and so does the end's close.
        {"every save and close refused", {"--fail", "22:24"}, "wait.txt", replaceAndSave, false, true},
        // The host never answers the end's close, or nothing at all from then on: the window goes
        // without it after the reply time-out.
        {"close never answered", {"--silence", "22:1"}, "wait.txt", replace, false, true},
        {"host mute from the close on", {"--mute", "22:1"}, "wait.txt", replace, false, true},
        // The host calls the file new (it did not exist): nobody is asked for a name to save it under.
        {"new file", {"--create-missing"}, "new.txt", "  x = h.Insert(Text: \"CHANGED\", At: {Line: 1, Column: 1});\n",
         false, true},
    });
}

// The host answers the edit after the reply time-out, in each order against the script's save or
// close and the end's close: the end never waits for the answer.
TEST(UnattendedExitProgram, EditAnswersThatComeLateNeverHoldTheEnd)
{
    ASSERT_FALSE(ProgramPath().empty());
    const char* replace = "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n";
    const char* replaceAndSave = "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n";
    const char* replaceAndClose = "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Close();\n";
    const double scriptWaits = 2.0 * kReplyTimeout;
    RunHostCases({
        {"answered long after the end, left", {"--late", "7:1:40000"}, "wait.txt", replace, false, true},
        // The host's save comes after the edit on the host; the window cannot tell that it holds it.
        {"answered long after the end, saved", {"--late", "7:1:40000"}, "wait.txt", replaceAndSave, true, true,
         scriptWaits},
        {"answered long after the end, closed", {"--late", "7:1:40000"}, "wait.txt", replaceAndClose, false, true,
         scriptWaits},
        {"answered during the end", {"--late", "7:1:3000"}, "wait.txt", replace, false, true},
        {"answered during the save", {"--late", "7:1:3000"}, "wait.txt", replaceAndSave, true, true, scriptWaits},
    });
}

// A local file the script changes and leaves: not written over, kept aside; and when the text
// can be written nowhere (past the file-size limit a shell's `ulimit -f` sets, which the script's
// own save ran into), the run still ends, says so and exits with 4.
TEST(UnattendedExitProgram, ALocalFileLeftChangedIsKeptAsideOrReportedLost)
{
    ASSERT_FALSE(ProgramPath().empty());
    const std::string original(1500, 'o');
    const std::string added(1500, 'a');
    struct TCase {
        const char* name;
        const char* work;        // KSL on the opened local file f, inside TRY
        rlim_t fileSizeLimit;    // 0: none
        int exitCode;
        const char* said;        // on standard error
    } cases[] = {
        {"left unsaved", "  x = f.Insert(Text: \"CHANGED\", At: {Line: 1, Column: 1});\n", 0, 3, "was saved in the local file"},
        {"save past the file-size limit", "  x = f.Insert(Text: ADDED, At: {Line: 1, Column: 1});\n  x = f.Save();\n", 2048,
         4, "tarnvale: Unable to write the local file "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder files;
        const std::string path = files.Path() + "/local.txt";
        std::ofstream(path) << original << "\n";
        const std::string script = files.Path() + "/case.ksl";
        std::ofstream(script) << "ADDED = \"" << added << "\";\nf = YARLO.open(\"" << path << "\");\nTRY\n" << c.work
                              << "RECOVER (e)\nENDTRY\n";
        TUnattendedRun run(script, 1, c.fileSizeLimit);
        const double seconds = run.WaitForEndTimed();
        if (!run.Ended()) {
            ADD_FAILURE() << "the run did not end by itself\n" << run.Errors();
            continue;
        }
        EXPECT_LT(seconds, 2.0 * kReplyTimeout + 20) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit " + std::to_string(c.exitCode)) << run.Errors();
        EXPECT_EQ(ReadText(path), original + "\n");
        // Said once: a text that could not be written is not tried again and again.
        const std::string errors = run.Errors();
        const size_t said = errors.find(c.said);
        EXPECT_NE(said, std::string::npos) << errors;
        EXPECT_EQ(errors.find(c.said, said + 1), std::string::npos) << errors;
        if (c.exitCode == 3) {
            const std::string kept = run.Recovered() + "/local.txt";
            EXPECT_EQ(ReadText(kept), "CHANGED" + original + "\n");
            EXPECT_NE(run.Errors().find(SavedLine(path, kept)), std::string::npos) << run.Errors();
        }
    }
}

// A script that stops at an error it does not trap, with nobody to answer the error's box: the
// message, with the script and the line, goes to standard error; the end runs as after a script
// that ended well (a text the script changed is kept aside); and the exit code says the script
// stopped at an error (5), also when a text was kept aside. The script's own question is
// answered with Cancel at once and the script goes on to its end.
TEST(UnattendedExitProgram, AScriptThatStopsAtAnErrorEndsTheRunAndSaysWhere)
{
    ASSERT_FALSE(ProgramPath().empty());
    struct TCase {
        const char* name;
        std::string work;    // KSL after line 2, which changes the local file f; "" when the script file is missing
        bool keptAside;      // the changed text is in the Recovered folder
        std::string said;    // on standard error after "tarnvale: ", with the script's path for %s
        int exitCode = 5;
        bool host = false;   // a host that refuses the login of the template "bad" is there
    } cases[] = {
        {"run-time error", "x = 1 / 0;\n", true, "Line 3 of script %s: "},
        {"local file that does not exist", "d = YARLO.open(Filename: NOWHERE);\n", true,
         "Line 3 of script %s: Unable to open the local file."},
        {"unknown method parameter", "x = f.Insert(Txt: \"a\", At: {Line: 1, Column: 1});\n", true,
         "Line 3 of script %s: Unknown method parameter: \"Txt\"."},
        // The statement lacks its ";": nothing of the script runs.
        {"compile error", "BEEP\n", false, "Line 4 of script %s: "},
        {"script file that does not exist", "", false, "Line 1 of script %s: Failed to open script file %s."},
        // The login a script load needs is refused: not an error the script can trap.
        {"script load whose login is refused", "TRY\n s = YARLO.loadscript(\"/home/ann/s.ksl\", \"bad\");\nRECOVER (e)\nENDTRY\n",
         true, "Line 4 of script %s: Could not connect to server: ", 5, true},
        // Answered with Cancel (an OK would stop the script at a division by zero).
        {"the script's own question", "a = DIALOG(\"Go on without the file?\", 1);\nx = 1 / (a.button - 1);\n", true,
         "Go on without the file?", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<conntest::THostd> server;
        int port = 1;
        if (c.host) {
            server.emplace("unattended-exit-");
            server->ServeAnn(false);
            server->AddFile("/home/ann/s.ksl", "x = 1;\n");
            ASSERT_TRUE(server->Launch({"--hpux"}));
            port = server->port;
        }
        TTempFolder files;
        const std::string notes = files.Path() + "/notes.txt";
        std::ofstream(notes) << "one\ntwo\n";
        const std::string script = files.Path() + "/case.ksl";
        if (!c.work.empty())
            std::ofstream(script)
                << "t = YARLO.newconnectiontemplate(Name: \"bad\", Host: \"127.0.0.1\", LogonInformation: "
                   "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"wrong\", InitialDirectory: \"\"}); "
                   "NOWHERE = \"" << files.Path() << "/no/such.txt\";\n"
                << "f = YARLO.open(\"" << notes << "\"); x = f.Insert(Text: \"CHANGED\", At: {Line: 1, Column: 1});\n"
                << c.work << "WRITELOG \"after\";\n";
        TUnattendedRun run(script, port);
        const double seconds = run.WaitForEndTimed();
        if (!run.Ended()) {
            ADD_FAILURE() << "the run did not end by itself\n" << run.Errors();
            continue;
        }
        EXPECT_LT(seconds, 2.0 * kReplyTimeout + 20) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit " + std::to_string(c.exitCode)) << run.Errors();
        std::string said = c.said;
        for (size_t at; (at = said.find("%s")) != std::string::npos;)
            said.replace(at, 2, script);
        EXPECT_NE(run.Errors().find("tarnvale: " + said), std::string::npos) << run.Errors();
        EXPECT_EQ(ReadText(notes), "one\ntwo\n");
        const std::string kept = run.Recovered() + "/notes.txt";
        if (c.keptAside) {
            EXPECT_EQ(ReadText(kept), "CHANGEDone\ntwo\n");
            EXPECT_NE(run.Errors().find(SavedLine(notes, kept)), std::string::npos) << run.Errors();
        } else {
            EXPECT_FALSE(std::filesystem::exists(kept));
        }
    }
}

// A live host file (its changes stand in the file as they are made) at the end of the run: it is
// closed as it is, without discarding what the host holds, so that the host's file keeps the
// change; nothing is kept aside and the run ends with 0, whether or not the script saved.
TEST(UnattendedExitProgram, ALiveHostFileIsClosedAsItIsWithNothingKeptAside)
{
    ASSERT_FALSE(ProgramPath().empty());
    const struct {
        const char* name;
        const char* work;   // KSL on the opened host file h
    } cases[] = {
        {"left as it is", "x = h.Replace(Line: 2, Text: \"CHANGED\");\n"},
        {"saved by the script", "x = h.Replace(Line: 2, Text: \"CHANGED\");\nx = h.Save();\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conntest::THostd server("unattended-exit-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/live.txt", kHostText, "work=1");
        ASSERT_TRUE(server.Launch({"--hpux"}));
        TTempFolder files;
        const std::string script = files.Path() + "/case.ksl";
        std::ofstream(script) << kLogin << "h = YARLO.open(\"/home/ann/live.txt\", \"demo\");\n" << c.work;
        TUnattendedRun run(script, server.port);
        const double seconds = run.WaitForEndTimed();
        if (!run.Ended()) {
            ADD_FAILURE() << "the run did not end by itself\n" << run.Errors();
            continue;
        }
        EXPECT_LT(seconds, 2.0 * kReplyTimeout + 20) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit 0") << run.Errors();
        EXPECT_EQ(ReadText(server.root + "/home/ann/live.txt").rfind(kChangedHostText, 0), 0u) << run.Errors();
        EXPECT_FALSE(std::filesystem::exists(run.Recovered() + "/live.txt")) << run.Errors();
        EXPECT_EQ(run.Errors().find("was saved in the local file"), std::string::npos) << run.Errors();
    }
}

} // namespace
