// The real tarnvale program running a script with -q against the stand-in host server whose fault
// options make the host refuse, cut short or end part of the script's work, with nobody there to
// answer a message box. Every fault reaches the script as an error its TRY traps (its RECOVER
// writes a marker), the host's message goes to the Script Control log and standard error instead
// of a box, no failed step is reported as done, every change ends up on the host, and the run ends
// by itself soon after the reply time-out.
#include "app/apptesting.h"
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;

// The reply time-out of the runs, in seconds: a wait for the host ends after it at the latest.
constexpr int kReplyTimeout = 4;

// One run of `tarnvale -n -r SCRIPT -q` in a user folder of its own, offscreen, with the time it took.
struct TOutcome {
    std::string result;   // what the script wrote
    std::string errors;   // the program's standard error
    std::string outcome;  // "exit N", "signal N" or "running"
    bool ended = false;
    double seconds = 0;
    bool kept = false;       // the run kept the text of wait.txt aside in Recovered/
    std::string recovered;   // that text
    bool keptOther = false;  // anything else in Recovered/
};

class TFaultRun {
public:
    explicit TFaultRun(const std::vector<std::string>& faults) : fServer("scriptfaults-program-")
    {
        fServer.ServeAnn(false);
        fFaults = {"--hpux"};
        fFaults.insert(fFaults.end(), faults.begin(), faults.end());
    }
    conntest::THostd& Server() { return fServer; }

    // Runs the script: the connection template "demo" is made first; what the script leaves in
    // the variable r is written to a local file at its end.
    TOutcome Run(const std::string& body)
    {
        TOutcome out;
        if (!fServer.Launch(fFaults))
            return out;
        TTempFolder files;
        const std::string script = files.Path() + "/case.ksl";
        const std::string result = files.Path() + "/result.txt";
        std::ofstream(result) << "";
        // A local file the script may open: its name stands for @LOCAL@ in the body.
        const std::string local = files.Path() + "/local.txt";
        std::ofstream(local) << "";
        std::string text = body;
        for (size_t at = text.find("@LOCAL@"); at != std::string::npos; at = text.find("@LOCAL@"))
            text.replace(at, 7, local);
        std::ofstream(script)
            << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
               "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
               "r = \"start\";\n"
            << text << "f = YARLO.open(\"" << result
            << "\");\nx = f.Insert(Text: r, At: {Line: 1, Column: 1});\nx = f.Save();\nx = f.Close();\n";
        programrun::TRunOptions options;
        options.reportState = false;
        options.errorsToFile = true;
        const auto start = std::chrono::steady_clock::now();
        programrun::TProgramRun run({"-n", "-r", script, "-q"},
                                    "[Tip]\nStartUp=1\n[TarnvaleDefaults]\nServerPort=" + std::to_string(fServer.port) +
                                        "\nHostReplyTimeout=" + std::to_string(kReplyTimeout) + "\n",
                                    options);
        // A failure limit only: a run held by a box never ends by itself.
        out.ended = run.WaitForEnd(90);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.result = ReadText(result);
        out.errors = run.Errors();
        out.outcome = run.Outcome();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(run.Recovered(), error)) {
            if (entry.path().filename() == "wait.txt") {
                out.kept = true;
                out.recovered = ReadText(entry.path().string());
            } else {
                out.keptOther = true;
            }
        }
        return out;
    }

private:
    conntest::THostd fServer;
    std::vector<std::string> fFaults;
};

// The work on the host file h, opened inside a TRY whose RECOVER writes its marker; then the
// ending (in a TRY of its own).
const char* const kSaveAndClose = " TRY\n  x = h.Save();\n  x = h.Close();\n  r = r + \" closed\";\n RECOVER (e)\n"
                                  "  r = r + \" close failed \" + STRING(e.ErrorNumber);\n ENDTRY\n";

std::string Script(const std::string& work, const std::string& ending = kSaveAndClose)
{
    return "WITH NO TIMEOUT\n TRY\n  h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n  r = r + \" opened\";\n" + work +
           "  r = r + \" done\";\n RECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\n ENDTRY\n" + ending +
           "ENDWITH\n";
}

// One host fault: what the script runs, what it writes, and how the run ends.
struct TCase {
    const char* name;
    std::vector<std::string> faults;
    std::string content;      // of /home/ann/wait.txt
    std::string attributes;   // of that file on the host
    std::string work;         // KSL run inside the TRY after the open of h
    std::string ending;       // KSL run after it
    std::vector<std::string> expected;   // what the script writes (one of these)
    const char* message;      // part of the host's message on standard error
    const char* hostFile;     // the start of the host's file afterwards
    const char* kept;         // the start of the text kept aside in Recovered/ (exit 3), or none (exit 0)
};

// Runs the case and checks the run: it ends by itself, soon after the reply time-out, with the
// exit code, the script's result, the host's message on standard error, the host file and
// the Recovered folder the case names.
void CheckFaultRun(const TCase& c)
{
    TFaultRun fault(c.faults);
    fault.Server().AddFile("/home/ann/wait.txt", c.content, c.attributes);
    const TOutcome out = fault.Run(Script(c.work, c.ending));
    ASSERT_TRUE(out.ended) << out.result << out.errors;
    EXPECT_EQ(out.outcome, c.kept ? "exit 3" : "exit 0") << out.errors;
    EXPECT_LT(out.seconds, 2 * kReplyTimeout + 8) << out.errors;
    std::string result = out.result;
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), result), c.expected.end()) << result << out.errors;
    // Never an error the script could not trap; the host's message on standard error.
    EXPECT_EQ(out.errors.find("no longer exists"), std::string::npos) << out.errors;
    EXPECT_EQ(out.errors.find("Attempt to modify"), std::string::npos) << out.errors;
    EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
    EXPECT_EQ(out.kept, c.kept != nullptr) << out.errors;
    if (c.kept) {
        EXPECT_EQ(out.recovered.rfind(c.kept, 0), 0u) << out.recovered.substr(0, 80);
        // Every line: those the window never held fetched from the host, or, where the copy
        // was made from what the window holds (which of the two depends on how far the
        // window had read when the host refused), named on standard error as missing.
        if (out.recovered.size() != out.recovered.rfind("line 2999\n") + 10) {
            const size_t last = out.recovered.rfind("line ");
            ASSERT_NE(last, std::string::npos) << out.recovered.substr(0, 80);
            EXPECT_EQ(out.recovered.find('\n', last) + 1, out.recovered.size()) << out.errors;
            // "line N" is line N + 1 of the file: the copy lacks the lines after it.
            const int held = std::stoi(out.recovered.substr(last + 5)) + 1;
            EXPECT_NE(out.errors.find("missing from the local file: " + std::to_string(held + 1) + "-3000."),
                      std::string::npos)
                << out.errors;
        }
    }
    EXPECT_FALSE(out.keptOther) << out.errors;
    const std::string host = ReadText(fault.Server().root + "/home/ann/wait.txt");
    EXPECT_EQ(host.rfind(c.hostFile, 0), 0u) << host.substr(0, 80);
}

TEST(ScriptFaultsProgram, EveryHostFaultReachesTheScriptsRecoverAndTheRunEnds)
{
    ASSERT_FALSE(ProgramPath().empty());
    const std::string numbered = conntest::Joined(conntest::Numbered(3000));
    // Lines 1 and 2 take a two-column insert within a margin of 10; line 3 does not.
    const std::string margin = "ab\ncd\nthis line is too long\nef\n";
    const TCase cases[] = {
        // The session ends right after the open's answer: the window goes with its connection and
        // the File object stays, its methods and properties failing with the error of a failed
        // host request.
        {"session ends after the open, then an edit", {"--drop-after", "2"}, numbered, "",
         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n", kSaveAndClose, {"start opened failed 213 close failed 213"},
         "the host closed the connection", "line 0\nline 1\n", nullptr},
        {"session ends after the open, then a property", {"--drop-after", "2"}, numbered, "", "  n = h.LineCount;\n",
         kSaveAndClose, {"start opened failed 213 close failed 213"}, "the host closed the connection",
         "line 0\nline 1\n", nullptr},
        // The host refuses the login: the open fails with the login's reason.
        {"refused login", {"--refuse-logins=Not today"}, numbered, "", "", "", {"start failed 217"},
         "Could not connect to demo: Not today", "line 0\nline 1\n", nullptr},
        // The host answers the first lines request with an error: the window's own, or the
        // script's read, whichever asked first.
        {"lines request refused", {"--fail", "19:5:1"}, numbered, "", "  x = h.GetText(StartLine: 2000, EndLine: 2001);\n",
         kSaveAndClose, {"start opened failed 213 closed", "start opened done closed"},
         "Internal error: file not open. (Server error 5)", "line 0\nline 1\n", nullptr},
        // The host answers the search with an error.
        {"search refused", {"--fail", "10:3:1"}, numbered, "", "  x = h.Find(String: \"line 2500\", StartAtTop: 1);\n",
         kSaveAndClose, {"start opened failed 213 closed"}, "Internal error: starting line too high. (Server error 3)",
         "line 0\nline 1\n", nullptr},
        // Every edit is refused: the window keeps the change while the host refuses it again,
        // then keeps it read-only. The edit itself ends before the host answers it: the save
        // after it fails. Once the window is read-only, the next edit and save fail too, and the
        // close keeps the text as a local file (every line, fetched from the host) and fails.
        {"every edit refused", {"--fail", "7:17"}, numbered, "",
         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n",
         " REPEAT WHILE EXISTS(h)\n  IF h.IsReadOnly THEN\n   BREAK\n  ENDIF\n ENDREPEAT\n"
         " TRY\n  x = h.Replace(Line: 3, Text: \"AGAIN\");\n RECOVER (e)\n  r = r + \" again failed \" + "
         "STRING(e.ErrorNumber);\n ENDTRY\n TRY\n  x = h.Save();\n RECOVER (e)\n  r = r + \" save failed \" + "
         "STRING(e.ErrorNumber);\n ENDTRY\n TRY\n  x = h.Close();\n  r = r + \" closed\";\n RECOVER (e)\n"
         "  r = r + \" close failed \" + STRING(e.ErrorNumber);\n ENDTRY\n",
         {"start opened failed 213 again failed 213 save failed 213 close failed 213"}, "Bad count (Server error 17)",
         "line 0\nline 1\nline 2\nline 3\n", "line 0\nCHANGED\nline 2\n"},
        // The host stops a column insert at the third line: the two lines it changed are saved.
        {"column insert stopped part-way", {}, margin, "",
         "  x = h.InsertColumn(Text: \"XX\", AtColumn: 1, StartLine: 1, EndLine: 4, RightMargin: 10);\n", kSaveAndClose,
         {"start opened failed 213 closed"}, "Can not insert columns on line 3. 2 lines have been modified.",
         "XXab\nXXcd\nthis line is too long\nef\n", nullptr},
        // A replace that would make a line longer than the window's width.
        {"replace stopped at a long line", {}, margin, "",
         "  x = h.SetWidth(NewWidth: 24);\n"
         "  x = h.Find(String: \"line\", ReplaceWith: \"much longer record\", StartAtTop: 1);\n",
         kSaveAndClose, {"start opened failed 213 closed"}, "Line 3 would be too long",
         "ab\ncd\nthis line is too long\nef\n", nullptr},
        // Lines longer than the file's fixed records are cut to the record.
        {"insert longer than the record", {}, "ab\ncd\n", "reclen=20;format=f",
         "  x = h.Insert(Text: {\"0123456789012345678901234\", \"abcdefghijklmnopqrstuvwxyz\", \"\"}, "
         "At: {Line: 1, Column: 1});\n",
         kSaveAndClose, {"start opened failed 213 closed"}, "2 pasted lines were truncated.",
         "01234567890123456789\nabcdefghijklmnopqrst\nab", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckFaultRun(c);
    }
}

// Host replies nobody can read (cut short, without their fields, for tracking word 0 or an earlier
// request's, or behind an unasked message), a server warning and a refused save answered under
// another request's tracking word: while the script runs no box waits. The host's message goes to
// standard error and the method that waits on the window's answer fails with an error the script
// traps, once (the open, or the save after the change whose answer was lost), and the run ends.
TEST(ScriptFaultsProgram, AHostReplyNobodyCanUseIsTheWaitingMethodsError)
{
    ASSERT_FALSE(ProgramPath().empty());
    const std::string numbered = conntest::Joined(conntest::Numbered(3000));
    const std::string insert = "  x = h.Insert(Text: \"NEW \", At: {Line: 2, Column: 1});\n  x = h.Save();\n";
    const char* const unreadable = "Received invalid message from host.";
    const char* const noTracker = "Received invalid message ID.";
    const char* const unusable = "The host sent a reply the editor could not use";
    std::vector<TCase> cases;
    // The open's answer: the open fails.
    for (const auto& [fault, message] : std::vector<std::pair<std::string, const char*>>{
             {"--spoil=29:1:short8", unreadable}, {"--spoil=29:1:track0", noTracker},
             {"--spoil=29:1:earlier", ""}, {"--inject=29:1:noise", noTracker}, {"--inject=29:1:tiny", unreadable}})
        cases.push_back({"hostile host", {fault}, numbered, "", "", "", {"start failed 217"}, message, "line 0\nline 1\n",
                         nullptr});
    // The save's answer, or the answer to the change before it: the save fails, the next save
    // and the close go through.
    for (const auto& [fault, message] : std::vector<std::pair<std::string, const char*>>{
             {"--spoil=22:1:short8", unreadable}, {"--spoil=22:1:track0", noTracker},
             {"--spoil=7:1:short8", unreadable}, {"--spoil=7:1:short16", unusable}, {"--spoil=7:1:half", unusable},
             {"--spoil=7:1:stripall", unusable}, {"--spoil=7:1:track0", noTracker}, {"--inject=7:1:noise", noTracker},
             {"--malformed=3:short", unreadable}})
        cases.push_back({"hostile host", {fault}, numbered, "", insert, kSaveAndClose, {"start opened failed 213 closed"},
                         message, "line 0\nNEW line 1\nline 2\n", nullptr});
    // A later message cut short: a line reply (asked for again), or the answer to the change.
    cases.push_back({"later message cut short", {"--malformed=8"}, numbered, "", insert, kSaveAndClose,
                     {"start opened done closed", "start opened failed 213 closed"}, unreadable,
                     "line 0\nNEW line 1\nline 2\n", nullptr});
    // The host refuses the save and answers it under the tracking word of the request before it.
    cases.push_back({"refused save answered under an earlier tracking word", {"--fail", "22:17:1", "--spoil", "22:1:earlier"},
                     numbered, "", insert, kSaveAndClose, {"start opened failed 213 closed"}, "Bad count (Server error 17)",
                     "line 0\nNEW line 1\nline 2\n", nullptr});
    // Every change refused, the refusals coming while the script saves: the save fails, and a
    // local file's insert in the RECOVER that follows is not given a refusal of the host window.
    for (const char* delay : {"50", "150"})
        cases.push_back({"refusals while saving", {"--fail", "7:17", "--delay-ms", delay}, numbered, "",
                         "  x = h.Replace(Line: 2, Text: \"CHANGED\");\n  x = h.Save();\n",
                         " TRY\n  x = h.Save();\n  r = r + \" saved\";\n RECOVER (e)\n  r = r + \" save failed \" + "
                         "STRING(e.ErrorNumber);\n  l = YARLO.open(\"@LOCAL@\");\n  x = l.Insert(Text: \"noted\", At: "
                         "{Line: 1, Column: 1});\n  x = l.Save();\n  x = l.Close();\n  r = r + \" noted\";\n ENDTRY\n"
                         " TRY\n  x = h.Close();\n  r = r + \" closed\";\n RECOVER (e)\n  r = r + \" close failed \" + "
                         "STRING(e.ErrorNumber);\n ENDTRY\n",
                         {"start opened failed 213 save failed 213 noted close failed 213"}, "Bad count (Server error 17)",
                         "line 0\nline 1\nline 2\n", "line 0\nCHANGED\nline 2\n"});
    // A warning in the open's answer: said, and the window is the script's.
    cases.push_back({"server warning", {"--open-warning", "5"}, numbered, "", insert, kSaveAndClose,
                     {"start opened done closed"}, "Unknown server warning (5) on /home/ann/wait.txt:demo.",
                     "line 0\nNEW line 1\nline 2\n", nullptr});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.faults[0]);
        CheckFaultRun(c);
    }
}

// The host answers the save under the tracking word of the search before it, after an insert:
// the save's wait ends (the script runs without a time-out of its own) and the host holds the
// insert.
TEST(ScriptFaultsProgram, ASaveAnsweredUnderAnotherRequestsTrackingWordEnds)
{
    ASSERT_FALSE(ProgramPath().empty());
    TFaultRun fault({"--spoil", "22:1:earlier"});
    fault.Server().AddFile("/home/ann/wait.txt", conntest::Joined(conntest::Numbered(3000)));
    const TOutcome out = fault.Run(Script("  x = h.Insert(Text: \"NEW \", At: {Line: 2, Column: 1});\n"
                                          "  x = h.Find(String: \"line 2500\", StartAtTop: 1);\n  x = h.Save();\n",
                                          " TRY\n  x = h.Close();\n  r = r + \" closed\";\n RECOVER (e)\n"
                                          "  r = r + \" close failed \" + STRING(e.ErrorNumber);\n ENDTRY\n"));
    ASSERT_TRUE(out.ended) << out.result << out.errors;
    EXPECT_EQ(out.outcome, "exit 0") << out.errors;
    EXPECT_LT(out.seconds, 2 * kReplyTimeout + 8) << out.errors;
    EXPECT_EQ(out.result, "start opened done closed\n") << out.errors;
    EXPECT_FALSE(out.kept || out.keptOther) << out.errors;
    EXPECT_EQ(ReadText(fault.Server().root + "/home/ann/wait.txt").rfind("line 0\nNEW line 1\nline 2\n", 0), 0u);
}

} // namespace
