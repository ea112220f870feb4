// CScriptProxyObject: the base of every object that scripts see, counted by references.
#pragma once

// provisional: only the reference counting that symbols use when they hold an Object value; the
// descriptor-driven names, methods and properties are still missing.
class CScriptProxyObject {
public:
    virtual ~CScriptProxyObject() = default;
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
