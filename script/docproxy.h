// CDocProxyObject: the script-visible File object of one open document, host or local. It reads
// and sets the document's settings and edits, searches, selects, saves, prints and closes it. It
// does no editing itself: each method posts one editor command and the script waits until the
// document reports that the command (and a host's reply) is done; the outcome arrives as the
// application's last edit error. The document makes it on first demand (GetProxy) and vacates it
// when it is destroyed.
#pragma once

#include "documents/editoptions.h"
#include "script/scriptproxy.h"
#include "documents/seldesc.h"

class CServerGlobals;
class CTarnvaleDoc;
class TEditorCommand;
class TEditorSearchCommand;

class CDocProxyObject : public TZuboScriptProxy<CDocProxyObject> {
public:
    static constexpr long kDescriptorResource = 188;
    static const Row kMethodTable[];

    explicit CDocProxyObject(CTarnvaleDoc* document);
    ~CDocProxyObject() override;

    CTarnvaleDoc* GetDocument() const { return IsOrphan() ? nullptr : fDocument; }
    // "File " and the document's full file name, "???" once it is gone.
    CString GetIDString() override;
    // A window that went with its lost connection: the error of a failed host request, which the
    // script can trap, as its methods give.
    void GoneError(CScriptError& error) override;
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override;
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override;
    void MethodAborted() override;
    // Every method of a window whose host connection was lost fails with the error of a failed
    // host request (a script can trap it), however the loss and the call fall: the window may stay
    // (holding changes the host never saved) or have gone with the connection.
    bool DispatchMethod(long id, tProxyMethodCall& call) override;
    void Vacate() override;

    bool Close(tProxyMethodCall& call);
    bool Paste(tProxyMethodCall& call);
    bool Copy(tProxyMethodCall& call);
    bool CopyLocal(tProxyMethodCall& call);
    bool Insert(tProxyMethodCall& call);
    bool Replace(tProxyMethodCall& call);
    bool GetSelectedText(tProxyMethodCall& call);
    bool Delete(tProxyMethodCall& call);
    bool Cut(tProxyMethodCall& call);
    bool Save(tProxyMethodCall& call);
    bool SaveAs(tProxyMethodCall& call);
    bool Select(tProxyMethodCall& call);
    bool Activate(tProxyMethodCall& call);
    bool GetText(tProxyMethodCall& call);
    bool Find(tProxyMethodCall& call);
    bool FindAll(tProxyMethodCall& call);
    bool InsertColumn(tProxyMethodCall& call);
    bool Tabs(tProxyMethodCall& call);
    bool Guides(tProxyMethodCall& call);
    bool SetDocWidth(tProxyMethodCall& call);
    bool ShiftLeft(tProxyMethodCall& call);
    bool ShiftRight(tProxyMethodCall& call);
    bool Entab(tProxyMethodCall& call);
    bool Detab(tProxyMethodCall& call);
    bool SelectAll(tProxyMethodCall& call);
    bool PrintOnLocal(tProxyMethodCall& call);
    bool PrintOnHost(tProxyMethodCall& call);

    // The range the arguments name; roles gives the argument position of StartLine, StartColumn,
    // EndLine, EndColumn, Start, End, Range and Rectangular. False with the error set.
    bool ExtractRangeFromArgs(tProxyMethodCall& call, const int* roles, CSelectionDescriptor& range);
    // Lines from the two positions, 0-based: absent gives the first (last) line.
    bool ExtractLineRangeFromArgs(tProxyMethodCall& call, int first, int second, long& firstLine, long& lastLine);
    // Columns from position 0 (-1 when absent), lines from positions 1 and 2.
    bool ExtractShiftFromArgs(tProxyMethodCall& call, long& columns, long& firstLine, long& lastLine);

    // The per-document texts of the OpenScript, CloseScript and SaveScript properties.
    CString fOpenScript, fCloseScript, fSaveScript;

private:
    // One column limit of a search (less offset: 1 for a 1-based first column, 0 for a last
    // one), when given; a negative result is error 131 naming the parameter. Either limit limits
    // the search's columns.
    bool ReadColumnLimit(tProxyMethodCall& call, int i, long offset, long& value, TEditorSearchCommand* command);
    // The repeated call of a waiting method: false when the object is not waiting (a first
    // call); otherwise true with ok set to the call's outcome (pending while it still waits).
    // edit receives the completion's edit error.
    bool Resumed(tProxyMethodCall& call, bool& ok, CEditError* edit = nullptr);
    // The start of a method: true when the call is answered already (ok holds the outcome): the
    // document is gone, or this is the repeated call of a waiting method.
    bool Answered(tProxyMethodCall& call, bool& ok);
    // Answered for the print methods: a print that failed, or was dropped before it ran, answers
    // with its reason.
    bool PrintAnswered(tProxyMethodCall& call, bool& ok);
    // The repeated call of Find and FindAll: 0 for a first call; 1 when answered (ok holds the
    // outcome: still waiting, nothing found, or an error); 2 when the search succeeded and the
    // caller gives the result.
    int SearchCompletion(tProxyMethodCall& call, bool& ok);
    // Whether the work the object waits for is done.
    bool WorkDone();
    // Posts the command and makes the script wait; always true.
    bool PostAndWait(tProxyMethodCall& call, TEditorCommand* command);
    // The outcome of a completed operation copied to the call: true when there was no error.
    bool Complete(tProxyMethodCall& call, const CEditError& edit);
    // Error 133 for a read-only document.
    bool RefuseReadOnly(tProxyMethodCall& call);
    bool CollectText(tProxyMethodCall& call, bool selected);
    // Ends a text read whose local line could not be read, with the read's error.
    bool FailLocalRead(tProxyMethodCall& call);
    bool Shift(tProxyMethodCall& call, etDocShiftLineOption direction);
    bool ManageStops(tProxyMethodCall& call, bool guides);
    bool EntabOrDetab(tProxyMethodCall& call, bool entab);
    // The server capability of the document's connection; true without a connection.
    bool ServerOffers(BOOL CServerGlobals::*capability);
    bool IsHostDocument();
    // Whether the window's host connection was lost (the window gone with it, or kept without it).
    bool ConnectionLost();
    // The error of a window whose connection was lost.
    CEditError LostError();

    CTarnvaleDoc* fDocument;
    CScriptError fCallError;
    CScriptRecord* fPartialText = nullptr;
    long fNextLine = 0;
    CSelectionDescriptor fTextRange{0, 0, 0, 0, 0, -1};
    bool fLocalWork = false;   // the work waited for is a local document's command
    bool fFindReplaces = false; // the search waited for is a replace
    CString fLostName;          // the name of a window that went with its lost connection
    // A host window that no longer waits for anything while the method still waits: the answer
    // the method waits for reached the window another way (a reply under another request's
    // tracking word). After the reply time-out the method ends with what the window reported.
    bool StrandedWait();
    bool fStrandedSeen = false;
    DWORD fStrandedSince = 0;
    bool fOnHost;               // the document is a host document
};
