/*
 * Flattens the templates' documents into one list of bare pointers that the caller drains from its
 * head, so a document deleted during the walk must first be taken out with Remove.
 */
#include "documents/dociter.h"

#include "documents/editorapp.h"
#include "documents/doctmpl.h"

CDocumentIterator::CDocumentIterator()
{
    for (CTarnvaleDocTemplate* docTemplate : GetEditorApp().fDocTemplates) {
        if (!docTemplate)
            continue;
        for (POSITION pos = docTemplate->GetFirstDocPosition(); pos;)
            fDocuments.AddTail(docTemplate->GetNextDoc(pos));
    }
}

CTarnvaleDoc* CDocumentIterator::GetNextDocument()
{
    return fDocuments.IsEmpty() ? nullptr : fDocuments.RemoveHead();
}

void CDocumentIterator::Remove(CTarnvaleDoc* document)
{
    if (POSITION pos = fDocuments.Find(document))
        fDocuments.RemoveAt(pos);
}
