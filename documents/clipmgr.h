// CClipboardManager: the program's private clipboard. It holds the lines last copied from a
// document with the character set they are in, or, when the lines were not all at hand, only the
// knowledge that the host of a connection holds them in its own clipboard (with copies of the
// first and last line, so that a paste can place its ends). Towards other programs it offers
// plain text on the system clipboard, built only when someone asks for it; text that another
// program put there is imported when a paste asks for it.
#pragma once

#include "documents/editoptions.h"
#include "foundation/rorudline.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "documents/seldesc.h"

#include <memory>
#include <string>
#include <vector>

class CKServerConnection;
class CTarnvaleDoc;
class CWnd;
class TCharsetTranslator;

class CClipboardManager {
public:
    CClipboardManager();
    virtual ~CClipboardManager();
    CClipboardManager(const CClipboardManager&) = delete;
    CClipboardManager& operator=(const CClipboardManager&) = delete;

    // Starts watching the system clipboard; 1.
    virtual BOOL Initialize(CWnd* mainWindow);
    // Something to paste: lines held here or text on the system clipboard.
    virtual BOOL CanPaste();
    virtual BOOL IsTextAvailableLocally() { return fTextAvailableLocally; }
    // The connection went: a clipboard its host held is emptied (and the system clipboard with it
    // while this program's text is on it).
    virtual void ConnectionClosed(CKServerConnection* connection);
    // Copies the document's selection (whose end lines the caller brought into the cache): 1
    // when the lines are held here, 0 when only the document's host holds them.
    virtual int CopyTextToClipboard(CTarnvaleDoc* document, CSelectionDescriptor selection, etCutCopyOption cutCopy,
                                    etDocExpandTabsOption expandTabs, etDocFillWithSpacesOption fill);
    // One text (line ends inside it stay in it), put on the system clipboard at once.
    virtual void CopyStringToClipboard(const char* text);
    // The lines of a list, one per item, put on the system clipboard at once.
    virtual void CopyListToClipboard(const CStringList& items);
    // Line count and text bytes held; text from another program is imported first.
    virtual long GetPasteDataLines();
    virtual long GetPasteDataSize();
    // Line `index` in the character set of `target` (null: Windows ANSI); null when there is no
    // such line. A converted line lives until the next call.
    virtual const TCoreRorudLine* GetPasteData(long index, const TCharsetTranslator* target);
    virtual long GetFirstLineLength() { return fFirstLine ? fFirstLine->GetLength() : 0; }
    virtual long GetLastLineLength() { return fLastLine ? fLastLine->GetLength() : 0; }
    // The text other programs get: the lines joined by line feeds in Windows ANSI; empty when
    // nothing is held or more lines are held than GetCacheMaxFullLines.
    virtual std::string RenderText();
    // Someone else took the system clipboard: what was held here now belongs to it.
    virtual void OnDestroyClipboard();
    // The main window goes: stop watching the system clipboard.
    virtual void OnMainWndDestroy();
    // Whether the document's connection (none for a local document) holds the clipboard.
    virtual BOOL IsMyClipboard(CTarnvaleDoc* document);
    virtual BOOL IsPublicClipboard() { return fHoldConnection == nullptr; }
    virtual CKServerConnection* GetSourceConnection() { return fHoldConnection; }
    virtual TCharsetTranslator* GetTranslator() { return fTranslator; }
    // Lines past this many are never copied for a local clipboard copy (70 % of a document cache).
    virtual long GetCacheMaxFullLines() { return kMaxFullLines; }

    static const long kMaxFullLines = 4200;

protected:
    virtual void DestroySavedLines();
    // Takes the system clipboard's text as the lines held (unless a host holds the clipboard).
    virtual void ImportPublicClipboard();
    // The system clipboard's content changed.
    void OnClipboardChanged();
    void Offer();

    BOOL fInViewerChain = FALSE;
    long fLineCount = 0;
    long fCharCount = 0;
    std::vector<std::unique_ptr<TCoreRorudLine>> fSavedLines;
    TCoreRorudLine* fFirstLine = nullptr;       // owned
    TCoreRorudLine* fLastLine = nullptr;        // owned
    TCharsetTranslator* fTranslator = nullptr;  // owned; null: Windows ANSI
    BOOL fReentrant = FALSE;
    CKServerConnection* fHoldConnection = nullptr;   // not owned
    BOOL fPublic = TRUE;
    BOOL fTextAvailableLocally = FALSE;
    TCoreRorudLine fConverted;                  // the last line GetPasteData converted
};

// The program's clipboard manager; null until start-up makes it.
extern CClipboardManager* gClipboardManager;
