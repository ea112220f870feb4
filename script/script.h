// CScript: one compiled KSL script: its names, its symbol table, its code and data areas, the
// source lines it was compiled from and its flags.
#pragma once

#include "foundation/dynstring.h"
#include "foundation/llist.h"
#include "foundation/memfile.h"
#include "script/scripterror.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CScriptLineSource;
class CScriptManager;
class CScriptRecord;
class CScriptProxyObject;

// The kinds of script values and symbols.
enum etSymbolType : int32_t {
    kSymUninitialised = 0,
    kSymInteger = 1,
    kSymFloat = 2,
    kSymString = 3,
    kSymVariable = 4,
    kSymList = 5,
    kSymRecord = 6,
    kSymReference = 7,
    kSymNotSupplied = 8,
    kSymObject = 10,
    kSymMethod = 11,
    kSymLoadMethod = 12,
    kSymQuitMethod = 13,
    kSymErrorMethod = 14,
    kSymCommandHandler = 15
};

// The 8-byte value beside a kind.
union utSymbolValue {
    int32_t fInteger;
    double fFloat;
    TDynString* fString;
    CScriptRecord* fRecord;
    CScriptProxyObject* fObject;
    int64_t fBits;
};
static_assert(sizeof(utSymbolValue) == 8);

// Symbol spaces.
constexpr int32_t kSpaceGlobal = -1;
constexpr int32_t kSpaceProperty = -2;
// What lookups answer when no symbol matches.
constexpr int32_t kSymbolNotFound = 2147483647;

// How FindSymbol looks: 0 the space, globals and properties; 1 the same and creates in the space
// when nothing is found; 2 the space only; 3 the space only, creating there when not found.
enum etFindSymbolMode { kFindAnywhere = 0, kFindOrCreate = 1, kFindInSpace = 2, kFindOrCreateInSpace = 3 };

// The display name of a value or symbol kind; the text is overwritten by the next call.
const char* ScriptTypeName(long type);

class CSymbolTableEntry {
public:
    CSymbolTableEntry();
    CSymbolTableEntry(const CSymbolTableEntry&) = delete;
    CSymbolTableEntry& operator=(const CSymbolTableEntry&) = delete;
    virtual ~CSymbolTableEntry();

    // Frees the current value and takes the new one; a String or Record passes to the symbol.
    void Store(etSymbolType type, utSymbolValue value);
    // Frees an owned String or Record, releases an Object, and leaves the type 0.
    void DeleteValue();
    // The symbol's records in a compiled-script file, and reading them back; false when a
    // needed record is missing or malformed.
    void Flatten(class CTaggedMemoryFile& file) const;
    bool Reconstitute(class CTaggedMemoryFile& file);

    int32_t fID = 0;
    int32_t fSpace = 0;
    TDynString fName;
    etSymbolType fType = kSymUninitialised;
    utSymbolValue fValue{};
    etSymbolType fDeclaredType = kSymUninitialised;
    utSymbolValue fDeclaredValue{};
    bool fUsed = false;
    bool fDefined = false;
    int32_t fArgumentOrder = 0;
    CLLChild fLink;
};

class CScript {
public:
    // Receives one line of the code listing, ending in a line feed.
    using tLineOutput = std::function<void(const char* line)>;

    CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;
    virtual ~CScript();

    // Prepares the line source and compiles its text into this script.
    virtual CScriptError CompileFromLineSource(CScriptManager* manager, CScriptLineSource* source);

    virtual void SetName(const char* name) { fName = name; }
    virtual void GetName(TDynString& name) const { name = fName; }
    virtual const char* GetName() const { return fName.StringRef() ? fName.StringRef() : ""; }
    virtual void SetCommandName(const TDynString& name) { fCommandName = name; }
    virtual void SetGroupName(const TDynString& name) { fGroupName = name; }

    // The id of the symbol named name (letter case ignored) as the mode says, or kSymbolNotFound.
    virtual int32_t FindSymbol(const char* name, int32_t space, int mode);
    virtual CSymbolTableEntry* GetSymbol(int32_t id, int32_t space = 0, int mode = 0) const;
    // An iterator over all symbols, newest first; the caller deletes it.
    virtual CLLIterator* GetSymbolTableIterator() const { return new CLLIterator(&fSymbols); }
    // The subroutine of that name (space -1, type 11), or null.
    virtual CSymbolTableEntry* FindSubroutine(const char* name) const;
    // Indexed lookups for the virtual machine, built on first use and again after symbols were
    // added: the symbol of an id, the symbols of one space, and the subroutine named by the
    // data-area string at a name offset.
    CSymbolTableEntry* SymbolByID(int32_t id) const
    {
        if (fIndex.builtFor != fNextSymbolID)
            Index();
        return id >= 0 && static_cast<size_t>(id) < fIndex.byID.size() ? fIndex.byID[static_cast<size_t>(id)] : nullptr;
    }
    // Every symbol by its id (null where an id has none), for lookups in a tight loop.
    const std::vector<CSymbolTableEntry*>& SymbolsByID() const
    {
        if (fIndex.builtFor != fNextSymbolID)
            Index();
        return fIndex.byID;
    }
    const std::vector<CSymbolTableEntry*>& SpaceSymbols(int32_t space) const;
    // The parameters of a subroutine in argument order (null where an order has no parameter).
    const std::vector<CSymbolTableEntry*>& Parameters(const CSymbolTableEntry* subroutine) const;
    CSymbolTableEntry* SubroutineAt(int32_t nameOffset) const;
    // How an activation of a subroutine keeps its locals: one slot per symbol of its space, in
    // the order of SpaceSymbols. The serial differs between any two layouts ever made, so a
    // slot prepared for one layout can be recognised.
    struct tLocalLayout {
        uint64_t serial = 0;
        const CSymbolTableEntry* subroutine = nullptr;
        int32_t space = 0;
        std::vector<CSymbolTableEntry*> symbols;
        std::vector<int32_t> parameterSlots; // by argument order - 1: the parameter's slot, -1 none
        int32_t slotCount = 0;               // the sizes of both
        int32_t parameterCount = 0;
    };
    // The layout of a subroutine of this script (one with an empty space when it is not one).
    const tLocalLayout& LocalLayout(const CSymbolTableEntry* subroutine) const;
    // The layout of the subroutine that SubroutineAt finds for a name offset, or null.
    const tLocalLayout* CallLayoutAt(int32_t nameOffset) const
    {
        const size_t at = static_cast<size_t>(nameOffset) / 4;
        if (fIndex.builtFor == fNextSymbolID && nameOffset >= 0 && (nameOffset & 3) == 0 && at < fIndex.callAt.size() &&
            fIndex.callAt[at] != &kUnresolvedCall)
            return fIndex.callAt[at];
        return ResolveCallAt(nameOffset);
    }
    // Kept here for the virtual machine: its own decoded form of this script's code, which only
    // the machine makes and reads (dropped by GetCodeFile).
    std::shared_ptr<void>& MachineCode() const { return fMachineCode; }
    // By symbol id (as SymbolsByID): the symbol's slot within its space.
    const std::vector<int32_t>& SlotsByID() const
    {
        if (fIndex.builtFor != fNextSymbolID)
            Index();
        return fIndex.slotByID;
    }

    // Whoever may change the code asks for it here, so the machine's decoded copy is dropped.
    virtual TMemoryFile& GetCodeFile()
    {
        fMachineCode.reset();
        return fCode;
    }
    // The code for reading only.
    const TMemoryFile& CodeFile() const { return fCode; }
    virtual TMemoryFile& GetDataFile() { return fData; }

    // A copy of the data entry at offset, owned by the caller; null for a bad offset.
    virtual TDynString* GetString(int32_t offset) const;
    // The entry's bytes up to its first zero byte, or "(Bad pointer)"; valid until the next call.
    virtual const char* GetStringReference(int32_t offset) const;

    virtual void GetGroupName(TDynString& name) const { name = fGroupName; }
    // The command name, or the name when the command name is empty.
    virtual void GetCommandName(TDynString& name) const;

    virtual int GetExternalSubroutineCount() const;
    // Walks the symbols that can be called from outside: subroutines and command handlers of the
    // script level.
    class CSubroutineIterator : public CLLIterator {
    public:
        explicit CSubroutineIterator(const CLLMom* list) : CLLIterator(list) {}
        void* Next() override;
        void* Prev() override;
    };
    // A new iterator over them, owned by the caller.
    virtual CSubroutineIterator* GetSubroutineIterator() const { return new CSubroutineIterator(&fSymbols); }
    virtual bool HasOB() const { return fHasOB; }
    // Writes the compiled script to a file, and reads one into this new, empty script. A file
    // that cannot be read, or whose contents are not a well-formed script, is an error.
    virtual CScriptError Save(const char* path) const;
    virtual CScriptError Load(const char* path);
    // Checks that the code and data areas and the symbols form a script the machine can run:
    // whole instructions of known opcodes, targets, symbol ids and data offsets inside their
    // areas. False at the first fault.
    bool Validate() const;
    // Gives declared property values to their symbols, once in the script's life.
    virtual void Initialize();

    // Writes the code listing, one call per instruction. With maskStrings set, string literals
    // are shown only by their length (for the trace, where passwords must not appear).
    virtual void DumpCode(const tLineOutput& output, bool maskStrings = false) const;

    virtual bool GetSourceLine(long line, TDynString& text) const;
    virtual bool GetSourceLine(long line, const char** text, int* length) const;
    virtual long GetSourceLineCount() const { return static_cast<long>(fSourceLines.size()); }
    virtual void SetSourceLine(long line, const char* text, int length);
    // Expires when this script is deleted: whoever shows a script without owning it keeps this
    // beside its pointer and reads through the pointer only while the token lives.
    std::weak_ptr<const int> LifeToken() const { return fLife; }

    // Listing helpers; the texts stay valid until the next call.
    virtual const char* GetSymbolName(int32_t id) const;
    virtual const char* Disassemble(int32_t opcode) const;

    // Symbol count, instruction count.
    int GetSymbolCount() const;
    int GetInstructionCount() const { return fCode.FileSize() / 12; }

    // Set by the compiler.
    void SetHasOB() { fHasOB = true; }
    void SetPrivate() { fPrivate = true; }
    bool IsPrivate() const { return fPrivate; }
    bool IsInitialized() const { return fInitialized; }
    int32_t GetSubscriptBase() const { return fSubscriptBase; }
    int32_t GetNextSymbolID() const { return fNextSymbolID; }

private:
    TDynString fName;
    TDynString fCommandName;
    TDynString fGroupName;
    TMemoryFile fCode;
    TMemoryFile fData;
    CLLMom fSymbols;
    int32_t fNextSymbolID = 1;
    std::vector<TDynString> fSourceLines;
    std::shared_ptr<const int> fLife = std::make_shared<const int>(0);
    bool fHasOB = false;
    bool fInitialized = false;
    bool fPrivate = false;
    int32_t fSubscriptBase = 1;

    struct tSymbolIndex {
        int32_t builtFor = -1; // fNextSymbolID when built
        std::vector<CSymbolTableEntry*> byID;
        std::unordered_map<int32_t, std::vector<CSymbolTableEntry*>> bySpace;
        std::vector<CSymbolTableEntry*> subroutineAt; // by name offset / 4; see kUnknownSub
        std::vector<std::vector<CSymbolTableEntry*>> parameters; // by subroutine id
        std::vector<int32_t> slotByID;
        std::vector<std::unique_ptr<tLocalLayout>> layouts; // by subroutine id
        std::vector<const tLocalLayout*> callAt;            // by name offset / 4
    };
    const tSymbolIndex& Index() const
    {
        if (fIndex.builtFor != fNextSymbolID)
            BuildIndex();
        return fIndex;
    }
    void BuildIndex() const;
    const tLocalLayout* ResolveCallAt(int32_t nameOffset) const;
    static const tLocalLayout kUnresolvedCall;
    mutable tSymbolIndex fIndex;

    mutable CString fReferenceBuffer;
    mutable CString fSymbolNameBuffer;
    mutable CString fOpcodeBuffer;
    mutable std::shared_ptr<void> fMachineCode;

public:
    CLLChild fLink; // through which a list of scripts can hold this one
};
