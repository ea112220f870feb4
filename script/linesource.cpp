/*
 * Hands out script text by line number, from memory or from a file. The memory source splits the
 * whole text in its constructor and then only looks lines up. The file source must first be opened
 * with InitializeWithPath; it holds just the line read last, so a further read replaces the text a
 * caller was given. It reads forward and starts over from the beginning for an earlier line. A
 * read error is kept apart from the end of the file and can be asked for through ReadFailure.
 */
#include "script/linesource.h"

#include "foundation/editerror.h"
#include "foundation/icc.h"
#include "platform/core/cfile.h"
#include "resources/strings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

CMemoryScriptLineSource::CMemoryScriptLineSource(const char* text, int length)
{
    if (!text)
        return;
    // A negative length means that the text is zero-terminated and has to be measured.
    const size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
    size_t start = 0;
    while (start < size) {
        const void* found = memchr(text + start, '\n', size - start);
        size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
        // For "a\r\n" end is 2 and cut is 1, which leaves "a". The test end > start keeps an empty
        // line from looking at the character before it.
        size_t cut = (end > start && text[end - 1] == '\r') ? end - 1 : end;
        fLines.emplace_back(text + start, cut - start);
        // A line feed at the very end adds no empty line: after "a\n" start equals size and the
        // loop stops.
        start = end + 1;
    }
}

int CMemoryScriptLineSource::GetLine(long line, const char** text, int* length)
{
    if (line < 0 || line >= static_cast<long>(fLines.size()))
        return 0;
    const std::string& stored = fLines[static_cast<size_t>(line)];
    *text = stored.data();
    *length = static_cast<int>(stored.size());
    return 1;
}

CLocalFileScriptLineSource::~CLocalFileScriptLineSource()
{
    if (fFile)
        fclose(fFile);
}

BOOL CLocalFileScriptLineSource::InitializeWithPath(const char* path, CScriptError& error)
{
    if (fFile) {
        fclose(fFile);
        fFile = nullptr;
    }
    errno = 0;
    fFile = fopen(path, "r");
    // Other writers are kept out while the script is read.
    if (fFile && flock(fileno(fFile), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        fclose(fFile);
        fFile = nullptr;
        // Set after fclose, which may change errno itself; the error built below takes its reason
        // from this value. A lock that fails for any cause other than another holder does not
        // refuse the file.
        errno = EACCES;
    }
    if (!fFile) {
        error.Clear();
        error.fNumber = 138;
        error.fStringParameter = path;
        error.fSecondaryCode = MessageNumberFromFileException(CFileException::OsErrorToException(errno));
        return FALSE;
    }
    fLastRead = -1;
    return TRUE;
}

bool CLocalFileScriptLineSource::ReadNextLine()
{
    fText.clear();
    int c;
    // Tells an empty line, where at least the line feed was read, from the end of the file, where
    // nothing was.
    bool any = false;
    while ((c = getc(fFile)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        fText.push_back(static_cast<char>(c));
    }
    if (ferror(fFile)) {
        const int cause = CFileException::OsErrorToException(errno);
        ICC_Check(kICCLogOnly, "File exception %ld occurred during compile.", static_cast<long>(cause));
        fReadFailure = CScriptError(kCEReadError, fLastRead + 1);
        fReadFailure.fStringParameter = FindStringResource(static_cast<UINT>(MessageNumberFromFileException(cause)));
        fReadFailure.fSecondaryCode = MessageNumberFromFileException(cause);
        return false;
    }
    if (!any)
        return false;
    if (!fText.empty() && fText.back() == '\r')
        fText.pop_back();
    ++fLastRead;
    return true;
}

int CLocalFileScriptLineSource::GetLine(long line, const char** text, int* length)
{
    if (!fFile || line < 0)
        return 0;
    if (line < fLastRead) {
        rewind(fFile);
        fLastRead = -1;
    }
    while (fLastRead < line)
        if (!ReadNextLine())
            return 0;
    *text = fText.data();
    *length = static_cast<int>(fText.size());
    return 1;
}
