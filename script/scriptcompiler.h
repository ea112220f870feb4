// CScriptCompiler: the one-pass compiler of KSL. It reads a script's text through a line source,
// pulls tokens from the tokenizer and emits 12-byte instructions into the script's code area,
// strings and record constants into its data area and names into its symbol table. Forward
// branches go through a table of labels whose waiting branches form a chain patched in place.
#pragma once

#include "foundation/dynstring.h"
#include "foundation/memfile.h"
#include "script/scripterror.h"
#include "script/scriptops.h"

#include <cstdint>
#include <vector>

class CScript;
class CScriptLexer;
class CScriptLineSource;

// The keyword dictionary; the token number of a word is its position.
extern const char* const gDictionary[];
// Multi-character operators, tried in this order.
extern const char* const gMultiCharSpecials[];

// One row of the built-in functions: dictionary word, opcode, least and greatest argument count.
struct tFunctionEntry {
    int word;
    etScriptOpcode opcode;
    int least;
    int greatest;
};
extern const tFunctionEntry gFunctions[];

class CScriptCompiler {
public:
    // Limits of one compile.
    static constexpr int kLabelSlots = 1023;     // slot 0 unused
    static constexpr int kMaxLoops = 127;
    static constexpr int kMaxNesting = 400;      // statements and expressions inside one another
    static constexpr int kMaxTokenLength = 255;  // a word or number this long is refused
    static constexpr int kMaxStringLength = 2048; // a string this long is refused

    CScriptCompiler(CScriptLineSource* source, CScript* script);
    CScriptCompiler(const CScriptCompiler&) = delete;
    CScriptCompiler& operator=(const CScriptCompiler&) = delete;
    virtual ~CScriptCompiler();

    // Compiles the whole text; the first compile error, or number 0.
    CScriptError CompileScript();

    // The tokenizer's line callback.
    static int GetLineProc(void* context, long line, const char** text, int* length);
    int GetLine(long line, const char** text, int* length);

    static bool ValidName(const char* text);

private:
    CScriptError Initialize();

    // Emitters.
    int32_t EmitOp(int32_t opcode, int32_t first, int32_t second);
    int32_t P() const;
    void ModifyOp(int32_t index, int32_t opcode, int32_t first, int32_t second);
    tScriptInstruction RetrieveOp(int32_t index) const;
    void EmitBranchOp(int32_t opcode, int32_t target, int32_t second);
    void EmitMarker(long line) { EmitOp(kOpMarker, static_cast<int32_t>(line), 0); }

    // Labels: a label is a negative number, -slot.
    static constexpr int32_t kNewLabel = -1023;
    static bool IsLabel(int32_t target) { return target < 0; }
    int32_t ReserveLabel();
    int32_t BranchToLabel(int32_t opcode, int32_t label, int32_t second);
    void FixUpBranches(int32_t label);

    // The stack of open loops, TRY and WITH blocks, innermost last. BREAK, CONTINUE and RETURN
    // unwind what the blocks they leave keep on the run-time stack.
    enum etBlockKind { kBlockLoop, kBlockTry, kBlockWith };
    struct tBlock {
        etBlockKind kind;
        int32_t continueTarget; // loops: instruction index or label
        int32_t breakTarget;    // loops: label
        int32_t valueCount;     // loops: values BREAK drops (3 for FOR loops)
        int32_t returnCount;    // values RETURN drops for this block
    };
    bool PushOntoRepeatStack(int32_t continueTarget, int32_t breakTarget, int32_t valueCount, int32_t returnCount);
    void PopRepeatStack();
    void PushBlock(etBlockKind kind);
    void PopBlock() { fBlocks.pop_back(); }
    // Emits what leaves the blocks above the innermost loop (and that loop's values when
    // withLoopValues), or every open block (toOutside); keepTop leaves the top entry in place
    // and takes the blocks' entries from beneath it.
    void Unwind(bool toOutside, bool withLoopValues, bool keepTop = false);
    // Every open block left, under the result on top.
    void CleanUpStackBelowResult() { Unwind(true, true, true); }

    // Symbols and data.
    int32_t FindSymbol(const char* name, int mode, bool markDefined);
    int32_t GetSimpleVariable();
    int32_t StoreString(const char* text, int length);
    int32_t StoreString(const TDynString& text) { return StoreString(text.StringRef(), text.GetLength()); }

    bool ReportCompileError(long number, const char* text = nullptr, long numeric = 0);
    // The same, at the given line: for a token the compiler has consumed already.
    bool ReportCompileErrorAt(long line, long number, const char* text = nullptr, long numeric = 0);
    bool Failed() const { return fResult.Error(); }
    bool Enter();
    void Leave() { --fNesting; }

    // Declarations and statements.
    bool ParseSubroutine();
    bool ParseHandler();
    bool ParseProperty();
    bool ParseName();
    bool ParseOption();
    int32_t ParseBlock(int terminator, int depth, int alternative = 0);
    bool ParseStatement(int depth);
    bool ParseAssignment(int depth, long line);
    bool ParseCall(int depth, long line);
    bool ParseIf(int depth, long line);
    bool ParseRepeat(int depth, long line);
    bool ParseReturn(int depth, long line);
    bool ParseBreak(int depth, long line);
    bool ParseContinue(int depth, long line);
    bool ParseWriteLog(int depth, long line);
    bool ParseBeep(int depth, long line);
    bool ParseInvoke(int depth, long line);
    bool ParseStop(int depth, long line);
    bool ParseError(int depth, long line);
    bool ParseTry(int depth, long line);
    bool ParseWith(int depth, long line);

    // Expressions.
    bool ParseExpression(int depth);
    bool ParseUnionExpression(int depth);
    bool ParseIntersectionExpression(int depth);
    bool ParseRelationalExpression(int depth);
    bool ParseAdditionExpression(int depth);
    bool ParseFactor(int depth);
    bool ParseExponential(int depth);
    bool ParseSelector(int depth);
    bool ParseElement(int depth);
    int32_t ParseMethodArgs(int depth);
    bool MatchesFunctionName(const char* name) const;
    bool ParseFunctionCall(const char* name, int depth);
    bool ParseListOrRecordConstant(int depth);
    bool ScanOffListOrRecordConstant(TMemoryFile& file, int depth);
    void GetStringValue(TDynString& value);
    // Turns the reference-taking code of an assignment target into code that reads the values.
    void MakeTargetValues(int32_t firstRefIndex, const std::vector<int32_t>& refs);

    CScriptLexer* fLexer = nullptr;
    CScriptLineSource* fSource;
    CScript* fScript;
    CScriptError fResult;
    TMemoryFile* fCode;
    TMemoryFile* fData;
    int32_t fSpace = -1;
    int32_t fLabels[kLabelSlots];
    int fLoopTop = -1;
    std::vector<tBlock> fBlocks;
    int fNesting = 0;
    bool fNameSeen = false;
};
