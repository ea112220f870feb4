// The script machine's built-in functions (numeric and string ones) and the statements that
// call out of the script: the prompt dialog and ERROR.
#include "script/scriptvm.h"

#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm_impl.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The classic C library generator: 0 .. 32767.
uint32_t gRandomState = 1;
// Advances the one state that every machine shares and returns its bits 16 to 30, since the low
// bits of such a generator repeat with short periods. From the starting state 1 the new state is
// 1103527590 and the result 16838.
int NextRandom()
{
    gRandomState = gRandomState * 1103515245u + 12345u;
    return static_cast<int>((gRandomState / 65536u) % 32768u);
}

} // namespace

// ---- built-in functions ----

bool CScriptVM::DoMath(int32_t opcode, const tScriptInstruction& instruction)
{
    const int count = instruction.first;
    if (opcode == kOpRand) {
        // The arguments are dropped unread. With none of them nothing is popped first, so the
        // result needs a free entry of its own.
        if (!Need(count) || !Room())
            return false;
        Pop(count);
        ++fTop;
        fStack[fTop].fType = kSymFloat;
        fStack[fTop].fValue.fFloat = NextRandom();
        return true;
    }
    if (!Need(count < 1 ? 1 : count))
        return false;
    // MOD works on the top two entries whatever the count says; ATAN with one argument goes on to
    // plain atan below.
    if (opcode == kOpMod || (opcode == kOpAtan && count != 1)) {
        if (!Need(2))
            return false;
        tScriptStackElement& a = fStack[fTop - 1];
        tScriptStackElement& b = fStack[fTop];
        if (opcode == kOpMod && a.fType == kSymInteger && b.fType == kSymInteger) {
            if (b.fValue.fInteger == 0)
                return Fail(212);
            // INT32_MIN % -1 overflows, though any remainder by -1 is 0. Otherwise the sign
            // follows the dividend: -7 and 3 give -1.
            a.fValue.fInteger = b.fValue.fInteger == -1 ? 0 : a.fValue.fInteger % b.fValue.fInteger;
            --fTop;
            return true;
        }
        // a and b refer to the stack entries themselves, so they see the conversion: Integer 7 and
        // Float 2.5 become 7.0 and 2.5, with remainder 2.0.
        if (!TopTwoNumeric())
            return false;
        if (opcode == kOpMod) {
            if (b.fValue.fFloat == 0.0)
                return Fail(212);
            a.fValue.fFloat = fmod(a.fValue.fFloat, b.fValue.fFloat);
        } else {
            // The lower entry is y and the top one x, and the signs of both choose the quadrant: 1
            // and -1 give about 2.356, where atan(-1) gives about -0.785.
            a.fValue.fFloat = atan2(a.fValue.fFloat, b.fValue.fFloat);
        }
        --fTop;
        return true;
    }
    if (opcode == kOpInt)
        return ForceStackToInteger(0);
    if (!ForceStackToNumeric(0))
        return false;
    double& x = fStack[fTop].fValue.fFloat;
    double whole = 0.0;
    switch (opcode) {
    case kOpCeil: x = ceil(x); break;
    case kOpFloor: x = floor(x); break;
    case kOpSign: x = x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; break;
    case kOpSqrt: x = sqrt(x); break;
    case kOpLog10: x = log10(x); break;
    case kOpLn: x = log(x); break;
    case kOpAbs: x = fabs(x); break;
    case kOpNum: break;
    // modf cuts toward zero: -2.75 gives -2 here and -0.75 from FP, while FLOOR gives -3.
    case kOpIP: modf(x, &whole), x = whole; break;
    case kOpFP: x = modf(x, &whole); break;
    case kOpSin: x = sin(x); break;
    case kOpCos: x = cos(x); break;
    case kOpTan: x = tan(x); break;
    case kOpAsin: x = asin(x); break;
    case kOpAcos: x = acos(x); break;
    case kOpAtan: x = atan(x); break;
    case kOpRandSeed:
        // The call's result is the first number of the new sequence, so seeding with 1 gives 16838
        // and leaves the state one step on.
        gRandomState = static_cast<uint32_t>(ToInteger(x));
        x = NextRandom();
        break;
    default: break;
    }
    // Only NaN differs from itself, so sqrt(-1) or asin(2) ends here as error 211; an infinity
    // passes.
    if (x != x)
        return Fail(211);
    return true;
}

bool CScriptVM::DoStringFunction(int32_t opcode, const tScriptInstruction& instruction)
{
    const int count = instruction.first;
    if (!Need(count < 1 ? 1 : count))
        return false;
    tScriptStackElement& top = fStack[fTop];
    // Frees the old value before overwriting it, so a result made from that value must be complete
    // before this is called.
    const auto replace = [&](etSymbolType type, utSymbolValue value) {
        FreeValue(fStack[fTop]);
        fStack[fTop].fType = type;
        fStack[fTop].fValue = value;
    };
    utSymbolValue result{};
    switch (opcode) {
    case kOpTypeof:
        if (!IsValue(top.fType) && top.fType != kSymNotSupplied)
            return Fail(109);
        result.fInteger = top.fType;
        replace(kSymInteger, result);
        return true;
    case kOpExists:
        // An object exists while its pointer is set and it reports itself valid; anything else
        // exists unless uninitialised, so Integer 0 gives 1.
        result.fInteger = top.fType == kSymObject ? (top.fValue.fObject && top.fValue.fObject->IsObjectValid() ? 1 : 0)
                                                  : top.fType != kSymUninitialised;
        replace(kSymInteger, result);
        return true;
    case kOpString: {
        char buffer[64];
        switch (top.fType) {
        case kSymString: return true;
        case kSymRecord: {
            auto* text = new TDynString;
            top.fValue.fRecord->ConvertToString(*text);
            result.fString = text;
            break;
        }
        case kSymFloat:
            // %lg keeps six significant digits: 2.0 becomes 2 and 1234567.0 becomes 1.23457e+06.
            snprintf(buffer, sizeof buffer, "%lg", top.fValue.fFloat);
            result.fString = new TDynString(buffer);
            break;
        case kSymInteger:
            snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(top.fValue.fInteger));
            result.fString = new TDynString(buffer);
            break;
        case kSymObject: {
            TDynString text("<Object: ");
            text += top.fValue.fObject ? top.fValue.fObject->GetIDString() : "";
            text += ">";
            result.fString = new TDynString(text);
            break;
        }
        default: return Fail(119);
        }
        replace(kSymString, result);
        return true;
    }
    case kOpLength:
        if (top.fType == kSymString)
            result.fFloat = top.fValue.fString->GetLength();
        else if (top.fType == kSymRecord)
            result.fFloat = top.fValue.fRecord->GetCount();
        else
            return Fail(111);
        replace(kSymFloat, result);
        return true;
    case kOpPos: {
        if (!Need(2))
            return false;
        tScriptStackElement& a = fStack[fTop - 1];
        if (a.fType == kSymString) {
            if (top.fType != kSymString)
                return Fail(103);
            const TDynString& text = *a.fValue.fString;
            const TDynString& pattern = *top.fValue.fString;
            // Every byte counts, zero bytes included: strings may hold them.
            const int textLength = text.GetLength();
            const int patternLength = pattern.GetLength();
            // The empty text is tested first, so an empty pattern gives 0 in it and 1 in any other
            // text.
            if (textLength == 0 || patternLength > textLength)
                result.fInteger = 0;
            else if (patternLength == 0)
                result.fInteger = 1;
            else {
                // Positions count from 1, leaving 0 for not found: nan in banana is at offset 2,
                // so the result is 3.
                const char* found = static_cast<const char*>(memmem(TextOf(&text), static_cast<size_t>(textLength), TextOf(&pattern), static_cast<size_t>(patternLength)));
                result.fInteger = found ? static_cast<int32_t>(found - TextOf(&text)) + 1 : 0;
            }
        } else if (a.fType == kSymRecord) {
            result.fInteger = a.fValue.fRecord->Pos(top.fType, top.fValue) + 1;
        } else {
            return Fail(111);
        }
        // Both operands are freed only now, as the search read them through references; popping
        // two also leaves room for the result.
        Pop(2);
        ++fTop;
        fStack[fTop].fType = kSymInteger;
        fStack[fTop].fValue = result;
        return true;
    }
    case kOpCharacter: {
        if (!ForceStackToInteger(0))
            return false;
        const int32_t code = fStack[fTop].fValue.fInteger;
        if (code < 0 || code > 255) {
            Pop(1);
            return Fail(211);
        }
        const char byte = static_cast<char>(code);
        // The length is given because the byte may be 0, which would end a C string at once.
        result.fString = new TDynString(&byte, 1);
        replace(kSymString, result);
        return true;
    }
    case kOpCode:
        if (top.fType != kSymString)
            return Fail(103);
        // Read as unsigned so that byte 200 gives 200 and not -56 where char is signed; an empty
        // string gives 0.
        result.fInteger = top.fValue.fString->GetLength() > 0 ? static_cast<unsigned char>(TextOf(top.fValue.fString)[0]) : 0;
        replace(kSymInteger, result);
        return true;
    case kOpLtrim:
    case kOpRtrim:
    case kOpTrim:
        if (top.fType != kSymString)
            return Fail(103);
        if (top.fValue.fString->GetLength() >= 2) {
            if (opcode == kOpLtrim)
                top.fValue.fString->Ltrim();
            else if (opcode == kOpRtrim)
                top.fValue.fString->Rtrim();
            else
                top.fValue.fString->Trim();
        }
        return true;
    default: // Upshift, Downshift: the last argument is converted; any argument before it is dropped
        if (top.fType != kSymString)
            return Fail(103);
        if (opcode == kOpUpshift)
            top.fValue.fString->Upshift();
        else
            top.fValue.fString->Downshift();
        if (count > 1) {
            // Lowering fTop without freeing moves the string into converted. With three arguments,
            // Pop(2) then frees the other two and the string goes back as the one result.
            const tScriptStackElement converted = top;
            --fTop;
            Pop(count - 1);
            fStack[++fTop] = converted;
        }
        return true;
    }
}

// ---- statements ----

bool CScriptVM::DoDialog(int count)
{
    if (count < 1 || count > 3)
        return Fail(100);
    if (!Need(count))
        return false;
    const int first = fTop - count + 1;
    if (fStack[first].fType != kSymString)
        return Fail(103);
    bool cancel = false;
    if (count >= 2) {
        // Depth counts down from the top: the flag lies at depth 0 with two arguments and at depth
        // 1 with three.
        if (!ForceStackToInteger(fTop - (first + 1)))
            return false;
        cancel = fStack[first + 1].fValue.fInteger != 0;
    }
    const bool edit = count == 3;
    TDynString text;
    if (edit) {
        if (fStack[first + 2].fType != kSymString)
            return Fail(103);
        text = *fStack[first + 2].fValue.fString;
    }
    // A copy, since Pop frees the stack's string before the dialog reads the message.
    const TDynString message(*fStack[first].fValue.fString);
    Pop(count);
    // Without a manager the prompt counts as answered with button 1, and the text stays as given.
    const int button = fManager ? fManager->ShowPromptDialog(TextOf(&message), cancel, edit, text) : 1;
    auto* record = new CScriptRecord;
    record->AddItem("button", static_cast<double>(button == 2 ? 2 : 1));
    if (edit)
        record->AddItem("enteredText", TextOf(&text));
    ++fTop;
    fStack[fTop].fType = kSymRecord;
    fStack[fTop].fValue.fRecord = record;
    return true;
}

// ERROR: true when the run ends quietly (number 0).
bool CScriptVM::DoError()
{
    if (!Need(1))
        return false;
    tScriptStackElement& entry = fStack[fTop];
    CScriptError error;
    // The error is filled in while the entry still holds its value; a string becomes the parameter
    // of error 218.
    switch (entry.fType) {
    case kSymInteger: error.fNumber = entry.fValue.fInteger; break;
    case kSymFloat: error.fNumber = ToInteger(entry.fValue.fFloat); break;
    case kSymString:
        error.fNumber = 218;
        error.fStringParameter = TextOf(entry.fValue.fString);
        break;
    case kSymRecord: error.SetFromRecord(*entry.fValue.fRecord); break;
    default: error.fNumber = 219; break;
    }
    // Numbers below 1 are Run's own states, so ERROR -3 raises 3 rather than looking like a
    // cancelled run. LONG_MIN has no positive counterpart and becomes LONG_MAX.
    if (error.fNumber < 0)
        error.fNumber = error.fNumber == LONG_MIN ? LONG_MAX : -error.fNumber;
    Pop(1);
    fError = error;
    return fError.fNumber == 0;
}
