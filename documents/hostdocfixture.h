// Helpers of the tests that run host documents over a connection with the application: the
// application's queue read and reset between tests, a host document template put in place for a
// test, the texts of host document lines, and commands run through the queue. The host helpers
// (host/conntesthelp.h, host/hostdfixture.h) come with them.
#pragma once

#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "host/conntesthelp.h"
#include "host/hostdfixture.h"

#include <string>
#include <vector>

namespace conntest {

// The application's pending commands, read through a member pointer of a derived class.
struct TAppPeek : CEditorApp {
    static CObList& Pending() { return GetEditorApp().*(&TAppPeek::fPendingCommands); }
};

// Texts of the message commands waiting in the application's queue, oldest first.
inline std::vector<std::string> PostedMessages()
{
    std::vector<std::string> texts;
    CObList& pending = TAppPeek::Pending();
    for (POSITION pos = pending.GetTailPosition(); pos;) {
        auto* command = dynamic_cast<TEditorInteractCommand*>(pending.GetPrev(pos));
        texts.push_back(command ? command->GetMessageText().GetString() : "(other)");
    }
    return texts;
}

// Deletes every live connection and pending command, so that tests start clean.
inline void ResetApplication()
{
    CEditorApp& app = GetEditorApp();
    while (!app.fLiveConnections.IsEmpty()) {
        auto* connection = static_cast<CKServerConnection*>(app.fLiveConnections.RemoveHead());
        delete connection;
    }
    app.FlushPendingCommands(nullptr);
    app.fConnectionAttention = FALSE;
    app.fTickCount = 0;
    app.fLastKeepAliveTick = 0;
    app.fExiting = FALSE;
}

// A fresh host document template in the application's first slot for the length of a test:
// Install puts it there, Restore (or the end of this) closes its documents and puts the
// application's own template back.
class TRemoteTemplateSwap {
public:
    TRemoteTemplateSwap() = default;
    TRemoteTemplateSwap(const TRemoteTemplateSwap&) = delete;
    TRemoteTemplateSwap& operator=(const TRemoteTemplateSwap&) = delete;
    ~TRemoteTemplateSwap() { Restore(); }
    CRemoteDocTemplate* Install()
    {
        Restore();
        fSaved = GetEditorApp().fDocTemplates[0];
        fTemplate = new CRemoteDocTemplate;
        GetEditorApp().fDocTemplates[0] = fTemplate;
        return fTemplate;
    }
    void Restore()
    {
        if (!fTemplate)
            return;
        while (fTemplate->GetDocumentCount() > 0) {
            POSITION pos = fTemplate->GetFirstDocPosition();
            fTemplate->GetNextDoc(pos)->OnCloseDocument();
        }
        GetEditorApp().fDocTemplates[0] = fSaved;
        delete fTemplate;
        fTemplate = nullptr;
    }

    // Starts opening the file on the connection named "hostd".
    CTarnvaleDoc* Open(const std::string& path) const
    {
        CString name = CString("hostd:") + path.c_str();
        return fTemplate->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false);
    }
    // True while the document is one of the template's.
    bool Alive(CTarnvaleDoc* document) const
    {
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;)
            if (fTemplate->GetNextDoc(pos) == document)
                return true;
        return false;
    }
    // Waits up to 5 s until the host has opened the document; false when it did not or the
    // document went away.
    bool WaitUntilOpen(CTarnvaleDoc* document) const
    {
        return document &&
               PumpMessagesUntil([&] { return !Alive(document) || document->GetDocState() == kdsOpenOnRemote; }, 5000) &&
               Alive(document);
    }
    // The template's one document, or null when it has none or more than one.
    CTarnvaleDoc* OnlyDocument() const
    {
        if (fTemplate->GetDocumentCount() != 1)
            return nullptr;
        POSITION pos = fTemplate->GetFirstDocPosition();
        return fTemplate->GetNextDoc(pos);
    }

private:
    CRemoteDocTemplate* fTemplate = nullptr;
    CTarnvaleDocTemplate* fSaved = nullptr;
};

// The document's cache statistics in one record.
struct TDocCacheStats {
    long calls = 0, requests = 0, characters = 0, overhead = 0, lines = 0, fill = 0, blocks = 0, locked = 0,
         pending = 0, integrity = 0;
};
inline TDocCacheStats CacheStatsOf(CTarnvaleDoc* document)
{
    TDocCacheStats s;
    document->GetCacheStatistics(s.calls, s.requests, s.characters, s.overhead, s.lines, s.fill, s.blocks, s.locked,
                                 s.pending, s.integrity);
    return s;
}

// The text of a line as cached, or "(missing)" when it is not in the cache.
inline std::string LineOf(CTarnvaleDoc* document, long line)
{
    const char* text = nullptr;
    int length = 0;
    if (!document->GetLineText(line, &text, &length))
        return "(missing)";
    return std::string(text, static_cast<size_t>(length));
}

// Every line of the document as cached ("" for a line not in the cache).
inline std::vector<std::string> LinesOf(CTarnvaleDoc* document)
{
    std::vector<std::string> lines;
    for (long i = 0; i < document->GetLineCount(); ++i) {
        const char* text = nullptr;
        int length = 0;
        document->GetLineText(i, &text, &length);
        lines.emplace_back(text ? text : "", static_cast<size_t>(length));
    }
    return lines;
}

// Waits up to 8 s until the document has no request or transfer outstanding and every line is
// cached (asking for the missing ones as a view would). A local document is always ready.
inline bool AllLinesCached(CTarnvaleDoc* document)
{
    return PumpMessagesUntil(
        [document] {
            if (!document->IsServerDocument())
                return true;
            if (document->GetDocState() != kdsOpenOnRemote || document->fActivePasteManager)
                return false;
            for (long i = 0; i < document->GetLineCount(); ++i)
                if (!document->GetLineReference(i)) {
                    document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                    return false;
                }
            return !document->IsBusy();
        },
        8000);
}

// Posts the command and runs the application's queue until it is through (up to 8 s).
inline void RunCommand(class TEditorCommand* command)
{
    CEditorApp& app = GetEditorApp();
    app.PostCommand(command);
    PumpMessagesUntil(
        [&app] {
            app.DispatchCommand();
            return !app.CommandsPending();
        },
        8000);
}

} // namespace conntest
