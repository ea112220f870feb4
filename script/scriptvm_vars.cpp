// The script machine's variables and data: loading and storing variables, record fields and
// object properties, and subscripts and references (indexed loads and stores, references to
// items and fields).
#include "script/scriptvm.h"

#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm_impl.h"

#include <cstdint>

// ---- variables and properties ----

bool CScriptVM::DoLoad(int32_t id, int32_t nameOffset, bool reference)
{
    // Room is checked before anything is written, because the next steps push an entry
    // unconditionally.
    if (!Room())
        return false;
    const char* name = nameOffset ? NameAt(nameOffset) : nullptr;
    tScriptStackElement& entry = fStack[++fTop];
    // The entry starts out empty, so the failure path below can pass it to FreeValue even when no
    // value was ever loaded into it.
    entry.fType = kSymUninitialised;
    entry.fValue.fBits = 0;
    bool ok = true;
    // Id 0 stands for the application object instead of a symbol. With a name it yields that
    // property, without one the object itself, and no reference can be made to either.
    if (id == 0) {
        CScriptProxyObject* application = fManager ? fManager->GetApplicationObject() : nullptr;
        if (reference) {
            ok = Fail(43, name);
        } else if (name) {
            ok = LoadProperty(application, name);
        } else if (!application) {
            ok = Fail(122);
        } else {
            // The entry needs a reference of its own, because it is later released like any other
            // object value on the stack.
            application->AddReference();
            entry.fType = kSymObject;
            entry.fValue.fObject = application;
        }
    } else if (CSymbolTableEntry* symbol = GetSymbol(id); !symbol) {
        ok = Fail(109);
    } else if (name && symbol->fType == kSymObject) {
        ok = reference ? Fail(43, name) : LoadProperty(symbol->fValue.fObject, name);
    } else if (name && symbol->fType == kSymRecord) {
        // A reference points at the item inside the record, so a later store changes the record in
        // place. A plain load gets a copy that is independent of it.
        CScriptRecordItem* item = symbol->fValue.fRecord->GetAt(name);
        if (!item) {
            ok = Fail(203, name);
        } else if (reference) {
            SetPointer(entry, kStackItemRef, item);
        } else {
            entry.fType = item->fType;
            CopyScriptValue(item->fType, entry.fValue, item->fValue);
        }
    } else {
        CSymbolTableEntry* target = symbol;
        if (name && symbol->fType == kSymUninitialised) {
            // A script's name (or SELF, the running script): its property or script-level variable.
            CScript* script = symbol->fName.IsEmpty() ? fScript
                              : fManager                 ? fManager->FindScript(TextOf(&symbol->fName))
                                                         : nullptr;
            if (script) {
                const int32_t found = script->FindSymbol(name, kSpaceProperty, kFindAnywhere);
                target = found == kSymbolNotFound ? nullptr : script->SymbolByID(found);
                // The search runs with kFindAnywhere, so the space of the symbol found is checked
                // here. Only globals and properties can be reached through a script's name.
                if (!target || (target->fSpace != kSpaceGlobal && target->fSpace != kSpaceProperty))
                    ok = Fail(146, TextOf(&symbol->fName));
                // The name is used up by the lookup. Clearing it lets the found symbol pass the
                // reference check below and be loaded as a whole variable instead of as a field.
                name = nullptr;
            }
        }
        // A field of a value that has none cannot be a target (as a.b = v cannot): the reference
        // would lead to the variable itself and the store would replace it whole.
        if (ok && reference && name)
            ok = Fail(120);
        // After a failed script lookup target may be null, so it must not be touched unless ok
        // still holds.
        if (ok) {
            if (reference)
                SetPointer(entry, kStackVariableRef, target);
            else
                ok = LoadFromSymbol(target, name != nullptr);
        }
    }
    // Undoes the push, so a failed load leaves the stack at the height it had on entry.
    if (!ok) {
        FreeValue(entry);
        --fTop;
    }
    return ok;
}

// Fills the entry that DoLoad has already pushed and never changes fTop; on failure the caller
// removes the entry. A true named means a field was asked for and has not been resolved.
bool CScriptVM::LoadFromSymbol(CSymbolTableEntry* symbol, bool named)
{
    tScriptStackElement& entry = fStack[fTop];
    switch (symbol->fType) {
    case kSymUninitialised:
        // Loading an unset variable is no error at this point. The entry carries the symbol's id
        // in place of a value, and the variable's name is left in fError.
        entry.fType = kSymUninitialised;
        entry.fValue.fBits = 0;
        entry.fValue.fInteger = symbol->fID;
        fError.fStringParameter = TextOf(&symbol->fName);
        return true;
    case kSymRecord:
    case kSymObject:
        entry.fType = symbol->fType;
        return CopyScriptValue(symbol->fType, entry.fValue, symbol->fValue);
    default:
        // Only records and objects have fields, so a name on a plain value such as an integer or a
        // string ends here.
        if (named)
            return Fail(121);
        entry.fType = symbol->fType;
        return CopyScriptValue(symbol->fType, entry.fValue, symbol->fValue);
    }
}

// Overwrites the top entry without freeing what was there, so the caller must have pushed an empty
// one first. The entry is written only once every check has passed.
bool CScriptVM::LoadProperty(CScriptProxyObject* object, const char* name)
{
    if (!object)
        return Fail(203, name);
    // The script can still hold an object that is no longer valid, so this is asked before any
    // property call, and the object itself fills in the error.
    if (!object->IsObjectValid()) {
        object->GoneError(fError);
        return false;
    }
    const long id = object->PropertyIDFromName(name);
    if (id == 0)
        return Fail(203, name);
    etSymbolType type = kSymUninitialised;
    utSymbolValue value{};
    if (!object->GetProperty(type, value, id))
        return Fail(117, name);
    // The stack should hold only types that IsValue accepts. Anything else a property reports,
    // including "not supplied", becomes an uninitialised entry with cleared bits.
    if (type == kSymNotSupplied || !IsValue(type)) {
        type = kSymUninitialised;
        value.fBits = 0;
    }
    // Other code, such as DoSubscript, dereferences fString without a test, so a null string is
    // replaced by an empty one.
    if (type == kSymString && !value.fString)
        value.fString = new TDynString;
    fStack[fTop].fType = type;
    fStack[fTop].fValue = value;
    return true;
}

// Takes the value from the top of the stack. It is removed only when the store succeeds; after a
// failure it is still there.
bool CScriptVM::DoStore(int32_t id, int32_t nameOffset)
{
    if (!Need(1))
        return false;
    const char* name = nameOffset ? NameAt(nameOffset) : nullptr;
    if (!IsValue(fStack[fTop].fType))
        return Fail(109);
    if (id == 0) {
        CScriptProxyObject* application = fManager ? fManager->GetApplicationObject() : nullptr;
        // The application object itself cannot be replaced, only its properties can be set.
        if (!name)
            return Fail(120);
        if (!application)
            return Fail(203, name);
        const long property = application->PropertyIDFromName(name);
        if (property == 0)
            return Fail(203, name);
        if (!application->SetProperty(fStack[fTop].fType, fStack[fTop].fValue, property))
            return Fail(117, name);
        Pop(1);
        return true;
    }
    CSymbolTableEntry* symbol = GetSymbol(id);
    if (!symbol)
        return Fail(109);
    return StoreInto(symbol, name);
}

// Stores the top value into the variable, or into its field or property of that name; the value
// is popped (its ownership passes to the target).
bool CScriptVM::StoreInto(CSymbolTableEntry* symbol, const char* name)
{
    tScriptStackElement& value = fStack[fTop];
    if (!IsValue(value.fType))
        return Fail(109);
    if (!name) {
        symbol->Store(value.fType, value.fValue);
        // A bare decrement, not Pop: Store has taken the value over, and releasing it here would
        // leave the variable with a freed string, record or object.
        --fTop;
        return true;
    }
    if (symbol->fType == kSymObject)
        return DoPropertyStore(symbol->fValue.fObject, name);
    if (symbol->fType == kSymRecord) {
        if (!symbol->fValue.fRecord->SetAt(name, value.fType, value.fValue))
            return Fail(202);
        Pop(1);
        return true;
    }
    // As in DoLoad, the symbol's name is taken as a script's name, and an empty name means the
    // running script.
    CScript* script = symbol->fName.IsEmpty() ? fScript
                      : fManager                 ? fManager->FindScript(TextOf(&symbol->fName))
                                                 : nullptr;
    if (!script)
        return Fail(120);
    const int32_t found = script->FindSymbol(name, kSpaceProperty, kFindAnywhere);
    CSymbolTableEntry* target = found == kSymbolNotFound ? nullptr : script->SymbolByID(found);
    // Unlike a load, a store also refuses methods, so an assignment cannot overwrite a script's
    // method.
    if (!target || (target->fSpace != kSpaceGlobal && target->fSpace != kSpaceProperty) || target->fType == kSymMethod)
        return Fail(146, name);
    target->Store(value.fType, value.fValue);
    --fTop;
    return true;
}

// Works on the top entry whatever lies beneath it, so both StoreInto and DoStoreIndir can use it.
// The value is popped on success only.
bool CScriptVM::DoPropertyStore(CScriptProxyObject* object, const char* name)
{
    if (!object)
        return Fail(122);
    if (!object->IsObjectValid()) {
        object->GoneError(fError);
        return false;
    }
    const long id = object->PropertyIDFromName(name);
    if (id == 0)
        return Fail(203, name);
    if (!object->SetProperty(fStack[fTop].fType, fStack[fTop].fValue, id))
        return Fail(127, name);
    Pop(1);
    return true;
}

// ---- subscripts and references ----

bool CScriptVM::DoSubscript(int count)
{
    if (count != 1 && count != 2)
        return Fail(100);
    if (!Need(count + 1))
        return false;
    // The base is the number scripts give to the first item. It is subtracted in 64 bits, so an
    // index near the int32_t limits cannot wrap round into the valid range.
    const int32_t base = fScript->GetSubscriptBase();
    // The subject lies below its subscripts: with count 2 it is at fTop - 2, the first bound at
    // fTop - 1 and the last bound on top.
    tScriptStackElement& subject = fStack[fTop - count];
    utSymbolValue result{};
    etSymbolType type = kSymUninitialised;
    if (count == 1) {
        tScriptStackElement& index = fStack[fTop];
        if (subject.fType == kSymString) {
            if (index.fType != kSymInteger && index.fType != kSymFloat)
                return Fail(104);
            const int64_t position = index.fType == kSymInteger ? int64_t(index.fValue.fInteger) - base
                                                                : ToInteger(index.fValue.fFloat - base);
            const TDynString& text = *subject.fValue.fString;
            // A position outside the text gives an empty string, not an error, whereas a record
            // fails with 202. With base 1, "abc" subscripted by 2 gives position 1 and so "b".
            result.fString = position >= 0 && position < text.GetLength() ? new TDynString(TextOf(&text) + position, 1) : new TDynString;
            type = kSymString;
        } else if (subject.fType == kSymRecord) {
            CScriptRecordItem* item = nullptr;
            if (index.fType == kSymString) {
                item = subject.fValue.fRecord->GetAt(TextOf(index.fValue.fString));
            } else if (index.fType == kSymInteger || index.fType == kSymFloat) {
                const int64_t position = index.fType == kSymInteger ? int64_t(index.fValue.fInteger) - base
                                                                    : ToInteger(index.fValue.fFloat - base);
                // The range is tested on the 64-bit position, before the cast to int could cut it
                // down to a valid-looking index.
                if (position >= 0 && position < subject.fValue.fRecord->GetCount())
                    item = subject.fValue.fRecord->GetAt(static_cast<int>(position));
            } else {
                return Fail(112);
            }
            if (!item)
                return Fail(202);
            type = item->fType;
            // The item is copied because the record that holds it is freed below, before the
            // result is put in its place.
            CopyScriptValue(item->fType, result, item->fValue);
        } else {
            return Fail(111);
        }
    } else {
        if (!ForceStackToInteger(1) || !ForceStackToInteger(0)) {
            fError.fStringParameter = "";
            return Fail(104);
        }
        const int64_t first = int64_t(fStack[fTop - 1].fValue.fInteger) - base;
        const int64_t last = int64_t(fStack[fTop].fValue.fInteger) - base;
        if (subject.fType == kSymString) {
            const TDynString& text = *subject.fValue.fString;
            // The bounds are clipped to the text. With base 1, "abcde" from 2 to 9 gives first 1
            // and last 8; to becomes 4, and four characters, "bcde", are taken.
            const int64_t from = first < 0 ? 0 : first;
            const int64_t to = last >= text.GetLength() ? text.GetLength() - 1 : last;
            result.fString = from <= to && from < text.GetLength() ? new TDynString(TextOf(&text) + from, static_cast<int>(to - from + 1)) : new TDynString;
            type = kSymString;
        } else if (subject.fType == kSymRecord) {
            auto* record = new CScriptRecord;
            const int64_t limit = subject.fValue.fRecord->GetCount() - 1;
            // Both bounds are clamped before narrowing, to just outside the record at most, so an
            // empty range stays empty. With three items limit is 2; bounds of 7 and 9 become from
            // 3 and to 2, and the new record gets no items.
            const int from = static_cast<int>(first < 0 ? 0 : first > limit + 1 ? limit + 1 : first);
            const int to = static_cast<int>(last > limit ? limit : last < -1 ? -1 : last);
            if (from <= to)
                record->CopyItems(*subject.fValue.fRecord, from, to);
            result.fRecord = record;
            type = kSymRecord;
        } else {
            return Fail(111);
        }
    }
    // The result is complete by now, so the subscripts can go first and then the subject, whose
    // slot becomes the new top and takes the result.
    Pop(count);
    FreeValue(fStack[fTop]);
    fStack[fTop].fType = type;
    fStack[fTop].fValue = result;
    return true;
}

// Stores the top value into part of type and target, which are the caller's own storage and may be
// replaced. The subscripts lie below the value. Need is not called here, so the caller must make
// sure that count + 1 entries exist. Success pops them all.
bool CScriptVM::DoIndexedStore(etSymbolType& type, utSymbolValue& target, int count, bool convert)
{
    if (count != 1 && count != 2)
        return Fail(132);
    const int32_t base = fScript->GetSubscriptBase();
    tScriptStackElement& value = fStack[fTop];
    if (!IsValue(value.fType))
        return Fail(109);
    // Used only after the new value has been built, so every failure before it leaves the old
    // target intact.
    const auto replaceTarget = [&](etSymbolType newType, utSymbolValue newValue) {
        tScriptStackElement old{type, target};
        FreeValue(old);
        type = newType;
        target = newValue;
    };
    // The depth is counted from the top, where the value is at 0, the last subscript at 1 and the
    // first of two at 2. The entry is converted in place.
    const auto integerIndex = [&](int depth, int32_t& result) {
        if (!ForceStackToInteger(depth)) {
            fError.fStringParameter = "";
            return Fail(132);
        }
        result = fStack[fTop - depth].fValue.fInteger;
        return true;
    };
    // Unlike the other failures here, a bad bound removes the value and its subscripts before it
    // reports the error.
    const auto outOfBounds = [&] {
        Pop(count + 1);
        return Fail(202);
    };

    if (type == kSymRecord) {
        if (count == 2)
            return Fail(132);
        tScriptStackElement& index = fStack[fTop - 1];
        CScriptRecord* record = target.fRecord;
        if (index.fType == kSymString) {
            if (!record->SetAt(TextOf(index.fValue.fString), value.fType, value.fValue))
                return Fail(202);
        } else if (index.fType == kSymInteger || index.fType == kSymFloat) {
            int32_t position = 0;
            integerIndex(1, position);
            const int64_t at = int64_t(position) - base;
            // One position past the end is let through to SetAt. With base 1 and two items, index
            // 3 gives at 2 and is accepted, while 4 is out of bounds.
            if (at < 0 || at > record->GetCount())
                return outOfBounds();
            if (!record->SetAt(static_cast<int>(at), value.fType, value.fValue))
                return Fail(202);
        } else {
            return Fail(132);
        }
        Pop(count + 1);
        return true;
    }

    if (type == kSymString) {
        if (value.fType != kSymString)
            return Fail(103);
        TDynString& text = *target.fString;
        const char* source = TextOf(value.fValue.fString);
        if (count == 1) {
            int32_t position = 0;
            if (!integerIndex(1, position))
                return false;
            // A position just behind the last character is allowed and makes the store a plain
            // append.
            if (position < base || int64_t(position) - base > text.GetLength())
                return outOfBounds();
            // A single subscript replaces everything from that position on, not one character.
            // With base 1, storing "xy" at 3 in "abcd" keeps "ab" and gives "abxy".
            text.Truncate(position - base);
            text += *value.fValue.fString;
        } else {
            int32_t first = 0, last = 0;
            if (!integerIndex(2, first) || !integerIndex(1, last))
                return false;
            // The start may be at most one past the end of the text. The end only has to be no
            // smaller than the start and has no upper limit here.
            if (first < base || last < base || first > last || int64_t(first) - base > text.GetLength())
                return outOfBounds();
            text.SetMid(first - base, last - base, source);
        }
        Pop(count + 1);
        return true;
    }

    // From here on the target is neither record nor string, so it has no parts to store into. With
    // convert set, it is replaced by a new record or string.
    if (!convert)
        return Fail(111);
    utSymbolValue made{};
    if (count == 1) {
        tScriptStackElement& index = fStack[fTop - 1];
        auto* record = new CScriptRecord;
        if (index.fType == kSymString) {
            // A string subscript becomes the name of the new record's single item; a numeric one
            // leaves that item without a name.
            record->Concatenate(new CScriptRecordItem(*index.fValue.fString, value.fType, value.fValue, false));
        } else {
            int32_t position = 0;
            if (!integerIndex(1, position)) {
                delete record;
                return false;
            }
            // The new record has just one item, so the only number that can be stored to is the
            // base itself.
            if (position != base) {
                delete record;
                return outOfBounds();
            }
            record->Concatenate(new CScriptRecordItem(TDynString(""), value.fType, value.fValue, false));
        }
        made.fRecord = record;
        replaceTarget(kSymRecord, made);
    } else {
        if (value.fType != kSymString)
            return Fail(132);
        int32_t first = 0, last = 0;
        if (!integerIndex(2, first) || !integerIndex(1, last))
            return false;
        // A new string has nothing before the stored part, so the range must begin at the base.
        if (first != base || last < base)
            return outOfBounds();
        auto* text = new TDynString(*value.fValue.fString);
        // The string must cover the whole range. With base 1, storing "abc" into 1 to 5 asks for 5
        // characters, so the text of 3 is extended to 5.
        if (text->GetLength() < last - base + 1)
            text->Extend(last - base + 1);
        made.fString = text;
        replaceTarget(kSymString, made);
    }
    Pop(count + 1);
    return true;
}

// Entries (reference, index): the reference becomes one to the selected item.
bool CScriptVM::DoLoadRefIndexed()
{
    if (!Need(2))
        return false;
    tScriptStackElement& ref = fStack[fTop - 1];
    tScriptStackElement& index = fStack[fTop];
    CScriptRecord* record = nullptr;
    // The record may be held by a variable or be nested as an item of another record. Either way
    // it is used in place, without a copy.
    if (ref.fType == kStackVariableRef && PointerOf<CSymbolTableEntry>(ref)->fType == kSymRecord)
        record = PointerOf<CSymbolTableEntry>(ref)->fValue.fRecord;
    else if (ref.fType == kStackItemRef && PointerOf<CScriptRecordItem>(ref)->fType == kSymRecord)
        record = PointerOf<CScriptRecordItem>(ref)->fValue.fRecord;
    else
        return Fail(114);
    CScriptRecordItem* item = nullptr;
    if (index.fType == kSymString) {
        item = record->GetAt(TextOf(index.fValue.fString));
    } else {
        if (!ForceStackToInteger(0)) {
            fError.fStringParameter = "";
            return Fail(132);
        }
        const int64_t position = int64_t(index.fValue.fInteger) - fScript->GetSubscriptBase();
        if (position >= 0 && position < record->GetCount())
            item = record->GetAt(static_cast<int>(position));
    }
    if (!item)
        return Fail(202);
    // The index is no longer needed once the item is found. The slot below it can then be
    // overwritten without a release, because references on the stack are borrowed and the item
    // belongs to its record.
    Pop(1);
    SetPointer(fStack[fTop], kStackItemRef, item);
    return true;
}

// Turns the reference on top into one to the named field. Repeated calls can thus walk down nested
// records, with the stack height unchanged. The name is required here, so the offset is not tested
// for 0.
bool CScriptVM::DoLoadIndirRef(int32_t nameOffset)
{
    if (!Need(1))
        return false;
    const char* name = NameAt(nameOffset);
    tScriptStackElement& ref = fStack[fTop];
    CScriptRecord* record = nullptr;
    if (ref.fType == kStackItemRef && PointerOf<CScriptRecordItem>(ref)->fType == kSymRecord)
        record = PointerOf<CScriptRecordItem>(ref)->fValue.fRecord;
    else if (ref.fType == kStackVariableRef && PointerOf<CSymbolTableEntry>(ref)->fType == kSymRecord)
        record = PointerOf<CSymbolTableEntry>(ref)->fValue.fRecord;
    if (!record)
        return Fail(44, name);
    CScriptRecordItem* item = record->GetAt(name);
    if (!item)
        return Fail(44, name);
    SetPointer(ref, kStackItemRef, item);
    return true;
}

// Expects the reference with the value on top of it. Each successful branch removes just the
// value, and the shared end drops the reference; a failure leaves the reference in place.
bool CScriptVM::DoStoreIndir(int32_t nameOffset)
{
    if (!Need(2))
        return false;
    const char* name = nameOffset ? NameAt(nameOffset) : nullptr;
    tScriptStackElement& ref = fStack[fTop - 1];
    tScriptStackElement& value = fStack[fTop];
    if (!IsValue(value.fType))
        return Fail(109);
    bool ok = true;
    if (ref.fType == kStackVariableRef) {
        ok = StoreInto(PointerOf<CSymbolTableEntry>(ref), name);
    } else if (ref.fType == kStackBorrowedObject) {
        // A borrowed object can only have a property set; without a name there is nothing to store
        // into.
        ok = name ? DoPropertyStore(PointerOf<CScriptProxyObject>(ref), name) : Fail(43, "");
    } else if (ref.fType == kStackItemRef) {
        CScriptRecordItem* item = PointerOf<CScriptRecordItem>(ref);
        if (name) {
            if (item->fType != kSymRecord)
                return Fail(43, name);
            if (!item->fValue.fRecord->SetAt(name, value.fType, value.fValue))
                return Fail(202);
            Pop(1);
        } else {
            // The item's old value is released before the new one is moved in. The item then owns
            // the value, so the stack entry is dropped without being freed.
            tScriptStackElement old{item->fType, item->fValue};
            FreeValue(old);
            item->fType = value.fType;
            item->fValue = value.fValue;
            --fTop;
        }
    } else {
        return Fail(43, name ? name : "");
    }
    if (ok)
        --fTop; // the reference is borrowed
    return ok;
}
