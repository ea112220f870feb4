#include "documents/docservices.h"

#include "app/tarnvaleapp.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "host/ksvrconn.h"

namespace {
CTarnvaleDoc* gLastActivated = nullptr;
}

void FinishDocOpen(const CEditError& error, CObject* /*proxy*/, bool /*throughSecondTracker*/, int /*reopenDialog*/)
{
    if (error.fType != yeNoError)
        GetTarnvaleApp().ReportEditError(error, mdoShowNow);
}

CTarnvaleDoc* DocAlreadyOpen(const char* connectionName, const char* path, const CTarnvaleDoc* except)
{
    CTarnvaleDocTemplate* docTemplate = GetTarnvaleApp().GetFirstDocTemplate();
    if (!docTemplate || !connectionName || !path)
        return nullptr;
    for (POSITION pos = docTemplate->GetFirstDocPosition(); pos;) {
        CTarnvaleDoc* document = docTemplate->GetNextDoc(pos);
        if (!document || document == except || !document->IsServerDocument() || !document->IsFileOpened())
            continue;
        CKServerConnection* connection = document->GetConnection();
        if (connection && connection->GetConnectionName() == connectionName &&
            document->GetActualFilename() == path)
            return document;
    }
    return nullptr;
}

void ActivateDocument(CTarnvaleDoc* document) { gLastActivated = document; }

CTarnvaleDoc* LastActivatedDocument() { return gLastActivated; }
