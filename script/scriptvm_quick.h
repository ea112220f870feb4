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
    kQuickHandlerCount
};

} // namespace

// One instruction as the quick loop reads it: its handler, its arguments, and what could be
// worked out before running: a number's value, a variable's symbol or slot, a callee's layout.
struct tQuickInstruction {
    uint8_t handler;
    uint8_t opcode; // a run's arithmetic or comparison
    int32_t first;
    int32_t second;
    int32_t space; // a local variable's space; a comparison's opcode
    union {
        double number;
        CSymbolTableEntry* symbol;
        int32_t slot;
        const CScript::tLocalLayout* layout;
    } operand;
    double number; // a run's number
};

struct CScriptVM::tQuickCode {
    const tScriptInstruction* source = nullptr;
    int32_t count = 0;
    int32_t nextSymbolID = 0;
    std::vector<tQuickInstruction> instructions; // count + 1: the last one general
};
