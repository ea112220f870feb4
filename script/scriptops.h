// The instruction set of compiled KSL scripts: the 12-byte instruction and the one opcode table
// that the compiler, the code listing and the virtual machine all read.
//
// Instruction: three signed 32-bit little-endian integers {opcode, first, second}; an
// instruction's index is its byte offset in the code area divided by 12.
//
// Operand kinds used in the table:
//   sym     symbol id of the script's symbol table; 0 stands for the application object (YARLO)
//   name    data-area offset of a stored string (a property, member, subroutine or method name);
//           0 = no name
//   data    data-area offset of a string or record constant
//   target  instruction index (branches, loop bodies, RECOVER parts)
//   count   number of stack entries (arguments, subscripts, values)
//   line    0-based source line
//   kind    value kind of LoadImmed: 0 none, 1 Integer, 4 Variable, 6 Record
//   flag    0 or 1 as the row says
//   -       neither set nor read
//
// Stack effects read "entries taken -> entries left", the top of the stack rightmost.
#pragma once

#include <cstdint>

// Numbers the instructions of a compiled script and describes each one in a constant table. An
// opcode is at once the value in an instruction's first integer and the row index into
// gScriptOpcodes, so the enumerators and the rows must stay in the same order without gaps. A row
// tells what the two arguments hold, what the instruction does to the stack, how a listing shows
// it and whether the compiler produces it. OpcodeHasTarget asks that table which first arguments
// are instruction indexes, so a new branching opcode needs only the right operand kind in its row.
enum etScriptOpcode : int32_t {
    // Takes part in no stack traffic, and its arguments are not to be read: they need not be 0.
    kOpNOP = 0,
    // With a second argument of 0 the symbol itself is loaded; otherwise it is the data offset of
    // a property name. Symbol 0 with a name thus reads a property of the application object.
    kOpLoad = 1,
    kOpStore = 2,
    kOpAdd = 3,
    // The right-hand operand is on top: after pushing 7 and then 2, Sub leaves 5. Div and
    // Exponentiate take their operands in the same order.
    kOpSub = 4,
    kOpMult = 5,
    kOpDiv = 6,
    kOpCoerce = 7,
    kOpExponentiate = 8,
    // The target is an instruction index and not a distance from here: target 5 is the instruction
    // at byte 60 of the code area.
    kOpBrAbs = 9,
    // The object is pushed last and lies above its arguments. One result takes the place of them
    // all.
    kOpCall = 10,
    // The value lies under one or two indexes, so the count is needed to tell how deep it is.
    kOpSubscript = 11,
    // Leaves the stack alone and carries a line number counted from 0, so the fourth source line
    // is stored as 3.
    kOpMarker = 12,
    kOpLoadImmString = 13,
    // The 8 bytes of the double are split over the two 32-bit arguments, so the number needs no
    // place in the data area.
    kOpLoadImmNum = 14,
    // Each of the six comparisons has two forms. With flag 0 it leaves a truth value for later
    // instructions; with flag 1 it leaves nothing, which joins the test and the branch in one
    // instruction. The stack depth therefore changes by -1 or by -2.
    kOpCmpEQ = 15,
    kOpCmpGT = 16,
    kOpCmpLT = 17,
    kOpCmpGE = 18,
    kOpCmpLE = 19,
    kOpCmpNE = 20,
    kOpAnd = 21,
    kOpOr = 22,
    kOpNot = 23,
    kOpDel = 24,
    // The collection, variable and position stay on the stack from pass to pass, so the loop body
    // works above them. They are dropped when the loop is over.
    kOpRepeatWith = 25,
    // Works on the same three entries in the same order as ForStart: variable, limit and step,
    // with the step on top.
    kOpRepeatFor = 26,
    // The second argument decides how the first is read, so neither can be understood or changed
    // alone: for kind 6 the first leads to a record constant, for kind 4 to a variable.
    kOpLoadImmed = 27,
    // Dup 2 turns the two top entries into four, with the originals underneath.
    kOpDup = 28,
    kOpNegate = 29,
    // Like the other rows marked "args -> result", takes as many entries as the first argument
    // says and leaves one. With 3 arguments the stack gets 2 entries shorter; with none it would
    // grow by 1.
    kOpCeil = 30,
    kOpFloor = 31,
    kOpSign = 32,
    kOpSqrt = 33,
    kOpLog10 = 34,
    kOpLn = 35,
    kOpExists = 36,
    // The value is taken whether or not the branch happens. With target 20 and flag 1, a false
    // value goes on at instruction 20 and a true one at the next instruction.
    kOpBrAbsCond = 37,
    kOpReturn = 38,
    kOpDialog = 39,
    kOpHalt = 40,
    kOpError = 41,
    kOpAbs = 42,
    kOpXor = 43,
    kOpLeft = 44,
    kOpMid = 45,
    kOpRight = 46,
    kOpLength = 47,
    kOpString = 48,
    kOpNum = 49,
    kOpPos = 50,
    // The value is optional and the flag tells whether it is there, so the flag must agree with
    // what was pushed. Stop works in the same way.
    kOpBeep = 51,
    kOpPushEmptyList = 52,
    // Leaves the record on the stack, so members can be added in a chain: PushEmptyList, a value,
    // ConcatenateRecord, a second value and ConcatenateRecord end with a single entry, a record of
    // two members. A name offset of 0 adds a value without a name.
    kOpConcatenateRecord = 53,
    kOpExchange = 54,
    kOpCAB = 55,
    // Has its own target and leaves the three loop entries in place for RepeatFor, or drops them
    // when the loop is not entered.
    kOpForStart = 56,
    kOpMod = 57,
    kOpInt = 58,
    kOpIP = 59,
    kOpFP = 60,
    kOpSin = 61,
    kOpCos = 62,
    kOpTan = 63,
    kOpAsin = 64,
    kOpAcos = 65,
    kOpAtan = 66,
    kOpTypeof = 67,
    // The value is on top, above its one or two indexes; the second argument counts entries, while
    // the first names the symbol to store into.
    kOpStoreIndexed = 68,
    // Does what Load does with a name, but on a value from the stack, so it can follow another
    // load to reach a member of a member.
    kOpLoadPropertyInd = 69,
    kOpCharacter = 70,
    kOpCode = 71,
    // The text is taken with either flag, so here the flag does not change the stack depth, unlike
    // in Beep and Stop.
    kOpWriteLog = 72,
    kOpLtrim = 73,
    kOpRtrim = 74,
    kOpTrim = 75,
    kOpStop = 76,
    kOpInvoke = 77,
    kOpRand = 78,
    kOpRandSeed = 79,
    // The marker stays on the stack during the guarded code. The target is where the RECOVER part
    // begins, and the second argument is the symbol of the error variable, when there is one.
    kOpPushErrorMarker = 80,
    // The reference lies above the index here, while StoreIndirIndexed expects the reference below
    // its indexes. Code that feeds both must push in different orders.
    kOpLoadRefIndexed = 81,
    kOpLoadIndirRef = 82,
    // Ends a chain of references. For a.b.c = 5: LoadRef a leaves a reference, LoadIndirRef b
    // replaces it with one to the member, 5 is pushed, and StoreIndir c takes both entries.
    kOpStoreIndir = 83,
    kOpStoreIndirIndexed = 84,
    kOpLoadRef = 85,
    // Brings the lowest of the n entries to the top: Rotate 3 turns a b c into b c a.
    kOpRotate = 86,
    // Puts the current time-out on the stack for PopTimeout to take back, so the entries pushed
    // between the two must be gone by then.
    kOpPushTimeout = 87,
    kOpPopTimeout = 88,
    kOpUpshift = 89,
    kOpDownshift = 90,
    // Sizes the table, here 91 rows, and bounds OpcodeHasTarget. It must name the last opcode:
    // when one is added, move this along and add its row at the end.
    kOpLast = kOpDownshift
};

struct tScriptInstruction {
    int32_t opcode;
    int32_t first;
    int32_t second;
};
// Guards against padding, because an instruction's index is its byte offset divided by 12; a
// larger struct would shift every target.
static_assert(sizeof(tScriptInstruction) == 12);

// What an operand holds (see the legend above).
enum etOperandKind : uint8_t {
    kArgNone,    // -
    // Differs from kArgNone in that the argument is written, as 0.
    kArgZero,    // always 0
    kArgSym,     // sym
    // Since 0 means no name, no stored name can begin at data offset 0.
    kArgName,    // name
    kArgData,    // data (LoadImmString's string, LoadImmed's value or record constant)
    // OpcodeHasTarget looks for this kind in the first argument only, so a target must not be put
    // in the second.
    kArgTarget,  // target
    kArgCount,   // count
    kArgLine,    // line
    kArgKind,    // kind
    kArgFlag,    // flag
    kArgLength,  // byte length
    kArgBits     // half of a double
};

// How the code listing shows an instruction.
enum etListingForm : uint8_t {
    kListPair,         // both arguments as numbers
    kListMarker,       // *** Line n
    // The limit of 1 follows from the name operand, where 0 stands for no name.
    kListSymbol,       // symbol name, and .name when the second argument is 1 or more
    kListCall,         // name(count)
    kListString,       // "text", at most 30 characters
    kListNumber,       // the double of both arguments
    kListImmed,        // Type(value) or Variable(name)
    kListCond,         // target, and ", Negate" when the second argument is not 0
    kListStoreIndexed, // name [count]
    kListErrorMarker,  // target, and the error variable's name when there is one
    kListCount,        // [count] of the second argument
    kListMember        // the name at the second argument
};

struct tScriptOpcodeInfo {
    const char* name;
    etOperandKind first;
    etOperandKind second;
    const char* stack;  // entries taken -> entries left
    etListingForm listing;
    // False for Coerce, Halt, Left, Mid, Right, Exchange and CAB. Their rows still hold a place,
    // because without them the later opcodes would read the wrong row.
    bool emitted;       // the compiler produces it
};

// One row per opcode, indexed by opcode.
// clang-format off
inline constexpr tScriptOpcodeInfo gScriptOpcodes[kOpLast + 1] = {
//   name                 first        second       stack effect                                 listing            emitted
    {"NOP",               kArgNone,    kArgNone,    "-",                                         kListPair,         true},
    {"Load",              kArgSym,     kArgName,    "-> value",                                  kListSymbol,       true},
    {"Store",             kArgSym,     kArgName,    "value ->",                                  kListSymbol,       true},
    {"Add",               kArgZero,    kArgZero,    "a b -> a+b",                                kListPair,         true},
    {"Sub",               kArgZero,    kArgZero,    "a b -> a-b",                                kListPair,         true},
    {"Mult",              kArgZero,    kArgZero,    "a b -> a*b",                                kListPair,         true},
    {"Div",               kArgZero,    kArgZero,    "a b -> a/b",                                kListPair,         true},
    {"Coerce",            kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"Exponentiate",      kArgZero,    kArgZero,    "a b -> a**b",                               kListPair,         true},
    {"BrAbs",             kArgTarget,  kArgZero,    "->",                                        kListPair,         true},
    {"Call",              kArgName,    kArgCount,   "args... object -> result",                  kListCall,         true},
    {"Subscript",         kArgCount,   kArgZero,    "value index [index] -> item",               kListPair,         true},
    {"Marker",            kArgLine,    kArgZero,    "->",                                        kListMarker,       true},
    {"LoadImmString",     kArgData,    kArgLength,  "-> string",                                 kListString,       true},
    {"LoadImmNum",        kArgBits,    kArgBits,    "-> number",                                 kListNumber,       true},
    {"CmpEQ",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"CmpGT",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"CmpLT",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"CmpGE",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"CmpLE",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"CmpNE",             kArgTarget,  kArgFlag,    "a b -> truth (flag 0) | a b -> (flag 1)",   kListPair,         true},
    {"And",               kArgZero,    kArgZero,    "a b -> a&b",                                kListPair,         true},
    {"Or",                kArgZero,    kArgZero,    "a b -> a|b",                                kListPair,         true},
    {"Not",               kArgZero,    kArgZero,    "a -> not a",                                kListPair,         true},
    {"Del",               kArgCount,   kArgZero,    "n entries ->",                              kListPair,         true},
    {"RepeatWith",        kArgTarget,  kArgZero,    "collection var pos -> (same, or dropped)",  kListPair,         true},
    {"RepeatFor",         kArgTarget,  kArgZero,    "var limit step -> (same, or dropped)",      kListPair,         true},
    {"LoadImmed",         kArgData,    kArgKind,    "-> value",                                  kListImmed,        true},
    {"Dup",               kArgCount,   kArgZero,    "n entries -> n entries, copies",            kListPair,         true},
    {"Negate",            kArgZero,    kArgZero,    "a -> -a",                                   kListPair,         true},
    {"Ceil",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Floor",             kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Sign",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Sqrt",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Log10",             kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Ln",                kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Exists",            kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"BrAbsCond",         kArgTarget,  kArgFlag,    "value -> (flag 1: branch when false)",      kListCond,         true},
    {"Return",            kArgZero,    kArgZero,    "value -> (to the caller)",                  kListPair,         true},
    {"Dialog",            kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Halt",              kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"Error",             kArgZero,    kArgZero,    "value ->",                                  kListPair,         true},
    {"Abs",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Xor",               kArgZero,    kArgZero,    "a b -> a xor b",                            kListPair,         true},
    {"Left",              kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"Mid",               kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"Right",             kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"Length",            kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"String",            kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Num",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Pos",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Beep",              kArgFlag,    kArgZero,    "[value] ->",                                kListPair,         true},
    {"PushEmptyList",     kArgZero,    kArgZero,    "-> record",                                 kListPair,         true},
    {"ConcatenateRecord", kArgName,    kArgZero,    "record value -> record",                    kListCall,         true},
    {"Exchange",          kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"CAB",               kArgNone,    kArgNone,    "-",                                         kListPair,         false},
    {"ForStart",          kArgTarget,  kArgZero,    "var limit step -> (same, or dropped)",      kListPair,         true},
    {"Mod",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Int",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"IP",                kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"FP",                kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Sin",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Cos",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Tan",               kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Asin",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Acos",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Atan",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Typeof",            kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"StoreIndexed",      kArgSym,     kArgCount,   "index [index] value ->",                    kListStoreIndexed, true},
    {"LoadPropertyInd",   kArgZero,    kArgName,    "value -> member",                           kListSymbol,       true},
    {"Character",         kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Code",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"WriteLog",          kArgFlag,    kArgZero,    "text ->",                                   kListPair,         true},
    {"Ltrim",             kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Rtrim",             kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Trim",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Stop",              kArgFlag,    kArgZero,    "[value] ->",                                kListPair,         true},
    {"Invoke",            kArgZero,    kArgZero,    "path ->",                                   kListPair,         true},
    {"Rand",              kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"RandSeed",          kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"PushErrorMarker",   kArgTarget,  kArgSym,     "-> marker",                                 kListErrorMarker,  true},
    {"LoadRefIndexed",    kArgZero,    kArgCount,   "index ref -> ref",                          kListCount,        true},
    {"LoadIndirRef",      kArgZero,    kArgName,    "ref -> ref",                                kListMember,       true},
    {"StoreIndir",        kArgZero,    kArgName,    "ref value ->",                              kListMember,       true},
    {"StoreIndirIndexed", kArgZero,    kArgCount,   "ref index [index] value ->",                kListCount,        true},
    {"LoadRef",           kArgSym,     kArgName,    "-> ref",                                    kListSymbol,       true},
    {"Rotate",            kArgCount,   kArgZero,    "e(n) ... e(1) -> e(n-1) ... e(1) e(n)",     kListPair,         true},
    {"PushTimeout",       kArgZero,    kArgZero,    "-> saved time-out",                         kListPair,         true},
    {"PopTimeout",        kArgZero,    kArgZero,    "time-out ->",                               kListPair,         true},
    {"Upshift",           kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
    {"Downshift",         kArgCount,   kArgZero,    "args -> result",                            kListPair,         true},
};
// clang-format on

// True for opcodes whose first argument is an instruction index (a branch or loop target).
inline bool OpcodeHasTarget(int32_t opcode)
{
    // The range is tested before the table is read, so -1 or 91 gives false instead of reaching
    // outside it. Only the row is asked, not the flag: a comparison counts as having a target even
    // with flag 0, when it leaves a truth value.
    return opcode >= 0 && opcode <= kOpLast && gScriptOpcodes[opcode].first == kArgTarget;
}
