// The quick loop's decoded form of a script's code: each instruction with its handler and what
// could be worked out before running, and the runs of instructions the loop takes at once.
#include "script/scriptops.h"
#include "script/scriptvm.h"
#include "script/scriptvm_quick.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An expression as a tree: a leaf is a step that loads its operand.
struct tExpressionNode {
    int left = -1;
    int right = -1;
    uint8_t operation = tQuickOperation::kLoad;
    tQuickOperation leaf{};
};

// The steps of the node's value on one register: the left side first and the right as the
// operand, or, where the left side is plain, the right side first and the left as the operand
// of the reversed operation. False where both sides are operations.
bool Linearise(const std::vector<tExpressionNode>& nodes, int at, std::vector<tQuickOperation>& steps)
{
    const tExpressionNode& node = nodes[static_cast<size_t>(at)];
    if (node.left < 0) {
        steps.push_back(node.leaf);
        return true;
    }
    const tExpressionNode& left = nodes[static_cast<size_t>(node.left)];
    const tExpressionNode& right = nodes[static_cast<size_t>(node.right)];
    if (right.left < 0) {
        if (!Linearise(nodes, node.left, steps))
            return false;
        steps.push_back(right.leaf);
        steps.back().operation = node.operation;
        return true;
    }
    if (left.left >= 0 || !Linearise(nodes, node.right, steps))
        return false;
    steps.push_back(left.leaf);
    uint8_t reversed = node.operation; // the same for Add and Mult
    if (node.operation == tQuickOperation::kSub)
        reversed = tQuickOperation::kReversedSub;
    else if (node.operation == tQuickOperation::kDiv)
        reversed = tQuickOperation::kReversedDiv;
    else if (node.operation == tQuickOperation::kMod)
        reversed = tQuickOperation::kReversedMod;
    steps.back().operation = reversed;
    return true;
}

// An expression statement found: its first instruction, where its Store is from there, its first
// step and the stack entries its instructions would take.
struct tExpressionFound {
    int32_t index = 0;
    int32_t store = 0;
    int32_t firstStep = 0;
    uint8_t depth = 0;
};

// The expression statement that starts at index of the code, on its instructions as decoded one
// by one: true with its steps appended to steps.
bool FindQuickExpression(const tScriptInstruction* code, int32_t count, const std::vector<tQuickInstruction>& decoded,
                         int32_t index, std::vector<tQuickOperation>& steps, tExpressionFound& found)
{
    constexpr int32_t kLongest = 40; // instructions
    std::vector<tExpressionNode> nodes;
    std::vector<int> values;
    size_t deepest = 0;
    int operations = 0;
    for (int32_t at = index; at < count && at - index < kLongest; ++at) {
        const tQuickInstruction& ins = decoded[static_cast<size_t>(at)];
        tScriptInstruction raw;
        memcpy(&raw, code + at, sizeof raw);
        tExpressionNode node;
        if (ins.handler == kQuickLoadGlobal) {
            node.leaf.kind = tQuickOperation::kShared;
            node.leaf.operand.symbol = ins.operand.symbol;
        } else if (ins.handler == kQuickLoadLocal) {
            node.leaf.kind = tQuickOperation::kLocal;
            node.leaf.operand.local = ins.operand.local;
        } else if (raw.opcode == kOpLoadImmNum) {
            node.leaf.kind = tQuickOperation::kNumber;
            node.leaf.operand.number = ins.operand.number;
        } else if (raw.opcode == kOpAdd || raw.opcode == kOpSub || raw.opcode == kOpMult || raw.opcode == kOpDiv ||
                   (raw.opcode == kOpMod && raw.first == 2)) {
            if (values.size() < 2)
                return false;
            node.operation = raw.opcode == kOpAdd    ? tQuickOperation::kAdd
                             : raw.opcode == kOpSub  ? tQuickOperation::kSub
                             : raw.opcode == kOpMult ? tQuickOperation::kMult
                             : raw.opcode == kOpDiv  ? tQuickOperation::kDiv
                                                     : tQuickOperation::kMod;
            node.right = values.back();
            values.pop_back();
            node.left = values.back();
            values.pop_back();
            ++operations;
        } else if ((ins.handler == kQuickStoreGlobal || ins.handler == kQuickStoreLocal) && values.size() == 1 &&
                   operations >= 2) {
            const size_t first = steps.size();
            if (!Linearise(nodes, values.back(), steps)) {
                steps.resize(first);
                return false;
            }
            steps.push_back(tQuickOperation{tQuickOperation::kEnd, tQuickOperation::kNumber, {}});
            found = tExpressionFound{index, at - index, static_cast<int32_t>(first), static_cast<uint8_t>(deepest)};
            return true;
        } else {
            return false;
        }
        nodes.push_back(node);
        values.push_back(static_cast<int>(nodes.size()) - 1);
        deepest = std::max(deepest, values.size());
    }
    return false;
}

} // namespace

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
        ins = tQuickInstruction{kQuickGeneral, 0, 0, 0, raw.first, raw.second, 0, {}, 0.0};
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
                ins.operand.local = LocalKey(symbol->fSpace, slotByID[static_cast<size_t>(raw.first)]);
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
                ((next.opcode == kOpDiv || (next.opcode == kOpMod && next.first == 2)) && ins.operand.number != 0.0)) {
                // The arithmetic as opcode and number; subtracting a number is adding its
                // negation, to the last bit and the sign of zero. (The number itself stays, for
                // when the arithmetic is not taken here.)
                ins.handler = kQuickNumberThenArithmetic;
                ins.opcode = static_cast<uint8_t>(next.opcode == kOpSub ? kOpAdd : next.opcode);
                ins.number = next.opcode == kOpSub ? -ins.operand.number : ins.operand.number;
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
            // Its start known here (and checked again on each call), inside the code and not
            // the call itself; where to return is the next instruction.
            const CScript::tLocalLayout* layout = fScript->CallLayoutAt(raw.first);
            if (layout && fScript->SymbolByID(layout->subroutine->fID) == layout->subroutine && raw.second >= 0) {
                const int32_t start = layout->subroutine->fValue.fInteger;
                if (start >= 0 && start < fInstructionCount && start != index) {
                    ins.handler = kQuickCall;
                    ins.operand.layout = layout;
                    ins.first = index + 1;
                    ins.space = start;
                    // Every slot a parameter given by an argument: the slots are the arguments'
                    // copies.
                    bool filled = raw.second > 0 && raw.second == layout->parameterCount && raw.second == layout->slotCount &&
                                  layout->parameterSlots.size() == static_cast<size_t>(raw.second);
                    std::vector<bool> given(filled ? static_cast<size_t>(raw.second) : 0, false);
                    bool inOrder = true;
                    for (int32_t k = 0; filled && k < raw.second; ++k) {
                        const int32_t slot = layout->parameterSlots[static_cast<size_t>(k)];
                        filled = slot >= 0 && slot < raw.second && !given[static_cast<size_t>(slot)];
                        if (filled)
                            given[static_cast<size_t>(slot)] = true;
                        inOrder = inOrder && slot == k;
                    }
                    ins.opcode = !filled ? 0 : inOrder ? 1 : 2;
                }
            }
            break;
        }
        case kOpReturn: ins.handler = kQuickReturn; break;
        case kOpRepeatFor:
            if (target(raw.first))
                ins.handler = kQuickRepeatFor;
            break;
        case kOpMod:
            if (raw.first == 2)
                ins.handler = kQuickMod;
            break;
        default: break;
        }
    }
    // Runs taken at once, recognised on the decoded instructions.
    std::vector<tQuickInstruction>& decoded = code->instructions;
    // Statements that store an expression of plain variables, numbers and at least two of the
    // arithmetic instructions into a plain variable (found on the instructions as decoded one by
    // one, taken after the runs): the expression as steps on one value, where every operation has
    // a plain operand on one side.
    std::vector<tExpressionFound> expressions;
    for (int32_t index = 0; index < fInstructionCount; ++index) {
        const uint8_t handler = decoded[static_cast<size_t>(index)].handler;
        tExpressionFound found;
        if ((handler == kQuickLoadGlobal || handler == kQuickLoadLocal || handler == kQuickLoadImmNum) &&
            FindQuickExpression(fCode, fInstructionCount, decoded, index, code->operations, found))
            expressions.push_back(found);
    }
    const auto rawAt = [&](int32_t index) {
        tScriptInstruction raw{};
        if (index >= 0 && index < fInstructionCount)
            memcpy(&raw, fCode + index, sizeof raw);
        return raw;
    };
    const auto stores = [&](int32_t index) {
        return index < fInstructionCount && (decoded[static_cast<size_t>(index)].handler == kQuickStoreGlobal ||
                                             decoded[static_cast<size_t>(index)].handler == kQuickStoreLocal);
    };
    for (int32_t index = 0; index + 1 < fInstructionCount; ++index) {
        tQuickInstruction& ins = decoded[static_cast<size_t>(index)];
        if (ins.handler == kQuickNumberThenArithmetic && stores(index + 2)) {
            // (Its own number is then not needed: what is not taken here is the general step's.)
            ins.handler = kQuickNumberArithmeticStore;
            continue;
        }
        const tQuickInstruction& next = decoded[static_cast<size_t>(index) + 1];
        const bool global = ins.handler == kQuickLoadGlobal;
        const bool local = ins.handler == kQuickLoadLocal;
        if (global || local) {
            const tScriptInstruction third = rawAt(index + 2);
            const tScriptInstruction fourth = rawAt(index + 3);
            if (next.handler == kQuickNumberThenArithmetic) {
                ins.handler = global ? kQuickGlobalNumberArithmetic : kQuickLocalNumberArithmetic;
                if (stores(index + 3))
                    ins.handler = global ? kQuickGlobalNumberArithmeticStore : kQuickLocalNumberArithmeticStore;
                ins.opcode = next.opcode;
                ins.number = next.number;
            } else if ((next.handler == kQuickLoadImmNum || next.handler == kQuickNumberThenArithmetic) &&
                       third.opcode >= kOpCmpEQ && third.opcode <= kOpCmpNE && third.second == 0 &&
                       fourth.opcode == kOpBrAbsCond && target(fourth.first)) {
                ins.handler = global ? kQuickGlobalNumberCompareBranch : kQuickLocalNumberCompareBranch;
                ins.opcode = static_cast<uint8_t>(third.opcode);
                ins.number = next.operand.number;
                ins.first = fourth.first;
                ins.second = fourth.second;
            } else if (rawAt(index + 1).opcode == kOpLoadImmString && third.opcode == kOpAdd && third.first == 0 &&
                       third.second == 0 && fourth.opcode == kOpStore && fourth.first == ins.first && fourth.second == 0 &&
                       decoded[static_cast<size_t>(index) + 3].handler == (global ? kQuickStoreGlobal : kQuickStoreLocal)) {
                ins.handler = global ? kQuickGlobalAppend : kQuickLocalAppend;
                ins.first = rawAt(index + 1).first; // the string's data offset
            }
        } else if (ins.handler == kQuickLoadImmed && ins.second == kSymInteger && ins.first == 0 && next.handler == kQuickCall) {
            ins.handler = kQuickCallSubroutine;
            ins.opcode = next.opcode;
            ins.first = next.first;
            ins.second = next.second;
            ins.space = next.space;
            ins.operand.layout = next.operand.layout;
        }
    }
    // A run whose result goes on at once into the next instruction, a call or a return.
    for (int32_t index = 0; index + 1 < fInstructionCount; ++index) {
        tQuickInstruction& ins = decoded[static_cast<size_t>(index)];
        const tQuickInstruction& next = decoded[static_cast<size_t>(index) + 1];
        if (ins.handler == kQuickLocalNumberArithmetic && index + 3 < fInstructionCount &&
            decoded[static_cast<size_t>(index) + 3].handler == kQuickCallSubroutine &&
            decoded[static_cast<size_t>(index) + 3].opcode == 1 && decoded[static_cast<size_t>(index) + 3].second == 1)
            ins.handler = kQuickLocalNumberArithmeticCall;
        else if (ins.handler == kQuickLoadLocal && next.handler == kQuickReturn)
            ins.handler = kQuickLocalReturn;
        else if (ins.handler == kQuickAdd && next.handler == kQuickReturn)
            ins.handler = kQuickAddReturn;
    }
    // An expression's first instruction keeps the handler the runs gave it as its fallback (and the
    // arguments that handler reads: those it does not read hold the expression's).
    for (const tExpressionFound& found : expressions) {
        tQuickInstruction& ins = decoded[static_cast<size_t>(found.index)];
        if (ins.handler != kQuickLoadGlobal && ins.handler != kQuickLoadLocal && ins.handler != kQuickLoadImmNum &&
            ins.handler != kQuickGlobalNumberArithmetic && ins.handler != kQuickLocalNumberArithmetic)
            continue;
        ins.fallback = ins.handler;
        ins.handler = kQuickExpression;
        ins.first = found.firstStep;
        ins.space = found.store;
        ins.depth = found.depth;
    }
    for (int32_t index = 0; index + 1 < fInstructionCount; ++index) {
        tQuickInstruction& ins = decoded[static_cast<size_t>(index)];
        const uint8_t next = decoded[static_cast<size_t>(index) + 1].handler;
        if (ins.handler == kQuickMarker && next == kQuickRepeatFor)
            ins.handler = kQuickMarkerRepeatFor;
        else if (ins.handler == kQuickMarker && next == kQuickBrAbs)
            ins.handler = kQuickMarkerBrAbs;
    }
    holder = code;
    return holder;
}
