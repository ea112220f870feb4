// Waiting for the host: every request a host document waits on ends, answered or not. A host
// that stays connected (keep-alives answered) but never answers one request, or answers it with
// something nobody can read, would otherwise leave the document busy, opening or closing for
// ever. The idle passes end a wait that saw no reply for the reply time-out, and the Stop button
// ends it at once. The document then takes commands again with every line it holds and stays
// modified, so that it can be saved again, copied to a local file or closed.
#include "documents/editorapp.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "documents/hostdoc/tarnedocparts.h"
#include "foundation/editerror.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "platform/core/tickcount.h"

#include <algorithm>

namespace {

const char* const kSettingsSection = "TarnvaleDefaults";
const char* const kTimeoutKey = "HostReplyTimeout";
const long kDefaultTimeoutSeconds = 120;     // a slow host on a busy line answers well within this
const long kMaxTimeoutSeconds = 24 * 3600;
const DWORD kStopGraceMs = 5000;             // an interrupted search still answers; this long

CString Format(const char* pattern, const CString& a, const CString& b = CString())
{
    CString text;
    text.Format(pattern, a.GetString(), b.GetString());
    return text;
}

} // namespace

DWORD CTarnvaleDoc::GetTickCountForWait() { return GetTickCount(); }

DWORD CTarnvaleDoc::HostReplyTimeout()
{
    long seconds = static_cast<long>(
        GetEditorApp().GetProfileInt(kSettingsSection, kTimeoutKey, static_cast<int>(kDefaultTimeoutSeconds)));
    // Zero or less would end every wait at once: the default stands instead.
    if (seconds <= 0)
        seconds = kDefaultTimeoutSeconds;
    return static_cast<DWORD>(std::min(seconds, kMaxTimeoutSeconds)) * 1000u;
}

BOOL CTarnvaleDoc::WaitsForHost()
{
    if (!IsServerDocument() || fDisconnected)
        return FALSE;
    return fDocState == kdsOpening || fDocState == kdsClosing || fDocState == kdsResyncing || fSearchInProgress ||
                   (fBusy && fDocState == kdsOpenOnRemote)
               ? TRUE
               : FALSE;
}

void CTarnvaleDoc::CheckHostWait()
{
    if (!WaitsForHost()) {
        fWaitSeen = false;
        fStopAsked = false;
        return;
    }
    const DWORD now = GetTickCountForWait();
    if (!fWaitSeen) {
        fWaitSeen = true;
        fWaitStart = now;
        return;
    }
    if (fStopAsked && TicksSince(fStopAskedAt, now) >= kStopGraceMs) {
        EndHostWait(kWaitStopped);
        return;
    }
    if (TicksSince(fWaitStart, now) >= HostReplyTimeout())
        EndHostWait(kWaitTimedOut);
}

void CTarnvaleDoc::StopWaitingRequested()
{
    if (!WaitsForHost())
        return;
    // The host is sent no interrupt it cannot take.
    if (fSearchInProgress && !SearchCanBeInterrupted())
        return;
    if (fSearchInProgress && !fStopAsked) {
        // The host answers an interrupted search with what it found so far; a second Stop, or
        // no answer within a few seconds, ends the wait.
        AbortSearch();
        fStopAsked = true;
        fStopAskedAt = GetTickCountForWait();
        return;
    }
    EndHostWait(kWaitStopped);
}

void CTarnvaleDoc::EndHostWait(int why)
{
    CEditorApp& app = GetEditorApp();
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    const char* opening = why == kWaitStopped  ? "Stopped waiting for the host to open %s on %s."
                          : why == kWaitUnreadable ? "The host's answer to the open of %s on %s could not be read."
                                                   : "The host did not answer the open of %s on %s in time.";
    fWaitSeen = false;
    fStopAsked = false;
    // What the host did with the requests it never answered is not known.
    ForgetCleanPoint();
    ICC_Check(kICCLogOnly, "%s: wait in state %d ended (%d) in %s.", "CTarnvaleDoc::EndHostWait",
              static_cast<int>(fDocState), why, name.GetString());

    if (fDocState == kdsOpening) {
        // Nothing was opened here: the window goes. A reply that comes after all finds no
        // tracker and is dropped.
        const CString text = Format(opening, fRequestedPath, ConnectionName());
        // The Open Host File dialog comes back after the user's open failed, not after the user
        // gave up, and never for a script's open (the script has the error, or has ended).
        const BOOL reopen =
            why != kWaitStopped && !app.IsExiting() && !fOpenedForScript && app.IsInteractive() ? TRUE : FALSE;
        app.FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text), nullptr, FALSE, reopen);
        CDocument::OnCloseDocument();
        app.NextShutdownStep();
        return;
    }

    CString savingText;
    savingText.LoadString(kStrSaving);
    const bool saving = fBusy && fDocState == kdsOpenOnRemote && (fCloseFlags & kCloseStayOpen) != 0 &&
                        fActivityString == savingText;
    const bool closing = fDocState == kdsClosing;
    const bool searching = fSearchInProgress != FALSE;
    CString what;
    if (closing)
        what = (fCloseFlags & kCloseSaveFirst) ? "the save and close of" : "the close of";
    else if (saving)
        what = "the save of";
    else if (searching)
        what = "the search in";
    else if (fDocState == kdsResyncing)
        what = "the reload of";
    else
        what = "a request for";

    // Whatever was outstanding is given up; lines asked for are asked for again when wanted.
    fBusy = FALSE;
    fBusyUntilLines = false;
    fAttributeRepliesDue = 0;
    fColumnRequestsOut.clear();
    if (searching) {
        fSearchInProgress = FALSE;
        if (fSearchIsReplace) {
            fSearchIsReplace = false;
            DropReplaceCommand();
        }
    }
    InvalidateOutstandingRequests();
    GiveUpUndoReplies();
    // A close or save keeps its place among the requests: its answer may still come. One that
    // waited for the answer to the harmless question before it goes out is given up with it.
    for (TCloseOut& out : fClosesOut)
        out.givenUp = true;
    fCloseAfterProbe = -1;
    fDocState = kdsOpenOnRemote;
    fActivityString.Empty();
    EndForceClosePrompt(IDCANCEL);
    app.AbortCurrentCommand(this);
    UpdateAllViews(nullptr, kHintLayout, nullptr);

    CString text;
    text.Format("%s %s %s.", why == kWaitStopped ? "Stopped waiting for the host to answer"
                             : why == kWaitUnreadable ? "Could not read the host's answer to"
                                                      : "The host did not answer",
                what.GetString(), name.GetString());
    if (why == kWaitTimedOut)
        text = text.Left(text.GetLength() - 1) + " in time.";
    if (IsModified())
        text += " Every change is kept in the window; the host's copy may not have it: save again, save a local "
                "copy, or close the window.";

    if (closing && app.IsExiting()) {
        // Exit goes on: the text is offered as a local file, then the window goes.
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        fDisconnected = TRUE;
        if (IsModified())
            OfferLocalCopy();
        OnCloseDocument(-1);
        return;
    }
    if (saving)
        app.AbortSaveAll();
    if (!app.IsInteractive()) {
        // A script waits for the request: its method ends with the error of a failed host
        // request, which the script can trap.
        app.ReportEditError(CEditError(yeServerError, 0, scoComplete, &text), mdoShowLater);
        return;
    }
    app.PostCommand(new TEditorInteractCommand(text));
}

bool CTarnvaleDoc::LinesWaitTimedOut(long first, CEditError* error)
{
    // A window whose connection or file is gone is no longer waited for here.
    if (!IsServerDocument() || fDisconnected || GetLineReference(first))
        return false;
    const DWORD now = GetTickCountForWait();
    if (!fLinesWaitSeen) {
        fLinesWaitSeen = true;
        fLinesWaitStart = now;
        return false;
    }
    if (TicksSince(fLinesWaitStart, now) < HostReplyTimeout())
        return false;
    fLinesWaitSeen = false;
    // The lines are asked for again when next wanted; an answer that still comes is stale.
    InvalidateOutstandingRequests();
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString text;
    text.Format("The host did not answer a request for lines of %s in time.", name.GetString());
    ICC_Check(kICCLogOnly, "%s: lines from %ld not answered in %s.", "CTarnvaleDoc::LinesWaitTimedOut", first,
              name.GetString());
    if (error)
        *error = CEditError(yeServerError, 0, scoComplete, &text);
    return true;
}

void CTarnvaleDoc::CheckCommandLinesWait(bool waiting)
{
    // A wait for a reply of its own (busy, opening, closing) ends by CheckHostWait.
    if (!waiting || !IsServerDocument() || fDisconnected || WaitsForHost()) {
        fCommandWaitSeen = false;
        return;
    }
    const DWORD now = GetTickCountForWait();
    if (!fCommandWaitSeen) {
        fCommandWaitSeen = true;
        fCommandWaitStart = now;
        return;
    }
    if (TicksSince(fCommandWaitStart, now) < HostReplyTimeout())
        return;
    fCommandWaitSeen = false;
    // The lines are asked for again when next wanted; an answer that still comes is stale.
    InvalidateOutstandingRequests();
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString text;
    text.Format("The host did not answer a request for lines of %s in time.", name.GetString());
    ICC_Check(kICCLogOnly, "%s: command given up in %s.", "CTarnvaleDoc::CheckCommandLinesWait", name.GetString());
    CEditorApp& app = GetEditorApp();
    app.AbortCurrentCommand(this);
    if (!app.IsInteractive()) {
        // The script's method ends with the error of a failed host request, which it can trap.
        app.ReportEditError(CEditError(yeServerError, 0, scoComplete, &text), mdoShowLater);
        return;
    }
    app.PostCommand(new TEditorInteractCommand(text));
}
