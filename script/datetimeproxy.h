// CDateTimeProxyObject: the script object of one date and time value.
#pragma once

class CDateTime;

// provisional: holds the value with a reference count of 1; the script-visible properties and
// methods and the reference-counted proxy base are still missing.
class CDateTimeProxyObject {
public:
    explicit CDateTimeProxyObject(CDateTime* value) : fValue(value) {}
    // Deletes the held value when the scripts released it (reference count not positive).
    virtual ~CDateTimeProxyObject();

    CDateTime* GetValue() const { return fValue; }

    long fReferenceCount = 1;

private:
    CDateTime* fValue;
};
