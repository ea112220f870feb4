// Find-all for a script: the request on host documents, the monitored run that hands the files
// and lines to the scripting side's receiver (which builds the result record), and the local
// find-all's monitor.
#include "documents/findall.h"

#include "documents/editorapp.h"
#include "documents/cmdsearch.h"
#include "documents/docscripts.h"
#include "documents/findallmon.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/msgformat.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <memory>

namespace {

constexpr int32_t kFindAllCapacity = 400;    // words of a find-all request besides its text
constexpr UINT kStrScanning = 435;           // "Scanning..."
constexpr UINT kStrFindAllOn = 438;          // "Find All on %1"
constexpr long kStrCancelled = 426;          // "Operation cancelled by user."

} // namespace

// --- The document's part ------------------------------------------------------------------------

bool CTarnvaleDoc::InitiateFindAll(long first, long last, TTXTracker* tracker, long /*ignored*/, CString pattern,
                                   int matchPattern, int regularExpression, int ignoreCase, int smart,
                                   int columnLimited, long firstColumn, long lastColumn, bool option1, bool option2,
                                   bool option3)
{
    if (!SearchPatternCompiles(pattern, regularExpression && !matchPattern))
        return false;
    // The text is matched against the host's lines, so it travels in the host's character set.
    const CString text = SearchTextForHost(pattern);
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, kFindAllCapacity + (text.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagSearchString, text);
    packet.AddTaggedValue(tagIgnoreCase, ignoreCase ? 1 : 0);
    packet.AddTaggedValue(tagSmartSearch, smart ? 1 : 0);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(last < first ? -1 : last - first + 1));
    if (matchPattern)
        packet.AddTaggedValue(tagMatchPattern, 1);
    else if (regularExpression)
        packet.AddTaggedValue(tagRegularExpression, 1);
    if (columnLimited) {
        packet.AddTaggedValue(tagFirstSearchColumn, static_cast<int32_t>(firstColumn));
        packet.AddTaggedValue(tagLastSearchColumn, static_cast<int32_t>(lastColumn));
    }
    if (option1)
        packet.AddTaggedValue(tagFindAllOption1, 1);
    else if (option2)
        packet.AddTaggedValue(tagFindAllOption2, 1);
    else if (option3)
        packet.AddTaggedValue(tagFindAllOption3, 1);
    if (packet.IsOverflowed() || !SendPacket(packet, tracker)) {
        fDocState = kdsSendFailed;
        return false;
    }
    fActivityString.LoadString(kStrScanning);
    fBusy = TRUE;
    return true;
}

void CTarnvaleDoc::DoScriptedListInclude(TEditorFindAllCommand* command)
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    std::unique_ptr<CFindAllEventHandler> handler = scripts ? scripts->MakeFindAllHandler(fActualFilename) : nullptr;
    if (handler) {
        CFindAllProcessMonitor monitor(this, command, handler.get());
        CString title;
        WKFormatMessage(title, kStrFindAllOn, GetUIName());
        monitor.SetProcessTitle(title);
        if (monitor.RunProcess()) {
            CEditorApp& app = GetEditorApp();
            if (monitor.Cancelled()) {
                app.ReportEditError(CEditError(yeCancelled, kStrCancelled, scoAbort), mdoShowNow);
            } else if (monitor.Error()) {
                app.ReportEditError(monitor.GetEditError(), mdoShowNow);
            } else {
                if (fFindAllResult)
                    scripts->DeleteFindAllResult(fFindAllResult);
                fFindAllResult = handler->GetFinalRecord();
            }
        }
    }
    fBusy = FALSE;
    NotifyScriptProxy();
}

CScriptRecord* CTarnvaleDoc::TakeFindAllResult()
{
    CScriptRecord* record = fFindAllResult;
    fFindAllResult = nullptr;
    return record;
}

// --- The local monitor ----------------------------------------------------------------------------

CLocalFindAllProcessMonitor::CLocalFindAllProcessMonitor(CWKLocalDoc* document, TEditorFindAllCommand* command,
                                                         CFindAllEventHandler* handler)
    : fCommand(command), fDocument(document), fHandler(handler)
{
}

// The worker never outlives the monitor, its handler or its command.
CLocalFindAllProcessMonitor::~CLocalFindAllProcessMonitor() { fThread.reset(); }

bool CLocalFindAllProcessMonitor::RunProcess()
{
    SetProgressRange(0, 100);
    GooseProgress(0);
    if (!fDocument)
        return false;
    fThread.reset(fDocument->CreateListIncludeThread(fCommand, fHandler));
    if (!fThread)
        return false;
    if (DoModal() < 0)
        fThread->RequestStop();   // no dialog to wait in
    // Finished or asked to stop: either way it ends soon.
    fThread->Join();
    return true;
}

BOOL CLocalFindAllProcessMonitor::OnInitDialog()
{
    const BOOL result = CServerProcessMonitor::OnInitDialog();
    // A worker that ended before the window existed ends the wait at once.
    if (fThread)
        fThread->AttachWindow(GetSafeHwnd());
    return result;
}

void CLocalFindAllProcessMonitor::OnDestroy()
{
    if (fThread)
        fThread->AttachWindow(nullptr);
    CServerProcessMonitor::OnDestroy();
}

void CLocalFindAllProcessMonitor::DoCancel()
{
    fCancelled = true;
    if (fThread)
        fThread->RequestStop();
    EndDialog(0);
}

void CLocalFindAllProcessMonitor::Abandon()
{
    if (fThread)
        fThread->RequestStop();
    if (fReady && !IsEnded())
        EndDialog(0);
}
