// The compiler's expressions: precedence levels, selectors, elements, argument lists, built-in
// functions and record constants. Every expression leaves exactly one value on the stack.
#include "script/scriptcompiler.h"

#include "script/script.h"
#include "script/scriptlexer.h"
#include "script/scriptwords.h"

#include <cstring>

// Each row gives a word's index in gDictionary, its opcode, and the least and greatest number of
// arguments: the row for word 62 accepts one to four. Searches stop at the row with word 0, so it
// must stay last and new rows go before it.
const tFunctionEntry gFunctions[] = {
    {51, kOpCeil, 1, 1},       {52, kOpFloor, 1, 1},    {53, kOpSign, 1, 1},      {54, kOpSqrt, 1, 1},
    {55, kOpLog10, 1, 1},      {56, kOpLn, 1, 1},       {57, kOpExists, 1, 1},    {62, kOpDialog, 1, 4},
    {68, kOpAbs, 1, 1},        {72, kOpLength, 1, 1},   {73, kOpString, 1, 1},    {83, kOpNum, 1, 1},
    {82, kOpPos, 2, 2},        {87, kOpMod, 2, 2},      {88, kOpInt, 1, 1},       {89, kOpIP, 1, 1},
    {90, kOpFP, 1, 1},         {91, kOpSin, 1, 1},      {92, kOpCos, 1, 1},       {93, kOpTan, 1, 1},
    {94, kOpAsin, 1, 1},       {95, kOpAcos, 1, 1},     {96, kOpAtan, 1, 2},      {97, kOpTypeof, 1, 1},
    {98, kOpCharacter, 1, 1},  {99, kOpCode, 1, 1},     {102, kOpLtrim, 1, 1},    {103, kOpRtrim, 1, 1},
    {104, kOpTrim, 1, 1},      {106, kOpRand, 0, 0},    {107, kOpRandSeed, 1, 1}, {113, kOpUpshift, 1, 2},
    {114, kOpDownshift, 1, 2}, {0, kOpNOP, 0, 0}};

namespace {

// Returned by ParseMethodArgs instead of a count when the arguments are named, and passed on in
// the call instruction. It exceeds the greatest count in gFunctions, so a built-in function given
// named arguments is refused with kCETooManyArguments.
constexpr int32_t kNamedArguments = 1024;

// Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8.
int32_t Round4(int32_t n) { return (n + 3) & ~3; }

} // namespace

// Entry point for nested expressions too: parentheses, subscripts and arguments come back here, so
// each nesting level passes through Enter. Leave runs only after Enter has succeeded, whether or
// not the parse did.
bool CScriptCompiler::ParseExpression(int depth)
{
    if (!Enter())
        return false;
    const bool ok = ParseUnionExpression(depth) && !Failed();
    Leave();
    return ok;
}

bool CScriptCompiler::ParseUnionExpression(int depth)
{
    if (!ParseIntersectionExpression(depth))
        return false;
    // Without an operator of this level no label is reserved and no extra code is emitted.
    if (!fLexer->TokenWillBe(kWOr) && !fLexer->TokenWillBe(kWXor))
        return true;
    const int32_t end = ReserveLabel();
    // After an XOR, later ORs evaluate both sides and combine them with kOpOr, so "a XOR b OR c"
    // evaluates c whatever the XOR gave.
    bool xorSeen = false;
    for (;;) {
        if (fLexer->TokenIs(kWOr)) {
            if (xorSeen) {
                if (!ParseIntersectionExpression(depth))
                    return false;
                EmitOp(kOpOr, 0, 0);
            } else {
                // Short circuit: the branch uses up the copy, and if it is taken the left value
                // remains as the result. Otherwise kOpDel drops that value before the right side
                // is evaluated, so both paths reach the label with one value on the stack.
                EmitOp(kOpDup, 1, 0);
                BranchToLabel(kOpBrAbsCond, end, 0);
                EmitOp(kOpDel, 1, 0);
                if (!ParseIntersectionExpression(depth))
                    return false;
            }
        } else if (fLexer->TokenIs(kWXor)) {
            xorSeen = true;
            if (!ParseIntersectionExpression(depth))
                return false;
            EmitOp(kOpXor, 0, 0);
        } else {
            break;
        }
    }
    FixUpBranches(end);
    return !Failed();
}

// Like OR, but the jump must happen on a false left side and the branch tests for true, so the
// copy is negated first. The value left behind is the left operand itself, not the negated copy.
bool CScriptCompiler::ParseIntersectionExpression(int depth)
{
    if (!ParseRelationalExpression(depth))
        return false;
    if (!fLexer->TokenWillBe(kWAnd))
        return true;
    const int32_t end = ReserveLabel();
    while (fLexer->TokenIs(kWAnd)) {
        EmitOp(kOpDup, 1, 0);
        EmitOp(kOpNot, 0, 0);
        BranchToLabel(kOpBrAbsCond, end, 0);
        EmitOp(kOpDel, 1, 0);
        if (!ParseRelationalExpression(depth))
            return false;
    }
    // The label is resolved after the last operand, so in "a AND b AND c" a false a skips both b
    // and c.
    FixUpBranches(end);
    return !Failed();
}

// Takes at most one comparison. In "a < b < c" the second operator is left for the caller, which
// does not accept it as part of this expression; parentheses are needed.
bool CScriptCompiler::ParseRelationalExpression(int depth)
{
    if (!ParseAdditionExpression(depth))
        return false;
    static constexpr struct {
        int word;
        etScriptOpcode opcode;
    } kComparisons[] = {{kWEquals, kOpCmpEQ},    {kWNotEqual, kOpCmpNE},  {kWLess, kOpCmpLT},
                        {kWGreater, kOpCmpGT},   {kWLessEqual, kOpCmpLE}, {kWGreaterEqual, kOpCmpGE}};
    for (const auto& comparison : kComparisons) {
        if (fLexer->TokenIs(comparison.word)) {
            if (!ParseAdditionExpression(depth))
                return false;
            EmitOp(comparison.opcode, 0, 0);
            // Without this break the loop would go on and could accept a second comparison whose
            // operator stands later in the table.
            break;
        }
    }
    return true;
}

// Emitting each operator right after its right operand groups from the left: 8 - 3 - 2 becomes 8,
// 3, subtract, 2, subtract, which is 3. The bar shares this level and uses kOpOr, but unlike the
// word OR it evaluates both sides.
bool CScriptCompiler::ParseAdditionExpression(int depth)
{
    if (!ParseFactor(depth))
        return false;
    for (;;) {
        etScriptOpcode opcode;
        if (fLexer->TokenIs(kWPlus))
            opcode = kOpAdd;
        else if (fLexer->TokenIs(kWMinus))
            opcode = kOpSub;
        else if (fLexer->TokenIs(kWBar))
            opcode = kOpOr;
        else
            return true;
        if (!ParseFactor(depth))
            return false;
        EmitOp(opcode, 0, 0);
    }
}

// The ampersand ranks with multiplication and has no short circuit, so "a + b & c" groups as a +
// (b & c).
bool CScriptCompiler::ParseFactor(int depth)
{
    if (!ParseExponential(depth))
        return false;
    for (;;) {
        etScriptOpcode opcode;
        if (fLexer->TokenIs(kWStar))
            opcode = kOpMult;
        else if (fLexer->TokenIs(kWSlash))
            opcode = kOpDiv;
        else if (fLexer->TokenIs(kWAmpersand))
            opcode = kOpAnd;
        else
            return true;
        if (!ParseExponential(depth))
            return false;
        EmitOp(opcode, 0, 0);
    }
}

bool CScriptCompiler::ParseExponential(int depth)
{
    if (!ParseSelector(depth))
        return false;
    // Powers group from the right, so the operators are held back until the operands are on the
    // stack. 2, 3, 2 followed by two exponentiations gives 3 to the power 2 = 9 first, then 2 to
    // the power 9 = 512.
    int powers = 0;
    while (fLexer->TokenIs(kWPower)) {
        if (!ParseSelector(depth))
            return false;
        ++powers;
    }
    while (powers-- > 0)
        EmitOp(kOpExponentiate, 0, 0);
    return true;
}

// Selectors apply to the value already on the stack and leave one value in its place, so the loop
// can chain them, as in a[1].b[2:3].
bool CScriptCompiler::ParseSelector(int depth)
{
    if (!ParseElement(depth))
        return false;
    for (;;) {
        if (fLexer->TokenIs(kWLeftBracket)) {
            // Tells kOpSubscript how many subscript values lie above the subject: 1 for [i], 2 for
            // [i:j].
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
            EmitOp(kOpSubscript, count, 0);
        } else if (fLexer->TokenIs(kWDot)) {
            TDynString member;
            fLexer->PeekToken(member);
            if (!ValidName(member))
                return ReportCompileError(kCEInvalidVariable, member);
            fLexer->NextToken();
            const int32_t name = StoreString(member);
            if (fLexer->TokenIs(kWLeftParen)) {
                const int32_t count = ParseMethodArgs(depth);
                if (count < 0)
                    return false;
                // Named arguments have been gathered into one record and so take one stack entry,
                // whatever their number.
                const int32_t entries = count == kNamedArguments ? 1 : count;
                // Here the object was evaluated before its arguments, but the call expects it on
                // top, as ParseElement arranges by loading it last. With two arguments, a rotation
                // over 3 entries turns object, a, b into a, b, object. Without arguments the
                // object is already on top.
                if (entries > 0)
                    EmitOp(kOpRotate, entries + 1, 0);
                EmitOp(kOpCall, name, count);
            } else {
                EmitOp(kOpLoadPropertyInd, 0, name);
            }
        } else {
            return !Failed();
        }
    }
}

bool CScriptCompiler::ParseElement(int depth)
{
    // Signs and NOTs are counted rather than emitted, so pairs cancel: "- - x" produces no
    // negation. Since the loop uses up the prefixes, the recursive call below finds none and goes
    // no deeper for them.
    int minus = 0, nots = 0;
    for (;;) {
        if (fLexer->TokenIs(kWPlus))
            continue;
        if (fLexer->TokenIs(kWMinus))
            ++minus;
        else if (fLexer->TokenIs(kWNot))
            ++nots;
        else
            break;
    }
    if (minus % 2 || nots % 2) {
        if (!ParseElement(depth))
            return false;
        if (minus % 2)
            EmitOp(kOpNegate, 0, 0);
        if (nots % 2)
            EmitOp(kOpNot, 0, 0);
        return true;
    }
    if (fLexer->TokenIs(kWNumber)) {
        double value = 0;
        fLexer->GetNumber(static_cast<char*>(nullptr), &value);
        uint64_t bits;
        // The double travels as its bit pattern in the two 32-bit operands, low half first: 1.0
        // gives 0 and 0x3FF00000. The code that runs the instruction must join them in the same
        // order.
        memcpy(&bits, &value, 8);
        EmitOp(kOpLoadImmNum, static_cast<int32_t>(bits & 0xFFFFFFFFu), static_cast<int32_t>(bits >> 32));
        return true;
    }
    if (fLexer->TokenIs(kWString)) {
        TDynString text;
        fLexer->GetString(text);
        EmitOp(kOpLoadImmString, StoreString(text), text.GetLength());
        return true;
    }
    if (fLexer->TokenIs(kWLeftParen)) {
        if (!ParseExpression(depth))
            return false;
        if (!fLexer->TokenIs(kWRightParen))
            return ReportCompileError(kCEExpectedRightParen);
        return true;
    }
    if (fLexer->TokenIs(kWLeftBrace))
        return ParseListOrRecordConstant(depth);
    if (fLexer->TokenIs(kWTrue) || fLexer->TokenIs(kWFalse)) {
        // The test above has already consumed the word, so TokenWas is needed to tell which of the
        // two it was. Both are loaded as integers.
        EmitOp(kOpLoadImmed, fLexer->TokenWas(kWTrue) ? 1 : 0, kSymInteger);
        return true;
    }
    // A name: SELF, YARLO, a variable, a subroutine, a method or a built-in function.
    const bool isYarlo = fLexer->TokenWillBe(kWYarlo);
    const bool isSelf = fLexer->TokenWillBe(kWSelf);
    TDynString written;
    // The name is consumed before it is judged: errors about it are reported at its own line,
    // which the next token may have left.
    const long nameLine = fLexer->LexerLine();
    fLexer->MyToken(written);
    TDynString name = isSelf ? TDynString("") : written;
    const bool valid = isYarlo || isSelf || ValidName(name);
    // Deferred because the lookup creates a missing symbol. Running it up front would enter
    // subroutine, method and function names as variables, and names that turn out to be errors as
    // well.
    auto variable = [&] { return FindSymbol(name, kFindOrCreate, false); };
    if (fLexer->TokenIs(kWLeftParen)) {
        if (isYarlo || isSelf)
            return ReportCompileErrorAt(nameLine, kCEInvalidMethodCall);
        if (!valid)
            return ReportCompileErrorAt(nameLine, kCEMissingOperator);
        // Built-in functions are tried first, so an unqualified call to a subroutine with a
        // matching name reaches the function instead.
        if (MatchesFunctionName(name))
            return ParseFunctionCall(name, depth);
        const int32_t count = ParseMethodArgs(depth);
        if (count < 0)
            return false;
        // A call without an object pushes an integer 0 where the object would be, which keeps the
        // stack layout the same for each kOpCall.
        EmitOp(kOpLoadImmed, 0, kSymInteger);
        EmitOp(kOpCall, StoreString(name), count);
        return true;
    }
    if (fLexer->TokenIs(kWDot)) {
        if (!valid)
            return ReportCompileErrorAt(nameLine, kCEMissingOperator);
        // The member directly after a name is taken as written.
        TDynString member;
        fLexer->MyToken(member);
        const int32_t memberName = StoreString(member);
        if (fLexer->TokenIs(kWLeftParen)) {
            const int32_t count = ParseMethodArgs(depth);
            if (count < 0)
                return false;
            // The object is loaded after the arguments, so no rotation is needed here, unlike in
            // ParseSelector.
            if (isYarlo)
                EmitOp(kOpLoadImmed, 0, kSymInteger);
            else
                EmitOp(kOpLoad, variable(), 0);
            EmitOp(kOpCall, memberName, count);
        } else {
            // One instruction loads variable and member together. The second operand names the
            // member; a plain variable passes 0 there.
            EmitOp(kOpLoad, isYarlo ? 0 : variable(), memberName);
        }
        return true;
    }
    if (isYarlo || isSelf)
        return ReportCompileErrorAt(nameLine, kCEInvalidVariable, written);
    if (!valid)
        return ReportCompileErrorAt(nameLine, kCEMissingOperator);
    EmitOp(kOpLoad, variable(), 0);
    return true;
}

// Expects the left parenthesis to be consumed already and consumes the right one. Returns the
// number of positional arguments, kNamedArguments for named ones, or -1 after an error, so callers
// must test for a negative result before using it as a count.
int32_t CScriptCompiler::ParseMethodArgs(int depth)
{
    if (fLexer->TokenIs(kWRightParen))
        return 0;
    // Named arguments when the first one is a name directly followed by ":".
    bool named = false;
    TDynString name;
    if (ValidName(fLexer->CurrentToken())) {
        // Seeing the colon takes a second token of look-ahead, so the name is consumed first. In
        // f(x + 1) it is pushed back and parsed as the start of an ordinary expression.
        fLexer->MyToken(name);
        if (fLexer->TokenIs(kWColon))
            named = true;
        else
            fLexer->PushBackToken(name);
    }
    if (named) {
        // The arguments collect in a single record: for f(a: 1, b: 2) the code pushes an empty
        // list, loads 1, adds it as a, loads 2 and adds it as b.
        EmitOp(kOpPushEmptyList, 0, 0);
        for (;;) {
            if (!ParseExpression(depth))
                return -1;
            // The name must be stored before the next one is peeked, since both use the same
            // variable.
            EmitOp(kOpConcatenateRecord, StoreString(name), 0);
            if (!fLexer->TokenIs(kWComma))
                break;
            fLexer->PeekToken(name);
            // Once the first argument is named the rest must be too, so f(a: 1, 2) is refused
            // here. The reverse mix, f(1, a: 2), fails at the missing right parenthesis, because
            // the positional loop does not accept a colon.
            if (!ValidName(name)) {
                ReportCompileError(kCEInvalidSubParameter);
                return -1;
            }
            fLexer->NextToken();
            if (!fLexer->TokenIs(kWColon)) {
                ReportCompileError(kCEMissingParameterName);
                return -1;
            }
        }
        if (!fLexer->TokenIs(kWRightParen)) {
            ReportCompileError(kCEMissingRightParenArgs);
            return -1;
        }
        return Failed() ? -1 : kNamedArguments;
    }
    int32_t count = 0;
    for (;;) {
        if (!ParseExpression(depth))
            return -1;
        ++count;
        if (!fLexer->TokenIs(kWComma))
            break;
    }
    if (!fLexer->TokenIs(kWRightParen)) {
        ReportCompileError(kCEMissingRightParenArgs);
        return -1;
    }
    return Failed() ? -1 : count;
}

bool CScriptCompiler::MatchesFunctionName(const char* name) const
{
    for (const tFunctionEntry* row = gFunctions; row->word != 0; ++row)
        if (CScriptLexer::TokensMatch(name, gDictionary[row->word]))
            return true;
    return false;
}

// The arguments are compiled before their number is checked, so an error inside them is reported
// ahead of a wrong count. The limit that was broken goes along as the number for the message.
bool CScriptCompiler::ParseFunctionCall(const char* name, int depth)
{
    const tFunctionEntry* row = gFunctions;
    while (row->word != 0 && !CScriptLexer::TokensMatch(name, gDictionary[row->word]))
        ++row;
    if (row->word == 0)
        return ReportCompileError(kCEInvalidFunctionName, name);
    const int32_t count = ParseMethodArgs(depth);
    if (count < 0)
        return false;
    if (count < row->least)
        return ReportCompileError(kCETooFewArguments, name, row->least);
    if (count > row->greatest)
        return ReportCompileError(kCETooManyArguments, name, row->greatest);
    // The actual count is part of the instruction, which lets an opcode with optional arguments
    // know how many values to take.
    EmitOp(row->opcode, count, 0);
    return true;
}

// The constant is laid out at compile time and stored like a string, so one instruction loads it.
// For that reason its items are literals or nested constants, not expressions.
bool CScriptCompiler::ParseListOrRecordConstant(int depth)
{
    TMemoryFile record;
    if (!ScanOffListOrRecordConstant(record, depth))
        return false;
    EmitOp(kOpLoadImmed, StoreString(record.GetBuffer(), record.FileSize()), kSymRecord);
    return !Failed();
}

// Expects the first string token to be matched already. Adjacent literals are joined, so "ab" "cd"
// gives one value of four characters.
void CScriptCompiler::GetStringValue(TDynString& value)
{
    fLexer->GetString(value);
    while (fLexer->TokenIs(kWString)) {
        TDynString more;
        fLexer->GetString(more);
        value.Concatenate(more);
    }
}

// Writes 8 bytes of total size and item count, then for each item a 16-byte header, the name and
// the value, the last two padded to multiples of 4. The left brace must already be consumed.
bool CScriptCompiler::ScanOffListOrRecordConstant(TMemoryFile& file, int depth)
{
    if (!Enter())
        return false;
    // Calls Leave on each of the many return paths below; a missed one would leave the nesting
    // entry open.
    struct Leaver {
        CScriptCompiler* compiler;
        ~Leaver() { compiler->Leave(); }
    } leaver{this};
    const char zeros[8] = {};
    file.Seek(0);
    // Reserves the header, whose size and count are known only once the items are written.
    if (file.Write(zeros, 8) == TMemoryFile::kWriteFailed)
        return ReportCompileError(kCEScriptTooLarge);
    int32_t items = 0;
    if (!fLexer->TokenIs(kWRightBrace)) {
        for (;;) {
            TDynString name;
            if (!fLexer->TokenWillBe(kWNumber) && !fLexer->TokenWillBe(kWString) &&
                !fLexer->TokenWillBe(kWLeftBrace)) {
                fLexer->PeekToken(name);
                if (!ValidName(name))
                    return ReportCompileError(kCEInvalidRecordItem);
                fLexer->NextToken();
                if (!fLexer->TokenIs(kWColon))
                    return ReportCompileError(kCEInvalidRecordItem);
            }
            int32_t type;
            // These buffers and number live until the end of the iteration because value merely
            // points into one of them.
            TDynString bytes;
            TMemoryFile nested;
            const char* value;
            int32_t valueLength;
            double number = 0;
            if (fLexer->TokenIs(kWNumber)) {
                fLexer->GetNumber(static_cast<char*>(nullptr), &number);
                type = kSymFloat, value = reinterpret_cast<const char*>(&number), valueLength = 8;
            } else if (fLexer->TokenIs(kWString)) {
                GetStringValue(bytes);
                type = kSymString, value = bytes.StringRef(), valueLength = bytes.GetLength();
            } else if (fLexer->TokenIs(kWLeftBrace)) {
                // A nested constant is a complete image with its own 8-byte header, embedded as
                // the item's value.
                if (!ScanOffListOrRecordConstant(nested, depth + 1))
                    return false;
                type = kSymRecord, value = nested.GetBuffer(), valueLength = nested.FileSize();
            } else {
                return ReportCompileError(kCEInvalidRecordItem);
            }
            const int32_t nameLength = name.GetLength();
            // The first field includes padding, so a reader can step to the next item, while the
            // two lengths are exact. A number named "ab" takes 16 + 4 + 8 = 28 bytes and records a
            // name length of 2.
            const int32_t header[4] = {16 + Round4(nameLength) + Round4(valueLength), type, valueLength, nameLength};
            file.Seek(file.FileSize());
            bool written = file.Write(header, 16) != TMemoryFile::kWriteFailed;
            if (nameLength > 0)
                written = written && file.Write(name.StringRef(), nameLength) != TMemoryFile::kWriteFailed;
            if (Round4(nameLength) > nameLength)
                written = written && file.Write(zeros, Round4(nameLength) - nameLength) != TMemoryFile::kWriteFailed;
            if (valueLength > 0)
                written = written && file.Write(value, valueLength) != TMemoryFile::kWriteFailed;
            if (Round4(valueLength) > valueLength)
                written = written && file.Write(zeros, Round4(valueLength) - valueLength) != TMemoryFile::kWriteFailed;
            if (!written)
                return ReportCompileError(kCEScriptTooLarge);
            ++items;
            // A comma demands another item, so a trailing one before the brace ends in
            // kCEInvalidRecordItem.
            if (fLexer->TokenIs(kWComma))
                continue;
            if (!fLexer->TokenIs(kWRightBrace))
                return ReportCompileError(kCEInvalidRecordItem);
            break;
        }
    }
    // Overwrites the reserved bytes. The empty constant {} gives 8 and 0; a single 28-byte item
    // gives 36 and 1.
    const int32_t header[2] = {file.FileSize(), items};
    file.Seek(0);
    file.Write(header, 8);
    file.Seek(file.FileSize());
    return !Failed();
}
