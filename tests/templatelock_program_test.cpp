// The real tarnvale program, run with -q and nobody to answer, while another running copy holds the
// connection template file's lock (this test holds it, as that copy would, through a lock of its
// own on the same settings folder's file): nothing is asked, a script's new template, new logon,
// new name or deleted template that could not be stored is an error its TRY traps and is undone,
// and a request to end the program while it waits for the
// lock keeps every unsaved text and says in its exit code that the work was cut short.
#include "tests/programrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;
using programrun::WaitUntil;

const std::string kSettings = "[Tip]\nStartUp=1\n";

// One run of `tarnvale -n -r SCRIPT -q`, offscreen, standard error in a file, with its connection
// template file in the folder given (where the other copy's lock is).
class TScriptRun : public programrun::TProgramRun {
public:
    // defaults: more lines of the template file's INI section.
    TScriptRun(const std::string& script, const std::string& folder, const std::string& defaults = "")
        : TProgramRun({"-n", "-r", script, "-q"},
                      kSettings + "[TarnvaleDefaults]\nConnTemplateFilename=" + folder + "/YRLCONN.DAT\n" + defaults,
                      Options()),
          fLockFile(folder + "/YRLCONN.DAT.lock")
    {
    }

    // Whether the program has the lock file open: it is taking the lock, or waiting for it. (The
    // program's own: the one this test holds is in the child too until the program replaces it,
    // so the program must have set its handler of end requests first.)
    bool AtTheLock() const
    {
        if (!HandlesEndRequests())
            return false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid()) + "/fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable).string() == fLockFile)
                return true;
        }
        return false;
    }

private:
    static programrun::TRunOptions Options()
    {
        programrun::TRunOptions options;
        options.reportState = false;
        options.errorsToFile = true;
        return options;
    }

    // Whether the program catches SIGTERM (the caught signals of /proc/PID/status).
    bool HandlesEndRequests() const
    {
        std::istringstream status(ReadText("/proc/" + std::to_string(Pid()) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    }

    std::string fLockFile;
};

// The template file's lock as another running copy holds it.
class TLockOfAnotherCopy {
public:
    explicit TLockOfAnotherCopy(const std::string& folder)
    {
        fFd = ::open((folder + "/YRLCONN.DAT.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fFd, 0);
        EXPECT_EQ(::flock(fFd, LOCK_EX | LOCK_NB), 0);
    }
    ~TLockOfAnotherCopy()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    TLockOfAnotherCopy(const TLockOfAnotherCopy&) = delete;
    TLockOfAnotherCopy& operator=(const TLockOfAnotherCopy&) = delete;

private:
    int fFd = -1;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kTemplate =
    "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
    "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n";

} // namespace

// The other copy keeps the lock for the whole run: the start reads the templates without waiting
// longer, the script's new template is not stored and the script's RECOVER gets why, no
// question holds the run, and the run ends by itself with nothing kept aside.
TEST(TemplateLockProgram, AScriptWhoseNewTemplateCannotBeStoredTrapsTheErrorAndTheRunEnds)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string result = files.Path() + "/result.txt";
    std::ofstream(result) << "-\n";
    const std::string script = files.Path() + "/newtemplate.ksl";
    std::ofstream(script) << "r = \"\";\nTRY\n  " << kTemplate << "  r = \"stored\";\nRECOVER (e)\n"
                          << "  r = STRING(e.ErrorNumber) + \" \" + e.MessageText;\nENDTRY\n"
                          << "f = YARLO.open(\"" << result << "\");\n"
                          << "x = f.Insert(Text: r, At: {Line: 1, Column: 1});\nx = f.Save();\nx = f.Close();\n";
    TLockOfAnotherCopy other(files.Path());
    TScriptRun run(script, files.Path());
    // The bound is a failure limit only: two waits of a few seconds each.
    ASSERT_TRUE(run.WaitForEnd(90)) << run.Errors();
    EXPECT_EQ(run.Outcome(), "exit 0") << run.Errors();
    EXPECT_TRUE(Has(run.Errors(), "The connection templates were read without waiting for another running copy"))
        << run.Errors();
    const std::string why = "The connection templates were not saved: another running copy of the program has "
                            "held the connection template file for 5 seconds.";
    EXPECT_TRUE(Has(run.Errors(), "tarnvale: " + why)) << run.Errors();
    EXPECT_EQ(ReadText(result), "213 " + why + "-\n") << run.Errors();
    EXPECT_FALSE(std::filesystem::exists(files.Path() + "/YRLCONN.DAT"));
    EXPECT_FALSE(std::filesystem::exists(run.Recovered()));
}

// A request to end the program while it waits for the lock: at the start, before its -q script
// ran (the script never runs, and the exit code says the run was cut short), and while the script
// waits to store a template with a local text unsaved (the text is in the Recovered folder, named
// on standard error, the file itself as it was).
TEST(TemplateLockProgram, AnEndRequestWhileTheProgramWaitsForTheLockEndsItAndSaysTheWorkWasCut)
{
    ASSERT_FALSE(ProgramPath().empty());
    struct TCase {
        const char* name;
        int signal;
        bool inScript;   // asked while the script waits to store; else while the start waits to load
    } cases[] = {
        {"at the start", SIGTERM, false},
        {"in the script", SIGHUP, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder files;
        const std::string notes = files.Path() + "/notes.txt";
        std::ofstream(notes) << "one\ntwo\n";
        const std::string ran = files.Path() + "/ran.txt";
        std::ofstream(ran) << "-\n";
        const std::string script = files.Path() + "/wait.ksl";
        std::ofstream(script) << "m = YARLO.open(\"" << ran << "\");\n"
                              << "x = m.Insert(Text: \"ran\", At: {Line: 1, Column: 1});\nx = m.Save();\nx = m.Close();\n"
                              << "l = YARLO.open(\"" << notes << "\");\n"
                              << "x = l.Insert({\"typed locally\", \"\"}, {Line: 2, Column: 1});\n"
                              << kTemplate;
        TLockOfAnotherCopy other(files.Path());
        TScriptRun run(script, files.Path());
        // In the script: once it saved its first file, the next time the program has the lock file
        // open is the store's wait (the start's own wait is over by then).
        if (c.inScript) {
            ASSERT_TRUE(WaitUntil([&] { return ReadText(ran) == "ran-\n" || run.Ended(); }, 60)) << run.Errors();
        }
        // The bound is a failure limit only.
        ASSERT_TRUE(WaitUntil([&] { return run.AtTheLock() || run.Ended(); }, 60)) << run.Errors();
        ASSERT_FALSE(run.Ended()) << run.Outcome() << run.Errors();
        run.Signal(c.signal);
        ASSERT_TRUE(run.WaitForEnd(60)) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit " + std::to_string(128 + c.signal)) << run.Errors();
        EXPECT_TRUE(Has(run.Errors(), "ending at the system's request (signal " + std::to_string(c.signal) + ")"))
            << run.Errors();
        EXPECT_EQ(ReadText(notes), "one\ntwo\n");
        if (c.inScript) {
            EXPECT_EQ(ReadText(ran), "ran-\n");
            EXPECT_EQ(ReadText(run.Recovered() + "/notes.txt"), "one\ntyped locally\ntwo\n") << run.Errors();
            EXPECT_TRUE(Has(run.Errors(), run.Recovered() + "/notes.txt")) << run.Errors();
        } else {
            EXPECT_EQ(ReadText(ran), "-\n");
            EXPECT_FALSE(std::filesystem::exists(run.Recovered()));
        }
        EXPECT_FALSE(std::filesystem::exists(files.Path() + "/YRLCONN.DAT"));
    }
}

namespace {

// The INI line of the template file's ID a run left, "" when it left none.
std::string ConnectionIDLine(const std::string& ini)
{
    std::istringstream lines(ini);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ConnectionID=", 0) == 0)
            return line + "\n";
    return "";
}

} // namespace

// A change a script makes to the stored templates while the other copy keeps the lock for the
// whole run is not stored: the method's RECOVER gets why, the template file is as it was, and what
// the script sees afterwards is what the file holds (the template, its name and its logon as they
// were, in their place in the list).
TEST(TemplateLockProgram, AScriptsTemplateChangeThatCannotBeStoredIsTrappedAndUndone)
{
    ASSERT_FALSE(ProgramPath().empty());
    // The templates on file: made by a run that nobody held the file from.
    TTempFolder made;
    const std::string making = made.Path() + "/make.ksl";
    std::ofstream(making)
        << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
           "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"/home/ann\"});\n"
        << "t = YARLO.newconnectiontemplate(Name: \"other\", Host: \"127.0.0.2\", LogonInformation: "
           "{ConnectionType: \"Unix\", UserName: \"bob\", Password: \"?\", InitialDirectory: \"\"});\n";
    std::string onFile, idLine;
    {
        TScriptRun first(making, made.Path());
        ASSERT_TRUE(first.WaitForEnd(90)) << first.Errors();
        ASSERT_EQ(first.Outcome(), "exit 0") << first.Errors();
        onFile = ReadText(made.Path() + "/YRLCONN.DAT");
        idLine = ConnectionIDLine(first.Ini());
    }
    ASSERT_FALSE(onFile.empty());
    ASSERT_FALSE(idLine.empty());

    const std::string why = "The connection templates were not saved: another running copy of the program has "
                            "held the connection template file for 5 seconds.";
    // What the script sees of the templates when nothing changed.
    const std::string asOnFile =
        "demo|demo {ConnectionType: \"Unix\", UserName: \"ann\", Password: \"******\", InitialDirectory: "
        "\"/home/ann\"};other {ConnectionType: \"Unix\", UserName: \"bob\", Password: \"?\", InitialDirectory: \"\"};";
    struct TCase {
        const char* name;
        const char* call;
    } cases[] = {
        {"new logon", "x = t.SetLogonInformation({ConnectionType: \"Unix\", UserName: \"zed\", Password: \"?\", "
                      "InitialDirectory: \"/tmp\"});"},
        {"rename", "x = t.Rename(\"renamed\");"},
        {"delete", "x = YARLO.deleteconnectiontemplate(t);"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder files;
        std::ofstream(files.Path() + "/YRLCONN.DAT", std::ios::binary) << onFile;
        const std::string result = files.Path() + "/result.txt";
        std::ofstream(result) << "-\n";
        const std::string script = files.Path() + "/change.ksl";
        std::ofstream(script) << "t = YARLO.findconnectiontemplate(\"demo\");\nr = \"\";\nTRY\n  " << c.call
                              << "\n  r = \"stored\";\nRECOVER (e)\n"
                              << "  r = STRING(e.ErrorNumber) + \" \" + e.MessageText;\nENDTRY\n"
                              << "n = \"gone\";\nIF EXISTS(t) THEN\n  n = t.Name;\nENDIF\ns = \"\";\n"
                              << "REPEAT FOR each IN YARLO.getconnectiontemplateiterator()\n"
                              << "  s = s + each.Name + \" \" + STRING(each.LogonInformation) + \";\";\nENDREPEAT\n"
                              << "f = YARLO.open(\"" << result << "\");\n"
                              << "x = f.Insert(Text: r + \"|\" + n + \"|\" + s, At: {Line: 1, Column: 1});\n"
                              << "x = f.Save();\nx = f.Close();\n";
        TLockOfAnotherCopy other(files.Path());
        TScriptRun run(script, files.Path(), idLine);
        // The bound is a failure limit only: two waits of a few seconds each.
        ASSERT_TRUE(run.WaitForEnd(90)) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit 0") << run.Errors();
        EXPECT_TRUE(Has(run.Errors(), "tarnvale: " + why)) << run.Errors();
        EXPECT_EQ(ReadText(result), "213 " + why + "|" + asOnFile + "-\n") << run.Errors();
        EXPECT_TRUE(ReadText(files.Path() + "/YRLCONN.DAT") == onFile);
        EXPECT_FALSE(std::filesystem::exists(run.Recovered()));
    }
}
