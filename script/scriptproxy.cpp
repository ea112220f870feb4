/*
 * Turns script calls into typed C++ calls, and program values back into script values, for the
 * objects that scripts hold. CallMethod sets the path: SetUpKSLArguments checks the stack entries
 * against the class's descriptor and builds one argument per declared parameter, then
 * DispatchMethod runs the method with references to the caller's result, pending flag and error.
 * The descriptor also supplies the ids behind names and the parameter names in errors. Waiting
 * methods register with gScriptManager, which may be null and is tested before each use. The
 * static converters at the end translate between 1-based script positions and 0-based addresses,
 * and between property values and plain fields.
 */
#include "script/scriptproxy.h"

#include "foundation/editerror.h"
#include "foundation/rorudline.h"
#include "script/scriptmgr.h"
#include "script/scriptrecord.h"
#include "script/scriptvm.h"
#include "documents/seldesc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// ---- CScriptProxyObject ----

CScriptProxyObject::~CScriptProxyObject()
{
    // PrepareForSuspension hands the manager a bare pointer to this object, so the manager is told
    // before the memory goes.
    if (gScriptManager)
        gScriptManager->ForgetSuspended(this);
}

// Clears fFinished as well, so that the end of an earlier wait is not taken for the end of this
// one. Call it before answering pending, because it also names this object to the manager as the
// one being waited for.
void CScriptProxyObject::PrepareForSuspension()
{
    fSuspended = true;
    fFinished = false;
    if (gScriptManager)
        gScriptManager->ProxySuspending(this);
}

// Puts both flags back to their idle state, so the same object can wait again in a later call. The
// null passed to the manager takes the place of the pointer given at suspension.
void CScriptProxyObject::PrepareForResumption()
{
    fSuspended = false;
    fFinished = false;
    if (gScriptManager)
        gScriptManager->ProxySuspending(nullptr);
}

// A null text gives an empty string whatever length says, so the length is never applied to a null
// pointer. The new TDynString goes out with the result and is not freed here.
void tProxyMethodCall::ReturnString(const char* text, long length)
{
    kind = kSymString;
    value.fString = new TDynString(text ? text : "", static_cast<int>(text ? length : 0));
}

void tProxyMethodCall::ReturnObject(CScriptProxyObject* object)
{
    // A null object is not an error: the script receives an uninitialised value and the method can
    // still succeed.
    if (!object) {
        kind = kSymUninitialised;
        value.fBits = 0;
        return;
    }
    // The added reference belongs to the script's value. Without it, the script's later Release
    // would use up a reference held by someone else, such as the owner's first one, and could
    // delete the proxy too early.
    object->AddReference();
    kind = kSymObject;
    value.fObject = object;
}

// ---- descriptor and names ----

bool CZuboScriptProxyObject::InitializeTables(long resource, const unsigned char*& slot, CScriptDescriptor& descriptor)
{
    size_t size = 0;
    const unsigned char* data = FindScriptDescriptorResource(resource, size);
    if (!data)
        return false;
    // The slot is set before Fill is tried. TZuboScriptProxy::InitializeTables takes a filled slot
    // to mean already attempted, so a descriptor that fails to parse is not parsed again on each
    // use, while a resource that was not found is looked up again.
    slot = data;
    return descriptor.Fill(data, size) == kSDLOK;
}

long CZuboScriptProxyObject::ClassID()
{
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    return descriptor ? static_cast<long>(descriptor->ClassCode()) : 0;
}

// Works in two steps: MatchToken turns the text into a vocabulary key, then the property whose
// name has that key is searched for. A word the vocabulary knows only for some other use, such as
// a method name, passes the first step and still ends in 0.
long CZuboScriptProxyObject::PropertyIDFromName(const char* name)
{
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    uint32_t key = 0;
    if (!descriptor || !name || descriptor->MatchToken(name, static_cast<long>(strlen(name)), nullptr, &key) != kSDLOK)
        return 0;
    for (long i = 0; i < descriptor->PropertyCount(); ++i) {
        long id = 0;
        uint32_t nameKey = 0;
        descriptor->GetPropertyByIndex(i, &id, &nameKey, nullptr, nullptr);
        if (nameKey == key)
            return id;
    }
    return 0;
}

// The same two steps as PropertyIDFromName, over the method list.
long CZuboScriptProxyObject::MethodIDFromName(const char* name)
{
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    uint32_t key = 0;
    if (!descriptor || !name || descriptor->MatchToken(name, static_cast<long>(strlen(name)), nullptr, &key) != kSDLOK)
        return 0;
    for (long i = 0; i < descriptor->MethodCount(); ++i) {
        long id = 0;
        uint32_t nameKey = 0;
        descriptor->GetMethodByIndex(i, &id, &nameKey, nullptr, nullptr, nullptr);
        if (nameKey == key)
            return id;
    }
    return 0;
}

// Looks in fCurrentMethod, so the name is right only after SetUpKSLArguments has stored the id of
// the method being called.
CString CZuboScriptProxyObject::GetArgNameFromNumber(int index)
{
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    uint32_t key = 0;
    if (!descriptor || descriptor->GetMethodParameter(fCurrentMethod, index, &key, nullptr, nullptr) != kSDLOK)
        return "Unknown";
    char name[256];
    long length = 255;
    if (descriptor->GetVocabularyString(key, 0, 0, name, &length) != kSDLOK)
        return "Unknown";
    // The length comes back from the descriptor, so it is capped again: the CString must not read
    // beyond the 255 characters offered in the buffer.
    return CString(name, static_cast<int>(length < 255 ? length : 255));
}

void CZuboScriptProxyObject::ReportArgError(CScriptError& error, long number, int index)
{
    error.fNumber = number;
    error.fStringParameter = GetArgNameFromNumber(index);
}

// Always answers false, so a method can set the error and fail in one return statement.
bool CZuboScriptProxyObject::FailGone(CScriptError& error)
{
    error.fNumber = 129;
    error.fStringParameter = GetIDString();
    return false;
}

void CZuboScriptProxyObject::Vacate()
{
    // The owner is cleared first because Release may delete this object; nothing may touch a
    // member after it. With one script reference left the count goes from 2 to 1 and the orphan
    // lives on; with none it goes from 1 to 0 and the object is deleted here.
    fOwner = nullptr;
    Release();
}

// ---- arguments ----

namespace {

// The one number item of a single-item List or Record.
const CScriptRecordItem* SingleItem(etSymbolType kind, utSymbolValue value)
{
    // Lists and records both keep their items in fRecord, so one test serves both kinds. The item
    // returned still belongs to the record.
    if ((kind != kSymList && kind != kSymRecord) || !value.fRecord || value.fRecord->GetCount() != 1)
        return nullptr;
    return value.fRecord->GetAt(0);
}

} // namespace

// Converts one value to the declared parameter type, or answers false and leaves the argument as
// it was. Strings, records and objects are passed on as the same pointers with no reference added,
// so the argument is good only as long as the script's own value.
bool CZuboScriptProxyObject::CopyCompatibleArg(stScriptMethodArg& argument, etSymbolType kind, utSymbolValue value,
                                               long type)
{
    switch (type) {
    case kCanonNumber:
        if (kind == kSymInteger || kind == kSymFloat) {
            argument.fType = kSymFloat;
            argument.fValue.fFloat = kind == kSymInteger ? value.fInteger : value.fFloat;
            return true;
        }
        // A list or record holding just one number stands for that number: a list of the single
        // item 5 arrives as 5.0.
        if (const CScriptRecordItem* item = SingleItem(kind, value);
            item && (item->fType == kSymInteger || item->fType == kSymFloat)) {
            argument.fType = kSymFloat;
            argument.fValue.fFloat = item->fType == kSymInteger ? item->fValue.fInteger : item->fValue.fFloat;
            return true;
        }
        return false;
    case kCanonString:
    case kCanonObject:
        if (kind != (type == kCanonString ? kSymString : kSymObject))
            return false;
        argument.fType = kind;
        argument.fValue = value;
        return true;
    case kCanonObjectList:
    case kCanonRecord:
        if (kind != kSymRecord)
            return false;
        argument.fType = kind;
        argument.fValue = value;
        return true;
    // These three types share one conversion, and a Boolean is not reduced to 0 or 1: a script's 7
    // reaches the method as 7, so methods should test for nonzero.
    case kCanonUnused:
    case kCanonBoolean:
    case kCanonInteger: {
        etSymbolType from = kind;
        utSymbolValue number = value;
        if (const CScriptRecordItem* item = SingleItem(kind, value)) {
            from = item->fType;
            number = item->fValue;
        }
        if (from == kSymInteger) {
            argument.fType = kSymInteger;
            argument.fValue.fBits = 0;
            argument.fValue.fInteger = number.fInteger;
            return true;
        }
        // The limits are those of the truncated result, not of the float: -2147483648.5 is
        // accepted because it truncates to -2147483648, while 2147483648.0 is refused. Casting a
        // value out of range, an infinity or a NaN to int32_t would be undefined, so the test must
        // come before the cast.
        if (from == kSymFloat && std::isfinite(number.fFloat) && number.fFloat > -2147483649.0 &&
            number.fFloat < 2147483648.0) {
            argument.fType = kSymInteger;
            argument.fValue.fBits = 0;
            argument.fValue.fInteger = static_cast<int32_t>(std::trunc(number.fFloat));
            return true;
        }
        return false;
    }
    case kCanonAny:
        argument.fType = kind;
        argument.fValue = value;
        return true;
    default: return false;
    }
}

// One bit per supplied argument, the first in the lowest bit: with the first and third of three
// given, the mask is 1 + 4 = 5.
unsigned long CZuboScriptProxyObject::ComputeArgumentMask(const stScriptMethodArg* args, int count)
{
    unsigned long mask = 0;
    for (int i = 0; i < count; ++i)
        if (args[i].fType != kSymNotSupplied)
            mask |= 1ul << (i % 32);
    return mask;
}

bool CZuboScriptProxyObject::SetUpKSLArguments(long id, int argc, tScriptStackElement* args, stScriptMethodArg*& out,
                                               int& outCount, CScriptError& error)
{
    // Stored before any check, since ReportArgError finds parameter names through it. The outputs
    // are cleared at the same time, so out stays null on every failure and the caller has nothing
    // to free.
    fCurrentMethod = id;
    out = nullptr;
    outCount = 0;
    if (argc == kNamedArgumentCount) {
        // A named call always passes one record; anything else is refused rather than read.
        if (!args || args[0].fType != kSymRecord || !args[0].fValue.fRecord) {
            error.fNumber = 125;
            error.fStringParameter = "";
            return false;
        }
        return SetUpKSLNamedArgs(id, args[0].fValue.fRecord, out, outCount, error);
    }
    // A negative count succeeds with no argument array at all, and without looking the method up.
    if (argc < 0)
        return true;
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    long parameters = 0;
    if (!descriptor || descriptor->GetMethodByMID(id, nullptr, nullptr, nullptr, &parameters) != kSDLOK)
        return false;
    // For a method with two parameters, a call with three or four arguments reports "3", as there
    // is no parameter name to give.
    if (argc > parameters) {
        // The first argument the method has no parameter for, by its position.
        error.fNumber = 125;
        error.fStringParameter = std::to_string(parameters + 1).c_str();
        return false;
    }
    // At least one entry is allocated, so a method without parameters still gets a valid pointer.
    // Entries start as kSymNotSupplied, which is what trailing arguments left out by the script
    // keep.
    std::unique_ptr<stScriptMethodArg[]> made(new stScriptMethodArg[static_cast<size_t>(parameters > 0 ? parameters : 1)]);
    for (int i = 0; i < argc; ++i) {
        long type = 0;
        descriptor->GetMethodParameter(id, i, nullptr, &type, nullptr);
        if (!CopyCompatibleArg(made[static_cast<size_t>(i)], args[i].fType, args[i].fValue, type)) {
            ReportArgError(error, 125, i);
            return false;
        }
    }
    // Ownership passes to the caller, which must free the array with delete[]. The count is that
    // of the declared parameters, not of the arguments passed, so a method can ask about each of
    // its parameters.
    out = made.release();
    outCount = static_cast<int>(parameters);
    return true;
}

// Places each record item by its name, so the script may give them in any order and leave some
// out. If two items match the same parameter, the later one overwrites the earlier. Reached
// through SetUpKSLArguments, which sets the fCurrentMethod that error names depend on.
bool CZuboScriptProxyObject::SetUpKSLNamedArgs(long id, CScriptRecord* record, stScriptMethodArg*& out, int& outCount,
                                               CScriptError& error)
{
    CScriptDescriptor* descriptor = GetScriptDescriptor();
    long parameters = 0;
    if (!descriptor || descriptor->GetMethodByMID(id, nullptr, nullptr, nullptr, &parameters) != kSDLOK)
        return false;
    if (parameters <= 0) {
        // A method without parameters: the first name given is the one it cannot take.
        error.fNumber = 125;
        error.fStringParameter =
            record->GetCount() > 0 ? CString(record->GetAt(0)->fName.StringRef(), record->GetAt(0)->fName.GetLength()) : "";
        return false;
    }
    std::unique_ptr<stScriptMethodArg[]> made(new stScriptMethodArg[static_cast<size_t>(parameters)]);
    for (int i = 0; i < record->GetCount(); ++i) {
        const CScriptRecordItem* item = record->GetAt(i);
        int match = -1;
        for (int k = 0; k < parameters && match < 0; ++k) {
            uint32_t key = 0;
            descriptor->GetMethodParameter(id, k, &key, nullptr, nullptr);
            if (descriptor->TokenMatches(item->fName.StringRef(), item->fName.GetLength(), key) == kSDLOK)
                match = k;
        }
        // An unknown name is error 126 with the name as the script wrote it; a known name with a
        // value of the wrong type is error 125 with the descriptor's name.
        if (match < 0) {
            error.fNumber = 126;
            error.fStringParameter = CString(item->fName.StringRef(), item->fName.GetLength());
            return false;
        }
        long type = 0;
        descriptor->GetMethodParameter(id, match, nullptr, &type, nullptr);
        if (!CopyCompatibleArg(made[static_cast<size_t>(match)], item->fType, item->fValue, type)) {
            ReportArgError(error, 125, match);
            return false;
        }
    }
    out = made.release();
    outCount = static_cast<int>(parameters);
    return true;
}

bool CZuboScriptProxyObject::CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                                        tScriptStackElement* args, CScriptError& error)
{
    stScriptMethodArg* arguments = nullptr;
    int argumentCount = 0;
    if (!SetUpKSLArguments(id, count, args, arguments, argumentCount, error))
        return false;
    // Frees the array once the method returns, even when it answers pending. A method that waits
    // must therefore copy what it needs later instead of keeping pointers to its arguments.
    std::unique_ptr<stScriptMethodArg[]> owned(arguments);
    pending = false;
    tProxyMethodCall call{argumentCount, arguments, type, value, pending, error};
    return DispatchMethod(id, call);
}

// ---- errors, locations and ranges ----

void CZuboScriptProxyObject::EditErrorToScriptError(CScriptError& error, CEditError edit)
{
    if (edit.fType == yeNoError) {
        error.fNumber = 0;
        return;
    }
    switch (edit.fType) {
    case yeOpenFailed: error.fNumber = 217; break;
    case yeLocalFileNotFound: error.fNumber = 214; break;
    case yeLocalAccessDenied: error.fNumber = 215; break;
    case yeLocalFileExists: error.fNumber = 216; break;
    default: error.fNumber = 213; break;
    }
    // The edit error's own message says what went wrong (it names the file where it has one):
    // it is both the parameter and the text the script and the user see.
    const CString text = edit.GetErrorMessage();
    error.fStringParameter = text;
    error.fMessageText = text;
    if (gScriptManager)
        error.fLine = gScriptManager->CurrentLine();
}

namespace {

// Reads an item as a whole number, dropping any fraction, so a Line of 3.7 counts as 3. A null
// item, which is what a missing name gives, is refused here so that callers can pass a lookup
// straight in.
bool NumberItem(const CScriptRecordItem* item, long& number)
{
    if (!item)
        return false;
    if (item->fType == kSymInteger) {
        number = item->fValue.fInteger;
        return true;
    }
    if (item->fType == kSymFloat && std::isfinite(item->fValue.fFloat) && std::fabs(item->fValue.fFloat) < 2147483648.0) {
        number = static_cast<long>(std::trunc(item->fValue.fFloat));
        return true;
    }
    return false;
}

} // namespace

bool CZuboScriptProxyObject::ConvertRecordToLocation(const CScriptRecord* record, TRCAddress& address,
                                                     CScriptError& error, long lineCount)
{
    long line = 0, column = 0;
    // Columns count from 1 like lines: a column of 0 would address before the line's start.
    if (!record || record->GetCount() != 2 || !NumberItem(record->GetAt("Line"), line) ||
        !NumberItem(record->GetAt("Column"), column) || line < 1 || column < 1 || (lineCount >= 0 && line > lineCount)) {
        error.fNumber = 205;
        return false;
    }
    address.line = static_cast<int32_t>(line - 1);
    address.column = static_cast<int32_t>(column - 1);
    return true;
}

bool CZuboScriptProxyObject::VerifyLocationAsParam(const stScriptMethodArg& argument, TRCAddress& address,
                                                   CScriptError& error, long lineCount)
{
    if (argument.fType != kSymRecord) {
        error.fNumber = 205;
        return false;
    }
    // A null record needs no test here, as ConvertRecordToLocation refuses it with the same error
    // 205.
    return ConvertRecordToLocation(argument.fValue.fRecord, address, error, lineCount);
}

// The start and end are taken by position, whatever their names, while the rectangular flag is
// found by name. A range of the wrong shape gives error 128 and a bad location inside it gives
// 205. The selection may already be overwritten when the flag is refused, so use it only after
// true.
bool CZuboScriptProxyObject::VerifyRangeAsParam(const stScriptMethodArg& argument, CSelectionDescriptor& selection,
                                                CScriptError& error, long lineCount)
{
    if (argument.fType != kSymRecord || !argument.fValue.fRecord) {
        error.fNumber = 205;
        return false;
    }
    const CScriptRecord* record = argument.fValue.fRecord;
    const auto improper = [&error] {
        error.fNumber = 128;
        return false;
    };
    if (record->GetCount() < 1)
        return improper();
    const CScriptRecordItem* first = record->GetAt(0);
    const CScriptRecordItem* second = record->GetCount() > 1 ? record->GetAt(1) : nullptr;
    // Without an end location the flag may stand second; it must not be read as the end.
    if (second && second->fName.Ustrcmp("Rectangular") == 0)
        second = nullptr;
    if (first->fType != kSymRecord || (second && second->fType != kSymRecord))
        return improper();
    TRCAddress start{}, end{};
    if (!ConvertRecordToLocation(first->fValue.fRecord, start, error, lineCount))
        return false;
    // A range with only a start is an empty selection at that place.
    end = start;
    if (second) {
        if (!ConvertRecordToLocation(second->fValue.fRecord, end, error, lineCount))
            return false;
        ++end.column;
    }
    selection = CSelectionDescriptor(start, end, -1, -1);
    if (const CScriptRecordItem* rectangular = record->GetAt("Rectangular")) {
        long flag = 0;
        if (!NumberItem(rectangular, flag))
            return improper();
        if (flag != 0 && !selection.SetRectangular())
            return improper();
    }
    return true;
}

CScriptRecord* CZuboScriptProxyObject::ConvertRCToRecord(const TRCAddress& address)
{
    auto* record = new CScriptRecord;
    record->AddItem(TDynString("Line"), static_cast<int32_t>(address.line + 1));
    record->AddItem(TDynString("Column"), static_cast<int32_t>(address.column + 1));
    return record;
}

CScriptRecord* CZuboScriptProxyObject::ConvertRangeToRecord(const CSelectionDescriptor& selection)
{
    auto* record = new CScriptRecord;
    record->Concatenate(new CScriptRecordItem(TDynString("Start"), ConvertRCToRecord(selection.fStart)));
    if (selection.fStart != selection.fEnd) {
        TRCAddress end = selection.fEnd;
        --end.column;
        record->Concatenate(new CScriptRecordItem(TDynString("End"), ConvertRCToRecord(end)));
    }
    if (selection.fLeftBound > 0 || selection.fRightBound > 0)
        record->AddItem(TDynString("Rectangular"), static_cast<int32_t>(1));
    return record;
}

// ---- properties ----

void CZuboScriptProxyObject::LoadFieldAsProperty(etSymbolType& kind, utSymbolValue& value, long number)
{
    kind = kSymInteger;
    value.fBits = 0;
    value.fInteger = static_cast<int32_t>(number);
}

void CZuboScriptProxyObject::LoadFieldAsProperty(etSymbolType& kind, utSymbolValue& value, const CString& text)
{
    kind = kSymString;
    value.fString = new TDynString(text.GetString(), text.GetLength());
}

// Any nonzero number sets the flag to 1, and floats are tested before any truncation: 0.5 gives 1
// here, whereas the overload for long would store 0.
bool CZuboScriptProxyObject::StorePropertyIntoField(etSymbolType kind, utSymbolValue value, int& flag)
{
    if (kind == kSymInteger)
        flag = value.fInteger != 0;
    else if (kind == kSymFloat)
        flag = value.fFloat != 0.0;
    else
        return false;
    return true;
}

// The script's string is only borrowed, so the field takes its own copy, by length and not up to a
// terminator.
bool CZuboScriptProxyObject::StorePropertyIntoField(etSymbolType kind, utSymbolValue value, CString& text)
{
    if (kind != kSymString || !value.fString)
        return false;
    text = CString(value.fString->StringRef(), value.fString->GetLength());
    return true;
}

// Applies the same 32-bit limits as an integer argument, even where long is wider. A refused value
// leaves the field unchanged.
bool CZuboScriptProxyObject::StorePropertyIntoField(etSymbolType kind, utSymbolValue value, long& number)
{
    if (kind == kSymInteger) {
        number = value.fInteger;
        return true;
    }
    if (kind == kSymFloat && std::isfinite(value.fFloat) && value.fFloat > -2147483649.0 && value.fFloat < 2147483648.0) {
        number = static_cast<long>(std::trunc(value.fFloat));
        return true;
    }
    return false;
}
