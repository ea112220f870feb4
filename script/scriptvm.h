// CScriptVM: the machine that runs compiled KSL scripts: one data stack of typed values, one
// stack of call frames, and one dispatch loop with a case per opcode of the opcode table.
#pragma once

#include "script/script.h"
#include "script/scripterror.h"
#include "script/scriptops.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CScriptManager;
class CScriptRecord;
class CScriptRecordItem;
class CScriptProxyObject;

// Stack kinds beyond the value kinds of etSymbolType.
constexpr int32_t kStackInvokedScript = 16; // a CScript made by INVOKE, owned
constexpr int32_t kStackErrorMarker = 18;   // a TRY marker, owned
constexpr int32_t kStackItemRef = 20;       // a CScriptRecordItem inside some record, borrowed
constexpr int32_t kStackBorrowedRecord = 21; // a record reached through a reference, borrowed
constexpr int32_t kStackBorrowedObject = 22; // an object reached through a reference, borrowed

struct tScriptStackElement {
    etSymbolType fType;
    utSymbolValue fValue;
};

// How Run steps: 0 until the script ends or waits, 1 also stopping after each source line,
// 2 exactly one instruction.
enum etScriptStepSMode { kStepRun = 0, kStepLine = 1, kStepInstruction = 2 };

// Run's states below 1: the script ended (0), a method waits for the host (-1), the script
// stopped at a line or after recovering from an error (-2), the user cancelled (-3).
constexpr long kVMEnded = 0;
constexpr long kVMPending = -1;
constexpr long kVMStopped = -2;
constexpr long kVMCancelled = -3;

class CScriptVM {
public:
    static constexpr int kStackSize = 1024;
    static constexpr int kFrameCount = 256;
    static constexpr long kDefaultTimeout = 60;

    explicit CScriptVM(CScriptManager* manager);
    CScriptVM(const CScriptVM&) = delete;
    CScriptVM& operator=(const CScriptVM&) = delete;
    virtual ~CScriptVM();

    // Readies the script to run from the instruction at start; whatever an earlier run left is
    // freed first.
    virtual CScriptError BeginExecution(CScript* script, int32_t start);
    virtual CScriptError Run(etScriptStepSMode mode);
    // Frees every stack entry and local-variable table.
    virtual void Reset();
    virtual long CurrentLine() const { return fCurrentLine; }
    virtual const char* CurrentScriptName() const;
    virtual CScript* CurrentScript() const { return fScript; }
    virtual bool IsScriptActive(const CScript* script) const;

    // Line mode: asked at the start of a line before the run stops there; true runs on into the
    // line (null: the run stops at the next line). Lines that only compute (nothing of them
    // reaches outside the machine) ask it once in kLinesPerGateQuestion; after any instruction
    // that may reach outside, the next line asks.
    using TLineGate = bool (*)(void* context);
    static constexpr int kLinesPerGateQuestion = 64;
    void SetLineGate(TLineGate gate, void* context)
    {
        fLineGate = gate;
        fLineGateContext = context;
        fLinesUnasked = 0;
    }

    // The clock that times pending methods, in milliseconds; tests give their own.
    void SetClock(std::function<int64_t()> clock) { fClock = std::move(clock); }
    long MethodTimeout() const { return fMethodTimeout; }
    int StackDepth() const { return fTop + 1; }
    const tScriptStackElement* StackTop() const { return fTop >= 0 ? &fStack[fTop] : nullptr; }

private:
    using tLocals = std::vector<CSymbolTableEntry*>;
    // The locals of the running activation: a block of slots, one per symbol of its
    // subroutine's space (found by id through the script's slot index), and a table of any
    // other locals, made on first use (null while there are none).
    struct tActivation {
        CSymbolTableEntry* slotBase = nullptr;
        int32_t slotCount = 0;
        int32_t space = kNoSpace;
        tLocals* extras = nullptr;
    };
    static constexpr int32_t kNoSpace = INT32_MIN; // the outer level: no subroutine's locals
    struct tSlotChunk;
    // Where the slot stack stood.
    struct tSlotMark {
        int chunk;
        int used;
        tSlotChunk* at; // the chunk of that number, null before the first
    };
    struct tFrame {
        CScript* script;
        int32_t returnIndex;
        int base;
        long line;
        tActivation locals;
        tSlotMark mark; // where the slot stack stood before this frame's callee took its block
        bool invoked;
    };
    // Slots live in chunks that never move, so a slot's address stays valid while its
    // activation lasts (TRY markers and loop references point at them).
    struct tSlotChunk {
        std::unique_ptr<CSymbolTableEntry[]> entries;
        std::unique_ptr<uint64_t[]> prepared; // the serial of the layout a slot was last named for
        int capacity = 0;
    };
    struct tErrorMarker {
        CSymbolTableEntry* variable;
        int frameTop;
        int32_t recovery;
        long timeout;
    };

    [[gnu::always_inline]] inline int VM(bool stop);
    bool RunQuick(bool stop);
    // The quick loop's decoded form of the current script's code, made again when the code or
    // the symbols have changed since.
    struct tQuickCode;
    const std::shared_ptr<void>& QuickCode();
    void SetUpScriptForExecution(CScript* script);
    CSymbolTableEntry* GetSymbol(int32_t id);

    bool Fail(long number);
    bool Fail(long number, const char* parameter);
    bool Need(int operands);
    bool Room(int entries = 1);
    void Pop(int count = 1);
    void PurgeDataStack() { Pop(fTop + 1); }
    static void FreeValue(tScriptStackElement& entry);
    static bool CopyScriptValue(etSymbolType type, utSymbolValue& destination, utSymbolValue source);
    bool ForceStackToNumeric(int depth);
    bool ForceStackToInteger(int depth);
    // Both top entries made numeric (Float).
    bool TopTwoNumeric();
    // Local-variable tables and their entries are kept for reuse once their activation ends.
    void DeleteSymbolTable(tLocals* table);
    tLocals* NewSymbolTable();
    CSymbolTableEntry* NewLocal(const CSymbolTableEntry& model);
    // A block of slots for an activation with that layout, every slot uninitialised; and the
    // end of the running activation (its values freed, the caller's locals current again).
    // (Defined in scriptvm_impl.h, for the machine's sources that inline them.)
    [[gnu::always_inline]] inline CSymbolTableEntry* TakeSlots(const CScript::tLocalLayout& layout);
    [[gnu::always_inline]] inline void EndActivation(const tFrame& frame);
    [[gnu::always_inline]] inline void LeaveFrame(const tFrame& frame);
    void NextSlotChunk(int count);
    // The values the running activation's locals own, and its table of other locals.
    [[gnu::noinline]] void FreeLocals();
    // Gives the slots not yet named for the layout their symbols' ids and names.
    [[gnu::noinline]] static void NameSlots(CSymbolTableEntry* block, uint64_t* prepared, const CScript::tLocalLayout& layout);
    const char* NameAt(int32_t offset);

    bool DoLoad(int32_t id, int32_t nameOffset, bool reference);
    bool LoadFromSymbol(CSymbolTableEntry* symbol, bool named);
    bool LoadProperty(CScriptProxyObject* object, const char* name);
    bool DoStore(int32_t id, int32_t nameOffset);
    bool StoreInto(CSymbolTableEntry* symbol, const char* name);
    bool DoPropertyStore(CScriptProxyObject* object, const char* name);
    bool DoAddition();
    bool DoArithmetic(int32_t opcode);
    bool DoCompare(int32_t opcode, const tScriptInstruction& instruction);
    bool DoLoop(int32_t opcode, const tScriptInstruction& instruction);
    bool DoMethodCall(const tScriptInstruction& instruction);
    bool CallSubroutine(const tScriptInstruction& instruction, CScript* script, CSymbolTableEntry* sub);
    bool CallObjectMethod(const tScriptInstruction& instruction, CScriptProxyObject* object, const char* name);
    bool DoReturn();
    bool DoInvoke();
    bool DoMath(int32_t opcode, const tScriptInstruction& instruction);
    bool DoStringFunction(int32_t opcode, const tScriptInstruction& instruction);
    bool DoSubscript(int count);
    bool DoIndexedStore(etSymbolType& type, utSymbolValue& value, int count, bool owned);
    bool DoLoadRefIndexed();
    bool DoLoadIndirRef(int32_t nameOffset);
    bool DoStoreIndir(int32_t nameOffset);
    bool DoDialog(int count);
    bool DoError();
    bool SetUpForRecovery();
    void DropFrame();

    CScriptManager* fManager;
    tScriptStackElement fStack[kStackSize];
    tFrame fFrames[kFrameCount];
    int fTop = -1;
    int fFrameTop = -1;
    CScript* fScript = nullptr;
    const tScriptInstruction* fCode = nullptr;
    int32_t fIndex = 0;
    int32_t fInstructionCount = 0;
    long fCurrentLine = -1;
    TLineGate fLineGate = nullptr;
    void* fLineGateContext = nullptr;
    int fLinesUnasked = 0;   // computing lines the gate lets run before it is asked again
    // At the start of a line in line mode: true runs on into it.
    // (Without a gate the count stays below 1: every line stops.)
    bool RunOnIntoLine()
    {
        if (--fLinesUnasked > 0)
            return true;
        if (!fLineGate) {
            fLinesUnasked = 0;
            return false;
        }
        fLinesUnasked = kLinesPerGateQuestion;
        return fLineGate(fLineGateContext);
    }
    tActivation fLocals;
    std::vector<std::unique_ptr<tSlotChunk>> fSlotChunks;
    tSlotMark fSlotMark{0, 0, nullptr};
    CScriptError fError;
    long fMethodTimeout = kDefaultTimeout;
    int64_t fPendingStart = 0;
    int32_t fPendingIndex = -1;
    CScriptProxyObject* fPendingObject = nullptr;
    std::function<int64_t()> fClock;
    CString fNameBuffer;
    std::vector<tLocals*> fSpareTables;
    std::vector<CSymbolTableEntry*> fSpareLocals;
};
