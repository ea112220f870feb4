// The script machine's life and its instruction loop: readying a script, the general step (one
// instruction of any kind), the quick loop over the decoded code, Run that drives both, and the
// instructions on numbers they share (arithmetic, comparison, loops) and error recovery.
#include "script/scriptvm.h"

#include "script/scriptmgr.h"
#include "script/scriptops.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm_impl.h"
#include "script/scriptvm_quick.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CScriptVM::CScriptVM(CScriptManager* manager) : fManager(manager), fClock(SteadyMilliseconds) {}

CScriptVM::~CScriptVM()
{
    Reset();
    for (tLocals* table : fSpareTables)
        delete table;
    for (CSymbolTableEntry* entry : fSpareLocals)
        delete entry;
}

const char* CScriptVM::CurrentScriptName() const
{
    return fScript ? fScript->GetName() : "";
}

bool CScriptVM::IsScriptActive(const CScript* script) const
{
    if (script == fScript)
        return true;
    for (int i = 0; i <= fFrameTop; ++i)
        if (fFrames[i].script == script)
            return true;
    return false;
}

void CScriptVM::Reset()
{
    PurgeDataStack();
    while (fFrameTop >= 0)
        EndActivation(fFrames[fFrameTop--]);
    EndActivation(tFrame{nullptr, 0, 0, 0, tActivation{}, tSlotMark{0, 0, nullptr}, false});
    fPendingIndex = -1;
    fPendingObject = nullptr;
}

CScriptError CScriptVM::BeginExecution(CScript* script, int32_t start)
{
    Reset();
    fError.Clear();
    fMethodTimeout = kDefaultTimeout;
    SetUpScriptForExecution(script);
    fIndex = start;
    return fError;
}

void CScriptVM::SetUpScriptForExecution(CScript* script)
{
    fScript = script;
    fCode = script ? reinterpret_cast<const tScriptInstruction*>(script->CodeFile().GetBuffer()) : nullptr;
    fInstructionCount = script ? script->GetInstructionCount() : 0;
    fCurrentLine = -1;
}

// ---- the step ----

[[gnu::always_inline]] inline int CScriptVM::VM(bool stop)
{
    if (fIndex < 0 || fIndex >= fInstructionCount) {
        Fail(107);
        return 0;
    }
    tScriptInstruction ins;
    memcpy(&ins, fCode + fIndex, sizeof ins);
    bool ok = true;
    bool ended = false;
    int32_t next = fIndex + 1;

    switch (ins.opcode) {
    case kOpNOP: break;
    case kOpLoad:
        if (ins.second == 0 && fTop + 1 < kStackSize) {
            // Numbers in plain variables, the common case, without the general path.
            CSymbolTableEntry* symbol = ins.first ? GetSymbol(ins.first) : nullptr;
            if (symbol && (symbol->fType == kSymFloat || symbol->fType == kSymInteger)) {
                ++fTop;
                fStack[fTop].fType = symbol->fType;
                fStack[fTop].fValue = symbol->fValue;
                break;
            }
        }
        ok = DoLoad(ins.first, ins.second, false);
        break;
    case kOpLoadRef: ok = DoLoad(ins.first, ins.second, true); break;
    case kOpStore:
        if (ins.second == 0 && ins.first != 0 && fTop >= 0 &&
            (fStack[fTop].fType == kSymFloat || fStack[fTop].fType == kSymInteger)) {
            CSymbolTableEntry* symbol = GetSymbol(ins.first);
            if (symbol && (symbol->fType == kSymFloat || symbol->fType == kSymInteger || symbol->fType == kSymUninitialised)) {
                symbol->fType = fStack[fTop].fType;
                symbol->fValue = fStack[fTop].fValue;
                --fTop;
                break;
            }
        }
        ok = DoStore(ins.first, ins.second);
        break;
    case kOpAdd: ok = DoAddition(); break;
    case kOpSub:
    case kOpMult:
    case kOpDiv:
    case kOpExponentiate:
    case kOpAnd:
    case kOpOr:
    case kOpXor: ok = DoArithmetic(ins.opcode); break;
    case kOpNot:
    case kOpNegate:
        if ((ok = Need(1) && ForceStackToNumeric(0))) {
            double& value = fStack[fTop].fValue.fFloat;
            value = ins.opcode == kOpNot ? (value == 0.0 ? 1.0 : 0.0) : -value;
        }
        break;
    case kOpCoerce:
    case kOpHalt: ended = true; break;
    case kOpBrAbs:
        if (ins.first < 0 || ins.first > fInstructionCount)
            ok = Fail(107);
        else
            next = ins.first;
        break;
    case kOpBrAbsCond:
        if ((ok = Need(1) && ForceStackToNumeric(0))) {
            const bool truth = fStack[fTop].fValue.fFloat != 0.0;
            --fTop;
            if (truth != (ins.second != 0)) {
                if (ins.first < 0 || ins.first > fInstructionCount)
                    ok = Fail(107);
                else
                    next = ins.first;
            }
        }
        break;
    case kOpCall: {
        const int32_t before = fIndex;
        ok = DoMethodCall(ins);
        next = fIndex;
        if (ok && fIndex == before)
            next = fIndex + 1;
        break;
    }
    case kOpReturn:
        if (fFrameTop < 0) {
            ended = true;
        } else {
            ok = DoReturn();
            next = fIndex;
        }
        break;
    case kOpInvoke:
        ok = DoInvoke();
        next = fIndex;
        break;
    case kOpSubscript: ok = DoSubscript(ins.first); break;
    case kOpMarker:
        fCurrentLine = ins.first;
        if (stop && !RunOnIntoLine()) {
            fIndex = next;
            fError.fNumber = kVMStopped;
            return 0;
        }
        break;
    case kOpLoadImmString:
        if ((ok = Room())) {
            TDynString* text = fScript->GetString(ins.first);
            if (!text) {
                ok = Fail(109);
            } else {
                ++fTop;
                fStack[fTop].fType = kSymString;
                fStack[fTop].fValue.fString = text;
            }
        }
        break;
    case kOpLoadImmNum:
        if ((ok = Room())) {
            const uint64_t bits = static_cast<uint32_t>(ins.first) | (static_cast<uint64_t>(static_cast<uint32_t>(ins.second)) << 32);
            ++fTop;
            fStack[fTop].fType = kSymFloat;
            memcpy(&fStack[fTop].fValue.fFloat, &bits, sizeof bits);
        }
        break;
    case kOpLoadImmed:
        if (!(ok = Room()))
            break;
        if (ins.second == kSymRecord) {
            TMemoryFile& data = fScript->GetDataFile();
            const int64_t offset = (static_cast<int64_t>(ins.first) & ~int64_t(3)) + 4;
            if (ins.first < 0 || offset + static_cast<int64_t>(sizeof(tScriptRecord)) > data.FileSize()) {
                ok = Fail(109);
                break;
            }
            ++fTop;
            fStack[fTop].fType = kSymRecord;
            fStack[fTop].fValue.fRecord = new CScriptRecord(reinterpret_cast<const tScriptRecord*>(data.GetBuffer() + offset),
                                                            static_cast<int32_t>(data.FileSize() - offset));
        } else if (ins.second == kSymUninitialised || ins.second == kSymInteger || ins.second == kSymVariable) {
            ++fTop;
            fStack[fTop].fType = static_cast<etSymbolType>(ins.second);
            fStack[fTop].fValue.fBits = 0;
            fStack[fTop].fValue.fInteger = ins.first;
        } else {
            ok = Fail(109);
        }
        break;
    case kOpCmpEQ:
    case kOpCmpGT:
    case kOpCmpLT:
    case kOpCmpGE:
    case kOpCmpLE:
    case kOpCmpNE: {
        const int32_t before = fIndex;
        ok = DoCompare(ins.opcode, ins);
        if (ok && fIndex != before)
            next = fIndex;
        fIndex = before;
        break;
    }
    case kOpDel:
        if (ins.first > 0)
            Pop(ins.first);
        break;
    case kOpDup:
        if ((ok = Need(ins.first) && Room(ins.first))) {
            for (int i = 0; i < ins.first && ok; ++i)
                if (!IsValue(fStack[fTop - i].fType) && fStack[fTop - i].fType != kSymVariable &&
                    fStack[fTop - i].fType != kSymReference)
                    ok = Fail(109);
            const int base = fTop - ins.first + 1;
            for (int i = 0; i < ins.first && ok; ++i) {
                tScriptStackElement copy = fStack[base + i];
                CopyScriptValue(copy.fType, copy.fValue, fStack[base + i].fValue);
                fStack[++fTop] = copy;
            }
        }
        break;
    case kOpRepeatWith:
    case kOpRepeatFor:
    case kOpForStart: {
        const int32_t before = fIndex;
        ok = DoLoop(ins.opcode, ins);
        if (ok && fIndex != before)
            next = fIndex;
        fIndex = before;
        break;
    }
    case kOpError: ok = DoError(); ended = ok; break;
    case kOpPushErrorMarker:
        if (ins.first < 0 || ins.first >= fInstructionCount) {
            ok = Fail(107);
        } else if ((ok = Room())) {
            auto* marker = new tErrorMarker{ins.second ? GetSymbol(ins.second) : nullptr, fFrameTop, ins.first, fMethodTimeout};
            SetPointer(fStack[++fTop], kStackErrorMarker, marker);
        }
        break;
    case kOpPushTimeout:
        if ((ok = Room())) {
            ++fTop;
            fStack[fTop].fType = kSymInteger;
            fStack[fTop].fValue.fBits = 0;
            fStack[fTop].fValue.fInteger = static_cast<int32_t>(fMethodTimeout);
        }
        break;
    case kOpPopTimeout:
        if ((ok = Need(1))) {
            if (!ForceStackToInteger(0)) {
                ok = Fail(147);
            } else {
                fMethodTimeout = fStack[fTop].fValue.fInteger < 0 ? 0 : fStack[fTop].fValue.fInteger;
                Pop(1);
            }
        }
        break;
    case kOpCeil:
    case kOpFloor:
    case kOpSign:
    case kOpSqrt:
    case kOpLog10:
    case kOpLn:
    case kOpAbs:
    case kOpNum:
    case kOpMod:
    case kOpInt:
    case kOpIP:
    case kOpFP:
    case kOpSin:
    case kOpCos:
    case kOpTan:
    case kOpAsin:
    case kOpAcos:
    case kOpAtan:
    case kOpRand:
    case kOpRandSeed: ok = DoMath(ins.opcode, ins); break;
    case kOpExists:
    case kOpTypeof:
    case kOpString:
    case kOpLength:
    case kOpPos:
    case kOpCharacter:
    case kOpCode:
    case kOpLtrim:
    case kOpRtrim:
    case kOpTrim:
    case kOpUpshift:
    case kOpDownshift: ok = DoStringFunction(ins.opcode, ins); break;
    case kOpDialog: ok = DoDialog(ins.first); break;
    case kOpBeep:
        if (ins.first == 0) {
            if (fManager)
                fManager->Beep(nullptr);
        } else if ((ok = Need(1))) {
            if (fStack[fTop].fType != kSymString) {
                ok = Fail(103);
            } else {
                if (fManager)
                    fManager->Beep(TextOf(fStack[fTop].fValue.fString));
                Pop(1);
            }
        }
        break;
    case kOpWriteLog:
        if ((ok = Need(1))) {
            if (fStack[fTop].fType != kSymString) {
                ok = Fail(103);
            } else {
                const TDynString* text = fStack[fTop].fValue.fString;
                if (fManager)
                    fManager->WriteLog(TextOf(text), text ? text->GetLength() : 0);
                Pop(1);
            }
        }
        break;
    case kOpStop:
        if (ins.first == 0) {
            ended = true;
        } else if ((ok = Need(1))) {
            if (fStack[fTop].fType != kSymString) {
                Pop(1);
                ok = Fail(103);
            } else {
                if (fManager)
                    fManager->ShowStopMessage(TextOf(fStack[fTop].fValue.fString));
                Pop(1);
                ended = true;
            }
        }
        break;
    case kOpPushEmptyList:
        if ((ok = Room())) {
            ++fTop;
            fStack[fTop].fType = kSymRecord;
            fStack[fTop].fValue.fRecord = new CScriptRecord;
        }
        break;
    case kOpConcatenateRecord:
        if ((ok = Need(2))) {
            tScriptStackElement& record = fStack[fTop - 1];
            tScriptStackElement& value = fStack[fTop];
            if (record.fType != kSymRecord) {
                ok = Fail(114);
            } else if (!IsValue(value.fType)) {
                ok = Fail(110);
            } else {
                TDynString name(ins.first ? NameAt(ins.first) : "");
                record.fValue.fRecord->Concatenate(new CScriptRecordItem(name, value.fType, value.fValue, false));
                Pop(1);
            }
        }
        break;
    case kOpStoreIndexed: {
        if (!(ok = Need(ins.second + 1) && ins.second >= 1))
            break;
        CSymbolTableEntry* symbol = ins.first ? GetSymbol(ins.first) : nullptr;
        if (!symbol) {
            ok = Fail(109);
            break;
        }
        ok = DoIndexedStore(symbol->fType, symbol->fValue, ins.second, true);
        break;
    }
    case kOpLoadPropertyInd:
        if ((ok = Need(1))) {
            tScriptStackElement& entry = fStack[fTop];
            const char* name = NameAt(ins.second);
            if (entry.fType == kSymObject) {
                CScriptProxyObject* object = entry.fValue.fObject;
                entry.fType = kSymUninitialised;
                entry.fValue.fBits = 0;
                ok = LoadProperty(object, name);
                if (object)
                    object->Release();
                if (!ok)
                    --fTop;
            } else if (entry.fType == kSymRecord) {
                CScriptRecord* record = entry.fValue.fRecord;
                CScriptRecordItem* item = record->GetAt(name);
                if (!item) {
                    ok = Fail(203, name);
                } else {
                    tScriptStackElement copy{item->fType, {}};
                    CopyScriptValue(item->fType, copy.fValue, item->fValue);
                    delete record;
                    entry = copy;
                }
            } else {
                ok = Fail(122);
            }
        }
        break;
    case kOpLoadRefIndexed: ok = DoLoadRefIndexed(); break;
    case kOpLoadIndirRef: ok = DoLoadIndirRef(ins.second); break;
    case kOpStoreIndir: ok = DoStoreIndir(ins.second); break;
    case kOpStoreIndirIndexed: {
        const int count = ins.second;
        if (!(ok = count >= 1 && Need(count + 2)))
            break;
        tScriptStackElement& ref = fStack[fTop - count - 1];
        if (ref.fType == kStackItemRef) {
            CScriptRecordItem* item = PointerOf<CScriptRecordItem>(ref);
            if (item->fType != kSymRecord && item->fType != kSymString)
                ok = Fail(111);
            else
                ok = DoIndexedStore(item->fType, item->fValue, count, false);
        } else if (ref.fType == kStackVariableRef) {
            CSymbolTableEntry* symbol = PointerOf<CSymbolTableEntry>(ref);
            ok = DoIndexedStore(symbol->fType, symbol->fValue, count, true);
        } else {
            ok = Fail(111);
        }
        if (ok)
            --fTop; // the reference is borrowed
        break;
    }
    case kOpRotate:
        if (ins.first > 1 && (ok = Need(ins.first))) {
            const tScriptStackElement moved = fStack[fTop - ins.first + 1];
            memmove(&fStack[fTop - ins.first + 1], &fStack[fTop - ins.first + 2], sizeof(tScriptStackElement) * static_cast<size_t>(ins.first - 1));
            fStack[fTop] = moved;
        }
        break;
    case kOpExchange:
        if ((ok = Need(2))) {
            const tScriptStackElement top = fStack[fTop];
            fStack[fTop] = fStack[fTop - 1];
            fStack[fTop - 1] = top;
        }
        break;
    case kOpCAB:
        if ((ok = Need(3))) {
            const tScriptStackElement third = fStack[fTop - 2];
            fStack[fTop - 2] = fStack[fTop - 1];
            fStack[fTop - 1] = fStack[fTop];
            fStack[fTop] = third;
        }
        break;
    default: ok = Fail(100); break; // Left, Mid, Right and unknown opcodes
    }

    if (ended)
        return 0;
    if (!ok || fError.fNumber != 0)
        return 0;
    fIndex = next;
    return 1;
}

namespace {

bool IsNumber(int32_t type) { return type == kSymFloat || type == kSymInteger; }

#if defined(__x86_64__) || defined(__i386__)
// Vector code outside the machine (a library's, run by the event loop between two slices of a
// script) may leave the upper halves of the vector registers in use. Until they are cleared,
// some processors merge every scalar floating-point result into them, and the machine's
// arithmetic ran up to half again as slow. The quick loop clears them as it starts.
__attribute__((target("avx"))) void ClearUpperHalvesWithAvx() { _mm256_zeroupper(); }
const bool gHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
inline void ClearUpperHalves()
{
    if (gHasAvx)
        ClearUpperHalvesWithAvx();
}
#else
inline void ClearUpperHalves() {}
#endif

// The C floating remainder. Whole numbers of 32 bits take the integer remainder, which is the
// same value, with the sign of a as the floating one has it (zero too: -7 by 7 gives -0).
inline double Remainder(double a, double b)
{
    if (a > -2147483648.0 && a < 2147483648.0 && b > -2147483648.0 && b < 2147483648.0) {
        const auto x = static_cast<int32_t>(a);
        const auto y = static_cast<int32_t>(b);
        if (x == a && y == b && y != 0)
            return std::copysign(static_cast<double>(x % y), a);
    }
    return fmod(a, b);
}

// Add, Sub, Mult, Div or Mod of two Floats, the divisor not zero.
// (Tests in a row rather than a switch, which would be one more indirect jump.)
inline double Arithmetic(uint8_t opcode, double a, double b)
{
    if (opcode == kOpAdd)
        return a + b;
    if (opcode == kOpMult)
        return a * b;
    if (opcode == kOpSub)
        return a - b;
    if (opcode == kOpDiv)
        return a / b;
    return Remainder(a, b);
}

// A comparison's relation between two Floats.
inline bool Relation(uint8_t opcode, double x, double y)
{
    if (opcode == kOpCmpLT)
        return x < y;
    if (opcode == kOpCmpGT)
        return x > y;
    if (opcode == kOpCmpEQ)
        return x == y;
    if (opcode == kOpCmpNE)
        return !(x == y);
    if (opcode == kOpCmpGE)
        return x >= y;
    return x <= y;
}

} // namespace

// The common instructions on numbers and plain variables, and calls of subroutines, on the
// decoded code with the machine's state in locals. Anything else (or anything that could fail)
// is left at fIndex for the general step, untouched, so both give the same results. True when
// the run stops here, at a line (stop set).
bool CScriptVM::RunQuick(bool stop)
{
    auto& stack = fStack;
    // What a call or a return changes is read again after one. (Plain locals, not captured by
    // reference, so that they stay in registers.)
    const void* decoded;
    const tQuickInstruction* base;
    const tQuickInstruction* ins;
    int top;
    // The running activation's slots, and its space and slot count as one key (see LocalKey).
    CSymbolTableEntry* slotBase;
    uint64_t localKey;
    bool stopped = false;
    // The lines the gate lets run before it is asked again, kept here while the loop runs and
    // given back whenever code outside it may read or change them.
    int linesUnasked = fLinesUnasked;
#define KSL_LOAD_LOCALS()                                                                                      \
    do {                                                                                                       \
        slotBase = fLocals.slotBase;                                                                           \
        localKey = LocalKey(fLocals.space, fLocals.slotCount);                                                 \
    } while (0)
#define KSL_LOAD_STATE()                                                                                       \
    do {                                                                                                       \
        if (fIndex < 0 || fIndex > fInstructionCount) {                                                        \
            fLinesUnasked = linesUnasked;                                                                      \
            return false; /* the general step reports it */                                                    \
        }                                                                                                      \
        decoded = QuickCode().get();                                                                           \
        base = static_cast<const tQuickCode*>(decoded)->instructions.data();                                   \
        ins = base + fIndex;                                                                                   \
        top = fTop;                                                                                            \
        KSL_LOAD_LOCALS();                                                                                     \
    } while (0)
#define KSL_BOTH_FLOAT() (top >= 1 && stack[top - 1].fType == kSymFloat && stack[top].fType == kSymFloat)
    int callee; // where a call's callee is, or would be
    // The variable of a run that starts with a Load: its symbol, or its slot in the running
    // activation (another activation's local is the general step's).
    CSymbolTableEntry* variable;
#define KSL_LOCAL_AT(instruction, target)                                                                      \
    do {                                                                                                       \
        if (!InActivation(localKey, (instruction).operand.local))                                              \
            goto done;                                                                                         \
        (target) = slotBase + static_cast<uint32_t>((instruction).operand.local);                              \
    } while (0)
#define KSL_LOCAL_VARIABLE() KSL_LOCAL_AT(*ins, variable)

    // One handler per kind of instruction; each ends by jumping to the next instruction's. A run
    // that does not stop at lines takes the markers without asking.
#define KSL_HANDLERS(marker, markerRepeatFor, markerBrAbs)                                                     \
    {                                                                                                          \
        &&general, &&nop, &&marker, &&loadImmNum, &&numberThenArithmetic, &&loadImmed, &&loadGlobal, &&loadLocal,  \
            &&storeGlobal, &&storeLocal, &&add, &&sub, &&mult, &&div, &&compare, &&compareBranch,              \
            &&compareThenBranch, &&brAbs, &&brAbsCond, &&del, &&call, &&ret, &&repeatFor, &&mod,               \
            &&globalNumberArithmetic, &&localNumberArithmetic, &&globalNumberCompareBranch,                    \
            &&localNumberCompareBranch, &&globalAppend, &&localAppend, &&callSubroutine,                       \
            &&globalNumberArithmeticStore, &&localNumberArithmeticStore, &&numberArithmeticStore,              \
            &&localNumberArithmeticCall, &&localReturn, &&addReturn, &&expression, &&markerRepeatFor,           \
            &&markerBrAbs,                                                                                     \
    }
    static constexpr const void* kStopHandlers[] = KSL_HANDLERS(marker, markerRepeatFor, markerBrAbs);
    static constexpr const void* kRunHandlers[] = KSL_HANDLERS(markerRun, markerRunRepeatFor, markerRunBrAbs);
#undef KSL_HANDLERS
    static_assert(std::size(kStopHandlers) == kQuickHandlerCount && std::size(kRunHandlers) == kQuickHandlerCount);
    const void* const* const kHandlers = stop ? kStopHandlers : kRunHandlers;
#define KSL_DISPATCH() goto* kHandlers[ins->handler]
#define KSL_NEXT()                                                                                             \
    do {                                                                                                       \
        ++ins;                                                                                                 \
        KSL_DISPATCH();                                                                                        \
    } while (0)

    KSL_LOAD_STATE();
    ClearUpperHalves();
    KSL_DISPATCH();
nop:
    KSL_NEXT();
markerRun:
    fCurrentLine = ins->first;
    KSL_NEXT();
markerRunRepeatFor:
    fCurrentLine = ins->first;
    ++ins;
    goto repeatFor;
markerRunBrAbs:
    fCurrentLine = ins->first;
    ins = base + ins[1].first;
    KSL_DISPATCH();
marker:
    fCurrentLine = ins->first;
    ++ins;
    if (--linesUnasked > 0)
        KSL_DISPATCH();
    goto askGate;
markerRepeatFor:
    fCurrentLine = ins->first;
    ++ins;
    if (--linesUnasked > 0)
        goto repeatFor;
    goto askGate;
markerBrAbs:
    fCurrentLine = ins->first;
    ++ins;
    if (--linesUnasked > 0) {
        ins = base + ins->first;
        KSL_DISPATCH();
    }
askGate:
    // This line asks the gate (and on a yes goes on into it).
    fLinesUnasked = 1;
    if (!RunOnIntoLine()) {
        linesUnasked = fLinesUnasked;
        fError.fNumber = kVMStopped;
        stopped = true;
        goto done;
    }
    linesUnasked = fLinesUnasked;
    KSL_DISPATCH();
loadImmNum:
    if (top + 1 >= kStackSize)
        goto done;
    ++top;
    stack[top].fType = kSymFloat;
    stack[top].fValue.fFloat = ins->operand.number;
    KSL_NEXT();
numberThenArithmetic: {
    // Where the number would be pushed onto a Float and the two replaced by the result.
    if (top < 0 || top + 1 >= kStackSize || stack[top].fType != kSymFloat)
        goto loadImmNum;
    double& a = stack[top].fValue.fFloat;
    a = Arithmetic(ins->opcode, a, ins->number);
    ins += 2;
    KSL_DISPATCH();
}
loadImmed:
    if (top + 1 >= kStackSize)
        goto done;
    ++top;
    stack[top].fType = static_cast<etSymbolType>(ins->second);
    stack[top].fValue.fBits = 0;
    stack[top].fValue.fInteger = ins->first;
    KSL_NEXT();
loadGlobal: {
    const CSymbolTableEntry* symbol = ins->operand.symbol;
    if (top + 1 >= kStackSize || !IsNumber(symbol->fType))
        goto done;
    ++top;
    stack[top].fType = symbol->fType;
    stack[top].fValue = symbol->fValue;
    KSL_NEXT();
}
    // Pushes the number in the running activation's local the instruction names.
#define KSL_PUSH_LOCAL()                                                                                       \
    do {                                                                                                       \
        if (!InActivation(localKey, ins->operand.local) || top + 1 >= kStackSize)                              \
            goto done;                                                                                         \
        const CSymbolTableEntry& pushed = slotBase[static_cast<uint32_t>(ins->operand.local)];                 \
        if (!IsNumber(pushed.fType))                                                                           \
            goto done;                                                                                         \
        ++top;                                                                                                 \
        stack[top].fType = pushed.fType;                                                                       \
        stack[top].fValue = pushed.fValue;                                                                     \
    } while (0)
loadLocal:
    KSL_PUSH_LOCAL();
    KSL_NEXT();
localReturn:
    // As loadLocal, and on at once into the Return that follows.
    KSL_PUSH_LOCAL();
    ++ins;
    goto ret;
storeGlobal: {
    CSymbolTableEntry* symbol = ins->operand.symbol;
    if (top < 0 || !IsNumber(stack[top].fType) || (!IsNumber(symbol->fType) && symbol->fType != kSymUninitialised))
        goto done;
    symbol->fType = stack[top].fType;
    symbol->fValue = stack[top].fValue;
    --top;
    KSL_NEXT();
}
storeLocal: {
    if (!InActivation(localKey, ins->operand.local) || top < 0 || !IsNumber(stack[top].fType))
        goto done;
    CSymbolTableEntry& symbol = slotBase[static_cast<uint32_t>(ins->operand.local)];
    if (!IsNumber(symbol.fType) && symbol.fType != kSymUninitialised)
        goto done;
    symbol.fType = stack[top].fType;
    symbol.fValue = stack[top].fValue;
    --top;
    KSL_NEXT();
}
    // Adds the top two numbers of the stack into the lower one (two floats, or two integers).
#define KSL_ADD_TOP_TWO()                                                                                      \
    do {                                                                                                       \
        if (KSL_BOTH_FLOAT()) {                                                                                \
            stack[top - 1].fValue.fFloat += stack[top].fValue.fFloat;                                          \
        } else if (top >= 1 && stack[top - 1].fType == kSymInteger && stack[top].fType == kSymInteger) {       \
            int32_t& sum = stack[top - 1].fValue.fInteger;                                                     \
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(stack[top].fValue.fInteger)); \
        } else {                                                                                               \
            goto done;                                                                                         \
        }                                                                                                      \
        --top;                                                                                                 \
    } while (0)
add:
    KSL_ADD_TOP_TWO();
    KSL_NEXT();
addReturn:
    // As add, and on at once into the Return that follows.
    KSL_ADD_TOP_TWO();
    ++ins;
    goto ret;
sub:
    if (!KSL_BOTH_FLOAT())
        goto done;
    stack[top - 1].fValue.fFloat -= stack[top].fValue.fFloat;
    --top;
    KSL_NEXT();
mult:
    if (!KSL_BOTH_FLOAT())
        goto done;
    stack[top - 1].fValue.fFloat *= stack[top].fValue.fFloat;
    --top;
    KSL_NEXT();
div:
    if (!KSL_BOTH_FLOAT() || stack[top].fValue.fFloat == 0.0)
        goto done; // the general step reports the division by zero
    stack[top - 1].fValue.fFloat /= stack[top].fValue.fFloat;
    --top;
    KSL_NEXT();
compare:
compareBranch:
compareThenBranch: {
    if (!KSL_BOTH_FLOAT())
        goto done;
    const double x = stack[top - 1].fValue.fFloat, y = stack[top].fValue.fFloat;
    bool relation;
    switch (ins->space) {
    case kOpCmpEQ: relation = x == y; break;
    case kOpCmpNE: relation = !(x == y); break;
    case kOpCmpGT: relation = x > y; break;
    case kOpCmpLT: relation = x < y; break;
    case kOpCmpGE: relation = x >= y; break;
    default: relation = x <= y; break;
    }
    top -= 2;
    if (ins->handler == kQuickCompare) {
        ++top;
        stack[top].fType = kSymFloat;
        stack[top].fValue.fFloat = relation ? 1.0 : 0.0;
        KSL_NEXT();
    }
    if (ins->handler == kQuickCompareThenBranch) {
        // The truth value pushed and popped again: the branch over the next instruction.
        ins = relation != (ins->second != 0) ? base + ins->first : ins + 2;
        KSL_DISPATCH();
    }
    ins = relation ? base + ins->first : ins + 1;
    KSL_DISPATCH();
}
brAbs:
    ins = base + ins->first;
    KSL_DISPATCH();
brAbsCond: {
    if (top < 0 || stack[top].fType != kSymFloat)
        goto done;
    const bool truth = stack[top].fValue.fFloat != 0.0;
    --top;
    ins = truth != (ins->second != 0) ? base + ins->first : ins + 1;
    KSL_DISPATCH();
}
del: {
    // Entries that own nothing; the others are the general step's to free.
    const int32_t n = ins->first;
    if (n < 0 || n > top + 1)
        goto done;
    for (int i = 0; i < n; ++i)
        if (stack[top - i].fType >= kSymString)
            goto done;
    top -= n;
    KSL_NEXT();
}
call:
    if (top < 0 || stack[top].fType != kSymInteger || stack[top].fValue.fInteger != 0)
        goto done;
    callee = top;
    goto callAny;
callSubroutine:
    callee = top + 1;
callAny: {
    // A subroutine of this script called with positional arguments that are plain values: the
    // frame is pushed and the arguments become the parameters' slots here, as CallSubroutine
    // does. The rest, and whatever fails, is the general step's. Taken with the LoadImmed of
    // its callee, the Integer 0 is never pushed: the arguments end at the top. (Its start and
    // where to return were found when decoding; the start is checked against the symbol.)
    const int32_t arguments = ins->second;
    const CScript::tLocalLayout* layout = ins->operand.layout;
    const CSymbolTableEntry* const sub = layout->subroutine;
    if (callee >= kStackSize || arguments > callee || fFrameTop >= kFrameCount - 1 || sub->fType != kSymMethod ||
        sub->fValue.fInteger != ins->space || arguments > sub->fArgumentOrder)
        goto done;
    const int first = callee - arguments;
    // At the outer level no slot is taken: the first chunk is free from its start (so calls
    // made there take their blocks as every other call does).
    if (!fSlotMark.at && !fSlotChunks.empty()) [[unlikely]]
        fSlotMark = tSlotMark{0, 0, fSlotChunks.front().get()};
    const tSlotMark mark = fSlotMark;
    CSymbolTableEntry* slots;
    if (ins->opcode != 0 && mark.at && mark.used + arguments <= mark.at->capacity) {
        // Every slot is the copy of its argument: the block taken as TakeSlots does, each
        // parameter's slot given its argument at once (the slots in the order of the
        // arguments, or as the parameters have them). Should one not be a value, the slots
        // given so far are free again (a free slot owns nothing) and the call is the general
        // step's.
        slots = mark.at->entries.get() + mark.used;
        uint64_t* const prepared = mark.at->prepared.get() + mark.used;
        const uint64_t serial = layout->serial;
        bool renamed = false;
        if (ins->opcode == 1) {
            for (int k = 0; k < arguments; ++k) {
                const tScriptStackElement& argument = stack[first + k];
                if (!IsValue(argument.fType)) {
                    for (int given = 0; given < k; ++given) {
                        slots[given].fType = kSymUninitialised;
                        slots[given].fValue.fBits = 0;
                    }
                    goto done;
                }
                slots[k].fType = argument.fType;
                slots[k].fValue = argument.fValue;
                renamed |= prepared[k] != serial;
            }
        } else {
            const int32_t* const parameterSlots = layout->parameterSlots.data();
            for (int k = 0; k < arguments; ++k) {
                const tScriptStackElement& argument = stack[first + k];
                if (!IsValue(argument.fType)) {
                    for (int given = 0; given < k; ++given) {
                        slots[parameterSlots[given]].fType = kSymUninitialised;
                        slots[parameterSlots[given]].fValue.fBits = 0;
                    }
                    goto done;
                }
                slots[parameterSlots[k]].fType = argument.fType;
                slots[parameterSlots[k]].fValue = argument.fValue;
                renamed |= prepared[k] != serial;
            }
        }
        if (renamed) [[unlikely]] {
            // (Naming may run out of memory: the slots own nothing meanwhile, the arguments
            // still on the stack.)
            fIndex = static_cast<int32_t>(ins - base);
            fTop = top;
            for (int k = 0; k < arguments; ++k)
                slots[k].fType = kSymUninitialised;
            NameSlots(slots, prepared, *layout);
            const int32_t* const parameterSlots = layout->parameterSlots.data();
            for (int k = 0; k < arguments; ++k)
                slots[parameterSlots[k]].fType = stack[first + k].fType;
        }
        fSlotMark.used = mark.used + arguments;
    } else {
        fIndex = static_cast<int32_t>(ins - base);
        fTop = top;
        const int32_t parameters = layout->parameterCount;
        const int32_t* const parameterSlots = layout->parameterSlots.data();
        slots = TakeSlots(*layout);
        // The arguments copied into their slots; one that is not a value, or that owns something
        // and has no parameter to take it, gives the slots back (a free slot owns nothing) and
        // leaves the call to the general step.
        for (int k = 0; k < arguments; ++k) {
            const tScriptStackElement& argument = stack[first + k];
            const int32_t slot = k < parameters ? parameterSlots[k] : -1;
            if (!IsValue(argument.fType) || (slot < 0 && argument.fType >= kSymString)) {
                fSlotMark = mark;
                goto done;
            }
            if (slot >= 0) {
                slots[slot].fType = argument.fType;
                slots[slot].fValue = argument.fValue;
            }
        }
    }
    top = first - 1;
    tFrame& frame = fFrames[++fFrameTop];
    frame.script = fScript;
    frame.returnIndex = ins->first;
    frame.base = top;
    frame.line = fCurrentLine;
    frame.locals = fLocals;
    frame.mark = mark;
    frame.invoked = false;
    // The callee's locals, in the loop's locals and in the machine's.
    fLocals.slotBase = slots;
    fLocals.slotCount = slots ? layout->slotCount : 0;
    fLocals.space = layout->space;
    fLocals.extras = nullptr;
    slotBase = slots;
    localKey = LocalKey(fLocals.space, fLocals.slotCount);
    ins = base + ins->space;
    KSL_DISPATCH();
}
ret: {
    // From a subroutine whose own entries own nothing; the rest is the general step's.
    // (A frame's base is -1 or more: a top below 0 is below it too.)
    const int frameTop = fFrameTop;
    if (frameTop < 0)
        goto done; // the end of the script
    const tFrame& frame = fFrames[frameTop];
    if (frame.invoked)
        goto done;
    if (top != frame.base + 1) [[unlikely]] {
        // (Most often the result alone is left, in its place already.)
        if (top - 1 < frame.base)
            goto done; // an underflow to report
        for (int at = frame.base + 1; at < top; ++at)
            if (stack[at].fType >= kSymString)
                goto done;
        stack[frame.base + 1] = stack[top];
        top = frame.base + 1;
    }
    if (frame.script == fScript && !fLocals.extras) {
        // Back into this script from locals that own nothing, the common case: nothing to free,
        // the decoded code stays.
        const uint32_t count = static_cast<uint32_t>(localKey);
        uint32_t slot = 0;
        if (count == 1) {
            slot = slotBase[0].fType < kSymString ? 1 : 0;
        } else {
            while (slot < count && slotBase[slot].fType < kSymString)
                ++slot;
        }
        if (slot == count) {
            slotBase = frame.locals.slotBase;
            localKey = LocalKey(frame.locals.space, frame.locals.slotCount);
            fLocals = frame.locals;
            fSlotMark = frame.mark;
            fCurrentLine = frame.line;
            ins = base + frame.returnIndex;
            fFrameTop = frameTop - 1;
            KSL_DISPATCH();
        }
    }
    fTop = top;
    CScript* const script = fScript;
    fLinesUnasked = linesUnasked;
    LeaveFrame(frame);
    linesUnasked = fLinesUnasked;
    // (Freeing the locals' values ran code outside; should the decoded code be gone, it is made
    // again.)
    if (fScript != script || fScript->MachineCode().get() != decoded) {
        KSL_LOAD_STATE();
    } else {
        ins = base + fIndex;
        top = fTop;
        KSL_LOAD_LOCALS();
    }
    KSL_DISPATCH();
}
repeatFor: {
    // The loop variable already bound; leaving the loop is the general step's.
    // (The variable's reference, the limit and the step, the step neither zero nor NaN.)
    if (top < 2)
        goto done;
    const tScriptStackElement* const loop = stack + top - 2;
    if (loop[0].fType != kSymReference || loop[1].fType != kSymFloat || loop[2].fType != kSymFloat)
        goto done;
    CSymbolTableEntry* loopVariable = PointerOf<CSymbolTableEntry>(loop[0]);
    if (loopVariable->fType != kSymFloat)
        goto done;
    const double step = loop[2].fValue.fFloat;
    const double value = loopVariable->fValue.fFloat + step;
    const double limit = loop[1].fValue.fFloat;
    if (step > 0.0) {
        if (!(value <= limit))
            goto done;
    } else if (!(step < 0.0) || !(value >= limit)) {
        goto done;
    }
    loopVariable->fValue.fFloat = value;
    ins = base + ins->first;
    KSL_DISPATCH();
}
mod:
    if (!KSL_BOTH_FLOAT() || stack[top].fValue.fFloat == 0.0)
        goto done; // the general step reports the zero divisor
    stack[top - 1].fValue.fFloat = Remainder(stack[top - 1].fValue.fFloat, stack[top].fValue.fFloat);
    --top;
    KSL_NEXT();
localNumberArithmetic:
    KSL_LOCAL_VARIABLE();
    goto numberArithmetic;
globalNumberArithmetic:
    variable = ins->operand.symbol;
numberArithmetic:
    // The variable's value and the number pushed and replaced by the result, when it is a Float.
    if (variable->fType != kSymFloat || top + 2 >= kStackSize)
        goto done;
    ++top;
    stack[top].fType = kSymFloat;
    stack[top].fValue.fFloat = Arithmetic(ins->opcode, variable->fValue.fFloat, ins->number);
    ins += 3;
    KSL_DISPATCH();
localNumberArithmeticCall:
    // As numberArithmetic, and on at once into the call that follows, the result its argument.
    KSL_LOCAL_VARIABLE();
    if (variable->fType != kSymFloat || top + 2 >= kStackSize)
        goto done;
    {
        // A call whose one slot is its argument (as decoding found), with that slot free and
        // named for it in the chunk in use: the argument goes straight into it (as callAny would
        // copy it there).
        const double argument = Arithmetic(ins->opcode, variable->fValue.fFloat, ins->number);
        const tQuickInstruction& call = ins[3];
        const CScript::tLocalLayout* const layout = call.operand.layout;
        const CSymbolTableEntry* const sub = layout->subroutine;
        tSlotChunk* const chunk = fSlotMark.at;
        const int used = fSlotMark.used;
        const int frameTop = fFrameTop;
        if (frameTop < kFrameCount - 1 && chunk && used < chunk->capacity &&
            sub->fType == kSymMethod && sub->fValue.fInteger == call.space && sub->fArgumentOrder >= 1 &&
            chunk->prepared[used] == layout->serial) [[likely]] {
            CSymbolTableEntry* const slot = chunk->entries.get() + used;
            slot->fType = kSymFloat;
            slot->fValue.fFloat = argument;
            tFrame& frame = fFrames[frameTop + 1];
            fFrameTop = frameTop + 1;
            frame.script = fScript;
            frame.returnIndex = call.first;
            frame.base = top;
            frame.line = fCurrentLine;
            frame.locals = fLocals;
            frame.mark = fSlotMark;
            frame.invoked = false;
            fSlotMark.used = used + 1;
            const int32_t space = layout->space;
            fLocals = tActivation{slot, 1, space, nullptr};
            slotBase = slot;
            localKey = LocalKey(space, 1);
            ins = base + call.space;
            KSL_DISPATCH();
        }
        ++top;
        stack[top].fType = kSymFloat;
        stack[top].fValue.fFloat = argument;
    }
    ins += 3;
    callee = top + 1;
    goto callAny;
localNumberArithmeticStore:
    KSL_LOCAL_VARIABLE();
    goto variableArithmeticStore;
globalNumberArithmeticStore:
    variable = ins->operand.symbol;
variableArithmeticStore: {
    // As numberArithmetic, the result stored at once as the Store three instructions on does it.
    if (variable->fType != kSymFloat || top + 2 >= kStackSize)
        goto done;
    const tQuickInstruction& store = ins[3];
    CSymbolTableEntry* target;
    if (store.handler == kQuickStoreGlobal) {
        target = store.operand.symbol;
    } else {
        KSL_LOCAL_AT(store, target);
    }
    if (!IsNumber(target->fType) && target->fType != kSymUninitialised)
        goto done;
    target->fValue.fFloat = Arithmetic(ins->opcode, variable->fValue.fFloat, ins->number);
    target->fType = kSymFloat;
    ins += 4;
    KSL_DISPATCH();
}
numberArithmeticStore: {
    // As numberThenArithmetic on the top, the result stored and popped as the Store two
    // instructions on does it.
    if (top < 0 || top + 1 >= kStackSize || stack[top].fType != kSymFloat)
        goto done;
    const tQuickInstruction& store = ins[2];
    CSymbolTableEntry* target;
    if (store.handler == kQuickStoreGlobal) {
        target = store.operand.symbol;
    } else {
        KSL_LOCAL_AT(store, target);
    }
    if (!IsNumber(target->fType) && target->fType != kSymUninitialised)
        goto done;
    target->fValue.fFloat = Arithmetic(ins->opcode, stack[top].fValue.fFloat, ins->number);
    target->fType = kSymFloat;
    --top;
    ins += 3;
    KSL_DISPATCH();
}
localNumberCompareBranch:
    KSL_LOCAL_VARIABLE();
    goto numberCompareBranch;
globalNumberCompareBranch:
    variable = ins->operand.symbol;
numberCompareBranch:
    // The truth value of the variable's Float against the number, pushed and popped again.
    if (variable->fType != kSymFloat || top + 2 >= kStackSize)
        goto done;
    ins = Relation(ins->opcode, variable->fValue.fFloat, ins->number) != (ins->second != 0) ? base + ins->first : ins + 4;
    KSL_DISPATCH();
localAppend:
    KSL_LOCAL_VARIABLE();
    goto append;
globalAppend:
    variable = ins->operand.symbol;
append: {
    // A String variable takes the text at its end, where the copy would have had it appended and
    // replaced the variable's value.
    if (variable->fType != kSymString || !variable->fValue.fString || top + 2 >= kStackSize)
        goto done;
    TDynString* text = fScript->GetString(ins->first);
    if (!text)
        goto done; // the general step reports it
    fTop = top;
    fIndex = static_cast<int32_t>(ins - base);
    {
        // (Freed before the jump to the next handler, which leaves the block without running
        // destructors.)
        const std::unique_ptr<TDynString> owned(text);
        variable->fValue.fString->Concatenate(*text);
    }
    ins += 4;
    KSL_DISPATCH();
}
expression: {
    // The value worked out in a register, step by step, and stored. Taken when every variable
    // holds a Float, no divisor is zero and the target takes a number; otherwise the first
    // instruction's own handler runs, as though the statement had not been seen whole.
    if (top + ins->depth >= kStackSize)
        goto expressionInParts;
    const tQuickOperation* step = static_cast<const tQuickCode*>(decoded)->operations.data() + ins->first;
#define KSL_STEP_OPERAND(target)                                                                               \
    do {                                                                                                       \
        if (step->kind == tQuickOperation::kNumber) {                                                          \
            (target) = step->operand.number;                                                                   \
        } else if (step->kind == tQuickOperation::kShared) [[likely]] {                                        \
            if (step->operand.symbol->fType != kSymFloat)                                                      \
                goto expressionInParts;                                                                        \
            (target) = step->operand.symbol->fValue.fFloat;                                                    \
        } else {                                                                                               \
            if (!InActivation(localKey, step->operand.local))                                                  \
                goto expressionInParts;                                                                        \
            const CSymbolTableEntry& entry = slotBase[static_cast<uint32_t>(step->operand.local)];             \
            if (entry.fType != kSymFloat)                                                                      \
                goto expressionInParts;                                                                        \
            (target) = entry.fValue.fFloat;                                                                    \
        }                                                                                                      \
    } while (0)
    // Combines the next step's operand into the value. (Tests of order, the common operations
    // first, rather than a switch's indirect jump.)
#define KSL_COMBINE_STEP()                                                                                     \
    do {                                                                                                       \
        ++step;                                                                                                \
        double operand;                                                                                        \
        KSL_STEP_OPERAND(operand);                                                                             \
        const uint8_t operation = step->operation;                                                             \
        if (operation < tQuickOperation::kMult) [[likely]] {                                                   \
            if (operation < tQuickOperation::kSub)                                                             \
                value += operand;                                                                              \
            else                                                                                               \
                value -= operand;                                                                              \
        } else if (operation < tQuickOperation::kDiv) [[likely]] {                                             \
            if (operation < tQuickOperation::kReversedSub)                                                     \
                value *= operand;                                                                              \
            else                                                                                               \
                value = operand - value;                                                                       \
        } else if (operation < tQuickOperation::kMod) {                                                        \
            if (operation < tQuickOperation::kReversedDiv) {                                                   \
                if (operand == 0.0)                                                                            \
                    goto expressionInParts; /* the general step reports the division by zero */                \
                value /= operand;                                                                              \
            } else {                                                                                           \
                if (value == 0.0)                                                                              \
                    goto expressionInParts;                                                                    \
                value = operand / value;                                                                       \
            }                                                                                                  \
        } else if (operation < tQuickOperation::kReversedMod) {                                                \
            if (operand == 0.0)                                                                                \
                goto expressionInParts;                                                                        \
            value = Remainder(value, operand);                                                                 \
        } else {                                                                                               \
            if (value == 0.0)                                                                                  \
                goto expressionInParts;                                                                        \
            value = Remainder(operand, value);                                                                 \
        }                                                                                                      \
    } while (0)
    double value;
    KSL_STEP_OPERAND(value);
    // (At least two operations; the first three written out.)
    KSL_COMBINE_STEP();
    KSL_COMBINE_STEP();
    if (step[1].operation != tQuickOperation::kEnd) {
        KSL_COMBINE_STEP();
        while (step[1].operation != tQuickOperation::kEnd)
            KSL_COMBINE_STEP();
    }
#undef KSL_COMBINE_STEP
#undef KSL_STEP_OPERAND
    const tQuickInstruction& store = ins[ins->space];
    CSymbolTableEntry* target;
    if (store.handler == kQuickStoreGlobal) {
        target = store.operand.symbol;
    } else {
        if (!InActivation(localKey, store.operand.local))
            goto expressionInParts;
        target = slotBase + static_cast<uint32_t>(store.operand.local);
    }
    if (!IsNumber(target->fType) && target->fType != kSymUninitialised)
        goto expressionInParts;
    target->fValue.fFloat = value;
    target->fType = kSymFloat;
    ins += ins->space + 1;
    KSL_DISPATCH();
}
expressionInParts:
    goto* kHandlers[ins->fallback];
#undef KSL_LOCAL_VARIABLE
#undef KSL_LOCAL_AT
#undef KSL_NEXT
#undef KSL_DISPATCH
#undef KSL_BOTH_FLOAT
#undef KSL_PUSH_LOCAL
#undef KSL_ADD_TOP_TWO
#undef KSL_LOAD_STATE
#undef KSL_LOAD_LOCALS
general:
done:
    fIndex = static_cast<int32_t>(ins - base);
    fTop = top;
    fLinesUnasked = linesUnasked;
    return stopped;
}

CScriptError CScriptVM::Run(etScriptStepSMode mode)
{
    // Cleared as by Clear, but keeping the strings' buffers: in line mode this runs per line.
    fError.fNumber = 0;
    fError.fLine = 0;
    fError.fNumericParameter = 0;
    fError.fSecondaryCode = 0;
    fError.fStringParameter.Empty();
    fError.fMessageText.Empty();
    fError.fScriptName.Empty();
    try {
        if (!fScript) {
            Fail(109);
        } else if (mode == kStepInstruction) {
            if (VM(false) && fError.fNumber == 0)
                fError.fNumber = kVMStopped;
        } else {
            const bool stop = mode != kStepRun;
            // The quick loop takes what it can; the general step takes one instruction it
            // left, and the quick loop goes on after it.
            fLinesUnasked = 0;
            while (!RunQuick(stop)) {
                // An instruction of the general step may reach outside the machine (an object's
                // method, a property): the next line asks the gate. A call that went into a
                // subroutine (of this script or another) only pushed a frame: it computes.
                const int frames = fFrameTop;
                const bool call = fIndex >= 0 && fIndex < fInstructionCount && fCode[fIndex].opcode == kOpCall;
                if (!VM(stop))
                    break;
                if (!call || fFrameTop != frames + 1)
                    fLinesUnasked = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        fError.Clear();
        fError.fNumber = 130;
        Reset();
    }
    if (fError.fNumber != 0) {
        fError.fLine = fCurrentLine;
        // A step that stopped at the next line or on a waiting method is no error: it needs no
        // name (line by line, this is the common end of a step).
        if (fError.fNumber != kVMStopped && fError.fNumber != kVMPending)
            fError.fScriptName = CurrentScriptName();
        if (fError.fNumber >= 200 && SetUpForRecovery())
            fError.fNumber = kVMStopped;
    }
    return fError;
}

// ---- arithmetic and comparison ----

bool CScriptVM::DoAddition()
{
    if (!Need(2))
        return false;
    tScriptStackElement& a = fStack[fTop - 1];
    tScriptStackElement& b = fStack[fTop];
    if (a.fType == kSymInteger && b.fType == kSymInteger) {
        a.fValue.fInteger = static_cast<int32_t>(static_cast<uint32_t>(a.fValue.fInteger) + static_cast<uint32_t>(b.fValue.fInteger));
        --fTop;
        return true;
    }
    if (a.fType == kSymFloat && b.fType == kSymFloat) {
        a.fValue.fFloat += b.fValue.fFloat;
        --fTop;
        return true;
    }
    const auto insertable = [](int32_t type) {
        return type == kSymInteger || type == kSymFloat || type == kSymString || type == kSymObject || type == kSymRecord;
    };
    if (a.fType == kSymRecord || b.fType == kSymRecord) {
        if (!insertable(a.fType) || !insertable(b.fType))
            return Fail(110);
        if (a.fType == kSymRecord && b.fType == kSymRecord) {
            a.fValue.fRecord->MoveItems(*b.fValue.fRecord);
            Pop(1);
        } else if (a.fType == kSymRecord) {
            a.fValue.fRecord->Concatenate(new CScriptRecordItem(TDynString(""), b.fType, b.fValue, true));
            --fTop;
        } else {
            b.fValue.fRecord->ConcatenateHead(new CScriptRecordItem(TDynString(""), a.fType, a.fValue, true));
            a = b;
            --fTop;
        }
        return true;
    }
    if (a.fType == kSymString && b.fType == kSymString) {
        if (b.fValue.fString)
            a.fValue.fString->Concatenate(*b.fValue.fString);
        Pop(1);
        return true;
    }
    if (!TopTwoNumeric())
        return false;
    a.fValue.fFloat += b.fValue.fFloat;
    --fTop;
    return true;
}

bool CScriptVM::DoArithmetic(int32_t opcode)
{
    if (!Need(2))
        return false;
    if (!TopTwoNumeric())
        return false;
    double& a = fStack[fTop - 1].fValue.fFloat;
    const double b = fStack[fTop].fValue.fFloat;
    switch (opcode) {
    case kOpSub: a -= b; break;
    case kOpMult: a *= b; break;
    case kOpDiv:
        if (b == 0.0)
            return Fail(200);
        a /= b;
        break;
    case kOpExponentiate: a = pow(a, b); break;
    case kOpAnd: a = a != 0.0 && b != 0.0 ? 1.0 : 0.0; break;
    case kOpOr: a = a != 0.0 || b != 0.0 ? 1.0 : 0.0; break;
    default: a = (a != 0.0) != (b != 0.0) ? 1.0 : 0.0; break;
    }
    --fTop;
    return true;
}

bool CScriptVM::DoCompare(int32_t opcode, const tScriptInstruction& instruction)
{
    if (!Need(2))
        return false;
    tScriptStackElement& a = fStack[fTop - 1];
    tScriptStackElement& b = fStack[fTop];
    const auto scalar = [](int32_t type) { return type == kSymInteger || type == kSymFloat || type == kSymString; };
    int order = 0;
    if (a.fType == kSymFloat && b.fType == kSymFloat) {
        const double x = a.fValue.fFloat, y = b.fValue.fFloat;
        order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
    } else if (a.fType == kSymString && b.fType == kSymString) {
        order = a.fValue.fString->Strcmp(*b.fValue.fString);
    } else if (scalar(a.fType) && scalar(b.fType)) {
        if (!TopTwoNumeric())
            return false;
        const double x = a.fValue.fFloat, y = b.fValue.fFloat;
        order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; // 2: unordered (NaN)
    } else if (a.fType != b.fType || (opcode != kOpCmpEQ && opcode != kOpCmpNE)) {
        return Fail(108);
    } else if (a.fType == kSymRecord) {
        const int ca = a.fValue.fRecord->GetCount(), cb = b.fValue.fRecord->GetCount();
        if (ca != 0 && cb != 0)
            return Fail(108);
        order = ca == cb ? 0 : 2;
    } else if (a.fType == kSymObject) {
        order = a.fValue.fObject == b.fValue.fObject ? 0 : 2;
    } else {
        order = a.fValue.fInteger == b.fValue.fInteger ? 0 : 2;
    }
    bool relation = false;
    switch (opcode) {
    case kOpCmpEQ: relation = order == 0; break;
    case kOpCmpNE: relation = order != 0; break;
    case kOpCmpGT: relation = order == 1; break;
    case kOpCmpLT: relation = order == -1; break;
    case kOpCmpGE: relation = order == 1 || order == 0; break;
    default: relation = order == -1 || order == 0; break;
    }
    Pop(2);
    if (instruction.second == 0) {
        ++fTop;
        fStack[fTop].fType = kSymFloat;
        fStack[fTop].fValue.fFloat = relation ? 1.0 : 0.0;
    } else if (relation) {
        if (instruction.first < 0 || instruction.first > fInstructionCount)
            return Fail(107);
        fIndex = instruction.first;
    }
    return true;
}

// ---- loops ----

bool CScriptVM::DoLoop(int32_t opcode, const tScriptInstruction& instruction)
{
    if (!Need(3))
        return false;
    if (instruction.first < 0 || instruction.first > fInstructionCount)
        return Fail(107);
    tScriptStackElement& variableEntry = fStack[fTop - (opcode == kOpRepeatWith ? 1 : 2)];
    if (variableEntry.fType == kSymVariable) {
        CSymbolTableEntry* symbol = GetSymbol(variableEntry.fValue.fInteger);
        if (!symbol)
            return Fail(109);
        SetPointer(variableEntry, kSymReference, symbol);
    } else if (variableEntry.fType != kSymReference) {
        return Fail(109);
    }
    CSymbolTableEntry* variable = PointerOf<CSymbolTableEntry>(variableEntry);

    if (opcode == kOpRepeatWith) {
        tScriptStackElement& collection = fStack[fTop - 2];
        tScriptStackElement& counter = fStack[fTop];
        if (counter.fType != kSymInteger)
            return Fail(109);
        if (collection.fType == kSymObject) {
            CScriptProxyObject* object = collection.fValue.fObject;
            constexpr long kNextItem = 0xFF000002;
            if (!object || !object->SupportsMethod(kNextItem))
                return Fail(148);
            etSymbolType type = kSymNotSupplied;
            utSymbolValue value{};
            bool pending = false;
            if (!object->CallMethod(type, value, pending, kNextItem, 0, &fStack[fTop + 1 < kStackSize ? fTop + 1 : fTop], fError))
                return fError.fNumber != 0 ? false : Fail(118);
            if (type == kSymNotSupplied || type == kSymUninitialised) {
                Pop(3);
                return true;
            }
            variable->Store(type, value);
            fIndex = instruction.first;
            return true;
        }
        if (collection.fType != kSymRecord)
            return Fail(114);
        CScriptRecord* record = collection.fValue.fRecord;
        CScriptRecordItem* item = counter.fValue.fInteger < record->GetCount() ? record->GetAt(counter.fValue.fInteger) : nullptr;
        if (!item) {
            Pop(3);
            return true;
        }
        ++counter.fValue.fInteger;
        utSymbolValue copy{};
        CopyScriptValue(item->fType, copy, item->fValue);
        variable->Store(item->fType, copy);
        fIndex = instruction.first;
        return true;
    }

    if (!TopTwoNumeric())
        return false;
    const double limit = fStack[fTop - 1].fValue.fFloat;
    const double step = fStack[fTop].fValue.fFloat;
    if (variable->fType == kSymInteger) {
        variable->fValue.fFloat = variable->fValue.fInteger;
        variable->fType = kSymFloat;
    } else if (variable->fType != kSymFloat) {
        return Fail(104);
    }
    if (step == 0.0)
        return Fail(201);
    if (opcode == kOpRepeatFor)
        variable->fValue.fFloat += step;
    const double value = variable->fValue.fFloat;
    const bool going = step > 0.0 ? value <= limit : value >= limit;
    if (opcode == kOpForStart) {
        if (!going) {
            Pop(3);
            fIndex = instruction.first;
        }
    } else if (going) {
        fIndex = instruction.first;
    } else {
        Pop(3);
    }
    return true;
}

// ---- error recovery ----

bool CScriptVM::SetUpForRecovery()
{
    int at = fTop;
    while (at >= 0 && !(fStack[at].fType == kStackErrorMarker && PointerOf<tErrorMarker>(fStack[at])->frameTop <= fFrameTop))
        --at;
    if (at < 0)
        return false;
    const tErrorMarker marker = *PointerOf<tErrorMarker>(fStack[at]);
    while (fFrameTop > marker.frameTop)
        DropFrame();
    Pop(fTop - at);
    fIndex = marker.recovery;
    fMethodTimeout = marker.timeout;
    fPendingIndex = -1;
    fPendingObject = nullptr;
    if (marker.variable) {
        utSymbolValue value{};
        value.fRecord = fError.MakeErrorRecord();
        marker.variable->Store(kSymRecord, value);
    }
    fCurrentLine = -1;
    fError.Clear();
    return true;
}

// Leaves the innermost activation without touching the stack or the instruction index.
void CScriptVM::DropFrame()
{
    const tFrame& frame = fFrames[fFrameTop];
    EndActivation(frame);
    if (frame.script != fScript)
        SetUpScriptForExecution(frame.script);
    --fFrameTop;
}
