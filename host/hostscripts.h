// What the host connection code asks of the scripting side: the script objects of connections and
// connection templates, and word that a method a script waits on has finished. The scripting side
// registers its observer when the application is made; without one there are no script objects.
#pragma once

class CConnProxyObject;
class CConnTemplateProxyObject;
class CConnectionTemplate;
class CKServerConnection;

class CHostScriptObserver {
public:
    virtual ~CHostScriptObserver() = default;
    // A new script object of the connection (the connection holds the first reference).
    virtual CConnProxyObject* MakeConnectionProxy(CKServerConnection* connection) = 0;
    // The connection is gone: scripts still holding its object keep it as an orphan.
    virtual void VacateConnectionProxy(CConnProxyObject* proxy) = 0;
    // A method of the connection's object that a script waits on has finished.
    virtual void ConnectionMethodFinished(CConnProxyObject* proxy) = 0;
    // A new script object of the template (the template holds the first reference).
    virtual CConnTemplateProxyObject* MakeTemplateProxy(CConnectionTemplate* connectionTemplate) = 0;
    // The template is gone.
    virtual void VacateTemplateProxy(CConnTemplateProxyObject* proxy) = 0;
};

// The observer; null takes the registration back.
void SetHostScriptObserver(CHostScriptObserver* observer);
// The registered observer, null while none is.
CHostScriptObserver* GetHostScriptObserver();
