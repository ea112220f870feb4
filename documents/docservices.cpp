/*
 * Routes documents' requests for windows, prints and sheets to the registered services, or to a
 * plain set that makes nothing. It also passes commands to the application's queue and remembers
 * the last activated document. The registration is a bare pointer, so the services must outlive
 * it.
 */
#include "documents/docservices.h"

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/docpages.h"
#include "documents/docprint.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cprint.h"

#include <typeinfo>

namespace {

// Without the floors above: no windows, no prints, no sheet.
class CPlainDocumentServices : public CDocumentServices {
public:
    CFrameWnd* MakeDocWindow() override { return nullptr; }
    CView* MakeDocView() override { return nullptr; }
    void ActivateDocWindow(CFrameWnd*) override {}
    std::unique_ptr<CDocumentPrint> MakePrintManager(CTarnvaleDoc*, const CKPageSetupDialog*, long, long,
                                                     TCharsetTranslator*, std::unique_ptr<CPrinterDC>) override
    {
        return nullptr;
    }
    std::unique_ptr<CDocumentPreview> MakePrintPreview(CTarnvaleDoc*, std::shared_ptr<TPreviewPages>) override
    {
        return nullptr;
    }
    TDocSheetPages MakeDocSheetPages() override { return {}; }
};

CDocumentServices* gDocumentServices = nullptr;
CTarnvaleDoc* gLastActivated = nullptr;

} // namespace

CDocumentServices* SetDocumentServices(CDocumentServices* services)
{
    CDocumentServices* previous = gDocumentServices;
    gDocumentServices = services;
    return previous;
}

CDocumentServices& GetDocumentServices()
{
    if (gDocumentServices)
        return *gDocumentServices;
    // Built on the first request that finds nothing registered; a later registration takes over at
    // the next call.
    static CPlainDocumentServices plain;
    return plain;
}

void PostDocumentCommand(TEditorCommand* command, CTarnvaleDoc* document)
{
    // A message about the host's refusal while a script runs: nobody is there to answer a box;
    // the script's waiting method ends with it as its error.
    const auto* message = dynamic_cast<const TEditorInteractCommand*>(command);
    // The typeid test wants the exact class: dynamic_cast also accepts derived commands, and those
    // are queued as usual even while nobody is there to answer.
    if (message && typeid(*message) == typeid(TEditorInteractCommand) && !GetEditorApp().IsInteractive()) {
        GetEditorApp().ReportHostFault(message->GetMessageText(), false, document);
        // This command does not reach the queue that would own it, so it is freed here, after its
        // text has been used.
        delete command;
        return;
    }
    GetEditorApp().PostCommand(command);
}

bool DocumentHasQueuedCommands(const CTarnvaleDoc* document)
{
    return GetEditorApp().CommandQueue().CommandsWaitFor(document) != FALSE;
}

void ActivateDocument(CTarnvaleDoc* document)
{
    // Recorded before the null check so that null clears the record, and a document without a view
    // still counts.
    gLastActivated = document;
    if (!document)
        return;
    POSITION pos = document->GetFirstViewPosition();
    CView* view = pos ? document->GetNextView(pos) : nullptr;
    if (view)
        GetDocumentServices().ActivateDocWindow(view->GetParentFrame());
}

CTarnvaleDoc* LastActivatedDocument() { return gLastActivated; }
