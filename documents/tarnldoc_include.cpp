// The list include of local documents: every matching line of the document, and, as the command
// asks, of the files its lines include (compiler include directives or USE lines), each file once,
// searched on a worker thread.
#include "documents/tarnldoc.h"

#include "documents/editorapp.h"
#include "documents/cmdsearch.h"
#include "documents/docscripts.h"
#include "documents/findall.h"
#include "documents/strsearch.h"
#include "documents/dociter.h"
#include "foundation/msgformat.h"
#include "host/procmon.h"

#include <cctype>
#include <memory>
#include <strings.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Included files nest at most this deep; deeper includes are not followed.
const int kMaxIncludeDepth = 64;
// Lines of included files may be one byte longer than a document's.
const int32_t kIncludedLineLength = 8173;
const UINT kStrFindAllOn = 438;          // "Find All on %1"
const long kStrCancelled = 426;          // "Operation cancelled by user."

struct TListIncludeTarget {
    std::string name;      // as written in the include line
    bool angleBrackets;    // written as <name>
    int depth;             // nesting depth of the including file
    std::string fullPath;
};

struct TListIncludeJob {
    CWKLocalDoc* document = nullptr;
    CFindAllEventHandler* handler = nullptr;
    TStringSearch* matcher = nullptr;
    const TEditorFindAllCommand* command = nullptr;
    std::vector<TListIncludeTarget> visited;
    int depth = 0;
    TLocalFileEditor* current = nullptr;   // the editor whose lines were last reported
    std::vector<std::string> folders;      // the folder of the file searched at each depth
    const std::atomic<bool>* cancelled = nullptr;
    std::unique_ptr<TStringSearch> ownedMatcher;
};

tLFSPatternType KindOf(const TEditorSearchCommand* command)
{
    if (command->fRegularExpression)
        return kLFSRegularExpression;
    return command->fMatchPattern ? kLFSYarloPattern : kLFSPlainString;
}

bool Blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool LetterOrDigit(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// The name at text[at] (see Peeker): false when there is none.
bool TakeName(const char* text, long length, long at, bool allowAngle, std::string& name, bool& angle)
{
    angle = false;
    if (at >= length)
        return false;
    const char c = text[at];
    if (LetterOrDigit(c) || c == '/' || c == '\\') {
        long end = at;
        while (end < length && !Blank(text[end]))
            ++end;
        name.assign(text + at, static_cast<size_t>(end - at));
        return true;
    }
    char close = 0;
    if (c == '"' || c == '\'')
        close = c;
    else if (c == '<' && allowAngle)
        close = '>', angle = true;
    else
        return false;
    long end = at + 1;
    while (end < length && text[end] != close)
        ++end;
    name.assign(text + at + 1, static_cast<size_t>(end - at - 1));
    return true;
}

// The name a line includes, by the command's option: 1 compiler directives, 2 USE lines.
bool IncludedName(int option, const char* text, long length, std::string& name, bool& angle)
{
    if (option != 1 && option != 2)
        return false;
    if (option == 1) {
        if (length < 9 || (text[0] != '$' && text[0] != '#' && text[0] != '!' && text[0] != '.'))
            return false;
        long at = 1;
        while (at < length && Blank(text[at]))
            ++at;
        if (length - at <= 8 || strncasecmp(text + at, "include", 7) != 0 || LetterOrDigit(text[at + 7]))
            return false;
        at += 7;
        while (at < length && Blank(text[at]))
            ++at;
        return TakeName(text, length, at, true, name, angle) && !name.empty();
    }
    if (length >= 1 && (text[0] == '$' || text[0] == '#' || text[0] == '!' || text[0] == '.') && length >= 9)
        return false;   // a directive line is never a USE line
    long at = 0;
    while (at < length && Blank(text[at]))
        ++at;
    if (length - at < 5 || strncasecmp(text + at, "USE", 3) != 0 || LetterOrDigit(text[at + 3]))
        return false;
    at += 3;
    while (at < length && Blank(text[at]))
        ++at;
    return TakeName(text, length, at, false, name, angle) && !name.empty();
}

void FindAllOnLocalEditor(TLocalFileEditor* editor, TListIncludeJob& job, long first, long last);

void SearchIncludedFile(TListIncludeJob& job, const std::string& fullPath)
{
    CFindAllEventHandler* handler = job.handler;
    const std::string folder = fullPath.substr(0, fullPath.rfind('/') + 1);
    if (TLocalFileEditor* open = job.document->FindEditorForLocalFile(fullPath.c_str())) {
        // Open in a document: its text as it is now, unsaved changes included.
        handler->FileEncountered(fullPath.c_str(), 0, "");
        job.current = open;
        ++job.depth;
        job.folders.push_back(folder);
        FindAllOnLocalEditor(open, job, -1, -1);
        job.folders.pop_back();
        --job.depth;
        return;
    }
    // Only regular files are opened, without waiting (a FIFO or a device is refused).
    TLocalFileEditor temporary(kIncludedLineLength);
    TLocalEditError error = temporary.OpenFile(fullPath.c_str(), kLocalReadOnly);
    if (error.IsError()) {
        const long number = error.detail;
        CEditError reported = job.document->ReportEditFailure(error, true);
        handler->FileEncountered(fullPath.c_str(), number, reported.GetErrorMessage());
        job.current = nullptr;
        return;
    }
    handler->FileEncountered(fullPath.c_str(), 0, "");
    ++job.depth;
    job.current = &temporary;
    job.folders.push_back(folder);
    FindAllOnLocalEditor(&temporary, job, -1, -1);
    job.folders.pop_back();
    --job.depth;
    if (job.current == &temporary)
        job.current = nullptr;
    temporary.CloseFile();
}

// Looks at each line the search examines for the name of an included file and follows it; 0
// (stop the search) once the list include was asked to stop.
int Peeker(void* data, int32_t, const char* text, int32_t length)
{
    TListIncludeJob& job = *static_cast<TListIncludeJob*>(data);
    if (job.cancelled->load())
        return 0;
    if (job.depth >= kMaxIncludeDepth)
        return 1;
    std::string name;
    bool angle = false;
    if (!IncludedName(job.command->GetFindAllOption(), text, length, name, angle))
        return 1;
    // A name is taken relative to the folder of the file that names it.
    const std::string relative = name[0] == '/' ? name : job.folders.back() + name;
    const char* full = TLocalFileEditor::FindFullPathname(relative.c_str());
    if (!full)
        return 1;
    const std::string fullPath(full);
    for (const TListIncludeTarget& target : job.visited)
        if (target.fullPath == fullPath)
            return 1;
    job.visited.push_back(TListIncludeTarget{name, angle, job.depth, fullPath});
    SearchIncludedFile(job, fullPath);
    return job.cancelled->load() ? 0 : 1;
}

void FindAllOnLocalEditor(TLocalFileEditor* editor, TListIncludeJob& job, long first, long last)
{
    const TEditorFindAllCommand* command = job.command;
    if (last == -1)
        last = editor->GetCurrentLineCount() - 1;
    if (first == -1)
        first = 0;
    while (first <= last && !job.cancelled->load()) {
        TLocalEditSearchResult result;
        TLocalEditError error = editor->SearchReplace(
            command->fSearchText, command->fSearchText.GetLength(), nullptr, 0, &result, KindOf(command),
            command->fIgnoreCase, 0, command->fSmart, job.document->GetLanguage(), job.matcher, Peeker, &job,
            static_cast<int32_t>(first), 0, static_cast<int32_t>(last),
            static_cast<int32_t>(job.document->GetDocumentWidth()), static_cast<int32_t>(command->fFirstColumn),
            static_cast<int32_t>(command->fLastColumn));
        if (error.IsError() || result.line < 0 || job.cancelled->load())
            return;
        const char* text = nullptr;
        int32_t length = 0;
        if (!editor->GetLineReference(result.line, text, length).IsError()) {
            if (job.current != editor) {
                // Lines after a nested file's lines are filed under their own file again.
                job.handler->FileEncountered(editor->GetFullPathname(), 0, "");
                job.current = editor;
            }
            job.handler->LineEncountered(text, length, result.line, 0);
        }
        first = result.line + 1;
    }
}

} // namespace

TLocalFileEditor* CWKLocalDoc::FindEditorForLocalFile(const char* path)
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        auto* local = dynamic_cast<CWKLocalDoc*>(document);
        if (local && !local->IsServerDocument() && local->fEditor && local->fEditor->IsOpen() &&
            local->fEditor->GetFullPathname() == path)
            return local->fEditor;
    }
    return nullptr;
}

// --- The worker ----------------------------------------------------------------------------------------

namespace {

// The list includes whose workers run now (touched on the user-interface thread only).
std::vector<TListIncludeThread*> gRunningListIncludes;

} // namespace

TListIncludeThread::~TListIncludeThread()
{
    Stop();
    std::erase(gRunningListIncludes, this);
}

void TListIncludeThread::Join()
{
    if (fThread.joinable())
        fThread.join();
}

void TListIncludeThread::AttachWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(fLock);
    fWindow = window;
    if (fWindow && fFinished)
        ::PostMessage(fWindow, WM_MONITOR_PROCESS_FINISHED, 0, 0);
}

void TListIncludeThread::Finished()
{
    std::lock_guard<std::mutex> lock(fLock);
    fFinished = true;
    if (fWindow)
        ::PostMessage(fWindow, WM_MONITOR_PROCESS_FINISHED, 0, 0);
}

bool TListIncludeThread::HasFinished()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fFinished;
}

void CWKLocalDoc::StopListIncludes()
{
    const std::vector<TListIncludeThread*> running = gRunningListIncludes;
    for (TListIncludeThread* thread : running)
        thread->Stop();
}

bool CWKLocalDoc::ListIncludeRunning() { return !gRunningListIncludes.empty(); }

TListIncludeThread* CWKLocalDoc::CreateListIncludeThread(const TEditorFindAllCommand* command,
                                                         CFindAllEventHandler* handler)
{
    EndTyping();
    auto job = std::make_unique<TListIncludeJob>();
    job->ownedMatcher.reset(CreateStringSearch(command));
    if (!job->ownedMatcher)
        return nullptr;   // reported already
    job->document = this;
    job->handler = handler;
    job->matcher = job->ownedMatcher.get();
    job->command = command;
    const std::string own(fEditor->GetFullPathname().GetString());
    job->folders.push_back(own.substr(0, own.rfind('/') + 1));
    // The document itself counts as visited: an include that leads back to it is not followed,
    // so its editor is never searched again while its own search waits in a line.
    job->visited.push_back(TListIncludeTarget{own, false, 0, own});
    auto thread = std::make_unique<TListIncludeThread>();
    job->cancelled = &thread->fStop;
    TListIncludeThread* signal = thread.get();
    try {
        thread->fThread = std::thread([job = std::move(job), signal] {
            job->handler->FileEncountered(job->document->fEditor->GetFullPathname(), 0, "");
            job->current = job->document->fEditor;
            FindAllOnLocalEditor(job->document->fEditor, *job, job->command->fFirstLine, job->command->fLastLine);
            job->ownedMatcher.reset();
            job->visited.clear();
            signal->Finished();
        });
    } catch (const std::system_error&) {
        GetEditorApp().ReportEditError(CEditError(yeOutOfMemory, 144, scoAbort), mdoShowNow);
        return nullptr;
    }
    gRunningListIncludes.push_back(signal);
    return thread.release();
}

BOOL CWKLocalDoc::DoScriptedListInclude(TEditorFindAllCommand* command, CFindAllEventHandler* handler)
{
    EndTyping();
    CLocalFindAllProcessMonitor monitor(this, command, handler);
    CString title;
    WKFormatMessage(title, kStrFindAllOn, GetUIName());
    monitor.SetProcessTitle(title);
    fListIncludeMonitor = &monitor;
    const bool ran = monitor.RunProcess();
    fListIncludeMonitor = nullptr;
    if (fDeleteAfterListInclude) {
        // The document was closed while its list include ran: it goes now, its result with it.
        if (fDeletedDuringListInclude)
            *fDeletedDuringListInclude = true;
        delete this;
        return FALSE;
    }
    if (ran) {
        CEditorApp& app = GetEditorApp();
        if (monitor.Cancelled())
            app.ReportEditError(CEditError(yeCancelled, kStrCancelled, scoAbort), mdoShowNow);
        else if (monitor.Error())
            app.ReportEditError(monitor.GetEditError(), mdoShowNow);
    }
    // Lines the views could not have while the worker read the files come now.
    UpdateAllViews(nullptr, 0);
    fBusy = FALSE;
    return ran && !monitor.Cancelled() && !monitor.Error() ? TRUE : FALSE;
}

void CWKLocalDoc::DoScriptedListInclude(TEditorFindAllCommand* command)
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    std::unique_ptr<CFindAllEventHandler> handler = scripts ? scripts->MakeFindAllHandler(fActualFilename) : nullptr;
    // False also when the document was closed meanwhile: it is gone then, and its script object
    // went with it, so nothing of it is touched afterwards.
    const std::shared_ptr<bool> deleted = std::make_shared<bool>(false);
    fDeletedDuringListInclude = deleted;
    const BOOL ran = handler ? DoScriptedListInclude(command, handler.get()) : FALSE;
    if (*deleted)
        return;
    fDeletedDuringListInclude = nullptr;
    if (ran) {
        if (fFindAllResult)
            scripts->DeleteFindAllResult(fFindAllResult);
        fFindAllResult = handler->GetFinalRecord();
    }
    NotifyScriptProxy();
}
