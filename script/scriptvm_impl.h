// What the script machine's sources share beside its class: the kinds of stack entry that only
// they use, the views of an entry's value as a pointer, the conversions every part needs, and the
// slot stack's steps that the quick loop and the calls inline. Only the machine's sources read it.
#pragma once

#include "script/scriptvm.h"

#include <climits>
#include <cstdint>

namespace {

constexpr int32_t kStackVariableRef = 23; // a symbol-table entry reached by LoadRef, borrowed

template <typename T>
T* PointerOf(const tScriptStackElement& entry)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(entry.fValue.fBits));
}

template <typename T>
void SetPointer(tScriptStackElement& entry, int32_t type, T* pointer)
{
    entry.fType = static_cast<etSymbolType>(type);
    entry.fValue.fBits = static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The kinds that may live in variables and record items.
inline bool IsValue(int32_t type)
{
    constexpr uint32_t kValues = 1u << kSymUninitialised | 1u << kSymInteger | 1u << kSymFloat | 1u << kSymString |
                                 1u << kSymRecord | 1u << kSymObject;
    return static_cast<uint32_t>(type) < 32 && (kValues >> type & 1u) != 0;
}

// Truncated toward zero into 32 bits; values beyond are held at its ends, NaN gives 0.
inline int32_t ToInteger(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline const char* TextOf(const TDynString* text)
{
    return text && text->StringRef() ? text->StringRef() : "";
}

} // namespace

CSymbolTableEntry* CScriptVM::TakeSlots(const CScript::tLocalLayout& layout)
{
    const int count = layout.slotCount;
    if (count == 0)
        return nullptr;
    if (!fSlotMark.at || fSlotMark.used + count > fSlotMark.at->capacity)
        NextSlotChunk(count);
    CSymbolTableEntry* const block = fSlotMark.at->entries.get() + fSlotMark.used;
    uint64_t* const prepared = fSlotMark.at->prepared.get() + fSlotMark.used;
    const uint64_t serial = layout.serial;
    fSlotMark.used += count;
    bool named = true;
    for (int i = 0; i < count; ++i) {
        block[i].fType = kSymUninitialised;
        block[i].fValue.fBits = 0;
        named = named && prepared[i] == serial;
    }
    if (!named) [[unlikely]]
        NameSlots(block, prepared, layout);
    return block;
}

// Frees the running activation's locals and makes the frame's (its caller's) current.
void CScriptVM::EndActivation(const tFrame& frame)
{
    bool owns = fLocals.extras != nullptr;
    for (int32_t slot = 0; slot < fLocals.slotCount; ++slot)
        owns = owns || fLocals.slotBase[slot].fType >= kSymString;
    if (owns) [[unlikely]]
        FreeLocals();
    fLocals = frame.locals;
    fSlotMark = frame.mark;
}

// Ends the running activation and goes back to its caller: script, line and next instruction;
// the frame is popped.
void CScriptVM::LeaveFrame(const tFrame& frame)
{
    EndActivation(frame);
    if (frame.script != fScript)
        SetUpScriptForExecution(frame.script);
    fCurrentLine = frame.line;
    fIndex = frame.returnIndex;
    --fFrameTop;
}
