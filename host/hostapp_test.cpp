// The application object of the host tests' program: the platform's plain one, as a program built
// on the host connection alone has (its preference file and wait cursor are what the dialogs and
// monitors of this folder use through the host services).
#include "platform/ui/cwinapp.h"

namespace {

CWinApp gApplication("Tarnvale");

} // namespace
