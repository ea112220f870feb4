// What the quick loop and its decoder share: the handlers, the decoded form of an instruction
// and the decoded code kept with a script. Only the machine's sources read it.
#pragma once

#include "script/script.h"
#include "script/scriptvm.h"

#include <cstdint>
#include <vector>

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
    kQuickMod,
    // Runs of instructions taken at once (the instructions after the first keep their own
    // handlers, for branches into them and for the general step to go on from):
    // Load of a plain variable, LoadImmNum, and arithmetic on the two
    kQuickGlobalNumberArithmetic,
    kQuickLocalNumberArithmetic,
    // Load of a plain variable, LoadImmNum, a comparison of the two and BrAbsCond on its value
    kQuickGlobalNumberCompareBranch,
    kQuickLocalNumberCompareBranch,
    // Load of a plain variable, LoadImmString, Add and Store into the same variable
    kQuickGlobalAppend,
    kQuickLocalAppend,
    // LoadImmed of the Integer 0 (the callee of a subroutine of the script) and Call
    kQuickCallSubroutine,
    // The arithmetic runs above, or LoadImmNum and arithmetic on the value below, followed by a
    // Store into a plain variable
    kQuickGlobalNumberArithmeticStore,
    kQuickLocalNumberArithmeticStore,
    kQuickNumberArithmeticStore,
    // The local arithmetic run above whose result is the one argument of the call (LoadImmed of
    // the Integer 0 and Call) that follows it, of a subroutine whose one slot is that argument
    kQuickLocalNumberArithmeticCall,
    // Load of a plain local variable, or Add, followed by Return
    kQuickLocalReturn,
    kQuickAddReturn,
    // A statement that stores into a plain variable the value of an expression of plain
    // variables, numbers and arithmetic, worked out in one go (see tQuickOperation)
    kQuickExpression,
    // A line's marker followed by RepeatFor or by BrAbs (the end of a loop), taken on at once
    kQuickMarkerRepeatFor,
    kQuickMarkerBrAbs,
    kQuickHandlerCount
};

// A local variable as the quick loop finds it: its space in the high half, its slot in the low;
// the running activation's key has its slot count in place of a slot.
inline uint64_t LocalKey(int32_t space, int32_t slot)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(space)) << 32 | static_cast<uint32_t>(slot);
}

// Whether a local's slot is one of the running activation's: the same space and the slot below
// the count, when the keys differ by 1 up to the count. (Slots and counts are below 2^31, so
// keys of other spaces differ by more.)
inline bool InActivation(uint64_t activation, uint64_t local)
{
    return activation - local - 1 < 0x7FFFFFFFu;
}

} // namespace

// One instruction as the quick loop reads it: its handler, its arguments, and what could be
// worked out before running: a number's value, a variable's symbol or slot, a callee's layout.
struct tQuickInstruction {
    uint8_t handler;
    uint8_t opcode; // a run's arithmetic or comparison; for a call whose slots are all its
                    // arguments' copies, 1 in the same order, 2 in the order of its parameter slots
    uint8_t fallback; // an expression's first instruction: the handler it has when the
                      // expression is not taken at once
    uint8_t depth;    // an expression's: the entries it would take on the stack
    int32_t first;
    int32_t second;
    int32_t space; // a comparison's opcode; a call's start
    union {
        double number;
        CSymbolTableEntry* symbol;
        uint64_t local; // a local variable's space and slot (LocalKey)
        const CScript::tLocalLayout* layout;
    } operand;
    double number; // a run's number
};

// One step of an expression worked out at once, on one value kept in a register: the first
// step loads it, every later one combines it with its operand (with the operand on the left when
// reversed, so that a - (b * c) becomes b, times c, subtracted from a). The operand is a number,
// a shared variable, or a local found in the running activation.
struct tQuickOperation {
    // (The last step, End, stores the value.)
    enum : uint8_t { kLoad, kAdd, kSub, kMult, kReversedSub, kDiv, kReversedDiv, kMod, kReversedMod, kEnd };
    enum : uint8_t { kNumber, kShared, kLocal };
    uint8_t operation;
    uint8_t kind;
    union {
        double number;
        const CSymbolTableEntry* symbol;
        uint64_t local; // LocalKey
    } operand;
};

struct CScriptVM::tQuickCode {
    const tScriptInstruction* source = nullptr;
    int32_t count = 0;
    int32_t nextSymbolID = 0;
    std::vector<tQuickInstruction> instructions; // count + 1: the last one general
    std::vector<tQuickOperation> operations;     // the expressions' steps
};
