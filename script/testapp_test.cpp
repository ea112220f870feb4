// The application object of this folder's test program while no test makes its own: the plain
// application of the documents floor (the program's own lives in app/), with the views making the
// windows and views documents ask for and the scripts answering what documents ask of them.
#include "documents/doctestapp.h"
#include "script/docglue.h"
#include "view/docviews.h"

namespace {

TDocTestApp gTestApp;

struct TFloorsRegistered {
    TFloorsRegistered()
    {
        SetDocumentServices(&services);
        RegisterDocumentScriptObserver();
    }
    CViewDocumentServices services;
} gFloors;

} // namespace
