// What the value types and error helpers of this folder ask of the running application. The
// application registers its implementation when it is made; a program without one (a tool, a
// test of this folder alone) gets the plain behaviour written beside each service.
#pragma once

#include "foundation/editerror.h"

class CErrorReporter {
public:
    virtual ~CErrorReporter() = default;
    // Records the error as the last one, aborts a running script when the error says so, and
    // shows the text at once or later through the command queue.
    virtual void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption) = 0;
};

// The reporter errors go to; null takes the registration back.
void SetErrorReporter(CErrorReporter* reporter);
CErrorReporter* GetErrorReporter();

// Hands the error to the registered reporter; without one, shows its text in a message box.
void ReportEditErrorToApplication(const CEditError& error, etMessageDisplayOption displayOption);
