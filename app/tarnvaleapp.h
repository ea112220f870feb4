// CTarnvaleApp: the one application object (theApp), holder of the process-wide managers, the
// preference values and the services every part of the program calls.
#pragma once

#include "platform/core/cstring.h"

class CTarnvaleApp {
public:
    CTarnvaleApp() = default;
    virtual ~CTarnvaleApp() = default;
};

extern CTarnvaleApp theApp;
