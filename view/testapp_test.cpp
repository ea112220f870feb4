// The application object of this folder's test program while no test makes its own: the plain
// application of the documents floor (the program's own lives in app/), with the views making the
// windows and views documents ask for.
#include "documents/doctestapp.h"
#include "view/docviews.h"

namespace {

TDocTestApp gTestApp;

struct TViewsRegistered {
    TViewsRegistered() { SetDocumentServices(&services); }
    CViewDocumentServices services;
} gViews;

} // namespace
