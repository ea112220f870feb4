// CConnProxyObject: the script-visible Connection object of one live server connection.
#pragma once

class CKServerConnection;

// provisional: binding, the end of a waiting method and vacating exist; the properties, the
// methods, the references scripts hold and the descriptor are missing.
class CConnProxyObject {
public:
    explicit CConnProxyObject(CKServerConnection* connection) : fConnection(connection) {}
    virtual ~CConnProxyObject() = default;
    // provisional: resumes a script method waiting on the connection; counts the calls for now.
    virtual void MethodFinished() { ++fMethodsFinished; }
    // Detaches the object from its connection, which is being destroyed.
    virtual void Vacate() { fConnection = nullptr; }
    CKServerConnection* GetConnection() const { return fConnection; }

    CKServerConnection* fConnection;
    long fMethodsFinished = 0;
};
