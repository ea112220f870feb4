// The compiler's set-up, emitters, labels, block stack, symbols, data, declarations and
// statements. Expressions are in scriptexpr.cpp.
#include "script/scriptcompiler.h"

#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptlexer.h"
#include "script/scriptwords.h"

#include <cstring>
#include <string>

// The lexer gets this table in Initialize, and a nullptr ends it. The count of 120 below includes
// that nullptr, so there are 119 words.
const char* const gDictionary[] = {
    "***NULL***", "***EOF***", "***EOL***", "***STRING***", "SUB", "ON", "WITH", "REPEAT", "IF", "RETURN",
    "BREAK", "CONTINUE", "ERROR", "TRY", "***NUMBER***", ".", "+", "-", "*", "/",
    "(", ")", "=", "FOR", "WHILE", "UNTIL", "TO", "BY", "ENDREPEAT", "ENDIF",
    "ELSE", "ENDTRY", "ENDSUB", "IN", "TIMES", "FOREVER", "FROM", "[", "]", "{",
    "}", ":", ">=", "<=", "<>", "<", ">", "NOT", "**", "OR",
    "AND", "CEIL", "FLOOR", "SIGN", "SQRT", "LOG", "LN", "EXISTS", "WRITELOG", ",",
    ";", "--", "DIALOG", "SELF", "STARTUP", "EXIT", "STOP", "ENDON", "ABS", "XOR",
    "NAME", "AS", "LENGTH", "STRING", "THEN", "TRUE", "FALSE", "<<", ">>", "LEFT",
    "MID", "RIGHT", "POS", "NUM", "CALL", "BEEP", "YARLO", "MOD", "INTEGER", "IP",
    "FP", "SIN", "COS", "TAN", "ASIN", "ACOS", "ATAN", "TYPEOF", "CHARACTER", "CODE",
    "PROPERTY", "COMMAND", "LTRIM", "RTRIM", "TRIM", "INVOKE", "RAND", "RANDSEED", "RECOVER", "GROUP",
    "TIMEOUT", "NO", "ENDWITH", "UPSHIFT", "DOWNSHIFT", "OPTION", "PRIVATE", "&", "|", nullptr};
// Adding or removing a word without changing this number stops the build, which is the reminder to
// bring whatever depends on the table's order and size into step.
static_assert(sizeof(gDictionary) / sizeof(gDictionary[0]) == 120);

// Operators of two characters that must be read as one token. Each of them also stands in
// gDictionary, and the list ends with nullptr.
const char* const gMultiCharSpecials[] = {">=", "<=", "<>", "**", "--", "<<", ">>", nullptr};

namespace {

// States of a slot in fLabels. Both are negative, so that a value of 0 or more can only be the
// index of the last branch waiting for that label.
constexpr int32_t kLabelFree = -1023;
constexpr int32_t kLabelReserved = -1024;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
int32_t Round4(int32_t n) { return (n + 3) & ~3; }

} // namespace

// The code and data files belong to the script; the compiler only keeps pointers to them, so the
// script must outlive it. The lexer is not made here but in Initialize.
CScriptCompiler::CScriptCompiler(CScriptLineSource* source, CScript* script)
    : fSource(source), fScript(script), fCode(&script->GetCodeFile()), fData(&script->GetDataFile())
{
    // ReserveLabel looks for this value, so no label could be handed out before the slots are
    // filled.
    for (int32_t& slot : fLabels)
        slot = kLabelFree;
}

CScriptCompiler::~CScriptCompiler()
{
    // The lexer is the one object the compiler owns. The source and the script stay with the
    // caller.
    delete fLexer;
}

// Plain function for the lexer to call back. The context is the compiler pointer that Initialize
// passes along with it.
int CScriptCompiler::GetLineProc(void* context, long line, const char** text, int* length)
{
    return static_cast<CScriptCompiler*>(context)->GetLine(line, text, length);
}

// Serves a line from the script's own store first and goes to the source only on a miss. Returns 1
// with text and length set, or 0 when there is no source or no such line.
int CScriptCompiler::GetLine(long line, const char** text, int* length)
{
    if (!fScript->GetSourceLine(line, text, length)) {
        const char* read = nullptr;
        int readLength = 0;
        if (!fSource || !fSource->GetLine(line, &read, &readLength))
            return 0;
        // The line is copied into the script's store and then asked for again, so that the pointer
        // handed to the lexer comes from the script and not from the source's reading buffer.
        fScript->SetSourceLine(line, read, readLength);
        if (!fScript->GetSourceLine(line, text, length))
            return 0;
    }
    return 1;
}

// Must run before anything touches fLexer; CompileScript calls it first. A failure is both kept in
// fResult and returned.
CScriptError CScriptCompiler::Initialize()
{
    // Four zero bytes take up offset 0 of an empty data file, so the first string lands at offset
    // 4. That leaves 0 free to mean "no member name" in instructions such as Store and LoadRef.
    const int32_t zero = 0;
    if (fData->FileSize() == 0)
        fData->Write(&zero, 4);
    fLexer = new CScriptLexer;
    fLexer->LexerInit(kMaxTokenLength, GetLineProc, this, false, "\"'", "--", kMaxStringLength,
                      kMaxStringLength, 0, gMultiCharSpecials, gDictionary, "_", kWBlockOpen, kWBlockClose);
    if (fLexer->LexerError() != 0) {
        fResult = CScriptError(kCEInitialization, fLexer->LexerLine());
        return fResult;
    }
    // Primes the lexer with the first token, since the parsing methods test the current token
    // before they take it.
    fLexer->GetToken();
    return fResult;
}

// Returns false whatever happens, so a parsing method can report and fail in one return statement.
bool CScriptCompiler::ReportCompileError(long number, const char* text, long numeric)
{
    // The token not consumed yet is the one the compiler could not take. The end of the source
    // stands on no line of its own: what was missing belongs to the last line read.
    long line = fLexer ? fLexer->LexerLine() : 0;
    if (fLexer && fLexer->TokenWillBe(kWEOF) && fLexer->TextLine() >= 0)
        line = fLexer->TextLine();
    return ReportCompileErrorAt(line, number, text, numeric);
}

// Also returns false in every case. Sources of an error rank in this order: one already recorded,
// one from the lexer, one from reading the source, and last the one the caller names.
bool CScriptCompiler::ReportCompileErrorAt(long line, long number, const char* text, long numeric)
{
    // The first error wins, because later ones are mostly consequences of it. A caller that wants
    // to replace an error has to clear fResult first, as ParseRepeat does.
    if (Failed())
        return false;
    // A token the tokenizer refused, or a line the source could not read, is the real reason
    // whatever construct then fails.
    if (fLexer && fLexer->LexerError() != 0) {
        const int lexError = fLexer->LexerError();
        fResult = CScriptError(lexError == kLexStringTooLong   ? kCEStringTooLong
                               : lexError == kLexTokenTooLong  ? kCEWordTooLong
                                                               : kCEStringNotClosed,
                               fLexer->LexerErrorLine());
        if (lexError == kLexStringTooLong)
            fResult.fStringParameter.Format("%d", kMaxStringLength - 1);
        else if (lexError == kLexTokenTooLong)
            fResult.fStringParameter.Format("%d", kMaxTokenLength - 1);
        return false;
    }
    if (fSource && fSource->ReadFailure().Error()) {
        fResult = fSource->ReadFailure();
        return false;
    }
    fResult = CScriptError(number, line);
    // A null text becomes an empty string, so callers may leave the parameter out.
    fResult.fStringParameter = text ? text : "";
    fResult.fNumericParameter = numeric;
    return false;
}

// Counts nested constructs to bound the compiler's own recursion. A refused Enter takes its count
// back, so Leave must follow only an Enter that returned true.
bool CScriptCompiler::Enter()
{
    if (++fNesting > kMaxNesting) {
        --fNesting;
        return ReportCompileError(kCENestedTooDeeply);
    }
    return true;
}

// ---- emitters ------------------------------------------------------------------------------

int32_t CScriptCompiler::P() const
{
    return fCode->FileSize() / 12;
}

// Appends an instruction and returns its index. The index comes back even if the write failed; the
// failure is in fResult, so callers that use the result further must look at Failed() at some
// point.
int32_t CScriptCompiler::EmitOp(int32_t opcode, int32_t first, int32_t second)
{
    const int32_t index = P();
    const tScriptInstruction op{opcode, first, second};
    fCode->Seek(fCode->FileSize());
    if (fCode->Write(&op, 12) == TMemoryFile::kWriteFailed)
        ReportCompileError(kCEScriptTooLarge);
    return index;
}

// Overwrites an instruction in place, without moving the file's end. An index outside the code is
// ignored, which covers the index of an EmitOp that could not write.
void CScriptCompiler::ModifyOp(int32_t index, int32_t opcode, int32_t first, int32_t second)
{
    if (index < 0 || index >= P())
        return;
    const tScriptInstruction op{opcode, first, second};
    memcpy(fCode->GetBuffer() + index * 12, &op, 12);
}

// Counterpart of ModifyOp: an index outside the code gives a NOP with zero arguments instead of
// reading past the buffer.
tScriptInstruction CScriptCompiler::RetrieveOp(int32_t index) const
{
    tScriptInstruction op{kOpNOP, 0, 0};
    if (index >= 0 && index < P())
        memcpy(&op, fCode->GetBuffer() + index * 12, 12);
    return op;
}

// The target may be an instruction index, already known, or a label, still to be placed. Loops
// store either kind as their continue target, so BREAK and CONTINUE branch through here.
void CScriptCompiler::EmitBranchOp(int32_t opcode, int32_t target, int32_t second)
{
    if (IsLabel(target))
        BranchToLabel(opcode, target, second);
    else
        EmitOp(opcode, target, second);
}

// ---- labels --------------------------------------------------------------------------------

int32_t CScriptCompiler::ReserveLabel()
{
    // Slot 0 is left out, since its negative would be 0, which is both an instruction index and
    // the result when no slot is left.
    for (int32_t slot = 1; slot < kLabelSlots; ++slot) {
        if (fLabels[slot] == kLabelFree) {
            fLabels[slot] = kLabelReserved;
            return -slot;
        }
    }
    ReportCompileError(kCEScriptTooLarge);
    return 0;
}

// Emits a branch to a place not known yet. Waiting branches form a chain: the slot holds the
// newest one, and each holds the index of the one before it in its first argument. Branches at 10
// and then 25 leave 25 in the slot, 10 in instruction 25 and 0 in instruction 10. Returns the
// label, which is how a caller that passed kNewLabel learns its number.
int32_t CScriptCompiler::BranchToLabel(int32_t opcode, int32_t label, int32_t second)
{
    if (label == kNewLabel)
        label = ReserveLabel();
    const int32_t slot = -label;
    if (slot <= 0 || slot >= kLabelSlots) {
        // The label is unusable when ReserveLabel failed. The error is already recorded, so the
        // branch is emitted with target 0 just to keep the instruction count in step.
        EmitOp(opcode, 0, second);
        return label;
    }
    // A slot that is only reserved holds a negative number; the first branch then gets link 0, the
    // end of the chain.
    const int32_t link = fLabels[slot] >= 0 ? fLabels[slot] : 0;
    fLabels[slot] = EmitOp(opcode, link, second);
    return label;
}

// Places the label at the next instruction to be emitted and writes that index into each waiting
// branch. With the chain 25, 10 and P() at 40, both instructions get 40 as first argument. A label
// nobody branched to is left alone.
void CScriptCompiler::FixUpBranches(int32_t label)
{
    const int32_t slot = -label;
    if (slot <= 0 || slot >= kLabelSlots || fLabels[slot] < 0)
        return;
    const int32_t target = P();
    // The chain runs through the first arguments and ends in 0; instruction 0 never waits for a
    // label (it is a Marker or the direct branch around a subroutine).
    int32_t index = fLabels[slot];
    // The step limit ends the walk even if the links formed a circle. The old first argument has
    // to be read before ModifyOp overwrites it, as it is the link to the next branch.
    for (int32_t steps = 0; index > 0 && steps <= target; ++steps) {
        tScriptInstruction op = RetrieveOp(index);
        ModifyOp(index, op.opcode, target, op.second);
        index = op.first;
    }
    // The slot is emptied but not freed, so its number is not given out again. A branch made to
    // the label after this point would start a new chain and need another FixUpBranches.
    fLabels[slot] = kLabelReserved;
}

// ---- blocks --------------------------------------------------------------------------------

bool CScriptCompiler::PushOntoRepeatStack(int32_t continueTarget, int32_t breakTarget, int32_t valueCount,
                                          int32_t returnCount)
{
    // fLoopTop is the index of the innermost loop, below 0 outside loops. It counts loops alone,
    // while fBlocks also holds TRY and WITH blocks.
    if (fLoopTop + 1 >= kMaxLoops)
        return ReportCompileError(kCERepeatTooDeep);
    ++fLoopTop;
    fBlocks.push_back({kBlockLoop, continueTarget, breakTarget, valueCount, returnCount});
    return true;
}

// To be called once for each successful push, also when the body failed to parse, so that fBlocks
// and fLoopTop stay in step.
void CScriptCompiler::PopRepeatStack()
{
    if (fLoopTop >= 0)
        --fLoopTop;
    fBlocks.pop_back();
}

// For TRY and WITH, which each keep one entry on the run-time stack: the error marker or the saved
// time-out. They have no branch targets, so BREAK and CONTINUE look past them.
void CScriptCompiler::PushBlock(etBlockKind kind)
{
    fBlocks.push_back({kind, 0, 0, 0, 1});
}

// Emits the code that clears the run-time stack before a jump leaves some blocks. Without
// toOutside it stops at the innermost loop, whose own values go only if withLoopValues is set;
// with toOutside it covers all open blocks. fBlocks itself stays unchanged, because the source
// text that follows is still inside those blocks.
void CScriptCompiler::Unwind(bool toOutside, bool withLoopValues, bool keepTop)
{
    // With keepTop the entries go from beneath the top one, which stays: each is brought up
    // past it first.
    const auto drop = [&](int32_t count) {
        // For a RETURN inside a TRY inside a FOR loop, count is 1 + 3 = 4: four Rotate 5 lift the
        // four entries over the result one by one, then Del 4 removes them.
        if (count <= 0)
            return;
        if (keepTop)
            for (int32_t i = 0; i < count; ++i)
                EmitOp(kOpRotate, count + 1, 0);
        EmitOp(kOpDel, count, 0);
    };
    int32_t pending = 0;
    // Goes from the innermost block outwards, the order in which entries lie on the stack from the
    // top down. Counts are gathered in pending, so neighbouring blocks are cleared with one Del.
    for (auto block = fBlocks.rbegin(); block != fBlocks.rend(); ++block) {
        if (block->kind == kBlockLoop && !toOutside) {
            if (withLoopValues)
                pending += block->valueCount;
            break;
        }
        if (block->kind == kBlockWith) {
            // The saved time-out is next once the entries above it are gone: restore it.
            drop(pending);
            pending = 0;
            // Swaps the kept result with the saved time-out beneath it, since PopTimeout takes the
            // top entry.
            if (keepTop)
                EmitOp(kOpRotate, 2, 0);
            EmitOp(kOpPopTimeout, 0, 0);
        } else {
            pending += block->returnCount;
        }
    }
    drop(pending);
}

// ---- symbols and data ----------------------------------------------------------------------

bool CScriptCompiler::ValidName(const char* text)
{
    if (!text || !*text)
        return false;
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(static_cast<unsigned char>(*text)))
        return false;
    for (const char* p = text + 1; *p; ++p)
        if (!letter(static_cast<unsigned char>(*p)) && !(*p >= '0' && *p <= '9'))
            return false;
    return true;
}

// Looks a name up in the current symbol space and, unless mode is kFindInSpace, then among the
// properties. The second lookup never creates anything. markDefined is for names that are being
// given a value.
int32_t CScriptCompiler::FindSymbol(const char* name, int mode, bool markDefined)
{
    int32_t id = fScript->FindSymbol(name, fSpace, mode);
    if (id == kSymbolNotFound && mode != kFindInSpace)
        id = fScript->FindSymbol(name, kSpaceProperty, kFindInSpace);
    if (markDefined && id != kSymbolNotFound)
        if (CSymbolTableEntry* symbol = fScript->GetSymbol(id))
            symbol->fDefined = true;
    return id;
}

// Takes the token only if it is a name. Otherwise it returns kSymbolNotFound with the token still
// waiting, so the caller's error points at it.
int32_t CScriptCompiler::GetSimpleVariable()
{
    if (!ValidName(fLexer->CurrentToken()))
        return kSymbolNotFound;
    TDynString name;
    fLexer->MyToken(name);
    return FindSymbol(name, kFindOrCreate, false);
}

// Appends a counted string to the data file and returns the offset of its length word: padding to
// a multiple of four, the 4-byte length, the bytes, a zero byte. With 4 bytes in the file, "abc"
// goes to offset 4 and ends at 12; "de" then goes to 12 and ends at 19, so the next string gets
// one byte of padding and offset 20. On failure the error is recorded and -1 returned.
int32_t CScriptCompiler::StoreString(const char* text, int length)
{
    // A negative length, or a length without text, is stored as an empty string.
    if (length < 0 || (length > 0 && !text))
        length = 0;
    const int size = fData->FileSize();
    // The stored length excludes the closing zero byte, so text with zero bytes inside, such as a
    // record constant, keeps its full size.
    const int32_t offset = Round4(size);
    const char zeros[4] = {0, 0, 0, 0};
    fData->Seek(size);
    if ((offset > size && fData->Write(zeros, offset - size) == TMemoryFile::kWriteFailed) ||
        fData->Write(&length, 4) == TMemoryFile::kWriteFailed ||
        (length > 0 && fData->Write(text, length) == TMemoryFile::kWriteFailed) ||
        fData->Write(zeros, 1) == TMemoryFile::kWriteFailed) {
        ReportCompileError(kCEScriptTooLarge);
        return -1;
    }
    return offset;
}

// ---- program structure ---------------------------------------------------------------------

CScriptError CScriptCompiler::CompileScript()
{
    if (Initialize().Error())
        return fResult;
    while (!Failed()) {
        if (fLexer->TokenIs(kWEOF)) {
            // A refused token or a failed read ends the text early: report it, not success.
            if (fLexer->LexerError() != 0 || (fSource && fSource->ReadFailure().Error())) {
                ReportCompileError(kCEInitialization);
                break;
            }
            // Running off the end of the script returns the integer 0.
            EmitOp(kOpLoadImmed, 0, kSymInteger);
            EmitOp(kOpReturn, 0, 0);
            break;
        }
        if (fLexer->TokenIs(kWSub) || fLexer->TokenIs(kWOn)) {
            // TokenIs has already taken the word, so TokenWas is used to ask which of the two it
            // was.
            const bool sub = fLexer->TokenWas(kWSub);
            // Subroutines and handlers lie in the middle of the main code, so a branch leads
            // around each. Its target is filled in once the body is complete; a branch at 7 with a
            // body from 8 to 19 gets target 20.
            const int32_t around = EmitOp(kOpBrAbs, 0, 0);
            if (!(sub ? ParseSubroutine() : ParseHandler()))
                break;
            ModifyOp(around, kOpBrAbs, P(), 0);
        } else if (fLexer->TokenIs(kWProperty)) {
            ParseProperty();
        } else if (fLexer->TokenIs(kWName)) {
            ParseName();
        } else if (fLexer->TokenIs(kWOption)) {
            ParseOption();
        } else {
            // Depth 0 makes the block stop before SUB or ON without taking the word, so that the
            // tests above see it on the next round.
            ParseBlock(0, 0);
        }
    }
    return fResult;
}

// The symbol is made only after the whole declaration has been read, so a faulty one leaves
// nothing in the property space.
bool CScriptCompiler::ParseProperty()
{
    TDynString name;
    fLexer->PeekToken(name);
    if (!ValidName(name))
        return ReportCompileError(kCEInvalidProperty, name);
    fLexer->NextToken();
    // Stays like this for a property declared without a value, which tells it apart from one
    // declared as 0 or as an empty string.
    etSymbolType type = kSymNotSupplied;
    utSymbolValue value{};
    if (fLexer->TokenIs(kWEquals)) {
        // A minus is accepted before a number only. Numbers are kept as floating point even when
        // whole: "= -5" gives -5.0 with type kSymFloat.
        const bool negative = fLexer->TokenIs(kWMinus);
        if (fLexer->TokenIs(kWNumber)) {
            fLexer->GetNumber(static_cast<char*>(nullptr), &value.fFloat);
            if (negative)
                value.fFloat = -value.fFloat;
            type = kSymFloat;
        } else if (negative) {
            return ReportCompileError(kCEExpectedConstant);
        } else if (fLexer->TokenIs(kWString)) {
            TDynString text;
            fLexer->GetString(text);
            value.fBits = 0;
            value.fInteger = StoreString(text);
            type = kSymString;
        } else if (fLexer->TokenIs(kWLeftBrace)) {
            // The scanned record is stored as a counted block of bytes, and the property keeps its
            // offset just as it does for a string.
            TMemoryFile record;
            if (!ScanOffListOrRecordConstant(record, 1))
                return false;
            value.fBits = 0;
            value.fInteger = StoreString(record.GetBuffer(), record.FileSize());
            type = kSymRecord;
        } else if (fLexer->TokenIs(kWTrue) || fLexer->TokenIs(kWFalse)) {
            value.fBits = 0;
            value.fInteger = fLexer->TokenWas(kWTrue) ? 1 : 0;
            type = kSymInteger;
        } else {
            return ReportCompileError(kCEExpectedConstant);
        }
        // StoreString may have failed and returned -1; that must not end up as a property's value.
        if (Failed())
            return false;
    }
    if (!fLexer->TokenIs(kWSemicolon))
        return ReportCompileError(kCEExpectedSemicolon);
    // Looks further than the property space, so a property cannot take a name that already means
    // something else here.
    if (fScript->FindSymbol(name, fSpace, kFindAnywhere) != kSymbolNotFound)
        return ReportCompileError(kCEPropertyNotUnique, name);
    CSymbolTableEntry* symbol = fScript->GetSymbol(fScript->FindSymbol(name, kSpaceProperty, kFindOrCreateInSpace));
    symbol->fDeclaredType = type;
    symbol->fDeclaredValue = value;
    return true;
}

// The name may be quoted or a bare word. COMMAND and GROUP may follow in either order, each at
// most once, and the closing semicolon is optional.
bool CScriptCompiler::ParseName()
{
    if (fNameSeen)
        return ReportCompileError(kCEDuplicateName);
    fNameSeen = true;
    TDynString name;
    if (fLexer->TokenIs(kWString))
        fLexer->GetString(name);
    else
        fLexer->MyToken(name);
    fScript->SetName(name.StringRef() ? name.StringRef() : "");
    bool command = false, group = false;
    for (;;) {
        if (fLexer->TokenIs(kWCommand)) {
            if (command)
                return ReportCompileError(kCEDuplicateCommand);
            if (!fLexer->TokenIs(kWString))
                return ReportCompileError(kCEExpectedQuotedString);
            TDynString text;
            fLexer->GetString(text);
            fScript->SetCommandName(text);
            command = true;
        } else if (fLexer->TokenIs(kWGroup)) {
            if (group)
                return ReportCompileError(kCEDuplicateGroup);
            if (!fLexer->TokenIs(kWString))
                return ReportCompileError(kCEExpectedQuotedString);
            TDynString text;
            fLexer->GetString(text);
            fScript->SetGroupName(text);
            group = true;
        } else {
            break;
        }
    }
    // A script without a COMMAND clause takes its own name as command name.
    if (!command)
        fScript->SetCommandName(name);
    fLexer->TokenIs(kWSemicolon);
    return true;
}

bool CScriptCompiler::ParseOption()
{
    if (!fLexer->TokenIs(kWPrivate))
        return ReportCompileError(kCEExpectedOption);
    fScript->SetPrivate();
    fLexer->TokenIs(kWSemicolon);
    return true;
}

// Compiles the parameter list and the body. CompileScript has emitted the branch around it, so the
// next instruction is the first of the body.
bool CScriptCompiler::ParseSubroutine()
{
    const int32_t savedSpace = fSpace;
    // The index of the body's first instruction serves as the number of the subroutine's own
    // symbol space. It differs from one subroutine to the next because a branch precedes each of
    // them. The early error returns leave fSpace as it is, as compiling ends there.
    fSpace = P();
    TDynString name;
    fLexer->PeekToken(name);
    if (!ValidName(name))
        return ReportCompileError(kCEInvalidSubName);
    if (fScript->FindSymbol(name, kSpaceGlobal, kFindInSpace) != kSymbolNotFound)
        return ReportCompileError(kCESubDefined, name);
    fLexer->NextToken();
    int32_t count = 0;
    // Both parentheses are optional together, and "()" counts as no parameters: the second test
    // takes the closing one and the loop is skipped.
    if (fLexer->TokenIs(kWLeftParen) && !fLexer->TokenIs(kWRightParen)) {
        for (;;) {
            TDynString parameter;
            fLexer->PeekToken(parameter);
            if (!ValidName(parameter))
                return ReportCompileError(kCEInvalidSubParameter);
            if (fScript->FindSymbol(parameter, fSpace, kFindInSpace) != kSymbolNotFound)
                return ReportCompileError(kCEDuplicateSubParameter, parameter);
            fLexer->NextToken();
            CSymbolTableEntry* symbol = fScript->GetSymbol(fScript->FindSymbol(parameter, fSpace, kFindOrCreateInSpace));
            // Parameters get their values from the caller, so they count as defined and used from
            // the start. Their order begins at 1: for (a, b), a has 1 and b has 2, and the
            // subroutine's own entry holds the total, 2.
            symbol->fDefined = symbol->fUsed = true;
            symbol->fArgumentOrder = ++count;
            if (fLexer->TokenIs(kWComma))
                continue;
            if (fLexer->TokenIs(kWRightParen))
                break;
            return ReportCompileError(kCEInvalidSubParameter);
        }
    }
    CSymbolTableEntry* sub = fScript->GetSymbol(fScript->FindSymbol(name, kSpaceGlobal, kFindOrCreateInSpace));
    sub->fArgumentOrder = count;
    // The entry pointer in sub is held while the body adds symbols of its own, so this relies on
    // symbol entries staying where they are.
    const int32_t start = ParseBlock(kWEndSub, 1);
    if (start < 0)
        return false;
    utSymbolValue value{};
    value.fInteger = start;
    sub->Store(kSymMethod, value);
    // Reached when the body ends without a RETURN: the subroutine then gives the integer 0.
    EmitMarker(fLexer->LastLine());
    EmitOp(kOpLoadImmed, 0, kSymInteger);
    EmitOp(kOpReturn, 0, 0);
    fSpace = savedSpace;
    return !Failed();
}

// A handler is kept as a global symbol under a made-up name. ValidName refuses "$", so it cannot
// clash with a subroutine. Unlike a subroutine it opens no symbol space, and its names are looked
// up in the current one.
bool CScriptCompiler::ParseHandler()
{
    std::string name;
    etSymbolType type;
    if (fLexer->TokenIs(kWStartup)) {
        name = "$$Startup", type = kSymLoadMethod;
    } else if (fLexer->TokenIs(kWExit)) {
        name = "$$Exit", type = kSymQuitMethod;
    } else if (fLexer->TokenIs(kWError)) {
        name = "$$Error", type = kSymErrorMethod;
    } else if (fLexer->TokenIs(kWCommand)) {
        if (!fLexer->TokenIs(kWString))
            return ReportCompileError(kCEOnCommandString);
        TDynString text;
        fLexer->GetString(text);
        // Three "$" instead of two keep a command called "Startup" apart from the startup handler:
        // "$$$Startup" against "$$Startup".
        name = "$$$" + std::string(text.StringRef() ? text.StringRef() : "");
        type = kSymCommandHandler;
    } else {
        return ReportCompileError(kCEInvalidHandler);
    }
    if (fScript->FindSymbol(name.c_str(), kSpaceGlobal, kFindInSpace) != kSymbolNotFound)
        return ReportCompileError(kCEDuplicateHandler);
    CSymbolTableEntry* handler = fScript->GetSymbol(fScript->FindSymbol(name.c_str(), kSpaceGlobal, kFindOrCreateInSpace));
    const int32_t start = ParseBlock(kWEndOn, 1);
    if (start < 0)
        return false;
    utSymbolValue value{};
    value.fInteger = start;
    handler->Store(type, value);
    EmitOp(kOpReturn, 0, 0);
    return !Failed();
}

// Compiles statements until the terminator, the alternative or the end of the text, and returns
// the index of the first instruction, or -1 on an error. The ending word is taken, so a caller can
// learn which one it was from TokenWas and its line from LastLine. The end of the text is no error
// here; a caller that insists on the terminator tests for it, as ParseIf does.
int32_t CScriptCompiler::ParseBlock(int terminator, int depth, int alternative)
{
    const int32_t start = P();
    for (;;) {
        if (Failed())
            return -1;
        if (terminator > 0 && fLexer->TokenIs(terminator))
            return start;
        if (alternative > 0 && fLexer->TokenIs(alternative))
            return start;
        if (fLexer->TokenIs(kWEOF))
            return start;
        // Inside another block, at a depth above 0, SUB and ON do not end anything.
        if (depth == 0 && (fLexer->TokenWillBe(kWSub) || fLexer->TokenWillBe(kWOn)))
            return start;
        if (!ParseStatement(depth))
            return -1;
    }
}

// ---- statements ----------------------------------------------------------------------------

bool CScriptCompiler::ParseStatement(int depth)
{
    if (!Enter())
        return false;
    // Must be read before the keyword is taken, as the lexer moves on and the markers would name a
    // later line.
    const long line = fLexer->LexerLine();
    bool ok;
    bool outerBlock = true;
    if (fLexer->TokenIs(kWRepeat)) {
        ok = ParseRepeat(depth, line);
    } else if (fLexer->TokenIs(kWWriteLog)) {
        ok = ParseWriteLog(depth, line);
    } else if (fLexer->TokenIs(kWIf)) {
        ok = ParseIf(depth, line);
    } else if (fLexer->TokenIs(kWReturn)) {
        ok = ParseReturn(depth, line), outerBlock = false;
    } else if (fLexer->TokenIs(kWBreak)) {
        ok = ParseBreak(depth, line), outerBlock = false;
    } else if (fLexer->TokenIs(kWContinue)) {
        ok = ParseContinue(depth, line), outerBlock = false;
    } else if (fLexer->TokenIs(kWError)) {
        ok = ParseError(depth, line);
    } else if (fLexer->TokenIs(kWTry)) {
        ok = ParseTry(depth, line);
    } else if (fLexer->TokenIs(kWBeep)) {
        ok = ParseBeep(depth, line);
    } else if (fLexer->TokenIs(kWCall)) {
        ok = ParseCall(depth, line);
    } else if (fLexer->TokenIs(kWInvoke)) {
        ok = ParseInvoke(depth, line);
    } else if (fLexer->TokenIs(kWStop)) {
        ok = ParseStop(depth, line);
    } else if (fLexer->TokenIs(kWWith)) {
        ok = ParseWith(depth, line), outerBlock = false;
    } else if (fLexer->TokenIs(kWSemicolon)) {
        ok = true, outerBlock = false;
    } else {
        ok = ParseAssignment(depth, line);
    }
    Leave();
    // Some statements return true although an emitter failed along the way, so the recorded error
    // is checked as well.
    ok = ok && !Failed();
    if (ok && outerBlock && depth == 0)
        fScript->SetHasOB();
    return ok;
}

// Lays out the test, a branch to the ELSE part, the THEN part, a branch to the end, and the ELSE
// part. The 1 in BrAbsCond makes it jump when the condition is false. THEN itself may be left out.
bool CScriptCompiler::ParseIf(int depth, long line)
{
    EmitMarker(line);
    if (!ParseExpression(depth))
        return false;
    fLexer->TokenIs(kWThen);
    const int32_t elseLabel = BranchToLabel(kOpBrAbsCond, kNewLabel, 1);
    if (ParseBlock(kWEndIf, depth + 1, kWElse) < 0)
        return false;
    if (fLexer->TokenWas(kWElse)) {
        // This branch has to be emitted before elseLabel is placed, so that the ELSE part begins
        // after it and the THEN part jumps over it.
        const int32_t endLabel = BranchToLabel(kOpBrAbs, kNewLabel, 0);
        FixUpBranches(elseLabel);
        if (ParseBlock(kWEndIf, depth + 1) < 0)
            return false;
        FixUpBranches(endLabel);
        return true;
    }
    if (!fLexer->TokenWas(kWEndIf))
        return ReportCompileError(kCEExpectedEndif);
    FixUpBranches(elseLabel);
    return true;
}

// Compiles the five loop forms. Each pushes its loop only after its header has been parsed and
// pops it before emitting the closing code, so BREAK and CONTINUE see the loop in the body alone.
bool CScriptCompiler::ParseRepeat(int depth, long line)
{
    EmitMarker(line);
    if (fLexer->TokenIs(kWWhile) || fLexer->TokenIs(kWUntil)) {
        const bool until = fLexer->TokenWas(kWUntil);
        // UNTIL uses the layout of WHILE but first jumps over the test, so the body runs at least
        // once. The exit branch has 0 instead of 1, leaving when the condition is true.
        const int32_t bodyLabel = until ? BranchToLabel(kOpBrAbs, kNewLabel, 0) : 0;
        const int32_t test = P();
        if (!ParseExpression(depth))
            return false;
        const int32_t exitLabel = BranchToLabel(kOpBrAbsCond, kNewLabel, until ? 0 : 1);
        if (until)
            FixUpBranches(bodyLabel);
        // Nothing stays on the stack between rounds, hence no entries to drop. CONTINUE goes
        // straight back to the test, whose index is already known.
        if (!PushOntoRepeatStack(test, exitLabel, 0, 0))
            return false;
        const bool ok = ParseBlock(kWEndRepeat, depth + 1) >= 0;
        PopRepeatStack();
        if (!ok)
            return false;
        EmitMarker(fLexer->LastLine());
        EmitOp(kOpBrAbs, test, 0);
        FixUpBranches(exitLabel);
        return true;
    }
    if (fLexer->TokenIs(kWForever)) {
        const int32_t top = P();
        // No test branches to this label; it exists for BREAK, and is placed after the closing
        // branch.
        const int32_t exitLabel = ReserveLabel();
        if (!PushOntoRepeatStack(top, exitLabel, 0, 0))
            return false;
        const bool ok = ParseBlock(kWEndRepeat, depth + 1) >= 0;
        PopRepeatStack();
        if (!ok)
            return false;
        EmitMarker(fLexer->LastLine());
        EmitOp(kOpBrAbs, top, 0);
        FixUpBranches(exitLabel);
        return true;
    }
    if (fLexer->TokenIs(kWFor)) {
        const int32_t variable = GetSimpleVariable();
        if (variable == kSymbolNotFound)
            return ReportCompileError(kCEExpectedSimpleVariable);
        if (fLexer->TokenIs(kWIn)) {
            if (!ParseExpression(depth))
                return false;
            // Three entries stay on the stack for the whole loop: the collection, the variable's
            // symbol and a position that starts at 0.
            EmitOp(kOpLoadImmed, variable, kSymVariable);
            EmitOp(kOpLoadImmed, 0, kSymInteger);
            // The first jump goes to RepeatWith at the bottom, so it decides about the first round
            // as well as the later ones. CONTINUE uses the same label.
            const int32_t stepLabel = BranchToLabel(kOpBrAbs, kNewLabel, 0);
            const int32_t body = P();
            const int32_t exitLabel = ReserveLabel();
            if (!PushOntoRepeatStack(stepLabel, exitLabel, 3, 3))
                return false;
            const bool ok = ParseBlock(kWEndRepeat, depth + 1) >= 0;
            PopRepeatStack();
            if (!ok)
                return false;
            FixUpBranches(stepLabel);
            EmitMarker(fLexer->LastLine());
            // BREAK drops the three entries before it jumps to exitLabel, so RepeatWith must have
            // removed them too when the loop ends by itself; no Del follows here.
            EmitOp(kOpRepeatWith, body, 0);
            FixUpBranches(exitLabel);
            return true;
        }
        if (!fLexer->TokenIs(kWFrom))
            return ReportCompileError(kCEExpectedFrom);
        // The variable's symbol stays on the stack; the start value is stored in the variable at
        // once. Together with the limit and the step that makes the three entries given to
        // PushOntoRepeatStack.
        EmitOp(kOpLoadImmed, variable, kSymVariable);
        if (!ParseExpression(depth))
            return false;
        EmitOp(kOpStore, variable, 0);
        if (!fLexer->TokenIs(kWTo))
            return ReportCompileError(kCEExpectedTo);
        if (!ParseExpression(depth))
            return false;
        if (fLexer->TokenIs(kWBy)) {
            if (!ParseExpression(depth))
                return false;
        } else {
            // Without BY the step is 1.
            EmitOp(kOpLoadImmed, 1, kSymInteger);
        }
        // ForStart can leave before the first round, and RepeatFor at the bottom leads back to the
        // body, past ForStart, which therefore runs once.
        const int32_t exitLabel = BranchToLabel(kOpForStart, kNewLabel, 0);
        const int32_t body = P();
        const int32_t continueLabel = ReserveLabel();
        if (!PushOntoRepeatStack(continueLabel, exitLabel, 3, 3))
            return false;
        const bool ok = ParseBlock(kWEndRepeat, depth + 1) >= 0;
        PopRepeatStack();
        if (!ok)
            return false;
        FixUpBranches(continueLabel);
        EmitMarker(fLexer->LastLine());
        EmitOp(kOpRepeatFor, body, 0);
        FixUpBranches(exitLabel);
        return true;
    }
    // REPEAT count TIMES: the count stays on the stack and is counted down before each test;
    // the body runs while the decremented count is 0 or more, so n counts run it n times.
    if (!ParseExpression(depth)) {
        // A count that does not parse means the REPEAT form was not recognised; limits of the
        // compiler stay what they are.
        if (fResult.fNumber == kCEScriptTooLarge || fResult.fNumber == kCENestedTooDeeply)
            return false;
        // ReportCompileErrorAt keeps the first error, so the one from the expression has to be
        // cleared for kCEInvalidRepeat to be recorded.
        fResult.Clear();
        return ReportCompileError(kCEInvalidRepeat);
    }
    if (!fLexer->TokenIs(kWTimes))
        return ReportCompileError(kCEInvalidRepeat);
    const int32_t testLabel = BranchToLabel(kOpBrAbs, kNewLabel, 0);
    const int32_t body = P();
    const int32_t exitLabel = ReserveLabel();
    // BREAK leaves the count in place, because the Del after exitLabel removes it on both ways
    // out. RETURN never gets there, so it has to drop that one entry itself.
    if (!PushOntoRepeatStack(testLabel, exitLabel, 0, 1))
        return false;
    const bool ok = ParseBlock(kWEndRepeat, depth + 1) >= 0;
    PopRepeatStack();
    if (!ok)
        return false;
    FixUpBranches(testLabel);
    EmitMarker(fLexer->LastLine());
    EmitOp(kOpLoadImmed, 1, kSymInteger);
    EmitOp(kOpSub, 0, 0);
    // The comparison uses up a copy and the count itself stays. Starting from 2, the tests see 1,
    // 0 and -1: two rounds, then on to the Del.
    EmitOp(kOpDup, 1, 0);
    EmitOp(kOpLoadImmed, 0, kSymInteger);
    EmitOp(kOpCmpGE, body, 1);
    FixUpBranches(exitLabel);
    EmitOp(kOpDel, 1, 0);
    return true;
}

// Clears the stack down to and including the loop's own values, then branches to the exit of the
// innermost loop. The check on fLoopTop guarantees that the search finds one.
bool CScriptCompiler::ParseBreak(int, long line)
{
    if (fLoopTop < 0)
        return ReportCompileError(kCEBreakOutsideLoop);
    EmitMarker(line);
    Unwind(false, true);
    for (auto block = fBlocks.rbegin(); block != fBlocks.rend(); ++block)
        if (block->kind == kBlockLoop) {
            EmitBranchOp(kOpBrAbs, block->breakTarget, 0);
            break;
        }
    return true;
}

bool CScriptCompiler::ParseContinue(int, long line)
{
    EmitMarker(line);
    // Outside a loop CONTINUE is accepted and does nothing beyond its line marker.
    if (fLoopTop < 0)
        return true;
    // The loop's own values stay, since the step or test it jumps to still needs them.
    Unwind(false, false);
    for (auto block = fBlocks.rbegin(); block != fBlocks.rend(); ++block)
        if (block->kind == kBlockLoop) {
            EmitBranchOp(kOpBrAbs, block->continueTarget, 0);
            break;
        }
    return true;
}

// A RETURN followed directly by a semicolon gives an uninitialised value, not the 0 that a
// subroutine gives when it runs off its end.
bool CScriptCompiler::ParseReturn(int depth, long line)
{
    EmitMarker(line);
    // The value is worked out while the blocks around the RETURN still hold (an error in it is
    // recovered by an enclosing TRY); only then are their entries taken from beneath it.
    if (fLexer->TokenIs(kWSemicolon))
        EmitOp(kOpLoadImmed, 0, kSymUninitialised);
    else if (!ParseExpression(depth))
        return false;
    CleanUpStackBelowResult();
    EmitOp(kOpReturn, 0, 0);
    return true;
}

// Turns each value into a string and joins them from left to right, so that "WRITELOG a, b, c"
// makes one log entry from one string.
bool CScriptCompiler::ParseWriteLog(int depth, long line)
{
    EmitMarker(line);
    if (!ParseExpression(depth))
        return false;
    EmitOp(kOpString, 1, 0);
    while (fLexer->TokenIs(kWComma)) {
        if (!ParseExpression(depth))
            return false;
        EmitOp(kOpString, 1, 0);
        EmitOp(kOpAdd, 0, 0);
    }
    EmitOp(kOpWriteLog, 1, 0);
    return true;
}

bool CScriptCompiler::ParseError(int depth, long line)
{
    EmitMarker(line);
    if (!ParseExpression(depth))
        return false;
    EmitOp(kOpError, 0, 0);
    return true;
}

// The first argument of the instruction tells whether a value was put on the stack: 1 if one was
// given, 0 for the plain form. The semicolon is required, as its absence is how a value is
// recognised.
bool CScriptCompiler::ParseBeep(int depth, long line)
{
    EmitMarker(line);
    int32_t given = 0;
    if (!fLexer->TokenWillBe(kWSemicolon)) {
        if (!ParseExpression(depth))
            return false;
        given = 1;
    }
    if (!fLexer->TokenIs(kWSemicolon))
        return ReportCompileError(kCEExpectedSemicolon);
    EmitOp(kOpBeep, given, 0);
    return true;
}

// Built like ParseBeep: the instruction's first argument says whether a value is waiting on the
// stack.
bool CScriptCompiler::ParseStop(int depth, long line)
{
    EmitMarker(line);
    int32_t given = 0;
    if (!fLexer->TokenWillBe(kWSemicolon)) {
        if (!ParseExpression(depth))
            return false;
        given = 1;
    }
    if (!fLexer->TokenIs(kWSemicolon))
        return ReportCompileError(kCEExpectedSemicolon);
    EmitOp(kOpStop, given, 0);
    return true;
}

// The name is an expression worked out at run time, so a missing one is caught here by looking for
// the semicolon.
bool CScriptCompiler::ParseInvoke(int depth, long line)
{
    EmitMarker(line);
    if (fLexer->TokenWillBe(kWSemicolon))
        return ReportCompileError(kCEExpectedInvokeName);
    if (!ParseExpression(depth))
        return false;
    if (!fLexer->TokenIs(kWSemicolon))
        return ReportCompileError(kCEExpectedSemicolon);
    EmitOp(kOpInvoke, 0, 0);
    return true;
}

// PushErrorMarker holds the address of the recovery code and the variable for the error. Both are
// known only after the body, so the instruction is completed later: the address by FixUpBranches,
// the variable through markerIndex.
bool CScriptCompiler::ParseTry(int depth, long line)
{
    EmitMarker(line);
    const int32_t recoverLabel = BranchToLabel(kOpPushErrorMarker, kNewLabel, 0);
    const int32_t markerIndex = P() - 1;
    PushBlock(kBlockTry);
    const bool ok = ParseBlock(kWRecover, depth + 1) >= 0;
    // The block ends before the RECOVER part is parsed, so a RETURN there does not try to drop a
    // marker that is already gone.
    PopBlock();
    if (!ok)
        return false;
    const long recoverLine = fLexer->LastLine();
    const bool recover = fLexer->TokenWas(kWRecover);
    if (recover && fLexer->TokenIs(kWLeftParen)) {
        TDynString name;
        fLexer->PeekToken(name);
        if (!ValidName(name))
            return ReportCompileError(kCEInvalidExceptionName);
        fLexer->NextToken();
        const int32_t variable = FindSymbol(name, kFindOrCreate, false);
        if (!fLexer->TokenIs(kWRightParen))
            return ReportCompileError(kCEExpectedRightParen);
        // The first argument must be carried over unchanged: it is still the link of the label's
        // chain until recoverLabel is placed.
        const tScriptInstruction marker = RetrieveOp(markerIndex);
        ModifyOp(markerIndex, marker.opcode, marker.first, variable);
    }
    // End of an undisturbed body: the marker comes off the stack and the recovery code is skipped.
    EmitOp(kOpDel, 1, 0);
    const int32_t endLabel = BranchToLabel(kOpBrAbs, kNewLabel, 0);
    EmitMarker(recoverLine);
    FixUpBranches(recoverLabel);
    // The recovery path starts with one entry on the stack, which is dropped here, so both paths
    // reach endLabel at the same stack height.
    EmitOp(kOpDel, 1, 0);
    if (recover && ParseBlock(kWEndTry, depth + 1) < 0)
        return false;
    EmitMarker(fLexer->LastLine());
    FixUpBranches(endLabel);
    return true;
}

// PushTimeout saves the time-out in force, the new value goes on top, and PopTimeout takes that
// value as the new setting. The saved one stays beneath for the length of the block, and the
// PopTimeout at the end restores it.
bool CScriptCompiler::ParseWith(int depth, long line)
{
    EmitMarker(line);
    if (fLexer->TokenIs(kWTimeout)) {
        EmitOp(kOpPushTimeout, 0, 0);
        if (!ParseExpression(depth))
            return false;
    } else if (fLexer->TokenIs(kWNo)) {
        if (!fLexer->TokenIs(kWTimeout))
            return ReportCompileError(kCEExpectedTimeout);
        EmitOp(kOpPushTimeout, 0, 0);
        EmitOp(kOpLoadImmed, 0, kSymInteger);
    } else {
        return ReportCompileError(kCEExpectedTimeout);
    }
    EmitOp(kOpPopTimeout, 0, 0);
    // Registered only now that the saved time-out is the single entry left, which is what Unwind
    // counts on when a jump leaves the block.
    PushBlock(kBlockWith);
    const bool ok = ParseBlock(kWEndWith, depth + 1) >= 0;
    PopBlock();
    if (!ok)
        return false;
    EmitOp(kOpPopTimeout, 0, 0);
    return true;
}

// Handles "CALL name" and "CALL object.name", both with optional arguments. The arguments go on
// the stack first and the object above them; a plain name has the integer 0 in the object's place.
bool CScriptCompiler::ParseCall(int depth, long line)
{
    EmitMarker(line);
    TDynString name;
    fLexer->PeekToken(name);
    if (!ValidName(name))
        return ReportCompileError(kCEInvalidVariable, name);
    fLexer->NextToken();
    TDynString member;
    if (fLexer->TokenIs(kWDot)) {
        fLexer->PeekToken(member);
        if (!ValidName(member))
            return ReportCompileError(kCEInvalidProperty, member);
        fLexer->NextToken();
    }
    int32_t count = 0;
    if (fLexer->TokenIs(kWLeftParen)) {
        count = ParseMethodArgs(depth);
        if (count < 0)
            return false;
    }
    if (member.IsEmpty()) {
        EmitOp(kOpLoadImmed, 0, kSymInteger);
        EmitOp(kOpCall, StoreString(name), count);
    } else {
        EmitOp(kOpLoad, FindSymbol(name, kFindOrCreate, false), 0);
        EmitOp(kOpCall, StoreString(member), count);
    }
    // A call leaves a result, and as a statement nobody uses it.
    EmitOp(kOpDel, 1, 0);
    return true;
}

// Handles assignments and method calls, which look alike until "=" or "(" appears. The selectors
// before that are parsed first, and each becomes a reference only when another follows, because
// the last one's instruction depends on whether it is stored to or called.
bool CScriptCompiler::ParseAssignment(int depth, long line)
{
    EmitMarker(line);
    const bool isYarlo = fLexer->TokenWillBe(kWYarlo);
    const bool isSelf = fLexer->TokenWillBe(kWSelf);
    TDynString name;
    fLexer->PeekToken(name);
    if (!isYarlo && !isSelf && !ValidName(name))
        return ReportCompileError(kCEInvalidVariable, name);
    fLexer->NextToken();
    if (isSelf)
        name = "";
    // The base of references: the variable, or 0 for the application object.
    auto base = [&](bool defined) { return isYarlo ? 0 : FindSymbol(name, kFindOrCreate, defined); };

    // Nothing is emitted for the base yet, so if the first selector is a subscript, its index code
    // starts exactly here.
    const int32_t chainStart = P();
    struct tSelector {
        bool subscript;
        int32_t operand; // name offset, or subscript count
    };
    std::vector<tSelector> selectors;
    std::vector<int32_t> refs; // the reference instructions, in order
    int32_t firstRef = -1;
    for (;;) {
        const bool dot = fLexer->TokenWillBe(kWDot);
        const bool bracket = fLexer->TokenWillBe(kWLeftBracket);
        if (!dot && !bracket)
            break;
        if (bracket && selectors.empty() && (isYarlo || isSelf))
            return ReportCompileError(kCESubscriptedSelf);
        // The selector before this one becomes a reference.
        if (!selectors.empty()) {
            const tSelector previous = selectors.back();
            // A range such as [2:5] may only be the last selector; nothing can be selected from
            // within it.
            if (previous.subscript && previous.operand == 2)
                return ReportCompileError(kCESingleSubscriptOnField);
            if (selectors.size() == 1) {
                if (previous.subscript) {
                    // The reference goes below the index code, which moves down one place
                    // (with the branches inside it): LoadRefIndexed takes (reference, index).
                    const int32_t end = EmitOp(kOpNOP, 0, 0);
                    // Runs from the end down so that no instruction is overwritten before it is
                    // copied. With index code at 20 to 22, end is 23: 22 moves to 23, 21 to 22, 20
                    // to 21, and LoadRef takes 20. A branch to 23, just past the code, becomes 24,
                    // where LoadRefIndexed goes. Labels inside the index code must be placed by
                    // now, as fLabels is not adjusted.
                    for (int32_t i = end - 1; i >= chainStart; --i) {
                        tScriptInstruction op = RetrieveOp(i);
                        if (OpcodeHasTarget(op.opcode) && op.first >= chainStart && op.first <= end)
                            ++op.first;
                        ModifyOp(i + 1, op.opcode, op.first, op.second);
                    }
                    ModifyOp(chainStart, kOpLoadRef, base(true), 0);
                    firstRef = chainStart;
                    refs.push_back(EmitOp(kOpLoadRefIndexed, 0, previous.operand));
                } else {
                    firstRef = EmitOp(kOpLoadRef, base(true), previous.operand);
                }
            } else {
                refs.push_back(previous.subscript ? EmitOp(kOpLoadRefIndexed, 0, previous.operand)
                                                  : EmitOp(kOpLoadIndirRef, 0, previous.operand));
            }
        }
        fLexer->NextToken();
        if (dot) {
            TDynString member;
            fLexer->PeekToken(member);
            if (!ValidName(member))
                return ReportCompileError(kCEInvalidProperty, member);
            fLexer->NextToken();
            selectors.push_back({false, StoreString(member)});
        } else {
            // The number of stack entries the subscript leaves: 1 for [i], 2 for [i:j].
            int32_t count = 1;
            if (!ParseExpression(depth))
                return false;
            if (fLexer->TokenIs(kWColon)) {
                if (!ParseExpression(depth))
                    return false;
                count = 2;
            }
            if (!fLexer->TokenIs(kWRightBracket))
                return ReportCompileError(kCEMissingRightBracket);
            selectors.push_back({true, count});
        }
        if (Failed())
            return false;
    }

    if (fLexer->TokenIs(kWEquals)) {
        // With more than one selector the references to the target are taken only after the
        // value is worked out: the value may call a subroutine that gives the base a new value,
        // and a reference taken before it would point into what that freed. The reference
        // instructions laid out among the subscripts become no-ops; the subscripts stay where
        // they are, so everything the script sees runs in the order it is written.
        if (selectors.size() > 1) {
            // No-ops rather than removal, because taking instructions out would shift the branch
            // targets in the subscripts' code.
            ModifyOp(firstRef, kOpNOP, 0, 0);
            for (int32_t index : refs)
                ModifyOp(index, kOpNOP, 0, 0);
        }
        if (!ParseExpression(depth))
            return false;
        if (selectors.empty()) {
            EmitOp(kOpStore, base(true), 0);
        } else if (selectors.size() == 1) {
            // With a single selector the subscript's entries already lie below the value, the
            // order StoreIndexed takes, so nothing has to be rotated.
            const tSelector only = selectors.back();
            if (only.subscript)
                EmitOp(kOpStoreIndexed, base(true), only.operand);
            else
                EmitOp(kOpStore, base(true), only.operand);
        } else {
            // On the stack: the subscripts' entries in order, then the value. Each reference
            // takes its subscript up from below the value as it is built.
            int32_t waiting = 0;
            for (const tSelector& selector : selectors)
                waiting += selector.subscript ? selector.operand : 0;
            const tSelector last = selectors.back();
            // For a[1][2] = v the stack is 1, 2, v and waiting is 2. LoadRef adds r, Rotate 4
            // brings up 1, and LoadRefIndexed turns r and 1 into a new r, leaving 2, v, r and
            // waiting at 1. The last selector is left for the store.
            for (size_t i = 0; i + 1 < selectors.size(); ++i) {
                const tSelector selector = selectors[i];
                if (i == 0)
                    EmitOp(kOpLoadRef, base(true), selector.subscript ? 0 : selector.operand);
                if (!selector.subscript) {
                    if (i > 0)
                        EmitOp(kOpLoadIndirRef, 0, selector.operand);
                    continue;
                }
                EmitOp(kOpRotate, waiting + 2, 0); // the subscript, below the value and the reference
                EmitOp(kOpLoadRefIndexed, 0, selector.operand);
                waiting -= selector.operand;
            }
            // (reference, the last subscript's entries, value) as the store takes them.
            for (int32_t i = 0; i <= waiting; ++i)
                EmitOp(kOpRotate, waiting + 2, 0);
            EmitOp(last.subscript ? kOpStoreIndirIndexed : kOpStoreIndir, 0, last.operand);
        }
    } else if (fLexer->TokenIs(kWLeftParen)) {
        // The call's "(" is the offending token.
        if ((selectors.empty() && (isYarlo || isSelf)) || (!selectors.empty() && selectors.back().subscript))
            return ReportCompileErrorAt(fLexer->LastLine(), kCEInvalidMethodCall);
        // A call reads its object instead of storing to it, so the references built so far are
        // changed into values.
        if (selectors.size() > 1)
            MakeTargetValues(firstRef, refs);
        const int32_t count = ParseMethodArgs(depth);
        if (count < 0)
            return false;
        if (selectors.empty()) {
            EmitOp(kOpLoadImmed, 0, kSymInteger);
            EmitOp(kOpCall, StoreString(name), count);
        } else if (selectors.size() == 1) {
            // The object is the variable itself and the selector is the method's name. It is
            // loaded after the arguments and so lies above them.
            if (isYarlo)
                EmitOp(kOpLoadImmed, 0, kSymInteger);
            else
                EmitOp(kOpLoad, base(false), 0);
            EmitOp(kOpCall, selectors.back().operand, count);
        } else {
            // The object was computed before the arguments: bring it above them.
            const int32_t entries = count == 1024 ? 1 : count;
            if (entries > 0)
                EmitOp(kOpRotate, entries + 1, 0);
            EmitOp(kOpCall, selectors.back().operand, count);
        }
        EmitOp(kOpDel, 1, 0);
    } else {
        return ReportCompileError(kCEMissingEquals);
    }
    if (Failed())
        return false;
    if (!fLexer->TokenIs(kWSemicolon))
        return ReportCompileError(kCEMissingOperator);
    return true;
}

// Swaps instructions one for one, so no index or branch target changes. It must run before the
// arguments are compiled only in the sense that refs lists what was emitted for this target.
void CScriptCompiler::MakeTargetValues(int32_t firstRefIndex, const std::vector<int32_t>& refs)
{
    // The base reference sits below every selector's code, so it becomes the base's value.
    const tScriptInstruction first = RetrieveOp(firstRefIndex);
    ModifyOp(firstRefIndex, kOpLoad, first.first, first.second);
    for (int32_t index : refs) {
        const tScriptInstruction op = RetrieveOp(index);
        if (op.opcode == kOpLoadRefIndexed)
            ModifyOp(index, kOpSubscript, op.second, 0);
        else if (op.opcode == kOpLoadIndirRef)
            ModifyOp(index, kOpLoadPropertyInd, 0, op.second);
    }
}
