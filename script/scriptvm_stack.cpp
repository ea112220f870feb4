// The script machine's helpers: failing with an error number, the data stack's entries (room,
// operands, freeing and copying values), conversions of entries to numbers, and the locals of
// activations (tables, slots and the lookup of a symbol's variable).
#include "script/scriptvm.h"

#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm_impl.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// ---- the stack ----

bool CScriptVM::Fail(long number)
{
    // The false result lets a check end in one statement, as in return Fail(102). fStringParameter
    // keeps what it held.
    fError.fNumber = number;
    return false;
}

bool CScriptVM::Fail(long number, const char* parameter)
{
    fError.fNumber = number;
    fError.fStringParameter = parameter ? parameter : "";
    return false;
}

bool CScriptVM::Need(int operands)
{
    // fTop is the index of the top entry and -1 when the stack is empty, so fTop + 1 is the number
    // of entries. A negative count fails like a missing operand.
    return operands < 0 || fTop + 1 < operands ? Fail(102) : true;
}

bool CScriptVM::Room(int entries)
{
    // fTop + entries is the top index after the pushes, and the last usable index is kStackSize -
    // 1.
    return fTop + entries >= kStackSize ? Fail(101) : true;
}

void CScriptVM::FreeValue(tScriptStackElement& entry)
{
    // Switched on as a plain integer because the stack holds kinds beyond the symbol types. A
    // kStackVariableRef entry falls to the default, since its symbol is borrowed.
    switch (static_cast<int32_t>(entry.fType)) {
    case kSymString: delete entry.fValue.fString; break;
    case kSymRecord: delete entry.fValue.fRecord; break;
    case kSymObject:
        if (entry.fValue.fObject)
            entry.fValue.fObject->Release();
        break;
    case kStackInvokedScript: delete PointerOf<CScript>(entry); break;
    case kStackErrorMarker: delete PointerOf<tErrorMarker>(entry); break;
    default: break;
    }
    // Without this reset, a second call on the same entry would delete or release the value again.
    entry.fType = kSymUninitialised;
    entry.fValue.fBits = 0;
}

void CScriptVM::Pop(int count)
{
    for (; count > 0 && fTop >= 0; --count) {
        tScriptStackElement& entry = fStack[fTop--];
        // Relies on every kind that owns something being at or above kSymString; lower kinds are
        // dropped by moving fTop alone.
        if (entry.fType >= kSymString)
            FreeValue(entry);
    }
}

bool CScriptVM::CopyScriptValue(etSymbolType type, utSymbolValue& destination, utSymbolValue source)
{
    // The destination is overwritten without being freed, so it must own nothing on entry. Strings
    // and records become separate copies, a null one giving a new empty value; an object is shared
    // and gains a reference.
    switch (type) {
    case kSymString: destination.fString = new TDynString(source.fString ? *source.fString : TDynString()); break;
    case kSymRecord: destination.fRecord = source.fRecord ? source.fRecord->Clone() : new CScriptRecord; break;
    case kSymObject:
        destination.fObject = source.fObject;
        if (source.fObject)
            source.fObject->AddReference();
        break;
    default: destination = source; break;
    }
    return true;
}

// ---- conversions ----

bool CScriptVM::ForceStackToNumeric(int depth)
{
    // Depth counts down from the top, which is 0: with one entry, fTop is 0 and depth 1 fails.
    if (fTop - depth < 0)
        return Fail(102);
    tScriptStackElement& entry = fStack[fTop - depth];
    switch (entry.fType) {
    case kSymFloat: return true;
    case kSymInteger:
        entry.fValue.fFloat = entry.fValue.fInteger;
        entry.fType = kSymFloat;
        return true;
    case kSymString: {
        const char* text = TextOf(entry.fValue.fString);
        char* end = nullptr;
        const double value = strtod(text, &end);
        // Only the start must be a number: "12abc" gives 12, while "" and "abc" fail and leave the
        // string on the stack.
        if (!*text || end == text)
            return Fail(104);
        // The number shares storage with the string's pointer, so the string has to go before
        // fFloat is written.
        delete entry.fValue.fString;
        entry.fType = kSymFloat;
        entry.fValue.fFloat = value;
        return true;
    }
    case kSymUninitialised: return Fail(119);
    default: return Fail(104);
    }
}

bool CScriptVM::TopTwoNumeric()
{
    if (fTop >= 1 && fStack[fTop - 1].fType == kSymFloat && fStack[fTop].fType == kSymFloat)
        return true;
    // The lower entry goes first. If it fails, the top one stays unconverted; if the top one
    // fails, the lower may already be a Float.
    return ForceStackToNumeric(1) && ForceStackToNumeric(0);
}

bool CScriptVM::ForceStackToInteger(int depth)
{
    // An Integer is left alone; other kinds pass through Float, so the string "3.9" ends as 3 and
    // -3.9 as -3.
    if (fTop - depth >= 0 && fStack[fTop - depth].fType == kSymInteger)
        return true;
    if (!ForceStackToNumeric(depth))
        return false;
    tScriptStackElement& entry = fStack[fTop - depth];
    entry.fValue.fInteger = ToInteger(entry.fValue.fFloat);
    entry.fType = kSymInteger;
    return true;
}

// ---- locals ----

void CScriptVM::DeleteSymbolTable(tLocals* table)
{
    if (!table)
        return;
    for (CSymbolTableEntry* entry : *table) {
        entry->DeleteValue();
        // Entries are kept for NewLocal to hand out again, their values already freed.
        fSpareLocals.push_back(entry);
    }
    // The entries now belong to fSpareLocals; left in the table too, they would be reachable from
    // two activations once both are reused.
    table->clear();
    fSpareTables.push_back(table);
}

CScriptVM::tLocals* CScriptVM::NewSymbolTable()
{
    if (fSpareTables.empty())
        return new tLocals;
    tLocals* table = fSpareTables.back();
    fSpareTables.pop_back();
    return table;
}

CSymbolTableEntry* CScriptVM::NewLocal(const CSymbolTableEntry& model)
{
    CSymbolTableEntry* local;
    if (fSpareLocals.empty()) {
        local = new CSymbolTableEntry;
    } else {
        local = fSpareLocals.back();
        fSpareLocals.pop_back();
    }
    // Only the identity comes from the model; its value is not copied.
    local->fID = model.fID;
    local->fSpace = model.fSpace;
    if (local->fName != model.fName)
        local->fName = model.fName;
    local->fArgumentOrder = model.fArgumentOrder;
    return local;
}

const char* CScriptVM::NameAt(int32_t offset)
{
    fNameBuffer = fScript->GetStringReference(offset);
    return fNameBuffer;
}

CSymbolTableEntry* CScriptVM::GetSymbol(int32_t id)
{
    CSymbolTableEntry* symbol = fScript->SymbolByID(id);
    // The usual case: a symbol of the running activation's space is found by its slot number,
    // without a search.
    if (symbol && symbol->fSpace == fLocals.space) {
        const int32_t slot = fScript->SlotsByID()[static_cast<size_t>(id)];
        if (slot >= 0 && slot < fLocals.slotCount)
            return &fLocals.slotBase[slot];
    }
    // Locals that have no slot here, added at the end of this function by an earlier lookup of the
    // same id.
    if (fLocals.extras)
        for (CSymbolTableEntry* local : *fLocals.extras)
            if (local->fID == id)
                return local;
    for (int32_t slot = 0; slot < fLocals.slotCount; ++slot)
        if (fLocals.slotBase[slot].fID == id)
            return &fLocals.slotBase[slot];
    // Tested only after the locals, so an id the script no longer resolves can still match one of
    // them.
    if (!symbol)
        return nullptr;
    if (symbol->fSpace == kSpaceGlobal || symbol->fSpace == kSpaceProperty)
        return symbol;
    // The table is made on first need. EndActivation takes a non-null extras as a reason to call
    // FreeLocals.
    if (!fLocals.extras)
        fLocals.extras = NewSymbolTable();
    CSymbolTableEntry* local = NewLocal(*symbol);
    fLocals.extras->push_back(local);
    return local;
}

// The chunk after the one in use, with room for count slots: the chunks past the mark are
// free, so one too small is replaced.
void CScriptVM::NextSlotChunk(int count)
{
    const int chunk = fSlotMark.at ? fSlotMark.chunk + 1 : 0;
    if (static_cast<size_t>(chunk) == fSlotChunks.size() || fSlotChunks[static_cast<size_t>(chunk)]->capacity < count) {
        constexpr int kChunkSlots = 1024;
        auto fresh = std::make_unique<tSlotChunk>();
        // A request for 10 slots makes a chunk of 1024, one for 3000 a chunk of exactly 3000.
        fresh->capacity = count > kChunkSlots ? count : kChunkSlots;
        fresh->entries = std::make_unique<CSymbolTableEntry[]>(static_cast<size_t>(fresh->capacity));
        // Starts zeroed, so a layout with a nonzero serial finds none of these slots prepared.
        fresh->prepared = std::make_unique<uint64_t[]>(static_cast<size_t>(fresh->capacity));
        if (static_cast<size_t>(chunk) == fSlotChunks.size())
            fSlotChunks.push_back(std::move(fresh));
        else
            fSlotChunks[static_cast<size_t>(chunk)] = std::move(fresh);
    }
    // What is left of the previous chunk stays unused, which keeps each activation's block
    // contiguous. EndActivation goes back to it by restoring the frame's mark.
    fSlotMark = tSlotMark{chunk, 0, fSlotChunks[static_cast<size_t>(chunk)].get()};
}

void CScriptVM::NameSlots(CSymbolTableEntry* block, uint64_t* prepared, const CScript::tLocalLayout& layout)
{
    // Names outlive the activation: when the same layout next takes the same slots, the serials
    // match and TakeSlots skips this call. Values are not touched here, as TakeSlots has already
    // cleared them.
    for (size_t i = 0; i < layout.symbols.size(); ++i)
        if (prepared[i] != layout.serial) {
            const CSymbolTableEntry& model = *layout.symbols[i];
            block[i].fID = model.fID;
            block[i].fSpace = model.fSpace;
            block[i].fName = model.fName;
            block[i].fArgumentOrder = model.fArgumentOrder;
            prepared[i] = layout.serial;
        }
}

void CScriptVM::FreeLocals()
{
    for (int32_t slot = 0; slot < fLocals.slotCount; ++slot)
        if (fLocals.slotBase[slot].fType >= kSymString)
            fLocals.slotBase[slot].DeleteValue();
    DeleteSymbolTable(fLocals.extras);
    // The table is now among the spares, so a pointer kept here could free it twice or reach
    // another activation's locals.
    fLocals.extras = nullptr;
}
