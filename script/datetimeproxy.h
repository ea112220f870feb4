// CDateTimeProxyObject: the script-visible DateTime object. Unlike the other objects it owns the
// value it wraps: the CDateTime is made on the heap for the script, its GetProxy makes this object
// with the one reference the receiving script value holds, and releasing the last reference
// deletes the value with the object.
#pragma once

#include "script/scriptproxy.h"

class CDateTime;

class CDateTimeProxyObject : public TZuboScriptProxy<CDateTimeProxyObject> {
public:
    static constexpr long kDescriptorResource = 226;
    static const Row kMethodTable[];

    explicit CDateTimeProxyObject(CDateTime* value);
    ~CDateTimeProxyObject() override;

    CDateTime* GetValue() const { return fValue; }
    CDateTime* GetRealObject() const { return fValue; }
    // "Datetime " and the value's short local date and time.
    CString GetIDString() override;
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override;
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override;

    bool SetCurrent(tProxyMethodCall& call);
    bool FmtShortDate(tProxyMethodCall& call);
    bool FmtShortTime(tProxyMethodCall& call);
    bool FmtShortDateTime(tProxyMethodCall& call);
    bool DaysBetween(tProxyMethodCall& call);
    bool AddDays(tProxyMethodCall& call);
    bool SetDateTime(tProxyMethodCall& call);
    bool SetGMTDateTime(tProxyMethodCall& call);
    bool Compare(tProxyMethodCall& call);

private:
    // Checks the six components of the setters; false with error 142 naming the first bad one.
    bool ParseSetDate(tProxyMethodCall& call, int (&parts)[6], bool (&given)[6]);
    bool SetFromParts(tProxyMethodCall& call, bool gmt);
    // The other DateTime of a comparison, or null after error 142.
    CDateTime* OtherValue(tProxyMethodCall& call);

    CDateTime* fValue;
};

// Lets every date and time value make this object as its script object (CDateTime::GetProxy);
// done when the script manager is made.
void RegisterDateTimeProxyMaker();
