// A module for the tests of opening program modules: its entry point returns an interface that
// holds only a version number.
#include "platform/core/moduleentry.h"

TARNVALE_MODULE_ENTRY(tarnvale_test_module_interface);

const void* tarnvale_test_module_interface()
{
    static const int kInterface[] = {7};
    return kInterface;
}
