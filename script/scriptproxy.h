// CScriptProxyObject: the base of every object that scripts see, counted by references.
#pragma once

// provisional: only the reference counting that symbols use when they hold an Object value; the
// descriptor-driven names, methods and properties are still missing.
class CScriptProxyObject {
public:
    virtual ~CScriptProxyObject() = default;
    // provisional: the text that names the object in a record's text form; the real objects
    // give their own.
    virtual const char* GetIDString() { return ""; }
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
