// Services documents need from the windows, the printer and the application's command queue.
// The queue is the application object's (documents/editorapp.h). The windows, the prints and the
// properties sheet belong to the floors above: the application registers their implementation
// when it is made; a program without one gets the plain behaviour written beside each service.
#pragma once

#include <memory>

class CDocumentPreview;
class CDocumentPrint;
class CFrameWnd;
class CKPageSetupDialog;
class CPrinterDC;
class CTarnvaleDoc;
class CView;
class TCharsetTranslator;
class TEditorCommand;
struct TDocSheetPages;
struct TPreviewPages;

class CDocumentServices {
public:
    virtual ~CDocumentServices() = default;

    // --- Windows --------------------------------------------------------------------------------
    // A new frame window and a new editor view for a document (plain: none, so that the document
    // gets no window and its open fails).
    virtual CFrameWnd* MakeDocWindow() = 0;
    virtual CView* MakeDocView() = 0;
    // Brings the document window to the front in the main frame (plain: nothing).
    virtual void ActivateDocWindow(CFrameWnd* window) = 0;

    // --- Printing -------------------------------------------------------------------------------
    // The print of lines first..last of the document with the page setup, on the device context
    // it takes over (plain: none, and the print does not start).
    virtual std::unique_ptr<CDocumentPrint> MakePrintManager(CTarnvaleDoc* document, const CKPageSetupDialog* setup,
                                                             long first, long last, TCharsetTranslator* translator,
                                                             std::unique_ptr<CPrinterDC> dc) = 0;
    // The preview window of the document over the pages its preview print draws (plain: none).
    virtual std::unique_ptr<CDocumentPreview> MakePrintPreview(CTarnvaleDoc* document,
                                                               std::shared_ptr<TPreviewPages> pages) = 0;

    // --- The properties sheet ---------------------------------------------------------------------
    // The pages of a document's properties sheet (documents/docpages.h; plain: none, and the
    // sheet is not shown).
    virtual TDocSheetPages MakeDocSheetPages() = 0;
};

// The services documents ask for; null takes the registration back (the plain services answer).
// Returns the registration it replaces.
CDocumentServices* SetDocumentServices(CDocumentServices* services);
// The registered services, else the plain ones (never null).
CDocumentServices& GetDocumentServices();

// Hands the command to the application's queue, which runs it in idle work and owns it. A message
// about the document's host (given) while a script runs is that document's host fault instead.
void PostDocumentCommand(TEditorCommand* command, CTarnvaleDoc* document = nullptr);
// Whether a command of the application's queue is waiting to run, or running, for the document.
bool DocumentHasQueuedCommands(const CTarnvaleDoc* document);

// Brings the document's window to the front in the main frame and records the document as the
// one last activated (see LastActivatedDocument); null records that none was.
void ActivateDocument(CTarnvaleDoc* document);
CTarnvaleDoc* LastActivatedDocument();
