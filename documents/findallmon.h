// The find-all monitor: find-all on a host document inside the progress dialog of host/procmon.h.
#pragma once

#include "foundation/editerror.h"
#include "host/procmon.h"
#include "host/tracker.h"
#include "platform/core/cstring.h"

#include <cstdint>

class CTarnvaleDoc;
class CFindAllEventHandler;
class TEditorFindAllCommand;
class CFindAllProcessMonitor;

// The find-all monitor's tracker: every reply goes to the monitor.
class TFindAllTracker : public TTXTracker {
public:
    explicit TFindAllTracker(CFindAllProcessMonitor* monitor) : fMonitor(monitor) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    CFindAllProcessMonitor* fMonitor;
};

// Find-all on a host document: sends the request and hands every file and line of the replies
// to the handler until the host says the list is complete.
class CFindAllProcessMonitor : public CServerProcessMonitor {
public:
    CFindAllProcessMonitor(CTarnvaleDoc* document, TEditorFindAllCommand* command, CFindAllEventHandler* handler);
    ~CFindAllProcessMonitor() override;

    virtual bool Cancelled() const { return fCancelled; }
    // False when the request could not be sent (no dialog was shown).
    virtual bool RunProcess();
    virtual void ProcessReceivedPacket(DWORD* message, long length);
    virtual CTarnvaleDoc* GetDocument() { return fDocument; }
    virtual bool Error() const { return fError.fType != yeNoError; }
    virtual CEditError GetEditError() const { return fError; }
    virtual bool RequestMoreLines();
    virtual void ReportTransactionFormatError();

    void DoCancel() override;
    void DoHelp() override;
    bool OnTick() override;
    TFindAllTracker* GetTracker() const { return fTracker; }

protected:
    CTarnvaleDoc* fDocument;
    CFindAllEventHandler* fHandler;   // not owned
    bool fCancelled = false;
    TFindAllTracker* fTracker = nullptr;   // owned
    CEditError fError;
    int32_t fMatchPattern, fRegularExpression, fIgnoreCase, fSmart, fColumnsLimited;
    long fFirstLine, fLastLine;
    CString fSearchText;
    long fFirstColumn, fLastColumn;
    uint8_t fOption1, fOption2, fOption3;
};
