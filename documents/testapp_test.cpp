// The application object of this folder's test program while no test makes its own: the plain
// application of the documents floor (the program's own lives in app/).
#include "documents/doctestapp.h"

namespace {

TDocTestApp gTestApp;

} // namespace
