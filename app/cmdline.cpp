/*
 * Turns the command line into flags, script settings and queued commands. QuoteFileArguments first
 * marks the file names among separate arguments, and CCmdLine::DoIt then walks the joined text
 * from left to right, so the two must agree on what counts as an option and where a name ends.
 * Local opens and host commands are posted to the application's queue, so a successful return
 * there means queued, not done. A -x run shares the application's last system command result: it
 * is set to failure before the login is posted, and ExitInstance writes whatever it then holds to
 * the two result files.
 */
#include "app/cmdline.h"

#include "app/mainfrm.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "foundation/editerror.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/syscmdres.h"
#include "platform/core/replacefile.h"
#include "platform/ui/msgbox.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Only space and tab separate items; a line break counts as part of an item.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns text.size() when nothing but blanks is left, so callers must test the position before
// they index with it.
size_t SkipBlanks(const std::string& text, size_t p)
{
    while (p < text.size() && IsBlank(text[p]))
        ++p;
    return p;
}

size_t SkipItem(const std::string& text, size_t p)
{
    while (p < text.size() && !IsBlank(text[p]))
        ++p;
    return p;
}

// Null when there is no main window or it is of another class, so callers test the result.
CMainFrame* MainFrame()
{
    return dynamic_cast<CMainFrame*>(GetTarnvaleApp().m_pMainWnd);
}

} // namespace

const char* const kTarnvaleUsage =
    "usage: tarnvale [-n] [-q] [-m] [-r SCRIPT] [FILE...] [-p TEXT]\n"
    "       tarnvale -x TEMPLATE COMMAND\n"
    "       tarnvale -s TEMPLATE COMMAND\n"
    "  FILE                 a local file, or TEMPLATE:NAME for a file on the host of a connection template\n"
    "  -n                   start without start-up logins, start-up scripts or language definitions\n"
    "  -q                   quit when the -r script ends\n"
    "  -m                   open the main window maximised\n"
    "  -r SCRIPT            run the KSL script (a .ksl source or a compiled .ksc) after start-up\n"
    "  -p TEXT              the rest of the command line is the scripts' ParameterString\n"
    "  -x TEMPLATE COMMAND  log in with the connection template, run COMMAND on the host, write\n"
    "                       kxeqcmd.err and kxeqcmd.out in the current folder, then quit\n"
    "  -s TEMPLATE COMMAND  log in with the connection template, run the host system command COMMAND,\n"
    "                       then quit\n"
    "  --help               print this text and exit\n";

// DoIt reads an unquoted name as running to the end of the text, so a name with more arguments
// after it gets quotes and the last one stays bare: a.txt b.txt becomes "a.txt" b.txt.
std::vector<std::string> QuoteFileArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() >= 2 && argument[0] == '-') {
            // The cast matters: tolower is undefined for negative char values, which bytes above
            // 127 can be.
            const char option = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
            if (option == 'p' || option == 'x' || option == 's') {
                // DoIt takes what follows these options as raw text, so quotes added here would
                // end up in the parameters or the host command.
                result.insert(result.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
                break;
            }
            result.push_back(argument);
            // Stepping i past the script name keeps the next pass from quoting it as a file.
            if (option == 'r' && i + 1 < arguments.size())
                result.push_back(arguments[++i]);
            continue;
        }
        const bool last = i + 1 == arguments.size();
        // A name with a blank is quoted when the text is made; one with a quote cannot be.
        if (last || argument.empty() || argument.find_first_of(" \t\"") != std::string::npos) {
            result.push_back(argument);
            continue;
        }
        // A quoted name needs two characters: "./a" is the local file "a".
        result.push_back("\"" + (argument.size() < 2 ? "./" + argument : argument) + "\"");
    }
    return result;
}

void CCmdLine::SetCommandLine(const char* text)
{
    fCommandLine = text ? text : "";
}

// Handles one item per pass, with p at the next unread character. It ends at the end of the text,
// at a quoted name that is never closed, or at an item that takes all the rest: -p, -x, -s or an
// unquoted file name.
void CCmdLine::DoIt()
{
    const std::string text(fCommandLine.GetString(), static_cast<size_t>(fCommandLine.GetLength()));
    size_t p = 0;
    for (;;) {
        p = SkipBlanks(text, p);
        if (p >= text.size())
            return;
        if (text[p] == '"') {
            const size_t close = text.find('"', p + 1);
            if (close == std::string::npos)
                return;
            // For "a.txt" b.txt, p is 0 and close is 6, so five characters from position 1 are the
            // name and reading goes on at 7.
            const std::string name = text.substr(p + 1, close - p - 1);
            // Shorter names are passed over without a message, which is why QuoteFileArguments
            // writes a one-letter name as ./a.
            if (name.size() >= 2)
                OpenFile(name.c_str());
            p = close + 1;
            continue;
        }
        // Only the first letter after the dash counts, in either case, so -Quit works as -q. A
        // dash that ends the text gives 0, which matches no option.
        const char option = p + 1 < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[p + 1]))) : 0;
        const bool isOption = text[p] == '-';
        if (isOption) {
            switch (option) {
            case 'x': fExecute = 1; break;
            case 's': fSystem = 1; break;
            case 'r': fScript = 1; break;
            case 'n': fSkipStartup = 1; break;
            case 'q': fQuit = 1; break;
            // Acts at once instead of setting a flag, so it has an effect only if the main window
            // already exists.
            case 'm':
                if (CMainFrame* frame = MainFrame())
                    frame->OpenMaximized();
                break;
            default: break;
            }
        }
        if (isOption && option == 'p') {
            // The blank after -p is kept: "-p x y" gives " x y".
            fParameters = text.substr(p + 2).c_str();
            return;
        }
        if (isOption && option == 'r') {
            p = SkipBlanks(text, SkipItem(text, p));
            fScriptName.Empty();
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                const char quote = text[p];
                size_t close = text.find(quote, p + 1);
                // A script name without its closing quote runs to the end of the text.
                if (close == std::string::npos)
                    close = text.size();
                fScriptName = text.substr(p + 1, close - p - 1).c_str();
                p = close < text.size() ? close + 1 : close;
            } else {
                size_t end = p;
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
                    ++end;
                fScriptName = text.substr(p, end - p).c_str();
                p = end;
            }
            continue;
        }
        if (isOption && (option == 'x' || option == 's')) {
            p = SkipBlanks(text, SkipItem(text, p));
            const size_t end = SkipItem(text, p);
            const std::string templateName = text.substr(p, end - p);
            // The template name is one item without blanks, while the command keeps its inner
            // blanks and dashes: "-x prod run a -q" gives prod and "run a -q".
            const std::string command = text.substr(SkipBlanks(text, end));
            if (option == 's')
                SystemCommand(templateName.c_str(), command.c_str());
            else
                XeqCommand(templateName.c_str(), command.c_str());
            return;
        }
        // The switch above has already recorded the flag; unknown options are skipped silently.
        if (isOption) {
            p = SkipItem(text, p);
            continue;
        }
        // An unquoted name keeps its blanks, and options written after it become part of the name.
        OpenFile(text.substr(p).c_str());
        return;
    }
}

// The first template with a matching name wins. The result points at the list's own entry, so
// callers copy it before passing it to a login command.
CConnectionTemplate* CCmdLine::GetConnectionTemplate(const char* name)
{
    CConnTemplateList& list = GetConnTemplateList();
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* candidate = list.GetAt(i);
        if (candidate && ustrcmp(candidate->fName, name) == 0)
            return candidate;
    }
    return nullptr;
}

namespace {

// The open of a local file named on the command line: a failure names the file, which the user
// typed (or a desktop passed) long before the message comes.
class TCommandLineOpenCommand : public TEditorOpenLocalCommand {
public:
    explicit TCommandLineOpenCommand(const char* name) : TEditorOpenLocalCommand(name, 0, 0, 0, 0, 0) {}
    // The name is set only while the base class runs the open, so messages from later opens are
    // not tied to the command line.
    int DoIt() override
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.fCommandLineFile = fPath;
        const int done = TEditorOpenLocalCommand::DoIt();
        app.fCommandLineFile.Empty();
        return done;
    }
};

} // namespace

// Tries the name as a fully qualified one first; only when the application declines it is a local
// open posted.
void CCmdLine::OpenFile(const char* name)
{
    if (CMainFrame* frame = MainFrame())
        frame->NotMinimized();
    CTarnvaleApp& app = GetTarnvaleApp();
    if (app.TryToOpenFullyQualifiedFilename(name))
        return;
    app.PostCommand(new TCommandLineOpenCommand(name));
}

// TRUE means the login was posted with the command attached, not that the host ran it. With an
// unknown template the stored result stays untouched, unlike in XeqCommand.
BOOL CCmdLine::SystemCommand(const char* templateName, const char* command)
{
    CConnectionTemplate* found = GetConnectionTemplate(templateName);
    if (!found) {
        AfxMessageBox(CString("No such template ") + templateName);
        return FALSE;
    }
    // Until the host's reply says otherwise, the command has not run.
    if (CSystemCommandResult* result = GetTarnvaleApp().GetLastSystemCommandResult())
        result->SetResult(yeCommandFailed, 0, "", "");
    auto* hostCommand = new TEditorSystemCommand(found->fName, command);
    GetTarnvaleApp().PostCommand(new TEditorLoginCommand(new CConnectionTemplate(*found), hostCommand));
    return TRUE;
}

BOOL CCmdLine::XeqCommand(const char* templateName, const char* command)
{
    CSystemCommandResult* result = GetTarnvaleApp().GetLastSystemCommandResult();
    CConnectionTemplate* found = GetConnectionTemplate(templateName);
    if (!found) {
        // The result files must not say the command succeeded.
        if (result)
            result->SetResult(yeNoSuchConnection, 0, "", "");
        AfxMessageBox(CString("No such template ") + templateName);
        return FALSE;
    }
    // Until the host's reply says otherwise, the command has not run: a login that fails (and
    // drops the command) leaves this error for the result files.
    if (result)
        result->SetResult(yeCommandFailed, 0, "", "");
    // Posted only after the failure result is in place, so that setting it cannot overwrite the
    // host's reply.
    auto* hostCommand = new TEditorXeqCommand(found->fName, command);
    GetTarnvaleApp().PostCommand(new TEditorLoginCommand(new CConnectionTemplate(*found), hostCommand));
    return TRUE;
}

void CCmdLine::ExitInstance()
{
    // DoIt sets fExecute before it looks up the template, so a run with an unknown template still
    // writes its error to the files.
    if (fExecute)
        XeqWriteResults();
}

// The caller passes errno as a value because the calls made here may change it before the message
// is complete.
void CCmdLine::PrintFileError(const char* verb, const char* fileName, int error)
{
    char text[600];
    std::snprintf(text, sizeof text, "Unable to %s the file %s. ", verb, fileName);
    CString message = text;
    CString reason = std::strerror(error);
    message += reason.Left(255);
    // Said on standard error too: a run of -x is started by another program, which reads it.
    std::fprintf(stderr, "tarnvale: %s\n", message.GetString());
    AfxMessageBox(message);
}

void CCmdLine::XeqWriteResults()
{
    // These zeros stand if there is no result object, and both files then come out empty.
    long errorCode = 0, hostError = 0;
    CString hostMessage, output;
    if (CSystemCommandResult* result = GetTarnvaleApp().GetLastSystemCommandResult())
        result->GetResult(errorCode, hostError, hostMessage, output);

    // Text files: a line end is CR LF.
    std::string errors;
    // An empty error file stands for success; the host's number and message are added only when
    // there is a host error too.
    if (errorCode != 0) {
        errors += "Error = " + std::to_string(errorCode) + ".\r\n";
        if (hostError != 0) {
            errors += "MPE Error# = " + std::to_string(hostError) + ".\r\n";
            errors += "MPE Error Message = ";
            errors.append(hostMessage.GetString(), static_cast<size_t>(hostMessage.GetLength()));
        }
    }
    std::string out;
    std::string collected;
    // A lone CR and a lone LF each become CR LF: "a\rb\nc" gives three lines. Text after the last
    // line end is added after the loop without one.
    for (int i = 0; i < output.GetLength(); ++i) {
        const char c = output[i];
        if (c == '\r') {
            out += collected + "\r\n";
            collected.clear();
        } else if (c == '\n') {
            collected += "\r\n";
        } else {
            collected += c;
        }
    }
    out += collected;

    struct TResultFile {
        const char* name;
        const std::string* text;
        int fd = -1;
        std::string temporary;
    } files[] = {{"kxeqcmd.err", &errors, -1, {}}, {"kxeqcmd.out", &out, -1, {}}};
    // The two files take the places of those of an earlier run together or not at all: each is
    // written whole beside its old one and synced first, and both are renamed only when both were.
    bool whole = true;
    // A failure does not stop the loop, so the other file is still tried and its own error
    // reported.
    for (TResultFile& file : files) {
        file.fd = OpenReplacement(file.name, &file.temporary);
        if (file.fd < 0) {
            PrintFileError("open", file.name, errno);
            whole = false;
            continue;
        }
        if (!WriteAllBytes(file.fd, file.text->data(), file.text->size()) || ::fsync(file.fd) != 0) {
            PrintFileError("write/close", file.name, errno);
            whole = false;
        }
    }
    for (TResultFile& file : files) {
        if (file.fd < 0)
            continue;
        const int error = errno;
        // Every opened file must pass through here, even after a failure, with whole telling
        // whether it may replace the old one. If the first replacement fails, whole turns false
        // and the second file is not put in place either.
        const bool ended = FinishReplacement(file.fd, file.temporary, file.name, whole, false);
        // When whole was already false the cause has been reported, so no second message appears.
        if (whole && !ended) {
            PrintFileError("write/close", file.name, errno);
            whole = false;
        }
        errno = error;
    }
    fResultsWritten = whole;
}
