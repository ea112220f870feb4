// CConnProxyObject: the script-visible Connection object of one live server connection: what the
// server reported about itself, its directory browser and its directory listings. The connection
// makes it on first demand (holding the first reference) and vacates it when it is destroyed.
#pragma once

#include "script/scriptproxy.h"

class CKServerConnection;

class CConnProxyObject : public TZuboScriptProxy<CConnProxyObject> {
public:
    static constexpr long kDescriptorResource = 197;
    static const Row kMethodTable[];

    explicit CConnProxyObject(CKServerConnection* connection);

    CKServerConnection* GetRealObject() const { return fConnection; }
    // The live connection, null once it is gone.
    CKServerConnection* GetConnection() const { return IsOrphan() ? nullptr : fConnection; }
    // "Connection " and the connection's name, "???" once it is gone.
    CString GetIDString() override;
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override;
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override;

    bool ChangeCWD(tProxyMethodCall& call);
    bool GetDirectoryIterator(tProxyMethodCall& call);

private:
    CKServerConnection* fConnection;
    CScriptError fScratch;
};

// Lets connections and connection templates make their script objects through this side (the
// observer of host/hostscripts.h); done when the application is made.
void RegisterHostScriptObserver();
