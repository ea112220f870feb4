// CAppProxyObject: the scripts' Application object.
#pragma once

#include "platform/core/types.h"

class CTarnvaleApp;

// provisional: only what start-up and the script commands call; the descriptor tables, the
// properties and methods of the Application object are missing.
class CAppProxyObject {
public:
    explicit CAppProxyObject(CTarnvaleApp* app) : fApp(app) {}
    virtual ~CAppProxyObject() = default;
    // Sets up the name tables; true when they are ready.
    virtual BOOL InitTables() { return TRUE; }
    // A script is about to run.
    virtual void ScriptStarting() {}
    // The running script is being aborted.
    virtual void ScriptAborting() {}
    // provisional: resuming a script that waits for an open (with the open's error and the
    // requesting proxy) is missing; nothing happens.
    virtual void FinishPendingOpen(const class CEditError& error, class CObject* proxy)
    {
        (void)error, (void)proxy;
    }

protected:
    CTarnvaleApp* fApp;
};
