// CScriptProxyObject: the base of every object that scripts see, counted by references; and
// CZuboScriptProxyObject, the base of the program's own objects, whose names, ids and parameter
// lists come from the class's descriptor resource (script/scriptdesc.h).
//
// A proxy stands in front of one real object (a connection, a template, a date): the real object
// makes it on first demand holding the first reference, every script holder adds its own, and the
// real object's destructor calls Vacate, after which the proxy is an orphan whose properties and
// methods fail with error 129 until the last script reference goes.
#pragma once

#include "platform/core/cstring.h"
#include "script/script.h"
#include "script/scriptdesc.h"

#include <cstddef>

struct tScriptStackElement;
class CEditError;
class CScriptRecord;
class CSelectionDescriptor;
struct TRCAddress;

// A count of call arguments that means one record of named arguments.
constexpr int kNamedArgumentCount = 1024;

class CScriptProxyObject {
public:
    CScriptProxyObject() = default;
    CScriptProxyObject(const CScriptProxyObject&) = delete;
    CScriptProxyObject& operator=(const CScriptProxyObject&) = delete;
    virtual ~CScriptProxyObject();

    // The text that names the object in error messages and a record's text form.
    virtual CString GetIDString() { return "Object"; }
    // Name lookups; 0 when the object has no property or method of that name.
    virtual long PropertyIDFromName(const char* name) { (void)name; return 0; }
    virtual long MethodIDFromName(const char* name) { (void)name; return 0; }
    // Reads one property into a new value owned by the caller; false when it cannot be read.
    virtual bool GetProperty(etSymbolType& type, utSymbolValue& value, long id)
    {
        (void)type, (void)value, (void)id;
        return false;
    }
    // Stores one property (String, Record and Object values are borrowed); false when refused.
    virtual bool SetProperty(etSymbolType type, utSymbolValue value, long id)
    {
        (void)type, (void)value, (void)id;
        return false;
    }
    virtual bool SupportsMethod(long id) { (void)id; return false; }
    // Calls a method with count argument entries starting at args (deepest first; a count of 1024
    // is one record of named arguments). Sets pending when the method waits and must be asked
    // again later; false (with the error set, or left 0) on failure.
    virtual bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                            tScriptStackElement* args, CScriptError& error)
    {
        (void)type, (void)value, (void)pending, (void)id, (void)count, (void)args, (void)error;
        return false;
    }
    // False once the thing the object stands for is gone.
    virtual bool IsObjectValid() { return true; }
    // The error a use of the object gives once it is gone (IsObjectValid false): 129, naming it.
    virtual void GoneError(CScriptError& error)
    {
        error.fNumber = 129;
        error.fStringParameter = GetIDString();
    }

    long AddReference() { return ++fReferences; }
    // Drops one reference; the object deletes itself when none is left (and then answers 0).
    long Release()
    {
        if (--fReferences <= 0) {
            delete this;
            return 0;
        }
        return fReferences;
    }
    long GetReferenceCount() const { return fReferences; }

    // The waiting protocol of a method that hands work to the application: the first call
    // prepares for suspension and answers pending; the script manager reports the end of the
    // work (MethodFinished) or the script's abort (MethodAborted); the call after the end
    // collects the outcome and prepares for resumption.
    virtual void PrepareForSuspension();
    virtual void MethodFinished() { fFinished = true; }
    virtual void MethodAborted()
    {
        fSuspended = false;
        fFinished = false;
    }
    virtual void PrepareForResumption();
    bool IsSuspended() const { return fSuspended; }
    bool IsFinished() const { return fFinished; }

protected:
    bool fSuspended = false;
    bool fFinished = false;

private:
    long fReferences = 1;
};

// One argument handed to a method: kind 8 when the script did not supply it; String, Record and
// Object values are borrowed from the machine's stack.
struct stScriptMethodArg {
    etSymbolType fType = kSymNotSupplied;
    utSymbolValue fValue{};
};

// Everything a method implementation gets: its arguments (one per declared parameter), the
// result it sets, the pending flag and the error record.
struct tProxyMethodCall {
    int argc;
    stScriptMethodArg* args;
    etSymbolType& kind;
    utSymbolValue& value;
    bool& pending;
    CScriptError& error;

    bool Given(int i) const { return i < argc && args[i].fType != kSymNotSupplied; }
    etSymbolType Kind(int i) const { return i < argc ? args[i].fType : kSymNotSupplied; }
    const stScriptMethodArg& Arg(int i) const { return args[i]; }
    void ReturnInteger(long n)
    {
        kind = kSymInteger;
        value.fInteger = static_cast<int32_t>(n);
    }
    void ReturnString(const char* text, long length);
    void ReturnString(const CString& text) { ReturnString(text.GetString(), text.GetLength()); }
    void ReturnRecord(CScriptRecord* record)
    {
        kind = kSymRecord;
        value.fRecord = record;
    }
    // The object with a reference added for the script.
    void ReturnObject(CScriptProxyObject* object);
};

class CZuboScriptProxyObject : public CScriptProxyObject {
public:
    explicit CZuboScriptProxyObject(void* owner) : fOwner(owner) {}

    long PropertyIDFromName(const char* name) override;
    long MethodIDFromName(const char* name) override;
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                    tScriptStackElement* args, CScriptError& error) override;
    bool IsObjectValid() override { return fOwner != nullptr; }

    // Loads resource number resource into the descriptor once: the slot keeps the resource's
    // bytes; true when the descriptor is ready.
    static bool InitializeTables(long resource, const unsigned char*& slot, CScriptDescriptor& descriptor);
    // The class's descriptor, loaded on first use; null when it failed to load.
    virtual CScriptDescriptor* GetScriptDescriptor() = 0;
    long ClassID();
    // Runs the method of that id; false (error untouched) when the class has none.
    virtual bool DispatchMethod(long id, tProxyMethodCall& call) = 0;
    // Called by the real object's destructor: forgets it and drops its reference.
    virtual void Vacate();
    bool IsOrphan() const { return fOwner == nullptr; }

    // Argument set-up: one argument per declared parameter, each converted to the parameter's type.
    bool SetUpKSLArguments(long id, int argc, tScriptStackElement* args, stScriptMethodArg*& out, int& outCount,
                           CScriptError& error);
    bool SetUpKSLNamedArgs(long id, CScriptRecord* record, stScriptMethodArg*& out, int& outCount, CScriptError& error);
    static bool CopyCompatibleArg(stScriptMethodArg& argument, etSymbolType kind, utSymbolValue value, long type);
    static unsigned long ComputeArgumentMask(const stScriptMethodArg* args, int count);
    // The script error of an edit error (213 to 217 by its type, 0 for none).
    static void EditErrorToScriptError(CScriptError& error, CEditError edit);
    // A location record {Line, Column} (both 1 or more) as a 0-based address; lineCount, when not
    // negative, also refuses lines past the end. Error 205 otherwise.
    static bool ConvertRecordToLocation(const CScriptRecord* record, TRCAddress& address, CScriptError& error,
                                        long lineCount = -1);
    static bool VerifyLocationAsParam(const stScriptMethodArg& argument, TRCAddress& address, CScriptError& error,
                                      long lineCount = -1);
    // A range record {start location, [end location], [Rectangular]}; error 205 or 128.
    static bool VerifyRangeAsParam(const stScriptMethodArg& argument, CSelectionDescriptor& selection,
                                   CScriptError& error, long lineCount = -1);
    static CScriptRecord* ConvertRangeToRecord(const CSelectionDescriptor& selection);
    static CScriptRecord* ConvertRCToRecord(const TRCAddress& address);

    static void LoadFieldAsProperty(etSymbolType& kind, utSymbolValue& value, long number);
    static void LoadFieldAsProperty(etSymbolType& kind, utSymbolValue& value, const CString& text);
    static bool StorePropertyIntoField(etSymbolType kind, utSymbolValue value, int& flag);
    static bool StorePropertyIntoField(etSymbolType kind, utSymbolValue value, CString& text);
    static bool StorePropertyIntoField(etSymbolType kind, utSymbolValue value, long& number);

    // The name of parameter index of the method being set up; "Unknown" when there is none.
    CString GetArgNameFromNumber(int index);
    void ReportArgError(CScriptError& error, long number, int index);
    // Error 129 naming this object.
    bool FailGone(CScriptError& error);

protected:
    void* fOwner;
    long fCurrentMethod = 0;
};

// The per-class part: the static descriptor and method table of class T, which declares
//   static constexpr long kDescriptorResource;
//   static const TZuboScriptProxy<T>::Row kMethodTable[];  (ends with a row of id 0)
template <class T>
class TZuboScriptProxy : public CZuboScriptProxyObject {
public:
    using CZuboScriptProxyObject::CZuboScriptProxyObject;
    struct Row {
        long id;
        bool (T::*member)(tProxyMethodCall& call);
    };

    static bool InitializeTables()
    {
        return fgResource ? fgDescriptor.IsLoaded()
                          : CZuboScriptProxyObject::InitializeTables(T::kDescriptorResource, fgResource, fgDescriptor);
    }
    CScriptDescriptor* GetScriptDescriptor() override
    {
        InitializeTables();
        return fgDescriptor.IsLoaded() ? &fgDescriptor : nullptr;
    }
    bool SupportsMethod(long id) override
    {
        for (const Row* row = T::kMethodTable; row->id; ++row)
            if (row->id == id)
                return true;
        return false;
    }
    bool DispatchMethod(long id, tProxyMethodCall& call) override
    {
        for (const Row* row = T::kMethodTable; row->id; ++row)
            if (row->id == id)
                return (static_cast<T*>(this)->*row->member)(call);
        return false;
    }

private:
    inline static CScriptDescriptor fgDescriptor;
    inline static const unsigned char* fgResource = nullptr;
};
