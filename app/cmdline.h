// CCmdLine: the interpreter of the program's command line: files to open, host commands that end
// the program when done, a script to run after start-up and the options that change start-up;
// at the end of the program it writes the result files of an execute command.
#pragma once

#include "platform/core/cstring.h"

#include <string>
#include <vector>

class CConnectionTemplate;
class CFileException;

// The program's exit code when the result files of -x could not be written.
constexpr int kExitResultsNotWritten = 6;

// What tarnvale --help prints, the options of the command line.
extern const char* const kTarnvaleUsage;

// The program's arguments, as a shell or a desktop split them, made ready for the command line's
// text: a file name followed by more arguments is quoted, so that each file named opens (a bare name
// runs to the end of the text). The script name of -r and everything from -p, -x or -s on are
// kept as they are.
std::vector<std::string> QuoteFileArguments(const std::vector<std::string>& arguments);

class CCmdLine {
public:
    CCmdLine() = default;
    virtual ~CCmdLine() = default;

    // Keeps the text behind the program name.
    virtual void SetCommandLine(const char* text);
    // Reads the text once and acts on it: files are opened and host commands posted.
    virtual void DoIt();
    // "Unable to <verb> the file <name>. " and the system's text of the error.
    virtual void PrintFileError(const char* verb, const char* fileName, int error);
    // The end of the program: the result files of -x.
    virtual void ExitInstance();
    // -n: skip start-up logins, scripts and language definitions.
    virtual BOOL KInhibitStartupProcessing() const { return fSkipStartup; }
    // -q: quit when the -r script ends.
    virtual BOOL KAutoQuit() const { return fQuit; }
    // The first saved template whose name equals name (case-blind), or null.
    virtual CConnectionTemplate* GetConnectionTemplate(const char* name);
    // Opens a named file: a host file when the name starts with a template name and a colon,
    // else a local file.
    virtual void OpenFile(const char* name);
    // Post a login on the template followed by the host command; false for an unknown template.
    virtual BOOL SystemCommand(const char* templateName, const char* command);
    virtual BOOL XeqCommand(const char* templateName, const char* command);
    // Writes "kxeqcmd.err" and "kxeqcmd.out" in the current folder from the last host command's
    // result: both take the places of the earlier ones, or neither does.
    virtual void XeqWriteResults();
    // False once the result files of -x could not be written.
    bool ResultsWritten() const { return fResultsWritten; }

    // The script file of -r, empty when none; the text behind -p.
    const CString& GetScriptName() const { return fScriptName; }
    const CString& GetParameters() const { return fParameters; }
    BOOL IsExecute() const { return fExecute; }
    BOOL IsSystem() const { return fSystem; }
    BOOL IsScript() const { return fScript; }

private:
    CString fCommandLine;
    int32_t fExecute = 0;
    int32_t fSystem = 0;
    int32_t fScript = 0;
    BYTE fSkipStartup = 0;
    BYTE fQuit = 0;
    CString fScriptName;
    CString fParameters;
    bool fResultsWritten = true;
};
