/*
 * Holds a compiled script: its symbols, instruction code, constant data and source lines.
 * CompileFromLineSource lets the compiler fill these, and Initialize then gives the declared
 * variables their starting values from the data. The symbol list owns the entries; everything else
 * refers to them by plain pointer. Lookups by ID, space or call position go through fIndex, a set
 * of tables which const methods fill as needed and BuildIndex resets as a whole. Names and texts
 * for listings are returned in buffers that the next call of the same method overwrites.
 */
#include "script/script.h"

#include "foundation/icc.h"
#include "script/linesource.h"
#include "script/scriptcompiler.h"
#include "script/scriptmgr.h"
#include "script/scriptops.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"

#include <atomic>
#include <cstdio>
#include <cstring>

const char* ScriptTypeName(long type)
{
    // One buffer serves all calls, so a result must be used or copied before the next call; two
    // types cannot be named in one output statement.
    static char buffer[40];
    const char* name = nullptr;
    switch (type) {
    case kSymInteger: name = "Integer"; break;
    case kSymFloat: name = "Float"; break;
    case kSymString: name = "String"; break;
    case kSymVariable: name = "Variable"; break;
    case kSymList: name = "List"; break;
    case kSymRecord: name = "Record"; break;
    case kSymReference: name = "Reference"; break;
    case kSymObject: name = "Object"; break;
    case kSymMethod: name = "Method"; break;
    case kSymLoadMethod: name = "Load Method"; break;
    case kSymQuitMethod: name = "Quit Method"; break;
    case kSymErrorMethod: name = "Error Method"; break;
    case kSymCommandHandler: name = "Command Handler"; break;
    default: break;
    }
    if (name)
        snprintf(buffer, sizeof buffer, "%s", name);
    else
        snprintf(buffer, sizeof buffer, "Unknown (%ld)", type);
    return buffer;
}

// ---- symbols -------------------------------------------------------------------------------

CSymbolTableEntry::CSymbolTableEntry()
{
    // The link carries its own entry as payload, which is how a walk over the list gets back from
    // a link to the symbol.
    fLink.Init(this);
}

CSymbolTableEntry::~CSymbolTableEntry()
{
    DeleteValue();
}

void CSymbolTableEntry::Store(etSymbolType type, utSymbolValue value)
{
    // The entry takes over the new value and frees the old one first. Passing in the pointer it
    // already holds would therefore store freed memory.
    DeleteValue();
    fType = type;
    fValue = value;
}

void CSymbolTableEntry::DeleteValue()
{
    // Strings, records and lists belong to the entry and are deleted; objects are shared and only
    // give back a reference; the other types own nothing.
    switch (fType) {
    case kSymString: delete fValue.fString; break;
    case kSymRecord:
    case kSymList: delete fValue.fRecord; break;
    case kSymObject:
        if (fValue.fObject) fValue.fObject->Release();
        break;
    default: break;
    }
    // Resetting type and bits makes a second call harmless, as when Store is followed by the
    // destructor.
    fType = kSymUninitialised;
    fValue.fBits = 0;
}

// ---- the script ----------------------------------------------------------------------------

CScript::CScript()
{
    fLink.Init(this);
}

CScript::~CScript()
{
    // Takes the first element again on each pass, so it relies on a deleted entry's link leaving
    // the list; otherwise the loop would not end.
    while (CLLChild* link = fSymbols.GetFirstElement())
        delete static_cast<CSymbolTableEntry*>(link->GetPayload());
}

CScriptError CScript::CompileFromLineSource(CScriptManager* manager, CScriptLineSource* source)
{
    CScriptCompiler compiler(source, this);
    // Prepare has to succeed before the compiler asks for a line, because a source may fetch its
    // text there. A null source is reported as an initialization error.
    CScriptError error = source ? source->Prepare() : CScriptError(kCEInitialization, 0);
    if (error.Error())
        return error;
    error = compiler.CompileScript();
    // Only a successful compile is listed, and with masked strings, so the debug output shows how
    // long a script's strings are but not their text.
    if (!error.Error() && manager && manager->KDumpPCodeAfterCompile())
        DumpCode([](const char* line) { DebugMessage("%s", line); }, true);
    return error;
}

int32_t CScript::FindSymbol(const char* name, int32_t space, int mode)
{
    // The first match in list order wins, and new symbols go to the head, so a newer symbol is met
    // first. Suppose "x" exists only as a global and is sought from space 5: kFindOrCreate returns
    // the global's ID, whereas kFindOrCreateInSpace passes it over and makes a new "x" in space 5.
    TDynString wanted(name ? name : "");
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next())) {
        if (symbol->fName.Ustrcmp(wanted) != 0)
            continue;
        if (symbol->fSpace == space ||
            ((mode == kFindAnywhere || mode == kFindOrCreate) &&
             (symbol->fSpace == kSpaceGlobal || symbol->fSpace == kSpaceProperty)))
            return symbol->fID;
    }
    // The two modes that do not create end here, and the symbol list stays as it was.
    if (mode != kFindOrCreate && mode != kFindOrCreateInSpace)
        return kSymbolNotFound;
    auto* symbol = new CSymbolTableEntry;
    symbol->fID = fNextSymbolID++;
    symbol->fSpace = space;
    symbol->fName = wanted;
    fSymbols.AddHead(&symbol->fLink);
    return symbol->fID;
}

CSymbolTableEntry* CScript::GetSymbol(int32_t id, int32_t, int) const
{
    // Walks the whole list; the space and mode arguments play no part, since the ID alone decides.
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next()))
        if (symbol->fID == id)
            return symbol;
    return nullptr;
}

CSymbolTableEntry* CScript::FindSubroutine(const char* name) const
{
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next()))
        if (symbol->fSpace == kSpaceGlobal && symbol->fType == kSymMethod && symbol->fName.Ustrcmp(name) == 0)
            return symbol;
    return nullptr;
}

void CScript::BuildIndex() const
{
    // Drops all the tables together, including parameter lists, layouts and resolved calls.
    // References returned earlier by SpaceSymbols, Parameters or a stored LocalLayout are invalid
    // after this.
    fIndex = tSymbolIndex();
    // Records the next free ID at the time of building. FindSymbol raises that ID with each symbol
    // it makes, so the two differ once a symbol has been added.
    fIndex.builtFor = fNextSymbolID;
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next())) {
        if (symbol->fID >= 0 && symbol->fID < fNextSymbolID) {
            if (fIndex.byID.size() <= static_cast<size_t>(symbol->fID))
                fIndex.byID.resize(static_cast<size_t>(symbol->fID) + 1, nullptr);
            // If two symbols share an ID, the first in the list is kept, which is also the one
            // GetSymbol finds.
            if (!fIndex.byID[static_cast<size_t>(symbol->fID)])
                fIndex.byID[static_cast<size_t>(symbol->fID)] = symbol;
        }
        fIndex.bySpace[symbol->fSpace].push_back(symbol);
    }
    // A slot is a symbol's position within its own space, and -1 means none. If a space lists the
    // IDs 12 and 9, slotByID[12] is 0 and slotByID[9] is 1.
    fIndex.slotByID.assign(fIndex.byID.size(), -1);
    for (const auto& [space, symbols] : fIndex.bySpace)
        for (size_t slot = 0; slot < symbols.size(); ++slot) {
            const int32_t id = symbols[slot]->fID;
            if (id >= 0 && static_cast<size_t>(id) < fIndex.byID.size() && fIndex.byID[static_cast<size_t>(id)] == symbols[slot])
                fIndex.slotByID[static_cast<size_t>(id)] = static_cast<int32_t>(slot);
        }
}

const CScript::tLocalLayout& CScript::LocalLayout(const CSymbolTableEntry* subroutine) const
{
    // Shared by all scripts and threads, so each layout built gets a different number, starting at
    // 1. A changed serial tells a rebuilt layout from the one before, even at the same address.
    static std::atomic<uint64_t> serials{0};
    Index();
    const size_t id = static_cast<size_t>(subroutine->fID);
    const bool known = subroutine->fID >= 0 && id < fIndex.byID.size() && fIndex.byID[id] == subroutine;
    if (!known) {
        // Not one of this script's symbols: no slots, so every local is made on first use.
        static thread_local tLocalLayout empty;
        // The one object per thread is reused, so the next unknown subroutine on that thread
        // overwrites it. The new serial marks the change.
        empty.serial = ++serials;
        empty.subroutine = subroutine;
        // A subroutine's integer value is the number of the space that holds its locals and
        // parameters.
        empty.space = subroutine->fValue.fInteger;
        return empty;
    }
    if (fIndex.layouts.size() <= id)
        fIndex.layouts.resize(fIndex.byID.size());
    // Layouts are held by pointer, so a returned reference does not depend on where the vector
    // keeps its elements.
    std::unique_ptr<tLocalLayout>& layout = fIndex.layouts[id];
    // A stored layout counts only while the subroutine still names the same space. If that
    // changed, the old layout is destroyed and a new one built, and references to the old one end.
    if (layout && layout->space == subroutine->fValue.fInteger)
        return *layout;
    layout = std::make_unique<tLocalLayout>();
    layout->serial = ++serials;
    layout->subroutine = subroutine;
    layout->space = subroutine->fValue.fInteger;
    layout->symbols = SpaceSymbols(layout->space);
    const std::vector<CSymbolTableEntry*>& parameters = Parameters(subroutine);
    // Maps each parameter position to its slot among the locals. If the space lists t, b, a and
    // the parameters are a, b, the result is 2, 1. A position without a symbol keeps -1.
    layout->parameterSlots.assign(parameters.size(), -1);
    for (size_t k = 0; k < parameters.size(); ++k)
        for (size_t slot = 0; slot < layout->symbols.size(); ++slot)
            if (parameters[k] && layout->symbols[slot] == parameters[k]) {
                layout->parameterSlots[k] = static_cast<int32_t>(slot);
                break;
            }
    layout->slotCount = static_cast<int32_t>(layout->symbols.size());
    layout->parameterCount = static_cast<int32_t>(layout->parameterSlots.size());
    return *layout;
}

// Only its address matters: it marks a call position not resolved yet, as distinct from null,
// which records that no subroutine was found.
const CScript::tLocalLayout CScript::kUnresolvedCall;

const CScript::tLocalLayout* CScript::ResolveCallAt(int32_t nameOffset) const
{
    // Must come first, because SubroutineAt brings the index up to date; writing to callAt before
    // that could lose the entry in a rebuild.
    const CSymbolTableEntry* sub = SubroutineAt(nameOffset);
    const tLocalLayout* layout = sub ? &LocalLayout(sub) : nullptr;
    if (sub && SymbolByID(sub->fID) != sub)
        return layout; // not found by its id: its layout is not kept
    // Only positions that can start a data entry are remembered. Entries start at multiples of 4,
    // so offset 36 uses element 9.
    if (nameOffset >= 0 && (nameOffset & 3) == 0 && nameOffset < fData.FileSize()) {
        const size_t at = static_cast<size_t>(nameOffset) / 4;
        if (fIndex.callAt.size() <= at)
            fIndex.callAt.resize(static_cast<size_t>(fData.FileSize()) / 4 + 1, &kUnresolvedCall);
        // Null is stored too, so a call to an unknown name is marked as resolved.
        fIndex.callAt[at] = layout;
    }
    return layout;
}

const std::vector<CSymbolTableEntry*>& CScript::SpaceSymbols(int32_t space) const
{
    // An unknown space gives this shared empty list, so callers need no null check.
    static const std::vector<CSymbolTableEntry*> none;
    const tSymbolIndex& index = Index();
    auto found = index.bySpace.find(space);
    return found == index.bySpace.end() ? none : found->second;
}

namespace {
// Marks a name offset whose subroutine has not been looked up yet.
CSymbolTableEntry* const kUnknownSub = reinterpret_cast<CSymbolTableEntry*>(uintptr_t(1));
} // namespace

CSymbolTableEntry* CScript::SubroutineAt(int32_t nameOffset) const
{
    // Done before fIndex is used below, so that answers stored for an older set of symbols are not
    // returned.
    Index();
    if (nameOffset < 0 || nameOffset >= fData.FileSize())
        return nullptr;
    if ((nameOffset & 3) != 0) {
        TDynString* name = GetString(nameOffset);
        CSymbolTableEntry* sub = name ? FindSubroutine(name->StringRef() ? name->StringRef() : "") : nullptr;
        delete name;
        return sub;
    }
    const size_t slot = static_cast<size_t>(nameOffset) / 4;
    // Sized for the whole data at once: 40 bytes give 11 elements. If the data has grown since, a
    // larger offset enlarges the table again.
    if (fIndex.subroutineAt.size() <= slot)
        fIndex.subroutineAt.resize(static_cast<size_t>(fData.FileSize()) / 4 + 1, kUnknownSub);
    CSymbolTableEntry*& sub = fIndex.subroutineAt[slot];
    if (sub == kUnknownSub) {
        // Set to null before the lookup, so a bad offset or an unknown name is remembered as well
        // and not searched for again until the index is rebuilt.
        sub = nullptr;
        if (TDynString* name = GetString(nameOffset)) {
            sub = FindSubroutine(name->StringRef() ? name->StringRef() : "");
            delete name;
        }
    }
    return sub;
}

const std::vector<CSymbolTableEntry*>& CScript::Parameters(const CSymbolTableEntry* subroutine) const
{
    static const std::vector<CSymbolTableEntry*> none;
    Index();
    const size_t id = static_cast<size_t>(subroutine->fID);
    if (subroutine->fID < 0 || id >= fIndex.byID.size() || fIndex.byID[id] != subroutine)
        return none;
    if (fIndex.parameters.size() <= id)
        fIndex.parameters.resize(fIndex.byID.size());
    std::vector<CSymbolTableEntry*>& list = fIndex.parameters[id];
    // fArgumentOrder has two meanings: on a subroutine it is the number of parameters, on a
    // parameter its position counted from 1. With a count of 2, the symbol with order 2 goes to
    // list[1]. Positions without a symbol stay null, so callers must check each element. An empty
    // list means not filled yet, or no parameters.
    if (list.empty() && subroutine->fArgumentOrder > 0) {
        list.assign(static_cast<size_t>(subroutine->fArgumentOrder), nullptr);
        for (CSymbolTableEntry* symbol : SpaceSymbols(subroutine->fValue.fInteger))
            if (symbol->fArgumentOrder >= 1 && symbol->fArgumentOrder <= subroutine->fArgumentOrder &&
                !list[static_cast<size_t>(symbol->fArgumentOrder - 1)])
                list[static_cast<size_t>(symbol->fArgumentOrder - 1)] = symbol;
    }
    return list;
}

int CScript::GetSymbolCount() const
{
    int count = 0;
    CLLIterator it(&fSymbols);
    while (it.Next())
        ++count;
    return count;
}

static bool IsExternalSymbol(const CSymbolTableEntry* symbol)
{
    return symbol->fSpace == kSpaceGlobal && (symbol->fType == kSymMethod || symbol->fType == kSymCommandHandler);
}

int CScript::GetExternalSubroutineCount() const
{
    int count = 0;
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next()))
        if (IsExternalSymbol(symbol))
            ++count;
    return count;
}

void* CScript::CSubroutineIterator::Next()
{
    // Other symbols are stepped over, so null means the end of the list and not merely a symbol of
    // another kind.
    while (auto* symbol = static_cast<CSymbolTableEntry*>(CLLIterator::Next()))
        if (IsExternalSymbol(symbol))
            return symbol;
    return nullptr;
}

void* CScript::CSubroutineIterator::Prev()
{
    while (auto* symbol = static_cast<CSymbolTableEntry*>(CLLIterator::Prev()))
        if (IsExternalSymbol(symbol))
            return symbol;
    return nullptr;
}

void CScript::GetCommandName(TDynString& name) const
{
    // A script without a command name of its own goes by its script name.
    name = fCommandName.IsEmpty() ? fName : fCommandName;
}

namespace {

// The length of the data entry at offset, or -1 when the offset does not name a whole entry.
int32_t EntryLength(const TMemoryFile& data, int32_t offset)
{
    const int size = data.FileSize();
    // Subtracting from the size also covers data shorter than 4 bytes: the limit turns negative
    // and even offset 0 is refused.
    if (offset < 0 || offset % 4 != 0 || offset > size - 4)
        return -1;
    int32_t length;
    // An entry is a 4-byte length followed by that many bytes. The length is copied out, so the
    // buffer needs no particular alignment.
    memcpy(&length, data.GetBuffer() + offset, 4);
    // Written as a subtraction because offset plus a huge length could overflow. With 20 bytes of
    // data and offset 8, the longest valid entry is 20 - 8 - 4 = 8 bytes.
    if (length < 0 || length > size - offset - 4)
        return -1;
    return length;
}

} // namespace

TDynString* CScript::GetString(int32_t offset) const
{
    int32_t length = EntryLength(fData, offset);
    if (length < 0)
        return nullptr;
    // The caller owns the new string and must delete it, as SubroutineAt does. Zero bytes inside
    // the entry are covered by the length.
    return new TDynString(fData.GetBuffer() + offset + 4, length);
}

const char* CScript::GetStringReference(int32_t offset) const
{
    int32_t length = EntryLength(fData, offset);
    if (length < 0) {
        fReferenceBuffer = "(Bad pointer)";
    } else {
        const char* bytes = fData.GetBuffer() + offset + 4;
        // Stops at the first zero byte, unlike GetString, and searches no further than the entry's
        // length, since entries need not be zero-terminated.
        fReferenceBuffer = CString(bytes, static_cast<int>(strnlen(bytes, static_cast<size_t>(length))));
    }
    return fReferenceBuffer;
}

const char* CScript::GetSymbolName(int32_t id) const
{
    // Has a buffer separate from those of GetStringReference and Disassemble, which lets DumpCode
    // use all three in a single Format call.
    if (CSymbolTableEntry* symbol = GetSymbol(id))
        fSymbolNameBuffer = CString(symbol->fName.StringRef() ? symbol->fName.StringRef() : "",
                                    symbol->fName.GetLength());
    else
        fSymbolNameBuffer.Format("(Undef symID %ld)", static_cast<long>(id));
    return fSymbolNameBuffer;
}

const char* CScript::Disassemble(int32_t opcode) const
{
    // kOpLast is itself a valid opcode; any other value is shown as a number instead of reading
    // outside the table.
    if (opcode >= 0 && opcode <= kOpLast)
        return gScriptOpcodes[opcode].name;
    fOpcodeBuffer.Format("[Opcode=%ld]", static_cast<long>(opcode));
    return fOpcodeBuffer;
}

void CScript::DumpCode(const tLineOutput& output, bool maskStrings) const
{
    const int count = GetInstructionCount();
    for (int i = 0; i < count; ++i) {
        tScriptInstruction op;
        // Each instruction takes 12 bytes in the code, so number i starts at byte i * 12.
        memcpy(&op, fCode.GetBuffer() + i * 12, 12);
        const long a = op.first, b = op.second;
        CString line;
        // Markers carry a source line number in the first operand and are listed as a heading for
        // the instructions after them.
        if (op.opcode == kOpMarker) {
            line.Format("%-8d    *** Line %ld\n", i, a);
            output(line);
            continue;
        }
        const char* name = Disassemble(op.opcode);
        // An opcode outside the table has no listing form and is shown with both operands as plain
        // numbers.
        const etListingForm form = (op.opcode >= 0 && op.opcode <= kOpLast) ? gScriptOpcodes[op.opcode].listing : kListPair;
        switch (form) {
        case kListSymbol:
            // The second operand is the data offset of a member name; a value below 1 means that
            // the symbol is used without one.
            if (b < 1)
                line.Format("%-8d    %-16s  %s\n", i, name, GetSymbolName(op.first));
            else
                line.Format("%-8d    %-16s  %s.%s\n", i, name, GetSymbolName(op.first), GetStringReference(op.second));
            break;
        case kListCall:
            line.Format("%-8d    %-16s  %s(%ld)\n", i, name, GetStringReference(op.first), b);
            break;
        case kListString:
            // For a string the second operand is its length, which is all the masked listing
            // shows. Unmasked, at most 30 characters are printed.
            if (maskStrings)
                line.Format("%-8d    %-16s  (%ld bytes)\n", i, name, b);
            else
                line.Format("%-8d    %-16s  \"%.30s\"\n", i, name, GetStringReference(op.first));
            break;
        case kListNumber: {
            // The double is split over the operands, low half first. For 1.0 first is 0 and second
            // is 0x3FF00000. Going through uint32_t matters: a negative first would otherwise be
            // sign-extended and overwrite the high half.
            uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(op.second)) << 32) | static_cast<uint32_t>(op.first);
            double value;
            memcpy(&value, &bits, 8);
            line.Format("%-8d    %-16s  %g\n", i, name, value);
            break;
        }
        case kListImmed:
            // For a variable the first operand is a symbol ID and is listed by name; for other
            // types it is printed as a number.
            if (b == kSymVariable)
                line.Format("%-8d    %-16s  %s(%s)\n", i, name, ScriptTypeName(b), GetSymbolName(op.first));
            else
                line.Format("%-8d    %-16s  %s(%ld)\n", i, name, ScriptTypeName(b), a);
            break;
        case kListCond:
            if (b != 0)
                line.Format("%-8d    %-16s  %ld, Negate\n", i, name, a);
            else
                line.Format("%-8d    %-16s  %ld\n", i, name, a);
            break;
        case kListStoreIndexed:
            line.Format("%-8d    %-16s  %s [%ld]\n", i, name, GetSymbolName(op.first), b);
            break;
        case kListErrorMarker:
            // The second operand is a symbol ID here, and 0 means that none is given.
            if (b != 0)
                line.Format("%-8d    %-16s  %ld, %s\n", i, name, a, GetSymbolName(op.second));
            else
                line.Format("%-8d    %-16s  %ld\n", i, name, a);
            break;
        case kListCount:
            line.Format("%-8d    %-16s  [%ld]\n", i, name, b);
            break;
        case kListMember:
            line.Format("%-8d    %-16s  %s\n", i, name, GetStringReference(op.second));
            break;
        case kListMarker:
        case kListPair:
            line.Format("%-8d    %-16s  %ld, %ld\n", i, name, a, b);
            break;
        }
        output(line);
    }
}

void CScript::Initialize()
{
    // Runs once per script; a second pass would put the variables back to their declared values.
    if (fInitialized)
        return;
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next())) {
        switch (symbol->fDeclaredType) {
        case kSymInteger:
        case kSymFloat:
            symbol->Store(symbol->fDeclaredType, symbol->fDeclaredValue);
            break;
        case kSymString: {
            // The declared value of a string is an offset into the data. If it names no entry, the
            // variable starts as an empty string. Either way the symbol takes over the new string.
            TDynString* text = GetString(symbol->fDeclaredValue.fInteger);
            utSymbolValue value{};
            value.fString = text ? text : new TDynString("", 0);
            symbol->Store(kSymString, value);
            break;
        }
        case kSymList:
        case kSymRecord: {
            // The constant lies 4 bytes after its entry's offset; only the entry's bytes are read.
            const int32_t offset = symbol->fDeclaredValue.fInteger & ~3;
            const int32_t length = EntryLength(fData, offset);
            utSymbolValue value{};
            // The entry's length is passed along to bound the reading. Without a valid entry the
            // variable starts as an empty record or list.
            value.fRecord = length >= 0
                                ? new CScriptRecord(reinterpret_cast<const tScriptRecord*>(fData.GetBuffer() + offset + 4), length)
                                : new CScriptRecord;
            symbol->Store(symbol->fDeclaredType, value);
            break;
        }
        default:
            break;
        }
    }
    fInitialized = true;
}

bool CScript::GetSourceLine(long line, TDynString& text) const
{
    if (line < 0 || line >= GetSourceLineCount())
        return false;
    // Copies the line, so the caller's text stays good when the script's lines change later.
    text = fSourceLines[static_cast<size_t>(line)];
    return true;
}

bool CScript::GetSourceLine(long line, const char** text, int* length) const
{
    if (line < 0 || line >= GetSourceLineCount())
        return false;
    // Points into the stored line without copying, so the result holds only until SetSourceLine
    // changes that line or enlarges the list.
    const TDynString& stored = fSourceLines[static_cast<size_t>(line)];
    *text = stored.StringRef() ? stored.StringRef() : "";
    *length = stored.GetLength();
    return true;
}

void CScript::SetSourceLine(long line, const char* text, int length)
{
    if (line < 0)
        return;
    if (line >= GetSourceLineCount())
        fSourceLines.resize(static_cast<size_t>(line) + 1);
    // A null text is stored as an empty line, whatever length came with it.
    fSourceLines[static_cast<size_t>(line)].SetString(text ? text : "", text ? length : 0);
}
