// Paste transfers: a large paste into a document is streamed to its host in blocks of at most
// 12288 bytes, one block in flight at a time; the host's reply to each block makes the document
// call the manager again, so the transfer moves in step with the host. A small progress window
// with a Stop button shows how far it has got. The lines come from the private clipboard, from a
// line group, or from another connection's host clipboard; in the last case the target may also
// be a local document, which takes the lines at once.
#pragma once

#include "foundation/rorudline.h"
#include "host/tracker.h"
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

#include <string>
#include <vector>

class CKServerConnection;
class CPasteManager;
class CTarnvaleDoc;
class CWKLocalDoc;
class TCharsetTranslator;
class TLineGroup;
class TTaggedYarloPacket;

// The modeless progress window of a transfer.
class CPasteProgressDialog : public CDialog {
public:
    explicit CPasteProgressDialog(CWnd* parent = nullptr);
    // Makes the window (hidden); 1 on success.
    virtual BOOL Initialize();
    void SetText(const CString& text);
    void SetManager(CPasteManager* manager) { fManager = manager; }
    // The bar's fill in percent; the bar is drawn again at once.
    void SetPercentage(long percentage);
    long GetPercentage() const { return fPercentage; }
    // Draws the bar: its outline, and the left part filled in red by the percentage.
    void DoPaint(CDC* dc, const RECT& rect);

    static const int kTextControl = 1056;
    static const int kBarControl = 1057;
    static const int kHelpControl = 1173;

protected:
    void OnCancel() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnDrawItem(int id, CDC* dc, const RECT& rect) override;

private:
    CString fText;
    long fPercentage = 0;
    CPasteManager* fManager = nullptr;   // not owned
};

class CPasteManager : public CObject {
public:
    // Lines go after `afterLine` of the target; the source's lines from firstSourceIndex on.
    CPasteManager(CTarnvaleDoc* target, long afterLine, long lineCount, long firstSourceIndex,
                  const TCharsetTranslator* targetTranslator);
    ~CPasteManager() override;
    CPasteManager(const CPasteManager&) = delete;
    CPasteManager& operator=(const CPasteManager&) = delete;

    // Makes the progress window and the block with the target's file handle; 1, or 0 when
    // memory ran out (the user is told).
    virtual int Initialize(const unsigned char* fileHandle, const CString& progressText);
    // 1 when the transfer has started; 0 and the caller deletes the manager.
    virtual int BeginPaste();
    // The target's host answered a block. 1 while the transfer goes on or when it has finished
    // (the manager is gone then: touch nothing of it); 0 makes the target call AbortPaste.
    virtual int ContinuePaste(CTarnvaleDoc* document);
    // Ends the transfer: the target's PasteFinished with 0 lines (which deletes the manager).
    virtual int AbortPaste();
    // The Stop button: the first press stops at the next reply, a second one at once.
    virtual void UserAbort();
    virtual long GetLineCount() { return fTotalLines; }
    virtual TTXTracker* GetTracker() { return nullptr; }
    // Fills the block from the source and sends it; 0 when nothing was sent.
    virtual int FillAndSendBuffer();
    virtual void GooseProgress();
    // The next source line, or null when the source has none.
    virtual const TCoreRorudLine* GetNextPassenger();

    long GetLinesSent() const { return fLinesSent; }
    long GetLinesRemaining() const { return fLinesRemaining; }
    BOOL IsStopped() const { return fStopped; }
    CPasteProgressDialog* GetProgressDialog() const { return fProgress; }

    static const long kBlockBytes = 12288;
    static const long kRecordRoom = 12260;

protected:
    // Writes one record into the block; false when it does not fit.
    bool AddRecord(const char* bytes, long length, long& used, long& room);
    // Sends the block with `records` records of `used` bytes; false when the send failed.
    bool SendBlock(long records, long used);
    // The transfer is over: the progress window goes and the target hears the count.
    void Finish(long lines);
    void DestroyProgress();

    CTarnvaleDoc* fTarget;
    long fTotalLines;
    long fLinesRemaining;
    long fLinesSent = 0;
    long fNextSourceIndex;
    long fAfterLine;
    long fRecordRoom = kRecordRoom;
    std::vector<unsigned char> fBuffer;
    CPasteProgressDialog* fProgress = nullptr;   // owned
    BOOL fAwaitingReply = FALSE;
    bool fGroupRequested = false;
    BOOL fStopped = FALSE;
    bool fFinished = false;                      // PasteFinished was called
    TCharsetTranslator* fSourceTranslator = nullptr;   // owned
    TCharsetTranslator* fTargetTranslator = nullptr;   // owned
};

class CLineGroupPasteManager : public CPasteManager {
public:
    CLineGroupPasteManager(CTarnvaleDoc* target, TLineGroup* group, long afterLine, long lineCount,
                           long firstSourceIndex, const TCharsetTranslator* targetTranslator);
    int ContinuePaste(CTarnvaleDoc* document) override;
    const TCoreRorudLine* GetNextPassenger() override;

protected:
    TLineGroup* fGroup;   // not owned
    long fLastLength = 0;
    TCoreRorudLine fPassenger;
};

class CServerToServerPasteManager;

// Hands the replies of the source host to its manager.
class TPasteTXTracker : public TTXTracker {
public:
    explicit TPasteTXTracker(CServerToServerPasteManager* manager) : fManager(manager) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    CServerToServerPasteManager* fManager;
};

class CServerToServerPasteManager : public CPasteManager {
public:
    CServerToServerPasteManager(CKServerConnection* source, long firstSourceIndex, CTarnvaleDoc* target,
                                long afterLine, long lineCount, const TCharsetTranslator* sourceTranslator,
                                const TCharsetTranslator* targetTranslator);
    ~CServerToServerPasteManager() override;
    int BeginPaste() override;
    int ContinuePaste(CTarnvaleDoc* document) override;
    TTXTracker* GetTracker() override { return fTracker; }
    virtual void LinesReceived(const TTaggedYarloPacket& reply);
    virtual void OnReceivedMessage(DWORD* message, long length);
    // Sends up to count of the pending lines; the number placed.
    virtual long SendLinesFromPacket(long count);
    virtual void RequestNextLineGroup();

protected:
    // A message to the user, then the transfer ends.
    void Fail(const CString& text);

    CKServerConnection* fSource;          // not owned
    TPasteTXTracker* fTracker = nullptr;  // owned
    // Lines of the last group reply not yet placed (the partial reply), first to last.
    std::vector<std::string> fPending;
    size_t fPendingNext = 0;
};

class CServerToLocalPasteManager : public CServerToServerPasteManager {
public:
    CServerToLocalPasteManager(CKServerConnection* source, long firstSourceIndex, CWKLocalDoc* target,
                               long afterLine, long lineCount, const TCharsetTranslator* sourceTranslator);
    long SendLinesFromPacket(long count) override;

protected:
    CWKLocalDoc* fLocalTarget;
};
