#include "script/scriptvm.h"

#include "script/scriptmgr.h"
#include "script/scriptops.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr int32_t kStackVariableRef = 23; // a symbol-table entry reached by LoadRef, borrowed
constexpr int32_t kNamedArguments = 1024;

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
bool IsValue(int32_t type)
{
    return type == kSymUninitialised || type == kSymInteger || type == kSymFloat || type == kSymString ||
           type == kSymRecord || type == kSymObject;
}

// Truncated toward zero into 32 bits; values beyond are held at its ends, NaN gives 0.
int32_t ToInteger(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The classic C library generator: 0 .. 32767.
uint32_t gRandomState = 1;
int NextRandom()
{
    gRandomState = gRandomState * 1103515245u + 12345u;
    return static_cast<int>((gRandomState / 65536u) % 32768u);
}

int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* TextOf(const TDynString* text)
{
    return text && text->StringRef() ? text->StringRef() : "";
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
        if (stop) {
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

// What the quick loop does with an instruction: the handler it jumps to. General leaves the
// instruction to the general step (and ends the decoded code, one past its last instruction).
enum etQuickHandler : uint8_t {
    kQuickGeneral,
    kQuickNOP,
    kQuickMarker,
    kQuickLoadImmNum,
    kQuickNumberThenArithmetic,
    kQuickLoadImmed,
    kQuickLoadGlobal,
    kQuickLoadLocal,
    kQuickStoreGlobal,
    kQuickStoreLocal,
    kQuickAdd,
    kQuickSub,
    kQuickMult,
    kQuickDiv,
    kQuickCompare,
    kQuickCompareBranch,
    kQuickCompareThenBranch,
    kQuickBrAbs,
    kQuickBrAbsCond,
    kQuickDel,
    kQuickCall,
    kQuickReturn,
    kQuickRepeatFor,
    kQuickHandlerCount
};

bool IsNumber(int32_t type) { return type == kSymFloat || type == kSymInteger; }

} // namespace

// One instruction as the quick loop reads it: its handler, its arguments, and what could be
// worked out before running: a number's value, a variable's symbol or slot, a callee's layout.
struct tQuickInstruction {
    uint8_t handler;
    int32_t first;
    int32_t second;
    int32_t space; // a local variable's space; a comparison's opcode
    union {
        double number;
        CSymbolTableEntry* symbol;
        int32_t slot;
        const CScript::tLocalLayout* layout;
    } operand;
};

struct CScriptVM::tQuickCode {
    const tScriptInstruction* source = nullptr;
    int32_t count = 0;
    int32_t nextSymbolID = 0;
    std::vector<tQuickInstruction> instructions; // count + 1: the last one general
};

const std::shared_ptr<void>& CScriptVM::QuickCode()
{
    std::shared_ptr<void>& holder = fScript->MachineCode();
    const auto* made = static_cast<const tQuickCode*>(holder.get());
    if (made && made->source == fCode && made->count == fInstructionCount && made->nextSymbolID == fScript->GetNextSymbolID())
        return holder;
    const std::vector<CSymbolTableEntry*>& byID = fScript->SymbolsByID();

    auto code = std::make_shared<tQuickCode>();
    code->source = fCode;
    code->count = fInstructionCount;
    code->nextSymbolID = fScript->GetNextSymbolID();
    code->instructions.resize(static_cast<size_t>(fInstructionCount) + 1);
    const std::vector<int32_t>& slotByID = fScript->SlotsByID();
    const auto target = [&](int32_t to) { return to >= 0 && to <= fInstructionCount; };
    for (int32_t index = 0; index < fInstructionCount; ++index) {
        tScriptInstruction raw;
        memcpy(&raw, fCode + index, sizeof raw);
        tQuickInstruction& ins = code->instructions[static_cast<size_t>(index)];
        ins = tQuickInstruction{kQuickGeneral, raw.first, raw.second, 0, {}};
        // A plain variable: the shared symbol itself, or a local's slot in its space.
        const auto variable = [&](etQuickHandler global, etQuickHandler local) {
            const CSymbolTableEntry* symbol =
                raw.second == 0 && raw.first > 0 && static_cast<size_t>(raw.first) < byID.size() ? byID[static_cast<size_t>(raw.first)] : nullptr;
            if (!symbol)
                return;
            if (symbol->fSpace == kSpaceGlobal || symbol->fSpace == kSpaceProperty) {
                ins.handler = global;
                ins.operand.symbol = byID[static_cast<size_t>(raw.first)];
            } else if (slotByID[static_cast<size_t>(raw.first)] >= 0) {
                ins.handler = local;
                ins.space = symbol->fSpace;
                ins.operand.slot = slotByID[static_cast<size_t>(raw.first)];
            }
        };
        switch (raw.opcode) {
        case kOpNOP: ins.handler = kQuickNOP; break;
        case kOpMarker: ins.handler = kQuickMarker; break;
        case kOpLoadImmNum: {
            const uint64_t bits = static_cast<uint32_t>(raw.first) | (static_cast<uint64_t>(static_cast<uint32_t>(raw.second)) << 32);
            memcpy(&ins.operand.number, &bits, sizeof bits);
            ins.handler = kQuickLoadImmNum;
            // A number the next instruction adds, subtracts, multiplies or divides by: both at
            // once, the next one's opcode kept here.
            tScriptInstruction next{};
            if (index + 1 < fInstructionCount)
                memcpy(&next, fCode + index + 1, sizeof next);
            if (next.opcode == kOpAdd || next.opcode == kOpSub || next.opcode == kOpMult ||
                (next.opcode == kOpDiv && ins.operand.number != 0.0)) {
                ins.handler = kQuickNumberThenArithmetic;
                ins.space = next.opcode;
            }
            break;
        }
        case kOpLoadImmed:
            if (raw.second == kSymUninitialised || raw.second == kSymInteger || raw.second == kSymVariable)
                ins.handler = kQuickLoadImmed;
            break;
        case kOpLoad: variable(kQuickLoadGlobal, kQuickLoadLocal); break;
        case kOpStore: variable(kQuickStoreGlobal, kQuickStoreLocal); break;
        case kOpAdd: ins.handler = kQuickAdd; break;
        case kOpSub: ins.handler = kQuickSub; break;
        case kOpMult: ins.handler = kQuickMult; break;
        case kOpDiv: ins.handler = kQuickDiv; break;
        case kOpCmpEQ:
        case kOpCmpGT:
        case kOpCmpLT:
        case kOpCmpGE:
        case kOpCmpLE:
        case kOpCmpNE:
            ins.space = raw.opcode;
            if (raw.second == 0) {
                ins.handler = kQuickCompare;
                // A comparison whose truth value the next instruction branches on: both at
                // once, the next one's target and condition in place of this one's arguments.
                tScriptInstruction next{};
                if (index + 1 < fInstructionCount)
                    memcpy(&next, fCode + index + 1, sizeof next);
                if (next.opcode == kOpBrAbsCond && target(next.first)) {
                    ins.handler = kQuickCompareThenBranch;
                    ins.first = next.first;
                    ins.second = next.second;
                }
            } else if (target(raw.first)) {
                ins.handler = kQuickCompareBranch;
            }
            break;
        case kOpBrAbs:
            if (target(raw.first))
                ins.handler = kQuickBrAbs;
            break;
        case kOpBrAbsCond:
            if (target(raw.first))
                ins.handler = kQuickBrAbsCond;
            break;
        case kOpDel: ins.handler = kQuickDel; break;
        case kOpCall: {
            // Only a subroutine of this script found by its id, whose layout stays while the
            // symbols do.
            const CScript::tLocalLayout* layout = fScript->CallLayoutAt(raw.first);
            if (layout && fScript->SymbolByID(layout->subroutine->fID) == layout->subroutine) {
                ins.handler = kQuickCall;
                ins.operand.layout = layout;
            }
            break;
        }
        case kOpReturn: ins.handler = kQuickReturn; break;
        case kOpRepeatFor:
            if (target(raw.first))
                ins.handler = kQuickRepeatFor;
            break;
        default: break;
        }
    }
    holder = code;
    return holder;
}

// The common instructions on numbers and plain variables, and calls of subroutines, on the
// decoded code with the machine's state in locals. Anything else (or anything that could fail)
// is left at fIndex for the general step, untouched, so both give the same results. True when
// the run stops here, at a line (stop set).
bool CScriptVM::RunQuick(bool stop)
{
    tScriptStackElement* const stack = fStack;
    // What a call or a return changes is read again after one. (Plain locals, not captured by
    // reference, so that they stay in registers.)
    const void* decoded;
    const tQuickInstruction* base;
    const tQuickInstruction* ins;
    int top;
    int32_t space;
    CSymbolTableEntry* slotBase;
    uint32_t slotCount;
    bool stopped = false;
#define KSL_LOAD_LOCALS()                                                                                      \
    do {                                                                                                       \
        space = fLocals.space;                                                                                 \
        slotBase = fLocals.slotBase;                                                                           \
        slotCount = static_cast<uint32_t>(fLocals.slotCount);                                                  \
    } while (0)
#define KSL_LOAD_STATE()                                                                                       \
    do {                                                                                                       \
        if (fIndex < 0 || fIndex > fInstructionCount)                                                          \
            return false; /* the general step reports it */                                                    \
        decoded = QuickCode().get();                                                                           \
        base = static_cast<const tQuickCode*>(decoded)->instructions.data();                                   \
        ins = base + fIndex;                                                                                   \
        top = fTop;                                                                                            \
        KSL_LOAD_LOCALS();                                                                                     \
    } while (0)
#define KSL_BOTH_FLOAT() (top >= 1 && stack[top - 1].fType == kSymFloat && stack[top].fType == kSymFloat)

    // One handler per kind of instruction; each ends by jumping to the next instruction's.
    static constexpr const void* kHandlers[] = {
        &&general,  &&nop,       &&marker,  &&loadImmNum, &&numberThenArithmetic, &&loadImmed, &&loadGlobal, &&loadLocal,
        &&storeGlobal, &&storeLocal, &&add, &&sub,        &&mult,      &&div,           &&compare,
        &&compareBranch, &&compareThenBranch, &&brAbs, &&brAbsCond, &&del, &&call, &&ret, &&repeatFor,
    };
    static_assert(std::size(kHandlers) == kQuickHandlerCount);
#define KSL_DISPATCH() goto* kHandlers[ins->handler]
#define KSL_NEXT()                                                                                             \
    do {                                                                                                       \
        ++ins;                                                                                                 \
        KSL_DISPATCH();                                                                                        \
    } while (0)

    KSL_LOAD_STATE();
    KSL_DISPATCH();
nop:
    KSL_NEXT();
marker:
    fCurrentLine = ins->first;
    ++ins;
    if (stop) {
        fError.fNumber = kVMStopped;
        stopped = true;
        goto done;
    }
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
    const double b = ins->operand.number;
    switch (ins->space) {
    case kOpAdd: a += b; break;
    case kOpSub: a -= b; break;
    case kOpMult: a *= b; break;
    default: a /= b; break;
    }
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
loadLocal: {
    if (ins->space != space || static_cast<uint32_t>(ins->operand.slot) >= slotCount || top + 1 >= kStackSize)
        goto done;
    const CSymbolTableEntry& symbol = slotBase[ins->operand.slot];
    if (!IsNumber(symbol.fType))
        goto done;
    ++top;
    stack[top].fType = symbol.fType;
    stack[top].fValue = symbol.fValue;
    KSL_NEXT();
}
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
    if (ins->space != space || static_cast<uint32_t>(ins->operand.slot) >= slotCount || top < 0 || !IsNumber(stack[top].fType))
        goto done;
    CSymbolTableEntry& symbol = slotBase[ins->operand.slot];
    if (!IsNumber(symbol.fType) && symbol.fType != kSymUninitialised)
        goto done;
    symbol.fType = stack[top].fType;
    symbol.fValue = stack[top].fValue;
    --top;
    KSL_NEXT();
}
add:
    if (KSL_BOTH_FLOAT()) {
        stack[top - 1].fValue.fFloat += stack[top].fValue.fFloat;
    } else if (top >= 1 && stack[top - 1].fType == kSymInteger && stack[top].fType == kSymInteger) {
        int32_t& a = stack[top - 1].fValue.fInteger;
        a = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(stack[top].fValue.fInteger));
    } else {
        goto done;
    }
    --top;
    KSL_NEXT();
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
call: {
    // A subroutine of this script called with positional arguments that are plain values: the
    // frame is pushed and the arguments become the parameters' slots here, as CallSubroutine
    // does. The rest, and whatever fails, is the general step's.
    const int32_t arguments = ins->second;
    const CScript::tLocalLayout* layout = ins->operand.layout;
    const int32_t index = static_cast<int32_t>(ins - base);
    const int32_t start = layout->subroutine->fValue.fInteger;
    if (top < 0 || stack[top].fType != kSymInteger || stack[top].fValue.fInteger != 0 || arguments < 0 ||
        arguments > top || fFrameTop >= kFrameCount - 1 || layout->subroutine->fType != kSymMethod || start < 0 ||
        start >= fInstructionCount || start == index || arguments > layout->subroutine->fArgumentOrder)
        goto done;
    const int first = top - arguments;
    const int32_t parameters = layout->parameterCount;
    const int32_t* const parameterSlots = layout->parameterSlots.data();
    fIndex = index;
    fTop = top;
    const tSlotMark mark = fSlotMark;
    CSymbolTableEntry* slots = TakeSlots(*layout);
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
    top = first - 1;
    tFrame& frame = fFrames[++fFrameTop];
    frame.script = fScript;
    frame.returnIndex = index + 1;
    frame.base = top;
    frame.line = fCurrentLine;
    frame.locals = fLocals;
    frame.mark = mark;
    frame.invoked = false;
    fLocals.slotBase = slots;
    fLocals.slotCount = slots ? layout->slotCount : 0;
    fLocals.space = layout->space;
    fLocals.extras = nullptr;
    ins = base + start;
    KSL_LOAD_LOCALS();
    KSL_DISPATCH();
}
ret: {
    // From a subroutine whose own entries own nothing; the rest is the general step's.
    if (fFrameTop < 0 || top < 0)
        goto done; // the end of the script, or an underflow to report
    const tFrame& frame = fFrames[fFrameTop];
    if (frame.invoked || top - 1 < frame.base)
        goto done;
    for (int at = frame.base + 1; at < top; ++at)
        if (stack[at].fType >= kSymString)
            goto done;
    stack[frame.base + 1] = stack[top];
    fTop = frame.base + 1;
    CScript* const script = fScript;
    LeaveFrame(frame);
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
    if (top < 2 || stack[top - 2].fType != kSymReference || !KSL_BOTH_FLOAT())
        goto done;
    CSymbolTableEntry* loopVariable = PointerOf<CSymbolTableEntry>(stack[top - 2]);
    const double step = stack[top].fValue.fFloat;
    if (loopVariable->fType != kSymFloat || step == 0.0)
        goto done;
    const double value = loopVariable->fValue.fFloat + step;
    const double limit = stack[top - 1].fValue.fFloat;
    if (!(step > 0.0 ? value <= limit : value >= limit))
        goto done;
    loopVariable->fValue.fFloat = value;
    ins = base + ins->first;
    KSL_DISPATCH();
}
#undef KSL_NEXT
#undef KSL_DISPATCH
#undef KSL_BOTH_FLOAT
#undef KSL_LOAD_STATE
#undef KSL_LOAD_LOCALS
general:
done:
    fIndex = static_cast<int32_t>(ins - base);
    fTop = top;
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
            while (!RunQuick(stop) && VM(stop)) {
            }
        }
    } catch (const std::bad_alloc&) {
        fError.Clear();
        fError.fNumber = 130;
        Reset();
    }
    if (fError.fNumber != 0) {
        fError.fLine = fCurrentLine;
        fError.fScriptName = CurrentScriptName();
        if (fError.fNumber >= 200 && SetUpForRecovery())
            fError.fNumber = kVMStopped;
    }
    return fError;
}

// ---- helpers ----

bool CScriptVM::Fail(long number)
{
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
    return operands < 0 || fTop + 1 < operands ? Fail(102) : true;
}

bool CScriptVM::Room(int entries)
{
    return fTop + entries >= kStackSize ? Fail(101) : true;
}

void CScriptVM::FreeValue(tScriptStackElement& entry)
{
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
    entry.fType = kSymUninitialised;
    entry.fValue.fBits = 0;
}

void CScriptVM::Pop(int count)
{
    for (; count > 0 && fTop >= 0; --count) {
        tScriptStackElement& entry = fStack[fTop--];
        if (entry.fType >= kSymString)
            FreeValue(entry);
    }
}

bool CScriptVM::CopyScriptValue(etSymbolType type, utSymbolValue& destination, utSymbolValue source)
{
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

void CScriptVM::DeleteSymbolTable(tLocals* table)
{
    if (!table)
        return;
    for (CSymbolTableEntry* entry : *table) {
        entry->DeleteValue();
        fSpareLocals.push_back(entry);
    }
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

bool CScriptVM::ForceStackToNumeric(int depth)
{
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
        if (!*text || end == text)
            return Fail(104);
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
    return ForceStackToNumeric(1) && ForceStackToNumeric(0);
}

bool CScriptVM::ForceStackToInteger(int depth)
{
    if (fTop - depth >= 0 && fStack[fTop - depth].fType == kSymInteger)
        return true;
    if (!ForceStackToNumeric(depth))
        return false;
    tScriptStackElement& entry = fStack[fTop - depth];
    entry.fValue.fInteger = ToInteger(entry.fValue.fFloat);
    entry.fType = kSymInteger;
    return true;
}

CSymbolTableEntry* CScriptVM::GetSymbol(int32_t id)
{
    CSymbolTableEntry* symbol = fScript->SymbolByID(id);
    if (symbol && symbol->fSpace == fLocals.space) {
        const int32_t slot = fScript->SlotsByID()[static_cast<size_t>(id)];
        if (slot >= 0 && slot < fLocals.slotCount)
            return &fLocals.slotBase[slot];
    }
    if (fLocals.extras)
        for (CSymbolTableEntry* local : *fLocals.extras)
            if (local->fID == id)
                return local;
    for (int32_t slot = 0; slot < fLocals.slotCount; ++slot)
        if (fLocals.slotBase[slot].fID == id)
            return &fLocals.slotBase[slot];
    if (!symbol)
        return nullptr;
    if (symbol->fSpace == kSpaceGlobal || symbol->fSpace == kSpaceProperty)
        return symbol;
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
        fresh->capacity = count > kChunkSlots ? count : kChunkSlots;
        fresh->entries = std::make_unique<CSymbolTableEntry[]>(static_cast<size_t>(fresh->capacity));
        fresh->prepared = std::make_unique<uint64_t[]>(static_cast<size_t>(fresh->capacity));
        if (static_cast<size_t>(chunk) == fSlotChunks.size())
            fSlotChunks.push_back(std::move(fresh));
        else
            fSlotChunks[static_cast<size_t>(chunk)] = std::move(fresh);
    }
    fSlotMark = tSlotMark{chunk, 0, fSlotChunks[static_cast<size_t>(chunk)].get()};
}

void CScriptVM::NameSlots(CSymbolTableEntry* block, uint64_t* prepared, const CScript::tLocalLayout& layout)
{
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

void CScriptVM::FreeLocals()
{
    for (int32_t slot = 0; slot < fLocals.slotCount; ++slot)
        if (fLocals.slotBase[slot].fType >= kSymString)
            fLocals.slotBase[slot].DeleteValue();
    DeleteSymbolTable(fLocals.extras);
    fLocals.extras = nullptr;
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

// ---- variables and properties ----

bool CScriptVM::DoLoad(int32_t id, int32_t nameOffset, bool reference)
{
    if (!Room())
        return false;
    const char* name = nameOffset ? NameAt(nameOffset) : nullptr;
    tScriptStackElement& entry = fStack[++fTop];
    entry.fType = kSymUninitialised;
    entry.fValue.fBits = 0;
    bool ok = true;
    if (id == 0) {
        CScriptProxyObject* application = fManager ? fManager->GetApplicationObject() : nullptr;
        if (reference) {
            ok = Fail(43, name);
        } else if (name) {
            ok = LoadProperty(application, name);
        } else if (!application) {
            ok = Fail(122);
        } else {
            application->AddReference();
            entry.fType = kSymObject;
            entry.fValue.fObject = application;
        }
    } else if (CSymbolTableEntry* symbol = GetSymbol(id); !symbol) {
        ok = Fail(109);
    } else if (name && symbol->fType == kSymObject) {
        ok = reference ? Fail(43, name) : LoadProperty(symbol->fValue.fObject, name);
    } else if (name && symbol->fType == kSymRecord) {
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
                if (!target || (target->fSpace != kSpaceGlobal && target->fSpace != kSpaceProperty))
                    ok = Fail(146, TextOf(&symbol->fName));
                name = nullptr;
            }
        }
        // A field of a value that has none cannot be a target (as a.b = v cannot): the reference
        // would lead to the variable itself and the store would replace it whole.
        if (ok && reference && name)
            ok = Fail(120);
        if (ok) {
            if (reference)
                SetPointer(entry, kStackVariableRef, target);
            else
                ok = LoadFromSymbol(target, name != nullptr);
        }
    }
    if (!ok) {
        FreeValue(entry);
        --fTop;
    }
    return ok;
}

bool CScriptVM::LoadFromSymbol(CSymbolTableEntry* symbol, bool named)
{
    tScriptStackElement& entry = fStack[fTop];
    switch (symbol->fType) {
    case kSymUninitialised:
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
        if (named)
            return Fail(121);
        entry.fType = symbol->fType;
        return CopyScriptValue(symbol->fType, entry.fValue, symbol->fValue);
    }
}

bool CScriptVM::LoadProperty(CScriptProxyObject* object, const char* name)
{
    if (!object)
        return Fail(203, name);
    if (!object->IsObjectValid())
        return Fail(129, object->GetIDString());
    const long id = object->PropertyIDFromName(name);
    if (id == 0)
        return Fail(203, name);
    etSymbolType type = kSymUninitialised;
    utSymbolValue value{};
    if (!object->GetProperty(type, value, id))
        return Fail(117, name);
    if (type == kSymNotSupplied || !IsValue(type)) {
        type = kSymUninitialised;
        value.fBits = 0;
    }
    if (type == kSymString && !value.fString)
        value.fString = new TDynString;
    fStack[fTop].fType = type;
    fStack[fTop].fValue = value;
    return true;
}

bool CScriptVM::DoStore(int32_t id, int32_t nameOffset)
{
    if (!Need(1))
        return false;
    const char* name = nameOffset ? NameAt(nameOffset) : nullptr;
    if (!IsValue(fStack[fTop].fType))
        return Fail(109);
    if (id == 0) {
        CScriptProxyObject* application = fManager ? fManager->GetApplicationObject() : nullptr;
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
    CScript* script = symbol->fName.IsEmpty() ? fScript
                      : fManager                 ? fManager->FindScript(TextOf(&symbol->fName))
                                                 : nullptr;
    if (!script)
        return Fail(120);
    const int32_t found = script->FindSymbol(name, kSpaceProperty, kFindAnywhere);
    CSymbolTableEntry* target = found == kSymbolNotFound ? nullptr : script->SymbolByID(found);
    if (!target || (target->fSpace != kSpaceGlobal && target->fSpace != kSpaceProperty) || target->fType == kSymMethod)
        return Fail(146, name);
    target->Store(value.fType, value.fValue);
    --fTop;
    return true;
}

bool CScriptVM::DoPropertyStore(CScriptProxyObject* object, const char* name)
{
    if (!object)
        return Fail(122);
    if (!object->IsObjectValid())
        return Fail(129, object->GetIDString());
    const long id = object->PropertyIDFromName(name);
    if (id == 0)
        return Fail(203, name);
    if (!object->SetProperty(fStack[fTop].fType, fStack[fTop].fValue, id))
        return Fail(127, name);
    Pop(1);
    return true;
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

// ---- calls ----

bool CScriptVM::DoMethodCall(const tScriptInstruction& instruction)
{
    const int32_t count = instruction.second;
    if (count < 0 || count > kNamedArguments)
        return Fail(109);
    const int entries = count == kNamedArguments ? 1 : count;
    if (!Need(entries + 1))
        return false;
    tScriptStackElement& callee = fStack[fTop];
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
    const tSlotMark mark = fSlotMark;
    const tActivation caller = fLocals;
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
                argument.fType = kSymUninitialised;
                argument.fValue.fBits = 0;
            }
        }
    }
    fFrames[++fFrameTop] = tFrame{fScript, fIndex + 1, 0, fCurrentLine, caller, mark, false};
    Pop(entries + 1);
    if (script != fScript)
        SetUpScriptForExecution(script);
    fIndex = start;
    fFrames[fFrameTop].base = fTop;
    return true;
}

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
    if (type == kSymNotSupplied || !IsValue(type)) {
        type = kSymUninitialised;
        value.fBits = 0;
    }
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
    tScriptStackElement result = fStack[fTop--];
    // Whatever the activation left (its loop entries and TRY markers) goes with it.
    if (fTop > frame.base)
        Pop(fTop - frame.base);
    if (frame.invoked) {
        Pop(1); // the invoked script
        FreeValue(result);
    }
    LeaveFrame(frame);
    if (!frame.invoked)
        fStack[++fTop] = result;
    return true;
}

bool CScriptVM::DoInvoke()
{
    if (!Need(1))
        return false;
    tScriptStackElement& entry = fStack[fTop];
    if (entry.fType != kSymString)
        return Fail(103);
    if (fFrameTop >= kFrameCount - 1)
        return Fail(124);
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
    fFrames[++fFrameTop] = tFrame{fScript, fIndex + 1, fTop, fCurrentLine, fLocals, fSlotMark, true};
    SetUpScriptForExecution(script);
    fLocals = tActivation{};
    fIndex = 0;
    return true;
}

// ---- built-in functions ----

bool CScriptVM::DoMath(int32_t opcode, const tScriptInstruction& instruction)
{
    const int count = instruction.first;
    if (opcode == kOpRand) {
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
    if (opcode == kOpMod || (opcode == kOpAtan && count != 1)) {
        if (!Need(2))
            return false;
        tScriptStackElement& a = fStack[fTop - 1];
        tScriptStackElement& b = fStack[fTop];
        if (opcode == kOpMod && a.fType == kSymInteger && b.fType == kSymInteger) {
            if (b.fValue.fInteger == 0)
                return Fail(212);
            a.fValue.fInteger = b.fValue.fInteger == -1 ? 0 : a.fValue.fInteger % b.fValue.fInteger;
            --fTop;
            return true;
        }
        if (!TopTwoNumeric())
            return false;
        if (opcode == kOpMod) {
            if (b.fValue.fFloat == 0.0)
                return Fail(212);
            a.fValue.fFloat = fmod(a.fValue.fFloat, b.fValue.fFloat);
        } else {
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
    case kOpIP: modf(x, &whole), x = whole; break;
    case kOpFP: x = modf(x, &whole); break;
    case kOpSin: x = sin(x); break;
    case kOpCos: x = cos(x); break;
    case kOpTan: x = tan(x); break;
    case kOpAsin: x = asin(x); break;
    case kOpAcos: x = acos(x); break;
    case kOpAtan: x = atan(x); break;
    case kOpRandSeed:
        gRandomState = static_cast<uint32_t>(ToInteger(x));
        x = NextRandom();
        break;
    default: break;
    }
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
            if (textLength == 0 || patternLength > textLength)
                result.fInteger = 0;
            else if (patternLength == 0)
                result.fInteger = 1;
            else {
                const char* found = static_cast<const char*>(memmem(TextOf(&text), static_cast<size_t>(textLength), TextOf(&pattern), static_cast<size_t>(patternLength)));
                result.fInteger = found ? static_cast<int32_t>(found - TextOf(&text)) + 1 : 0;
            }
        } else if (a.fType == kSymRecord) {
            result.fInteger = a.fValue.fRecord->Pos(top.fType, top.fValue) + 1;
        } else {
            return Fail(111);
        }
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
        result.fString = new TDynString(&byte, 1);
        replace(kSymString, result);
        return true;
    }
    case kOpCode:
        if (top.fType != kSymString)
            return Fail(103);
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
            const tScriptStackElement converted = top;
            --fTop;
            Pop(count - 1);
            fStack[++fTop] = converted;
        }
        return true;
    }
}

// ---- subscripts and references ----

bool CScriptVM::DoSubscript(int count)
{
    if (count != 1 && count != 2)
        return Fail(100);
    if (!Need(count + 1))
        return false;
    const int32_t base = fScript->GetSubscriptBase();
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
            result.fString = position >= 0 && position < text.GetLength() ? new TDynString(TextOf(&text) + position, 1) : new TDynString;
            type = kSymString;
        } else if (subject.fType == kSymRecord) {
            CScriptRecordItem* item = nullptr;
            if (index.fType == kSymString) {
                item = subject.fValue.fRecord->GetAt(TextOf(index.fValue.fString));
            } else if (index.fType == kSymInteger || index.fType == kSymFloat) {
                const int64_t position = index.fType == kSymInteger ? int64_t(index.fValue.fInteger) - base
                                                                    : ToInteger(index.fValue.fFloat - base);
                if (position >= 0 && position < subject.fValue.fRecord->GetCount())
                    item = subject.fValue.fRecord->GetAt(static_cast<int>(position));
            } else {
                return Fail(112);
            }
            if (!item)
                return Fail(202);
            type = item->fType;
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
            const int64_t from = first < 0 ? 0 : first;
            const int64_t to = last >= text.GetLength() ? text.GetLength() - 1 : last;
            result.fString = from <= to && from < text.GetLength() ? new TDynString(TextOf(&text) + from, static_cast<int>(to - from + 1)) : new TDynString;
            type = kSymString;
        } else if (subject.fType == kSymRecord) {
            auto* record = new CScriptRecord;
            const int64_t limit = subject.fValue.fRecord->GetCount() - 1;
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
    Pop(count);
    FreeValue(fStack[fTop]);
    fStack[fTop].fType = type;
    fStack[fTop].fValue = result;
    return true;
}

bool CScriptVM::DoIndexedStore(etSymbolType& type, utSymbolValue& target, int count, bool convert)
{
    if (count != 1 && count != 2)
        return Fail(132);
    const int32_t base = fScript->GetSubscriptBase();
    tScriptStackElement& value = fStack[fTop];
    if (!IsValue(value.fType))
        return Fail(109);
    const auto replaceTarget = [&](etSymbolType newType, utSymbolValue newValue) {
        tScriptStackElement old{type, target};
        FreeValue(old);
        type = newType;
        target = newValue;
    };
    const auto integerIndex = [&](int depth, int32_t& result) {
        if (!ForceStackToInteger(depth)) {
            fError.fStringParameter = "";
            return Fail(132);
        }
        result = fStack[fTop - depth].fValue.fInteger;
        return true;
    };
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
            if (position < base || int64_t(position) - base > text.GetLength())
                return outOfBounds();
            text.Truncate(position - base);
            text += *value.fValue.fString;
        } else {
            int32_t first = 0, last = 0;
            if (!integerIndex(2, first) || !integerIndex(1, last))
                return false;
            if (first < base || last < base || first > last || int64_t(first) - base > text.GetLength())
                return outOfBounds();
            text.SetMid(first - base, last - base, source);
        }
        Pop(count + 1);
        return true;
    }

    if (!convert)
        return Fail(111);
    utSymbolValue made{};
    if (count == 1) {
        tScriptStackElement& index = fStack[fTop - 1];
        auto* record = new CScriptRecord;
        if (index.fType == kSymString) {
            record->Concatenate(new CScriptRecordItem(*index.fValue.fString, value.fType, value.fValue, false));
        } else {
            int32_t position = 0;
            if (!integerIndex(1, position)) {
                delete record;
                return false;
            }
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
        if (first != base || last < base)
            return outOfBounds();
        auto* text = new TDynString(*value.fValue.fString);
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
    Pop(1);
    SetPointer(fStack[fTop], kStackItemRef, item);
    return true;
}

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
    const TDynString message(*fStack[first].fValue.fString);
    Pop(count);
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
    if (error.fNumber < 0)
        error.fNumber = error.fNumber == LONG_MIN ? LONG_MAX : -error.fNumber;
    Pop(1);
    fError = error;
    return fError.fNumber == 0;
}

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
