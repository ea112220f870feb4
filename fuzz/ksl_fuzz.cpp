// Compiles arbitrary text as a KSL script. A compile must end (with or without an error), and a
// script that compiles must be well formed: whole instructions of known opcodes, every branch
// and loop target inside the code, every string operand naming a whole data entry, and a listing
// that can be written.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptops.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool ValidEntry(CScript& script, int32_t offset)
{
    TDynString* copy = script.GetString(offset);
    delete copy;
    return copy != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryScriptLineSource source(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CScript script;
    CScriptError error = script.CompileFromLineSource(nullptr, &source);
    Require(error.fNumber >= 0 && error.fNumber <= 52);
    Require(script.GetCodeFile().FileSize() % 12 == 0);
    if (error.Error()) {
        error.GetMessageText();
        return 0;
    }
    const int count = script.GetInstructionCount();
    Require(count >= 2);
    for (int i = 0; i < count; ++i) {
        tScriptInstruction op;
        memcpy(&op, script.GetCodeFile().GetBuffer() + i * 12, 12);
        Require(op.opcode >= 0 && op.opcode <= kOpLast && gScriptOpcodes[op.opcode].emitted);
        const tScriptOpcodeInfo& info = gScriptOpcodes[op.opcode];
        const bool comparisonValue = op.opcode >= kOpCmpEQ && op.opcode <= kOpCmpNE && op.second == 0;
        if (info.first == kArgTarget && !comparisonValue)
            Require(op.first >= 0 && op.first <= count);
        if (info.first == kArgName)
            Require(ValidEntry(script, op.first));
        if (info.second == kArgName && op.second != 0)
            Require(ValidEntry(script, op.second));
        if (op.opcode == kOpLoadImmString)
            Require(ValidEntry(script, op.first));
        if (op.opcode == kOpLoadImmed && op.second == kSymRecord)
            Require(ValidEntry(script, op.first));
    }
    size_t lines = 0;
    script.DumpCode([&](const char* line) { Require(line[strlen(line) - 1] == '\n'); ++lines; });
    Require(lines == static_cast<size_t>(count));
    return 0;
}
