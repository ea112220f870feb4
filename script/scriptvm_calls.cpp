// The script machine's calls: subroutines of a script (by position or by named arguments),
// methods of objects (those that wait for the host included), returns, and scripts run by INVOKE.
#include "script/scriptvm.h"

#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm_impl.h"

#include <cstdint>
#include <vector>

namespace {

// Stands in place of an argument count and means that one record holds the arguments by name;
// counts below it are positional.
constexpr int32_t kNamedArguments = 1024;

} // namespace

// ---- calls ----

bool CScriptVM::DoMethodCall(const tScriptInstruction& instruction)
{
    const int32_t count = instruction.second;
    if (count < 0 || count > kNamedArguments)
        return Fail(109);
    // The callee lies on top of its arguments: a positional call with two needs three entries, a
    // named call two.
    const int entries = count == kNamedArguments ? 1 : count;
    if (!Need(entries + 1))
        return false;
    tScriptStackElement& callee = fStack[fTop];
    // With Integer 0 as callee, the running script's own subroutine comes first, then one the
    // manager finds, then a method of the application object.
    if (callee.fType == kSymInteger && callee.fValue.fInteger == 0)
        if (CSymbolTableEntry* sub = fScript->SubroutineAt(instruction.first))
            return CallSubroutine(instruction, fScript, sub);
    const char* name = NameAt(instruction.first);
    CScriptProxyObject* application = fManager ? fManager->GetApplicationObject() : nullptr;
    switch (callee.fType) {
    case kSymObject: return CallObjectMethod(instruction, callee.fValue.fObject, name);
    case kSymInteger:
        if (callee.fValue.fInteger == 0) {
            CScript* script = nullptr;
            if (CSymbolTableEntry* sub = fManager ? fManager->FindSubroutine(name, &script) : nullptr; sub && script)
                return CallSubroutine(instruction, script, sub);
        }
        return CallObjectMethod(instruction, application, name);
    case kSymUninitialised: {
        if (callee.fValue.fInteger == kSymbolNotFound)
            return Fail(122);
        CSymbolTableEntry* symbol = fScript->SymbolByID(callee.fValue.fInteger);
        if (!symbol)
            return CallObjectMethod(instruction, application, name);
        CScript* script = symbol->fName.IsEmpty() ? fScript
                          : fManager                 ? fManager->FindScript(TextOf(&symbol->fName))
                                                     : nullptr;
        if (!script)
            return Fail(122, TextOf(&symbol->fName));
        CSymbolTableEntry* sub = script->FindSubroutine(name);
        if (!sub) {
            CString both = CString(TextOf(&symbol->fName));
            both += ".";
            both += name;
            return Fail(204, both);
        }
        return CallSubroutine(instruction, script, sub);
    }
    default: return Fail(122);
    }
}

// Makes the callee current and returns before any of it has run: execution goes on at its first
// instruction, and DoReturn later pushes the result. The checks up to the frame limit come before
// slots are taken, so their failures have nothing to undo.
bool CScriptVM::CallSubroutine(const tScriptInstruction& instruction, CScript* script, CSymbolTableEntry* sub)
{
    const int32_t count = instruction.second;
    const bool named = count == kNamedArguments;
    const int entries = named ? 1 : count;
    const int32_t start = sub->fValue.fInteger;
    if (sub->fType != kSymMethod || start < 0 || start >= script->GetInstructionCount())
        return Fail(107);
    if (!named && count > sub->fArgumentOrder)
        return Fail(105);
    if (fFrameTop >= kFrameCount - 1)
        return Fail(124);

    // The arguments become the new activation's locals.
    const CScript::tLocalLayout& layout = script->LocalLayout(sub);
    // Both must be saved before TakeSlots moves the slot stack and fLocals is replaced, for the
    // frame or undo to go back to.
    const tSlotMark mark = fSlotMark;
    const tActivation caller = fLocals;
    // No frame is pushed yet, so a temporary one carries the two things to restore. Ending the
    // activation also frees the arguments already moved into slots.
    const auto undo = [&](long number, const char* parameter) {
        EndActivation(tFrame{nullptr, 0, 0, 0, caller, mark, false});
        return Fail(number, parameter);
    };
    fLocals = tActivation{TakeSlots(layout), static_cast<int32_t>(layout.symbols.size()), layout.space, nullptr};
    if (!fLocals.slotBase)
        fLocals.slotCount = 0;
    const int first = fTop - entries; // the callee is on top
    if (named) {
        tScriptStackElement& argument = fStack[first];
        if (argument.fType != kSymRecord)
            return undo(109, nullptr);
        CScriptRecord* record = argument.fValue.fRecord;
        // An argument named twice: the first one counts.
        std::vector<bool> given(layout.symbols.size(), false);
        for (int i = 0; i < record->GetCount(); ++i) {
            CScriptRecordItem* item = record->GetAt(i);
            int32_t parameter = -1;
            for (size_t slot = 0; slot < layout.symbols.size(); ++slot)
                if (!item->fName.IsEmpty() && layout.symbols[slot]->fName.Ustrcmp(item->fName) == 0)
                    parameter = static_cast<int32_t>(slot);
            if (parameter < 0)
                return undo(145, TextOf(&item->fName));
            if (!IsValue(item->fType))
                return undo(109, nullptr);
            if (!given[static_cast<size_t>(parameter)]) {
                given[static_cast<size_t>(parameter)] = true;
                fLocals.slotBase[parameter].Store(item->fType, item->fValue);
            } else {
                utSymbolValue value = item->fValue;
                tScriptStackElement dropped{item->fType, value};
                FreeValue(dropped);
            }
            // The value now belongs to a slot or has been freed, so the item gives it up before
            // the record is popped; otherwise it would be freed twice.
            item->Eviscerate();
        }
    } else {
        for (int k = 1; k <= count; ++k) {
            tScriptStackElement& argument = fStack[first + k - 1];
            if (!IsValue(argument.fType))
                return undo(109, nullptr);
            const int32_t parameter = static_cast<size_t>(k) <= layout.parameterSlots.size()
                                          ? layout.parameterSlots[static_cast<size_t>(k - 1)]
                                          : -1;
            if (parameter >= 0) {
                fLocals.slotBase[parameter].Store(argument.fType, argument.fValue);
                // The slot owns the value now, so the entry is blanked and Pop below frees nothing
                // of it. An argument without a slot keeps its value and is freed there.
                argument.fType = kSymUninitialised;
                argument.fValue.fBits = 0;
            }
        }
    }
    // The caller's script and line are recorded before they change, and fIndex + 1 makes the
    // return go past this call. base waits until the arguments are popped: with fTop 9 and two
    // arguments it becomes 6.
    fFrames[++fFrameTop] = tFrame{fScript, fIndex + 1, 0, fCurrentLine, caller, mark, false};
    Pop(entries + 1);
    if (script != fScript)
        SetUpScriptForExecution(script);
    fIndex = start;
    fFrames[fFrameTop].base = fTop;
    return true;
}

// Pops the operands on every way out but the pending one, where they stay so that the same
// instruction can be run again with them.
bool CScriptVM::CallObjectMethod(const tScriptInstruction& instruction, CScriptProxyObject* object, const char* name)
{
    const int32_t count = instruction.second;
    const int entries = count == kNamedArguments ? 1 : count;
    const long method = object ? object->MethodIDFromName(name) : 0;
    if (method == 0) {
        Pop(entries + 1);
        fPendingIndex = -1;
        return Fail(204, name);
    }
    etSymbolType type = kSymNotSupplied;
    utSymbolValue value{};
    bool pending = false;
    tScriptStackElement* arguments = &fStack[fTop - entries];
    if (!object->CallMethod(type, value, pending, method, count, arguments, fError)) {
        if (fError.fNumber == 0)
            fError.fNumber = 118;
        Pop(entries + 1);
        fPendingIndex = -1;
        return false;
    }
    if (pending) {
        // A timeout of 0 sets no limit. Whole seconds are compared, so with the default 60 a wait
        // of 59999 ms goes on and one of 60000 ms ends in error 220.
        if (fMethodTimeout != 0) {
            const int64_t now = fClock();
            if (fPendingIndex != fIndex || fPendingObject != object) {
                fPendingStart = now;
                fPendingIndex = fIndex;
                fPendingObject = object;
            } else if ((now - fPendingStart) / 1000 >= fMethodTimeout) {
                // Given up: the object stops waiting, and the next call starts its own clock.
                object->MethodAborted();
                if (fManager)
                    fManager->ForgetSuspended(object);
                fPendingIndex = -1;
                fPendingObject = nullptr;
                Pop(entries + 1);
                return Fail(220);
            }
        } else {
            fPendingIndex = fIndex;
            fPendingObject = object;
        }
        fError.fNumber = kVMPending;
        return false;
    }
    Pop(entries + 1);
    fPendingIndex = -1;
    fPendingObject = nullptr;
    // Every finished call leaves one entry, uninitialised when the method gave no value.
    if (type == kSymNotSupplied || !IsValue(type)) {
        type = kSymUninitialised;
        value.fBits = 0;
    }
    // String entries are read without a null check, as in LENGTH, so a null one becomes an empty
    // string.
    if (type == kSymString && !value.fString)
        value.fString = new TDynString;
    ++fTop;
    fStack[fTop].fType = type;
    fStack[fTop].fValue = value;
    // The call ended the script (a login that failed, an error that aborts scripts): nothing
    // more of it runs.
    if (fManager && fManager->IsEndingScript())
        return Fail(kVMCancelled);
    return true;
}

bool CScriptVM::DoReturn()
{
    if (!Need(1))
        return false;
    const tFrame frame = fFrames[fFrameTop];
    // Taken off without being freed, so the result outlives the entries popped under it. With base
    // 6 and entries 7 to 9, 7 and 8 are freed and the result ends at 7.
    tScriptStackElement result = fStack[fTop--];
    // Whatever the activation left (its loop entries and TRY markers) goes with it.
    if (fTop > frame.base)
        Pop(fTop - frame.base);
    // The base of an invoked script is the entry owning that script, so it is now on top and goes
    // too. INVOKE leaves no value, so the result is freed.
    if (frame.invoked) {
        Pop(1); // the invoked script
        FreeValue(result);
    }
    LeaveFrame(frame);
    if (!frame.invoked)
        fStack[++fTop] = result;
    return true;
}

// Turns the file name's stack entry into the one that owns the script, which lives there until the
// entry is popped.
bool CScriptVM::DoInvoke()
{
    if (!Need(1))
        return false;
    tScriptStackElement& entry = fStack[fTop];
    if (entry.fType != kSymString)
        return Fail(103);
    if (fFrameTop >= kFrameCount - 1)
        return Fail(124);
    // Preset so that a missing manager, or a loader that returns null and leaves the error alone,
    // still reports 137.
    CScriptError error(137, 0);
    CScript* script = fManager ? fManager->MakeScriptFromFile(TextOf(entry.fValue.fString), error) : nullptr;
    if (error.Error() || !script) {
        delete script;
        fError = error.Error() ? error : CScriptError(137, 0);
        if (fError.fStringParameter.IsEmpty())
            fError.fStringParameter = TextOf(entry.fValue.fString);
        Pop(1);
        return false;
    }
    if (!script->IsInitialized())
        script->Initialize();
    delete entry.fValue.fString;
    SetPointer(entry, kStackInvokedScript, script);
    // base is the script's own entry, which must stay while it runs. The caller's locals are saved
    // here before the empty activation replaces them.
    fFrames[++fFrameTop] = tFrame{fScript, fIndex + 1, fTop, fCurrentLine, fLocals, fSlotMark, true};
    SetUpScriptForExecution(script);
    fLocals = tActivation{};
    fIndex = 0;
    return true;
}
