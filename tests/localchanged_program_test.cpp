// The real tarnvale program running a script with -q on a local file that another program (a shell
// the script starts) writes while the script has it open: a save never drops what the other
// program added, unless the script allowed overwriting; a read of a file rewritten larger with
// its old time fails with an error the script can trap instead of handing out the wrong bytes.
// Also: a file of /sys opens with what it holds, and a program the editor starts has the
// file-size signal at its default.
#include "tests/programrun.h"

#include "platform/testing/tempfolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;

// One run of `tarnvale -n -r SCRIPT -q` in a user folder of its own, offscreen.
class TChangedFileRun : public programrun::TProgramRun {
public:
    explicit TChangedFileRun(const std::string& script) : TProgramRun({"-n", "-r", script, "-q"}, "[Tip]\nStartUp=1\n", Options())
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

std::string CountedLines(int count)
{
    std::string text(static_cast<size_t>(count) * 16, '\0');
    char* at = text.data();
    for (int i = 1; i <= count; ++i) {
        memcpy(at, "line ", 5);
        at = std::to_chars(at + 5, text.data() + text.size(), i).ptr;
        *at++ = '\n';
    }
    text.resize(static_cast<size_t>(at - text.data()));
    return text;
}

// A file's bytes, read in one piece (the files here are tens of megabytes).
std::string FileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char piece[1 << 16];
        size_t got;
        while ((got = fread(piece, 1, sizeof piece, file)) > 0)
            bytes.append(piece, got);
        fclose(file);
    }
    return bytes;
}

// The text with its second line replaced.
std::string WithSecondLine(const std::string& text, const std::string& line)
{
    const size_t first = text.find('\n') + 1;
    const size_t second = text.find('\n', first);
    return text.substr(0, first) + line + text.substr(second);
}

// Runs the script (KSL run between the line that sets r to "start" and the one that writes r to
// the result file) and returns what it wrote; the run must end by itself.
std::string RunChangedFileScript(const TTempFolder& files, const std::string& work)
{
    const std::string script = files.Path() + "/case.ksl";
    const std::string result = files.Path() + "/result.txt";
    std::ofstream(result) << "";
    std::ofstream(script) << "r = \"start\";\n"
                          << work << "o = YARLO.open(\"" << result
                          << "\");\nx = o.Insert(Text: r, At: {Line: 1, Column: 1});\nx = o.Save();\nx = o.Close();\n";
    TChangedFileRun run(script);
    EXPECT_TRUE(run.WaitForEnd(120)) << ReadText(result) << run.Errors();
    EXPECT_TRUE(run.EndedCleanly()) << run.Outcome() << run.Errors();
    std::string written = ReadText(result);
    if (!written.empty() && written.back() == '\n')
        written.pop_back();
    return written;
}

} // namespace

// The script edits the file, a shell it starts appends to it (a log being written), and the
// script saves: the save fails with an error the script traps, and the file keeps the added line;
// a save as the same name that allows overwriting writes the script's text. Small and huge files.
TEST(LocalChangedProgram, AScriptsSaveNeverDropsLinesAnotherProgramAddedUnlessItAllowsOverwriting)
{
    ASSERT_FALSE(ProgramPath().empty());
    // The huge file is indexed by offsets, not held: its save checks the file on disk by its
    // status and digest.
    const std::pair<int, bool> cases[] = {{20, false}, {20, true}, {3000000, false}};
    for (const auto& [lines, allow] : cases) {
        SCOPED_TRACE(std::to_string(lines) + " lines" + (allow ? ", overwriting allowed" : ""));
        TTempFolder files;
        const std::string data = files.Path() + "/app.log";
        const std::string original = CountedLines(lines);
        std::ofstream(data, std::ios::binary) << original;
        const std::string append = files.Path() + "/append.sh";
        std::ofstream(append) << "printf 'appended by the logger\\n' >> '" << data << "'\n";
        const std::string save = allow ? "  x = f.SaveAs(Filename: \"" + data + "\", ForceOverwrite: 1);\n" : "  x = f.Save();\n";
        const std::string written = RunChangedFileScript(
            files, "f = YARLO.open(\"" + data + "\");\nx = f.Replace(Line: 2, Text: \"EDITED\");\n"
                   "x = YARLO.doscommand(CommandName: \"sh\", Arguments: \"" + append + "\");\n"
                   "TRY\n" + save + "  r = r + \" saved\";\nRECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\n"
                   "ENDTRY\nx = f.Close(DiscardChanges: 1);\n");
        const std::string bytes = FileBytes(data);
        if (allow) {
            EXPECT_EQ(written, "start saved");
            EXPECT_TRUE(bytes == WithSecondLine(original, "EDITED")) << bytes.substr(0, 40) << " ... " << bytes.size();
        } else {
            EXPECT_EQ(written, "start failed 213");
            EXPECT_TRUE(bytes == original + "appended by the logger\n") << bytes.substr(0, 40) << " ... " << bytes.size();
        }
    }
}

// The script reads a line, a shell it starts copies a larger file over it keeping the copy's
// time, which is the file's own (cp -p), and the script reads a line it has not read yet: the
// read fails with an error the script traps; opened again, the file shows its new text.
TEST(LocalChangedProgram, AReadOfAFileRewrittenLargerWithItsOldTimeFailsWithAnErrorTheScriptTraps)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string data = files.Path() + "/data.txt";
    const std::string bigger = files.Path() + "/bigger.txt";
    const std::string original = CountedLines(20000);
    std::ofstream(data, std::ios::binary) << original;
    std::ofstream(bigger, std::ios::binary) << "inserted first\n" << original << "and one more\n";
    const struct timespec same[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), same, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, bigger.c_str(), same, 0), 0);
    const std::string rewrite = files.Path() + "/rewrite.sh";
    std::ofstream(rewrite) << "cp -p '" << bigger << "' '" << data << "'\n";
    const std::string written = RunChangedFileScript(
        files, "f = YARLO.open(\"" + data + "\");\nr = r + \" \" + STRING(f.GetText(StartLine: 1));\n"
               "x = YARLO.doscommand(CommandName: \"sh\", Arguments: \"" + rewrite + "\");\n"
               "TRY\n  r = r + \" read \" + STRING(f.GetText(StartLine: 15000));\n"
               "RECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\nENDTRY\nx = f.Close(DiscardChanges: 1);\n"
               "g = YARLO.open(\"" + data + "\");\nr = r + \" then \" + STRING(g.GetText(StartLine: 15000));\n"
               "x = g.Close();\n");
    // GetText gives the lines from the start line to the start of the next one.
    EXPECT_EQ(written, "start {\"line 1\", \"\"} failed 213 then {\"line 14999\", \"\"}");
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);   // the copy kept the old time indeed
    EXPECT_EQ(ReadText(data).substr(0, 15), "inserted first\n");
}

// A file of /sys (which says it holds 4096 bytes) opens with what it holds, and a program the
// editor starts does not inherit the editor's handling of the file-size signal: it is at its
// default there, not ignored.
TEST(LocalChangedProgram, AFileOfSysOpensAndAStartedProgramHasTheFileSizeSignalAtItsDefault)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string signals = files.Path() + "/signals.txt";
    const std::string probe = files.Path() + "/probe.sh";
    std::ofstream(probe) << "grep '^SigIgn:' /proc/self/status > '" << signals << "'\n";
    std::string sysPath, sysLine;
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
        std::ifstream in(path);
        if (in && std::getline(in, sysLine) && !sysLine.empty()) {
            sysPath = path;
            break;
        }
    }
    std::string work = "x = YARLO.doscommand(CommandName: \"sh\", Arguments: \"" + probe + "\");\nr = r + \" ran\";\n";
    if (!sysPath.empty())
        work += "s = YARLO.open(\"" + sysPath + "\");\nr = r + \" \" + STRING(s.GetText(StartLine: 1));\nx = s.Close();\n";
    const std::string written = RunChangedFileScript(files, work);
    EXPECT_EQ(written, sysPath.empty() ? "start ran" : "start ran {\"" + sysLine + "\"}");
    std::istringstream status(ReadText(signals));
    std::string label, mask;
    status >> label >> mask;
    ASSERT_EQ(label, "SigIgn:") << ReadText(signals);
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGXFSZ - 1)), 0u) << mask;
    if (sysPath.empty())
        GTEST_SKIP() << "no readable file of /sys here: only the started program was checked";
}
