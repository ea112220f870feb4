// A script run as the Script menu runs one, with the scripts' Application object and manager as
// start-up makes them, for the live tests that need a script running while the user or the host
// acts.
#pragma once

#include "app/tarnvaleapp.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"

class TTransientScript {
public:
    TTransientScript() = default;
    TTransientScript(const TTransientScript&) = delete;
    TTransientScript& operator=(const TTransientScript&) = delete;
    ~TTransientScript() { End(); }

    // Compiles text and starts it; true when it runs.
    bool Start(const char* text)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        fApplication = new CAppProxyObject(&app);
        if (!fApplication->InitTables())
            return false;
        fPreviousManager = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
        CMemoryScriptLineSource source(text);
        fScript = new CScript;
        if (fScript->CompileFromLineSource(nullptr, &source).Error())
            return false;
        fScript->Initialize();
        app.RunTransientScript(fScript);
        return gScriptManager->Running();
    }
    // Ends the run (stopping it when it still runs) and frees what Start made.
    void End()
    {
        if (!fManager)
            return;
        if (gScriptManager->Running())
            gScriptManager->AbortScript();
        gScriptManager = fPreviousManager;
        delete fManager;
        delete fScript;
        fApplication->Release();
        fManager = nullptr;
        fScript = nullptr;
        fApplication = nullptr;
    }
    CScriptManager* Manager() const { return fManager; }

private:
    CAppProxyObject* fApplication = nullptr;
    CScriptManager* fManager = nullptr;
    CScriptManager* fPreviousManager = nullptr;
    CScript* fScript = nullptr;
};
