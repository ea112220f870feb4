// CScriptProxyObject: the base of every object that scripts see, counted by references.
#pragma once

#include "script/script.h"

struct tScriptStackElement;

// provisional: reference counting and the name, property and method slots the virtual machine
// calls; the descriptor-driven tables of the real objects are still missing, so the base knows no
// names and every request fails.
class CScriptProxyObject {
public:
    virtual ~CScriptProxyObject() = default;
    // provisional: the text that names the object in a record's text form; the real objects
    // give their own.
    virtual const char* GetIDString() { return ""; }
    // provisional: name lookups; 0 when the object has no property or method of that name.
    virtual long PropertyIDFromName(const char* name) { (void)name; return 0; }
    virtual long MethodIDFromName(const char* name) { (void)name; return 0; }
    // provisional: reads or writes one property; false when the request fails.
    virtual bool GetProperty(etSymbolType& type, utSymbolValue& value, long id)
    {
        (void)type, (void)value, (void)id;
        return false;
    }
    virtual bool SetProperty(etSymbolType type, utSymbolValue value, long id)
    {
        (void)type, (void)value, (void)id;
        return false;
    }
    virtual bool SupportsMethod(long id) { (void)id; return false; }
    // provisional: calls a method with count argument entries starting at args (deepest first;
    // a count of 1024 is one record of named arguments). Sets pending when the method waits for
    // the host and must be asked again later; false (with error set, or left 0) on failure.
    virtual bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                            tScriptStackElement* args, CScriptError& error)
    {
        (void)type, (void)value, (void)pending, (void)id, (void)count, (void)args, (void)error;
        return false;
    }
    // provisional: false once the thing the object stands for (a document, a connection) is gone.
    virtual bool IsObjectValid() { return true; }
    // provisional: the pending method was given up (time-out or abort).
    virtual void MethodAborted() {}
    // provisional: the host operation the pending method waits for has ended; the next call of
    // the method collects its outcome.
    virtual void MethodFinished() {}
    void AddReference() { ++fReferences; }
    // Drops one reference; the object deletes itself when none is left.
    void Release()
    {
        if (--fReferences <= 0)
            delete this;
    }

private:
    long fReferences = 1;
};
