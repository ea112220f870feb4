// The compiler: every statement and expression form against the code it must produce (listing
// table), every compile error with its line, and the symbols, data and flags a compile leaves.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptcompiler.h"
#include "script/scriptops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiles text held in memory and returns the resulting error, whose number is 0 on success. The
// code, data and symbols stay in the caller's script, so a test reads them from there afterwards.
CScriptError Compile(CScript& script, const std::string& text)
{
    // The line source is built over the caller's text with an explicit length and is a local, so
    // it exists just for the duration of the compile. What a test inspects later has to come from
    // the script or the returned error.
    CMemoryScriptLineSource source(text.data(), static_cast<int>(text.size()));
    return script.CompileFromLineSource(nullptr, &source);
}

// Gathers the disassembly into one string. With mask set, DumpCode lists string literals by length
// instead of by content.
std::string Listing(const CScript& script, bool mask = false)
{
    std::string out;
    // The callback appends the pieces as they come and adds no separator, so the line ends in the
    // expected listings are those DumpCode itself delivers.
    script.DumpCode([&](const char* line) { out += line; }, mask);
    return out;
}

// Copies the code area into a vector, so a test can index instructions as structures and keep them
// independently of the script's buffer.
std::vector<tScriptInstruction> Code(CScript& script)
{
    std::vector<tScriptInstruction> code(static_cast<size_t>(script.GetInstructionCount()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for a size
    // of 0. The copy takes 12 bytes per element, the size of an instruction with its three 32-bit
    // fields opcode, first and second.
    if (!code.empty())
        memcpy(code.data(), script.GetCodeFile().GetBuffer(), code.size() * 12);
    return code;
}

// Joins count copies of text, and gives an empty string for a count of 0 or less. The limit tests
// use it to build sources too long or too deeply nested to write out.
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

struct ListingCase {
    // Shown through SCOPED_TRACE when a row fails; it has no influence on the compile.
    const char* name;
    // A row groups related forms, since the instructions before a form fix the numbers in its
    // branches. Targets are absolute: in the row "loops", WHILE starts at 1 and its negated branch
    // goes to 7, just past the closing BrAbs 1. UNTIL first jumps to 11, over its own test at 9,
    // so the body runs once before the condition is looked at.
    const char* source;
    // The first column is the instruction index, followed by the opcode name and its operands.
    // "*** Line n" is an instruction too and takes an index, with n counted from 0. The closing
    // LoadImmed Integer(0) and Return are what a script gets when it runs off its end, giving 0 as
    // its result.
    const char* listing;
};

// Each snippet with the listing of the code the compiler must lay out for it.
const ListingCase kListingCases[] = {
    {"assign",
     R"(x = 1;
x.p = 2;
x[1] = 3;
x[1:2] = 4;
a.b.c = 5;
a[1].c = 6;
a.b[2] = 7;
a.b.c[1:2] = 8;
YARLO = 9;
YARLO.p = 10;
SELF.p = 11;)",
     R"(0           *** Line 0
1           LoadImmNum        1
2           Store             x
3           *** Line 1
4           LoadImmNum        2
5           Store             x.p
6           *** Line 2
7           LoadImmNum        1
8           LoadImmNum        3
9           StoreIndexed      x [1]
10          *** Line 3
11          LoadImmNum        1
12          LoadImmNum        2
13          LoadImmNum        4
14          StoreIndexed      x [2]
15          *** Line 4
16          NOP               0, 0
17          LoadImmNum        5
18          LoadRef           a.b
19          Rotate            2, 0
20          StoreIndir        c
21          *** Line 5
22          NOP               0, 0
23          LoadImmNum        1
24          NOP               0, 0
25          LoadImmNum        6
26          LoadRef           a
27          Rotate            3, 0
28          LoadRefIndexed    [1]
29          Rotate            2, 0
30          StoreIndir        c
31          *** Line 6
32          NOP               0, 0
33          LoadImmNum        2
34          LoadImmNum        7
35          LoadRef           a.b
36          Rotate            3, 0
37          Rotate            3, 0
38          StoreIndirIndexed  [1]
39          *** Line 7
40          NOP               0, 0
41          NOP               0, 0
42          LoadImmNum        1
43          LoadImmNum        2
44          LoadImmNum        8
45          LoadRef           a.b
46          LoadIndirRef      c
47          Rotate            4, 0
48          Rotate            4, 0
49          Rotate            4, 0
50          StoreIndirIndexed  [2]
51          *** Line 8
52          LoadImmNum        9
53          Store             (Undef symID 0)
54          *** Line 9
55          LoadImmNum        10
56          Store             (Undef symID 0).p
57          *** Line 10
58          LoadImmNum        11
59          Store             .p
60          LoadImmed         Integer(0)
61          Return            0, 0
)"},
    {"calls",
     R"(f(1);
o.m(1, 2);
YARLO.m();
a.b.m(1);
a[x AND y].b.m(n: 1);
CALL f
CALL g(1)
CALL o.m(1, 2))",
     R"(0           *** Line 0
1           LoadImmNum        1
2           LoadImmed         Integer(0)
3           Call              f(1)
4           Del               1, 0
5           *** Line 1
6           LoadImmNum        1
7           LoadImmNum        2
8           Load              o
9           Call              m(2)
10          Del               1, 0
11          *** Line 2
12          LoadImmed         Integer(0)
13          Call              m(0)
14          Del               1, 0
15          *** Line 3
16          Load              a.b
17          LoadImmNum        1
18          Rotate            2, 0
19          Call              m(1)
20          Del               1, 0
21          *** Line 4
22          Load              a
23          Load              x
24          Dup               1, 0
25          Not               0, 0
26          BrAbsCond         29
27          Del               1, 0
28          Load              y
29          Subscript         1, 0
30          LoadPropertyInd   (Undef symID 0).b
31          PushEmptyList     0, 0
32          LoadImmNum        1
33          ConcatenateRecord  n(0)
34          Rotate            2, 0
35          Call              m(1024)
36          Del               1, 0
37          *** Line 5
38          LoadImmed         Integer(0)
39          Call              f(0)
40          Del               1, 0
41          *** Line 6
42          LoadImmNum        1
43          LoadImmed         Integer(0)
44          Call              g(1)
45          Del               1, 0
46          *** Line 7
47          LoadImmNum        1
48          LoadImmNum        2
49          Load              o
50          Call              m(2)
51          Del               1, 0
52          LoadImmed         Integer(0)
53          Return            0, 0
)"},
    {"loops",
     R"(REPEAT WHILE x
 CONTINUE
ENDREPEAT
REPEAT UNTIL x
 BREAK
ENDREPEAT
REPEAT FOREVER
 CONTINUE
ENDREPEAT)",
     R"(0           *** Line 0
1           Load              x
2           BrAbsCond         7, Negate
3           *** Line 1
4           BrAbs             1, 0
5           *** Line 2
6           BrAbs             1, 0
7           *** Line 3
8           BrAbs             11, 0
9           Load              x
10          BrAbsCond         15
11          *** Line 4
12          BrAbs             15, 0
13          *** Line 5
14          BrAbs             9, 0
15          *** Line 6
16          *** Line 7
17          BrAbs             16, 0
18          *** Line 8
19          BrAbs             16, 0
20          LoadImmed         Integer(0)
21          Return            0, 0
)"},
    {"for",
     R"(REPEAT FOR i IN list
 CONTINUE
 BREAK
ENDREPEAT
REPEAT FOR i FROM 1 TO n
 CONTINUE
ENDREPEAT)",
     R"(0           *** Line 0
1           Load              list
2           LoadImmed         Variable(i)
3           LoadImmed         Integer(0)
4           BrAbs             10, 0
5           *** Line 1
6           BrAbs             10, 0
7           *** Line 2
8           Del               3, 0
9           BrAbs             12, 0
10          *** Line 3
11          RepeatWith        5, 0
12          *** Line 4
13          LoadImmed         Variable(i)
14          LoadImmNum        1
15          Store             i
16          Load              n
17          LoadImmed         Integer(1)
18          ForStart          23, 0
19          *** Line 5
20          BrAbs             21, 0
21          *** Line 6
22          RepeatFor         19, 0
23          LoadImmed         Integer(0)
24          Return            0, 0
)"},
    {"simple",
     R"(TRY
 ERROR 5
RECOVER
 WRITELOG 1
ENDTRY
WITH TIMEOUT 5
 BEEP;
ENDWITH
BEEP 2;
STOP;
STOP "x";
INVOKE "f.ksc";)",
     R"(0           *** Line 0
1           PushErrorMarker   8
2           *** Line 1
3           LoadImmNum        5
4           Error             0, 0
5           Del               1, 0
6           BrAbs             14, 0
7           *** Line 2
8           Del               1, 0
9           *** Line 3
10          LoadImmNum        1
11          String            1, 0
12          WriteLog          1, 0
13          *** Line 4
14          *** Line 5
15          PushTimeout       0, 0
16          LoadImmNum        5
17          PopTimeout        0, 0
18          *** Line 6
19          Beep              0, 0
20          PopTimeout        0, 0
21          *** Line 8
22          LoadImmNum        2
23          Beep              1, 0
24          *** Line 9
25          Stop              0, 0
26          *** Line 10
27          LoadImmString     "x"
28          Stop              1, 0
29          *** Line 11
30          LoadImmString     "f.ksc"
31          Invoke            0, 0
32          LoadImmed         Integer(0)
33          Return            0, 0
)"},
    {"if_times",
     R"(x = 1;
IF x > 2 THEN
  WRITELOG "big", x
ELSE
  y = "abc";
ENDIF
REPEAT 3 TIMES
  BREAK
ENDREPEAT
IF x
ENDIF)",
     R"(0           *** Line 0
1           LoadImmNum        1
2           Store             x
3           *** Line 1
4           Load              x
5           LoadImmNum        2
6           CmpGT             0, 0
7           BrAbsCond         16, Negate
8           *** Line 2
9           LoadImmString     "big"
10          String            1, 0
11          Load              x
12          String            1, 0
13          Add               0, 0
14          WriteLog          1, 0
15          BrAbs             19, 0
16          *** Line 4
17          LoadImmString     "abc"
18          Store             y
19          *** Line 6
20          LoadImmNum        3
21          BrAbs             24, 0
22          *** Line 7
23          BrAbs             30, 0
24          *** Line 8
25          LoadImmed         Integer(1)
26          Sub               0, 0
27          Dup               1, 0
28          LoadImmed         Integer(0)
29          CmpGE             22, 1
30          Del               1, 0
31          *** Line 9
32          Load              x
33          BrAbsCond         34, Negate
34          LoadImmed         Integer(0)
35          Return            0, 0
)"},
    {"unwind",
     R"(REPEAT FOR i FROM 1 TO 10 BY 2
 TRY
  WITH NO TIMEOUT
   BREAK
  ENDWITH
 RECOVER (e)
  CONTINUE
 ENDTRY
ENDREPEAT)",
     R"(0           *** Line 0
1           LoadImmed         Variable(i)
2           LoadImmNum        1
3           Store             i
4           LoadImmNum        10
5           LoadImmNum        2
6           ForStart          27, 0
7           *** Line 1
8           PushErrorMarker   21, e
9           *** Line 2
10          PushTimeout       0, 0
11          LoadImmed         Integer(0)
12          PopTimeout        0, 0
13          *** Line 3
14          PopTimeout        0, 0
15          Del               4, 0
16          BrAbs             27, 0
17          PopTimeout        0, 0
18          Del               1, 0
19          BrAbs             25, 0
20          *** Line 5
21          Del               1, 0
22          *** Line 6
23          BrAbs             25, 0
24          *** Line 7
25          *** Line 8
26          RepeatFor         7, 0
27          LoadImmed         Integer(0)
28          Return            0, 0
)"},
    {"sub_on",
     R"(SUB f(a, b)
 REPEAT FOR v IN a
  REPEAT 2 TIMES
   RETURN v
  ENDREPEAT
 ENDREPEAT
ENDSUB
ON COMMAND "Go"
 CALL f(1, 2)
ENDON
SUB g
 RETURN;
ENDSUB
ON STARTUP
ENDON
ON EXIT
ENDON
ON ERROR
ENDON)",
     R"(0           BrAbs             29, 0
1           *** Line 1
2           Load              a
3           LoadImmed         Variable(v)
4           LoadImmed         Integer(0)
5           BrAbs             24, 0
6           *** Line 2
7           LoadImmNum        2
8           BrAbs             17, 0
9           *** Line 3
10          Load              v
11          Rotate            5, 0
12          Rotate            5, 0
13          Rotate            5, 0
14          Rotate            5, 0
15          Del               4, 0
16          Return            0, 0
17          *** Line 4
18          LoadImmed         Integer(1)
19          Sub               0, 0
20          Dup               1, 0
21          LoadImmed         Integer(0)
22          CmpGE             9, 1
23          Del               1, 0
24          *** Line 5
25          RepeatWith        6, 0
26          *** Line 6
27          LoadImmed         Integer(0)
28          Return            0, 0
29          BrAbs             37, 0
30          *** Line 8
31          LoadImmNum        1
32          LoadImmNum        2
33          LoadImmed         Integer(0)
34          Call              f(2)
35          Del               1, 0
36          Return            0, 0
37          BrAbs             44, 0
38          *** Line 11
39          LoadImmed         Unknown (0)(0)
40          Return            0, 0
41          *** Line 12
42          LoadImmed         Integer(0)
43          Return            0, 0
44          BrAbs             46, 0
45          Return            0, 0
46          BrAbs             48, 0
47          Return            0, 0
48          BrAbs             50, 0
49          Return            0, 0
50          LoadImmed         Integer(0)
51          Return            0, 0
)"},
    {"operators",
     R"(x = 1 + 2 * 3 | 4 & 5 - 6 / 7;
x = 2 ** 3 ** 2;
x = -y ** 2;
x = NOT a.b;
x = - - -a[1];
x = a OR b XOR c OR d;
x = a = b;
x = a <> b;
x = a < b;
x = a > b;
x = a <= b;
x = a >= b;)",
     R"(0           *** Line 0
1           LoadImmNum        1
2           LoadImmNum        2
3           LoadImmNum        3
4           Mult              0, 0
5           Add               0, 0
6           LoadImmNum        4
7           LoadImmNum        5
8           And               0, 0
9           Or                0, 0
10          LoadImmNum        6
11          LoadImmNum        7
12          Div               0, 0
13          Sub               0, 0
14          Store             x
15          *** Line 1
16          LoadImmNum        2
17          LoadImmNum        3
18          LoadImmNum        2
19          Exponentiate      0, 0
20          Exponentiate      0, 0
21          Store             x
22          *** Line 2
23          Load              y
24          Negate            0, 0
25          LoadImmNum        2
26          Exponentiate      0, 0
27          Store             x
28          *** Line 3
29          Load              a.b
30          Not               0, 0
31          Store             x
32          *** Line 4
33          Load              a
34          Negate            0, 0
35          LoadImmNum        1
36          Subscript         1, 0
37          Store             x
38          *** Line 5
39          Load              a
40          Dup               1, 0
41          BrAbsCond         48
42          Del               1, 0
43          Load              b
44          Load              c
45          Xor               0, 0
46          Load              d
47          Or                0, 0
48          Store             x
49          *** Line 6
50          Load              a
51          Load              b
52          CmpEQ             0, 0
53          Store             x
54          *** Line 7
55          Load              a
56          Load              b
57          CmpNE             0, 0
58          Store             x
59          *** Line 8
60          Load              a
61          Load              b
62          CmpLT             0, 0
63          Store             x
64          *** Line 9
65          Load              a
66          Load              b
67          CmpGT             0, 0
68          Store             x
69          *** Line 10
70          Load              a
71          Load              b
72          CmpLE             0, 0
73          Store             x
74          *** Line 11
75          Load              a
76          Load              b
77          CmpGE             0, 0
78          Store             x
79          LoadImmed         Integer(0)
80          Return            0, 0
)"},
    {"elements",
     R"(x = LENGTH("abc") + atan(1, 2) + RAND();
x = o.p.m(1);
x = o.m;
x = YARLO.p;
x = YARLO.m(1);
x = SELF.p;
x = f();
x = TRUE - FALSE;
x = (a);
x = a[1:2];
x = .5;
x = {};)",
     R"(0           *** Line 0
1           LoadImmString     "abc"
2           Length            1, 0
3           LoadImmNum        1
4           LoadImmNum        2
5           Atan              2, 0
6           Add               0, 0
7           Rand              0, 0
8           Add               0, 0
9           Store             x
10          *** Line 1
11          Load              o.p
12          LoadImmNum        1
13          Rotate            2, 0
14          Call              m(1)
15          Store             x
16          *** Line 2
17          Load              o.m
18          Store             x
19          *** Line 3
20          Load              (Undef symID 0).p
21          Store             x
22          *** Line 4
23          LoadImmNum        1
24          LoadImmed         Integer(0)
25          Call              m(1)
26          Store             x
27          *** Line 5
28          Load              .p
29          Store             x
30          *** Line 6
31          LoadImmed         Integer(0)
32          Call              f(0)
33          Store             x
34          *** Line 7
35          LoadImmed         Integer(1)
36          LoadImmed         Integer(0)
37          Sub               0, 0
38          Store             x
39          *** Line 8
40          Load              a
41          Store             x
42          *** Line 9
43          Load              a
44          LoadImmNum        1
45          LoadImmNum        2
46          Subscript         2, 0
47          Store             x
48          *** Line 10
49          LoadImmNum        0.5
50          Store             x
51          *** Line 11
52          LoadImmed         Record(68)
53          Store             x
54          LoadImmed         Integer(0)
55          Return            0, 0
)"},
    {"unwind_return",
     R"(SUB s
 WITH TIMEOUT 10
  REPEAT FOR i FROM 1 TO 3
   TRY
    REPEAT 4 TIMES
     WITH NO TIMEOUT
      CONTINUE
      RETURN 7
     ENDWITH
    ENDREPEAT
   RECOVER
   ENDTRY
  ENDREPEAT
 ENDWITH
ENDSUB)",
     R"(0           BrAbs             56, 0
1           *** Line 1
2           PushTimeout       0, 0
3           LoadImmNum        10
4           PopTimeout        0, 0
5           *** Line 2
6           LoadImmed         Variable(i)
7           LoadImmNum        1
8           Store             i
9           LoadImmNum        3
10          LoadImmed         Integer(1)
11          ForStart          52, 0
12          *** Line 3
13          PushErrorMarker   48
14          *** Line 4
15          LoadImmNum        4
16          BrAbs             38, 0
17          *** Line 5
18          PushTimeout       0, 0
19          LoadImmed         Integer(0)
20          PopTimeout        0, 0
21          *** Line 6
22          PopTimeout        0, 0
23          BrAbs             38, 0
24          *** Line 7
25          LoadImmNum        7
26          Rotate            2, 0
27          PopTimeout        0, 0
28          Rotate            6, 0
29          Rotate            6, 0
30          Rotate            6, 0
31          Rotate            6, 0
32          Rotate            6, 0
33          Del               5, 0
34          Rotate            2, 0
35          PopTimeout        0, 0
36          Return            0, 0
37          PopTimeout        0, 0
38          *** Line 9
39          LoadImmed         Integer(1)
40          Sub               0, 0
41          Dup               1, 0
42          LoadImmed         Integer(0)
43          CmpGE             17, 1
44          Del               1, 0
45          Del               1, 0
46          BrAbs             50, 0
47          *** Line 10
48          Del               1, 0
49          *** Line 11
50          *** Line 12
51          RepeatFor         12, 0
52          PopTimeout        0, 0
53          *** Line 14
54          LoadImmed         Integer(0)
55          Return            0, 0
56          LoadImmed         Integer(0)
57          Return            0, 0
)"},
    {"builtins",
     R"(x = CEIL(1) + FLOOR(1) + SIGN(1) + SQRT(1) + LOG(1) + LN(1) + EXISTS(1) + ABS(1);
x = DIALOG(1, 2, 3) + STRING(1) + NUM(1) + POS(1, 2) + MOD(1, 2) + INTEGER(1) + IP(1) + FP(1);
x = SIN(1) + COS(1) + TAN(1) + ASIN(1) + ACOS(1) + ATAN(1) + TYPEOF(1) + CHARACTER(1) + CODE(1);
x = LTRIM(1) + RTRIM(1) + TRIM(1) + RANDSEED(1) + UPSHIFT(1, 2) + DOWNSHIFT(1);)",
     R"(0           *** Line 0
1           LoadImmNum        1
2           Ceil              1, 0
3           LoadImmNum        1
4           Floor             1, 0
5           Add               0, 0
6           LoadImmNum        1
7           Sign              1, 0
8           Add               0, 0
9           LoadImmNum        1
10          Sqrt              1, 0
11          Add               0, 0
12          LoadImmNum        1
13          Log10             1, 0
14          Add               0, 0
15          LoadImmNum        1
16          Ln                1, 0
17          Add               0, 0
18          LoadImmNum        1
19          Exists            1, 0
20          Add               0, 0
21          LoadImmNum        1
22          Abs               1, 0
23          Add               0, 0
24          Store             x
25          *** Line 1
26          LoadImmNum        1
27          LoadImmNum        2
28          LoadImmNum        3
29          Dialog            3, 0
30          LoadImmNum        1
31          String            1, 0
32          Add               0, 0
33          LoadImmNum        1
34          Num               1, 0
35          Add               0, 0
36          LoadImmNum        1
37          LoadImmNum        2
38          Pos               2, 0
39          Add               0, 0
40          LoadImmNum        1
41          LoadImmNum        2
42          Mod               2, 0
43          Add               0, 0
44          LoadImmNum        1
45          Int               1, 0
46          Add               0, 0
47          LoadImmNum        1
48          IP                1, 0
49          Add               0, 0
50          LoadImmNum        1
51          FP                1, 0
52          Add               0, 0
53          Store             x
54          *** Line 2
55          LoadImmNum        1
56          Sin               1, 0
57          LoadImmNum        1
58          Cos               1, 0
59          Add               0, 0
60          LoadImmNum        1
61          Tan               1, 0
62          Add               0, 0
63          LoadImmNum        1
64          Asin              1, 0
65          Add               0, 0
66          LoadImmNum        1
67          Acos              1, 0
68          Add               0, 0
69          LoadImmNum        1
70          Atan              1, 0
71          Add               0, 0
72          LoadImmNum        1
73          Typeof            1, 0
74          Add               0, 0
75          LoadImmNum        1
76          Character         1, 0
77          Add               0, 0
78          LoadImmNum        1
79          Code              1, 0
80          Add               0, 0
81          Store             x
82          *** Line 3
83          LoadImmNum        1
84          Ltrim             1, 0
85          LoadImmNum        1
86          Rtrim             1, 0
87          Add               0, 0
88          LoadImmNum        1
89          Trim              1, 0
90          Add               0, 0
91          LoadImmNum        1
92          RandSeed          1, 0
93          Add               0, 0
94          LoadImmNum        1
95          LoadImmNum        2
96          Upshift           2, 0
97          Add               0, 0
98          LoadImmNum        1
99          Downshift         1, 0
100         Add               0, 0
101         Store             x
102         LoadImmed         Integer(0)
103         Return            0, 0
)"},
};

} // namespace

// Compares complete listings, which pins the stack balance of the code as well as its opcodes. In
// "unwind", BREAK leaves a WITH, a TRY and a FOR loop: PopTimeout ends the WITH, then Del 4 drops
// one error marker and three loop values. In "unwind_return", the result 7 lies on top of five
// such entries; five times Rotate 6 lifts them above it, Del 5 removes them, and Rotate 2 with
// PopTimeout ends the outer WITH before Return.
TEST(ScriptCompiler, EveryFormCompilesToItsLayout)
{
    // Some layouts are easy to misread. For a.b.c = 5 a NOP stands ahead of the value, the
    // reference a.b is loaded after it, and Rotate 2 brings the value back on top for StoreIndir.
    // 2 ** 3 ** 2 pushes 2, 3, 2 and then raises twice, so it groups as 2 ** (3 ** 2). In -y ** 2
    // the Negate comes before the power, which gives (-y) ** 2.
    for (const ListingCase& c : kListingCases) {
        SCOPED_TRACE(c.name);
        // The listing covers the script's whole code area and its indices start at 0, so each row
        // needs a script of its own.
        CScript script;
        CScriptError error = Compile(script, c.source);
        // ASSERT leaves the test function, so a row that fails to compile ends the run through the
        // table. The message carries the zero-based error line and the string parameter, which
        // usually suffice to find the offending statement.
        ASSERT_EQ(error.fNumber, 0) << "line " << error.fLine << " " << error.fStringParameter.GetString();
        // A mismatch here still lets the later rows run. One instruction more or less shifts the
        // indices and branch targets after it, so the first differing line of a listing is the one
        // to look at. Subroutines show this well: in "sub_on", the BrAbs at 0 must lead to 29,
        // just past the Return that ends f, or the outer code would run into the body.
        EXPECT_EQ(Listing(script), c.listing);
    }
}

// Checks that text without statements, be it empty, blank or made of both comment forms, still
// gives a script that can run and returns 0.
TEST(ScriptCompiler, EmptyScriptIsTwoInstructionsWithoutOuterBlock)
{
    for (const char* text : {"", "\n\n  \n", "-- a note\n<< a\nblock >>\n"}) {
        CScript script;
        ASSERT_FALSE(Compile(script, text).Error());
        // 24 bytes are two instructions of 12. No line marker is among them, although two of the
        // texts have several lines, so reading a line does not by itself emit a marker.
        EXPECT_EQ(script.GetCodeFile().FileSize(), 24);
        auto code = Code(script);
        EXPECT_EQ(code[0].opcode, kOpLoadImmed);
        // For LoadImmed the second operand is the type of the value and first holds the value
        // itself or its place in the data area. Type 1 is what the listings show as Integer.
        EXPECT_EQ(code[0].second, 1);
        EXPECT_EQ(code[1].opcode, kOpReturn);
        EXPECT_FALSE(script.HasOB());
    }
}

// Pins which sources set the outer block flag. Having code is not the criterion: a subroutine, a
// handler and a lone RETURN all emit instructions and leave it false. An IF sets it even with an
// empty body, while empty statements and declarations do not.
TEST(ScriptCompiler, OuterBlockFlagFollowsTheStatementsAtTopLevel)
{
    // The struct is local and unnamed because the table serves just this test. The source doubles
    // as the trace text, so a failing row identifies itself.
    struct {
        const char* source;
        bool outerBlock;
    } cases[] = {
        {"SUB f\n x = 1;\nENDSUB\nON STARTUP\n y = 2;\nENDON", false},
        {"x = 1;", true},
        {"WITH NO TIMEOUT\n x = 1;\nENDWITH", false},
        {";;", false},
        {"RETURN 1", false},
        {"IF x\nENDIF", true},
        {"PROPERTY p = 1;\nNAME n\nOPTION PRIVATE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        CScript script;
        ASSERT_FALSE(Compile(script, c.source).Error());
        EXPECT_EQ(script.HasOB(), c.outerBlock);
    }
}

// Guards the loop count of REPEAT n TIMES from two sides: the comparison the compiler emits, and
// the number of rounds that comparison gives.
TEST(ScriptCompiler, RepeatTimesCountsDownToZero)
{
    // The count is decremented before each test and the body entered while it is 0 or more: a
    // count of n enters the body n times (n, n-1, ... 1 before the decrement).
    CScript script;
    // The body is a plain assignment without a comparison, so the comparison found below can only
    // belong to the loop.
    ASSERT_FALSE(Compile(script, "REPEAT 3 TIMES\n x = 1;\nENDREPEAT").Error());
    auto code = Code(script);
    int count = 0;
    for (const auto& op : code) {
        if (op.opcode == kOpCmpGE) {
            // A second operand of 1 marks a compare that itself branches to the target in first.
            // With 0 it leaves its result on the stack, as the "operators" listing shows for x = a
            // >= b.
            EXPECT_EQ(op.second, 1);
            ++count;
        }
        // Testing with "greater than" would lose a round: 3 is counted down to 2, 1 and 0, and 0
        // would no longer enter the body, leaving two rounds instead of three.
        EXPECT_NE(op.opcode, kOpCmpGT);
    }
    // Exactly one compare is expected, so a loop that tested both at its head and at its end would
    // fail here.
    EXPECT_EQ(count, 1);
    // Simulate the count-down the code performs.
    int entries = 0;
    // The count goes 3 to 2, 1 and 0, each of which enters the body, and then to -1, which ends
    // the loop after three entries. The arithmetic is written by hand and does not run the script,
    // so it has to be changed together with the code the compiler emits for this loop.
    for (double n = 3;;) {
        n -= 1;
        if (!(n >= 0)) break;
        ++entries;
    }
    EXPECT_EQ(entries, 3);
}

// Checks the loop limit on both sides. The texts contain no ENDREPEAT, and the first compile shows
// that ending inside open loops is not itself an error, so depth alone decides.
TEST(ScriptCompiler, NestedLoopsUpTo127)
{
    CScript ok;
    // 127 equals kMaxLoops and is the deepest nesting accepted.
    EXPECT_FALSE(Compile(ok, Repeat("REPEAT FOREVER\n", 127)).Error());
    CScript deep;
    CScriptError error = Compile(deep, Repeat("REPEAT FOREVER\n", 128));
    // The loop limit answers here and not the general nesting limit, which is 400 and gives error
    // 52. Raising kMaxLoops beyond that would change which of the two a script meets first.
    EXPECT_EQ(error.fNumber, 16);
    // Met at the end of the source: reported at the last line, the 128th FOREVER's.
    EXPECT_EQ(error.fLine, 127);
}

// Looks at targets as numbers, without a fixed layout, so it keeps its value when the emitted code
// changes shape.
TEST(ScriptCompiler, BranchesStayInsideTheCode)
{
    // Every branch, loop and recovery target of a compiled script names an instruction.
    CScript script;
    // The source makes BREAK and CONTINUE leave a TRY from inside an IF, adds a RECOVER with a
    // variable and short-circuit conditions, and ends with a count-down loop. Together these use
    // forward branches through labels, backward branches, the FOR loop's own targets and the error
    // marker's recovery target.
    ASSERT_FALSE(Compile(script, "REPEAT FOR i FROM 1 TO 3\n TRY\n  IF a AND b OR c\n   BREAK\n  ELSE\n   CONTINUE\n"
                                 "  ENDIF\n RECOVER (e)\n RETURN;\n ENDTRY\nENDREPEAT\nREPEAT 2 TIMES\nBREAK\nENDREPEAT")
                     .Error());
    auto code = Code(script);
    // A compare whose second operand is 0 is left out: it just pushes its result and has no
    // target. Its first operand is 0 then, as in the listed CmpGT 0, 0, and would fail the lower
    // bound below.
    for (const auto& op : code)
        if (OpcodeHasTarget(op.opcode) && !((op.opcode >= kOpCmpEQ && op.opcode <= kOpCmpNE) && op.second == 0)) {
            // During the compile a label is a negative number, so a branch that was never patched
            // to its real target would show up here as a value below 0.
            EXPECT_GT(op.first, 0);
            EXPECT_LE(op.first, static_cast<int32_t>(code.size()));
        }
}

// Checks how string literals lie in the data area and how the script's accessors answer offsets
// that name no entry.
TEST(ScriptCompiler, DataEntriesAreAlignedAndLengthPrefixed)
{
    CScript script;
    // The last assignment is there to show that a number adds nothing to the data area: it travels
    // inside its instruction, so three offsets are expected from four statements.
    ASSERT_FALSE(Compile(script, "a = \"hello\";\nb = \"xyz\";\nc = \"\";\nd = 1;").Error());
    auto code = Code(script);
    std::vector<int32_t> offsets;
    for (const auto& op : code)
        if (op.opcode == kOpLoadImmString)
            offsets.push_back(op.first);
    // 4 + 4 + 5 + 1 = 14, padded to 16; 16 + 4 + 3 + 1 = 24; an empty string takes 5 bytes.
    ASSERT_EQ(offsets, (std::vector<int32_t>{4, 16, 24}));
    // Taken by reference, since the checks below read the script's own buffer rather than a copy.
    TMemoryFile& data = script.GetDataFile();
    // The last entry starts at 24 and takes a 4-byte length and a terminating zero, which ends the
    // area at 29. Padding is thus put in front of the next entry when one follows, not behind the
    // last.
    EXPECT_EQ(data.FileSize(), 29);
    int32_t zero;
    memcpy(&zero, data.GetBuffer(), 4);
    // The area opens with a zero word, which is why the first string lies at 4 and offset 0 is
    // never the place of a literal.
    EXPECT_EQ(zero, 0);
    EXPECT_STREQ(script.GetStringReference(4), "hello");
    // Offset 2 lies inside the opening zero word. The reference form answers with a fixed text, so
    // a listing can print it without a test for null.
    EXPECT_STREQ(script.GetStringReference(2), "(Bad pointer)");
    // At 28 a single byte is left of the 29, too little for even the 4-byte length of an entry.
    EXPECT_STREQ(script.GetStringReference(28), "(Bad pointer)");
    // Unlike GetStringReference, GetString reports a bad offset with a null pointer, so its
    // callers have to test for it.
    EXPECT_EQ(script.GetString(2), nullptr);
    EXPECT_EQ(script.GetString(data.FileSize()), nullptr);
    // Offset 24 is the empty literal. It must give a string of length 0 and not null, as null is
    // the answer for a bad offset.
    TDynString* copy = script.GetString(24);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLength(), 0);
    // GetString hands over a new string object that the caller owns.
    delete copy;
}

// Walks the bytes of a record constant. A record is an 8-byte header with its total length and
// item count, followed by its items. An item has four words, namely its whole length, type, value
// length and name length, then the name and then the value. Lengths of names and values are the
// true ones; the padding to 4 bytes shows up just in the item's whole length.
TEST(ScriptCompiler, RecordConstantIsStoredInTheFlatForm)
{
    CScript script;
    // Covers an item of each kind in one constant: a number, two adjacent literals that are joined
    // into one string, and a named item that is itself a record.
    ASSERT_FALSE(Compile(script, "x = {1, \"a\" \"b\", n: {2}};").Error());
    auto code = Code(script);
    // Instruction 0 is the line marker, so the constant is loaded by instruction 1. Its first
    // operand is the offset in the data area and type 6 in second stands for a record.
    ASSERT_EQ(code[1].opcode, kOpLoadImmed);
    ASSERT_EQ(code[1].second, 6);
    // Points into the script's own data buffer, so it is valid only while nothing more is written
    // there.
    const char* entry = script.GetDataFile().GetBuffer() + code[1].first;
    // Reads the 32-bit word at a byte offset within the flat record, skipping the 4-byte length
    // that precedes the entry in the data area. memcpy keeps the read free of alignment demands.
    auto word = [&](int at) {
        int32_t v;
        memcpy(&v, entry + 4 + at, 4);
        return v;
    };
    int32_t entryLength;
    memcpy(&entryLength, entry, 4);
    // Header 8; Float item 16 + 8; String item 16 + 4 ("ab" padded); record item 16 + 4 ("n"
    // padded) + nested (8 + 16 + 8 = 32).
    EXPECT_EQ(word(0), 8 + 24 + 20 + 52);
    // The length in front of the entry and the one in the record's own header must agree, here 8 +
    // 24 + 20 + 52 = 104.
    EXPECT_EQ(entryLength, word(0));
    EXPECT_EQ(word(4), 3);
    // The first item starts at 8, behind the header. Adding each item's whole length gives the
    // next start: 8 + 24 = 32 for the string and 32 + 20 = 52 for the nested record, the offsets
    // used below.
    EXPECT_EQ(word(8), 24);       // first entry: length
    EXPECT_EQ(word(12), 2);       // Float
    EXPECT_EQ(word(16), 8);
    EXPECT_EQ(word(20), 0);       // unnamed
    double one;
    // The value follows the four item words directly because the item has no name: 8 + 16 = 24.
    memcpy(&one, entry + 4 + 24, 8);
    EXPECT_EQ(one, 1.0);
    EXPECT_EQ(word(32), 20);      // second entry
    EXPECT_EQ(word(36), 3);
    // The value length is 2, the true length of "ab", although the item reserves 4 bytes for it.
    EXPECT_EQ(word(40), 2);
    EXPECT_EQ(std::string(entry + 4 + 48, 2), "ab");
    EXPECT_EQ(word(52), 52);      // third entry
    EXPECT_EQ(word(56), 6);
    EXPECT_EQ(word(60), 32);
    EXPECT_EQ(word(64), 1);
    // The name lies between the item words and the value, at 52 + 16 = 68, and fills 4 bytes with
    // its padding. The nested record therefore begins at 72.
    EXPECT_EQ(std::string(entry + 4 + 68, 1), "n");
    // A nested record repeats the same form with its own header and without the 4-byte prefix of a
    // data entry. Its 32 bytes are the header of 8 and one unnamed number of 16 + 8.
    EXPECT_EQ(word(72), 32);      // nested header: length, one item
    EXPECT_EQ(word(76), 1);

    // An empty record still has a header, so its own length is 8 and not 0, with an item count of
    // 0.
    CScript empty;
    ASSERT_FALSE(Compile(empty, "x = {};").Error());
    const char* flat = empty.GetDataFile().GetBuffer() + Code(empty)[1].first;
    int32_t header[3];
    // The three words are the data entry's prefix followed by the record's length and item count.
    memcpy(header, flat, 12);
    EXPECT_EQ(header[0], 8);
    EXPECT_EQ(header[1], 8);
    EXPECT_EQ(header[2], 0);
}

// Checks the two ways a listing shows string literals: shortened text, or just the size when the
// listing is masked.
TEST(ScriptCompiler, ListingOfStringsAndTheTraceForm)
{
    CScript script;
    ASSERT_FALSE(Compile(script, "a = \"0123456789012345678901234567890123456789\";\nb = \"ab??0cd\";\n"
                                 "c = \"secret\";")
                     .Error());
    const std::string listing = Listing(script);
    // The literal has 40 characters and the listing stops after 30. The closing quote and line end
    // belong to the searched text, so a longer or shorter cut would not match.
    EXPECT_NE(listing.find("LoadImmString     \"012345678901234567890123456789\"\n"), std::string::npos);
    EXPECT_NE(listing.find("LoadImmString     \"ab\"\n"), std::string::npos);
    // The trace form shows no string literal, only its length.
    const std::string masked = Listing(script, true);
    // The whole listing is searched and not just one line, so the literal may not turn up anywhere
    // in the masked form.
    EXPECT_EQ(masked.find("secret"), std::string::npos);
    EXPECT_NE(masked.find("LoadImmString     (6 bytes)\n"), std::string::npos);
}

// Checks what the listing functions print for numbers without a name. They answer with text that
// contains the number, so damaged code can still be listed to its end.
TEST(ScriptCompiler, ListingHelpers)
{
    CScript script;
    EXPECT_STREQ(script.Disassemble(38), "Return");
    EXPECT_STREQ(script.Disassemble(91), "[Opcode=91]");
    EXPECT_STREQ(script.Disassemble(-1), "[Opcode=-1]");
    // The same text appears in the layout table wherever an instruction carries symbol number 0.
    EXPECT_STREQ(script.GetSymbolName(0), "(Undef symID 0)");
    EXPECT_STREQ(ScriptTypeName(15), "Command Handler");
    EXPECT_STREQ(ScriptTypeName(9), "Unknown (9)");
    // An instruction the compiler never makes is still listed by its number.
    tScriptInstruction bad{200, 1, 2};
    // Writes the 12 bytes straight into the code area of a script that was never compiled, as no
    // source text can make the compiler emit this opcode. The operands must then appear as plain
    // numbers.
    script.GetCodeFile().Write(&bad, 12);
    EXPECT_EQ(Listing(script), "0           [Opcode=200]      1, 2\n");
}

// Follows declarations from the source into the symbol table, then through Initialize into live
// property values.
TEST(ScriptCompiler, SubroutinesHandlersAndDeclarations)
{
    CScript script;
    // The property p is declared ahead of f, so the assignment to p inside f has to reach the
    // property and not create a local.
    ASSERT_FALSE(Compile(script, "NAME \"Tidy\" GROUP \"Tools\";\nOPTION PRIVATE\nPROPERTY p = -2.5;\n"
                                 "PROPERTY s = \"text\";\nPROPERTY t = TRUE;\nPROPERTY r = {1};\nPROPERTY none;\n"
                                 "SUB f(a, b)\n local = a;\n p = 1;\nENDSUB\nON COMMAND \"Go\"\nENDON\nON STARTUP\nENDON")
                     .Error());
    EXPECT_STREQ(script.GetName(), "Tidy");
    TDynString text;
    script.GetCommandName(text);
    // The source gives no COMMAND, so the command name falls back to the script's name.
    EXPECT_TRUE(text == "Tidy");
    script.GetGroupName(text);
    EXPECT_TRUE(text == "Tools");
    EXPECT_TRUE(script.IsPrivate());

    // The source spells it f: subroutine names are found without regard to case.
    CSymbolTableEntry* f = script.FindSubroutine("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fType, kSymMethod);
    // For a subroutine this field holds the number of its parameters; for a parameter, as with b
    // below, it holds the position, counted from 1.
    EXPECT_EQ(f->fArgumentOrder, 2);
    EXPECT_EQ(f->fSpace, kSpaceGlobal);
    // The value of a subroutine's symbol is the index of its first instruction. The same number
    // identifies the space in which its parameters and locals are looked up.
    const int32_t space = f->fValue.fInteger;
    // The instruction just ahead of the body is the branch that takes the surrounding code past
    // it. The subtraction is within range because that branch comes first, so the entry index is
    // at least 1.
    EXPECT_EQ(Code(script)[static_cast<size_t>(space) - 1].opcode, kOpBrAbs);
    CSymbolTableEntry* b = script.GetSymbol(script.FindSymbol("b", space, kFindInSpace));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fArgumentOrder, 2);
    // The body never mentions b, so a parameter counts as defined and used by its declaration
    // alone.
    EXPECT_TRUE(b->fDefined && b->fUsed);
    // A local of the subroutine, and the property reached from inside it.
    EXPECT_NE(script.FindSymbol("local", space, kFindInSpace), kSymbolNotFound);
    // Had the assignment in f created a local, the property would be hidden from the subroutine
    // and keep its old value.
    EXPECT_EQ(script.FindSymbol("p", space, kFindInSpace), kSymbolNotFound);
    EXPECT_EQ(script.GetExternalSubroutineCount(), 2);

    // Handlers have no name of their own in the source, so they are stored as global symbols under
    // a made-up one: "$$$" and the command text for a command, and a fixed name for STARTUP.
    struct {
        const char* name;
        etSymbolType type;
    } handlers[] = {{"$$$Go", kSymCommandHandler}, {"$$Startup", kSymLoadMethod}};
    for (const auto& h : handlers) {
        CSymbolTableEntry* symbol = script.GetSymbol(script.FindSymbol(h.name, kSpaceGlobal, kFindInSpace));
        // ASSERT is needed here because the next line reads through the pointer.
        ASSERT_NE(symbol, nullptr) << h.name;
        EXPECT_EQ(symbol->fType, h.type);
    }

    // Looks the property up anew on each call and in the property space alone, so the checks
    // before and after Initialize both see the current state of the symbol.
    auto property = [&](const char* name) { return script.GetSymbol(script.FindSymbol(name, kSpaceProperty, kFindInSpace)); };
    // The compiler records the initial value in the declared type and value, apart from the live
    // fType and fValue, which Initialize fills from them further down.
    EXPECT_EQ(property("p")->fDeclaredType, kSymFloat);
    // The minus sign is folded into the constant at compile time. An exact comparison is in order,
    // because -2.5 has an exact binary form.
    EXPECT_EQ(property("p")->fDeclaredValue.fFloat, -2.5);
    EXPECT_EQ(property("s")->fDeclaredType, kSymString);
    // There is no separate logical type: TRUE is stored as the integer 1.
    EXPECT_EQ(property("t")->fDeclaredType, kSymInteger);
    EXPECT_EQ(property("t")->fDeclaredValue.fInteger, 1);
    EXPECT_EQ(property("r")->fDeclaredType, kSymRecord);
    // A property without an initial value is marked as such, which keeps it distinct from one
    // declared with 0 or an empty string.
    EXPECT_EQ(property("none")->fDeclaredType, kSymNotSupplied);

    script.Initialize();
    EXPECT_EQ(property("p")->fType, kSymFloat);
    // ASSERT guards the next line: the string pointer in the value union may be followed only when
    // the type says String.
    ASSERT_EQ(property("s")->fType, kSymString);
    EXPECT_TRUE(*property("s")->fValue.fString == "text");
    // With nothing declared, Initialize leaves the property uninitialised and does not invent a
    // value.
    EXPECT_EQ(property("none")->fType, kSymUninitialised);
    // Initial values are given once in the script's life.
    utSymbolValue seven{};
    seven.fInteger = 7;
    // Stands in for a script that changes its property while running. The second Initialize must
    // leave the 7 in place; the declared value of t is 1, so a repeated assignment would be
    // noticed.
    property("t")->Store(kSymInteger, seven);
    script.Initialize();
    EXPECT_EQ(property("t")->fValue.fInteger, 7);
}

// Covers an explicit COMMAND text, which takes precedence over the name, and a script without a
// NAME statement.
TEST(ScriptCompiler, NameWithoutCommandUsesTheName)
{
    CScript named;
    // The name is given as a bare word here, whereas the declarations test quotes it. Both forms
    // are accepted, and the closing semicolon may be missing.
    ASSERT_FALSE(Compile(named, "NAME Tidy COMMAND \"Tidy up\"").Error());
    TDynString command;
    named.GetCommandName(command);
    EXPECT_TRUE(command == "Tidy up");
    CScript unnamed;
    // An unnamed script gives an empty string and not null, so the result can be printed directly.
    EXPECT_STREQ(unnamed.GetName(), "");
}

// The script keeps its source lines while they are read, blank lines and comments included. Kept
// lines therefore have the same zero-based numbers as the line markers and the error lines.
TEST(ScriptCompiler, EveryLineReadIsKeptInTheScript)
{
    CScript script;
    ASSERT_FALSE(Compile(script, "x = 1;\n\n-- note\ny = 2;").Error());
    EXPECT_EQ(script.GetSourceLineCount(), 4);
    TDynString line;
    // Index 3 is the last of four lines. It is also the final line of a text that does not end
    // with a line break, and it must not be lost.
    ASSERT_TRUE(script.GetSourceLine(3, line));
    EXPECT_TRUE(line == "y = 2;");
    EXPECT_FALSE(script.GetSourceLine(4, line));
    EXPECT_FALSE(script.GetSourceLine(-1, line));
}

// A word from the dictionary is a keyword or function by its position and not by its spelling:
// length is a variable as the target of an assignment, and the built-in function when called with
// an argument.
TEST(ScriptCompiler, KeywordsAreCaseBlindAndServeAsNames)
{
    CScript script;
    ASSERT_FALSE(Compile(script, "if x then\n repeat 2 times\n  endrepeat\nEndIf\nlength = 3;\nx = Length(\"a\");").Error());
    const std::string listing = Listing(script);
    // The listing shows the variable in lower case, as the source wrote it, so recognising the
    // word must not replace it with the dictionary's spelling.
    EXPECT_NE(listing.find("Store             length"), std::string::npos);
    EXPECT_NE(listing.find("Length            1, 0"), std::string::npos);
}

// ---- compile errors ------------------------------------------------------------------------

namespace {

// One source with the error it must give. Only the first error of a compile is returned, so a row
// may go on with faulty or unfinished text after the point it is about.
struct ErrorCase {
    // A std::string and not a literal, because the rows about limits build their text with Repeat
    // or a fill constructor.
    std::string source;
    long number;
    // Counted from 0. For something missing at the end of the source this is the last line that
    // holds a token, not the number of lines.
    long line;
    // An empty string when the error has no text, to match what an unset string parameter returns.
    // Otherwise it is the offending word as the source spells it, or a limit written as digits.
    const char* text;  // string parameter
    // The argument count that goes with errors 14 and 15: POS(1) gives 2, the least that POS
    // takes, and abs(1, 2) gives 1, the greatest for abs. It is 0 in the other rows.
    long numeric;
};

// Builds the table on demand, so the long texts exist only while the test runs. Many rows come in
// groups for one error number, each reaching it from a different place in the grammar; a new way
// to raise an error deserves a row of its own.
std::vector<ErrorCase> ErrorCases()
{
    return {
        {"x 5;", 1, 0, "", 0},
        {"x = 1;\n) = 2;", 2, 1, ")", 0},
        {"x = self;", 2, 0, "self", 0},
        {"x = YARLO;", 2, 0, "YARLO", 0},
        {"x = f().+;", 2, 0, "+", 0},
        {"CALL +", 2, 0, "+", 0},
        {"x.+ = 1;", 3, 0, "+", 0},
        {"CALL o.+", 3, 0, "+", 0},
        {"PROPERTY + ;", 3, 0, "+", 0},
        {"REPEAT 3\nx = 1;", 4, 1, "", 0},
        {"REPEAT ) TIMES", 4, 0, "", 0},
        {"REPEAT FOR 5 IN x", 5, 0, "", 0},
        {"REPEAT FOR i TO 5", 7, 0, "", 0},
        {"x = (1;", 8, 0, "", 0},
        {"TRY\nRECOVER (e\nENDTRY", 8, 2, "", 0},
        {"x = 1 2;", 9, 0, "", 0},
        {"x = a < b < c;", 9, 0, "", 0},
        {"x = (a +);", 9, 0, "", 0},
        {"x = *(1);", 9, 0, "", 0},
        {"x = 1;\ny = \n", 9, 2, "", 0},
        {"x = a[1;", 10, 0, "", 0},
        {"a[1 = 2;", 10, 0, "", 0},
        {"f(1;", 11, 0, "", 0},
        {"x = f(1, a: 2);", 11, 0, "", 0},
        {"x = POS(1);", 14, 0, "POS", 2},
        {"x = abs(1, 2);", 15, 0, "abs", 1},
        {"x = RAND(1);", 15, 0, "RAND", 0},
        {"x = ABS(a: 1);", 15, 0, "ABS", 1},
        {"x = DIALOG(1, 2, 3, 4, 5);", 15, 0, "DIALOG", 4},
        {"REPEAT FOR i FROM 1 BY 2", 17, 0, "", 0},
        {"BREAK\n", 18, 0, "", 0},
        {"x = 1; BREAK y = 2;", 18, 0, "", 0},
        {"x = {-1};", 20, 0, "", 0},
        {"x = {TRUE};", 20, 0, "", 0},
        {"x = {1 2};", 20, 0, "", 0},
        {"PROPERTY p = {a 1};", 20, 0, "", 0},
        {"SUB 5", 21, 0, "", 0},
        {"SUB f(5)", 22, 0, "", 0},
        {"SUB f(a b)", 22, 0, "", 0},
        {"x = f(a: 1, 2);", 22, 0, "", 0},
        {"SUB f(a, A)", 23, 0, "A", 0},
        // What the end of the source leaves missing is reported at the last line read, not
        // at a line past the end.
        {"IF x\ny = 1;", 24, 1, "", 0},
        {"x = 1;\ny = 2;\nz = 3;\nw = 4;\nv = 5\n", 9, 4, "", 0},
        {"x = 1;\n\ny = 2\n\n-- the end\n", 9, 2, "", 0},
        {"ON STARTUP\nENDON\nON STARTUP\nENDON", 26, 3, "", 0},
        {"ON COMMAND \"A\"\nENDON\nON COMMAND \"a\"\nENDON", 26, 3, "", 0},
        {"ON FOO", 27, 0, "", 0},
        {"NAME a\nNAME b", 28, 1, "", 0},
        {"BEEP 1", 29, 0, "", 0},
        {"STOP 1 2", 29, 0, "", 0},
        {"INVOKE \"a\"", 29, 0, "", 0},
        {"PROPERTY p = 1", 29, 0, "", 0},
        {"x = f(a: 1, b 2);", 30, 0, "", 0},
        {"a[1](2);", 31, 0, "", 0},
        {"a.b[1](2);", 31, 0, "", 0},
        {"SELF(1);", 31, 0, "", 0},
        {"x = YARLO(1);", 31, 0, "", 0},
        {"ON COMMAND x", 32, 0, "", 0},
        {"PROPERTY p;\nPROPERTY P;", 33, 1, "P", 0},
        {"ON STARTUP\n x = 1;\nENDON\nPROPERTY x; x = 2;", 33, 3, "x", 0},
        {"SUB f\nENDSUB\nSUB F\nENDSUB", 34, 2, "F", 0},
        {"INVOKE ;", 36, 0, "", 0},
        {"PROPERTY p = x;", 37, 0, "", 0},
        {"PROPERTY p = -\"a\";", 37, 0, "", 0},
        {"TRY\nRECOVER (5)\nENDTRY", 38, 1, "", 0},
        {"NAME a GROUP \"g\" GROUP \"h\"", 39, 0, "", 0},
        {"NAME a COMMAND \"c\" COMMAND \"d\"", 40, 0, "", 0},
        {"NAME a COMMAND x", 41, 0, "", 0},
        {"SELF[1] = 2;", 42, 0, "", 0},
        {"YARLO[1] = 1;", 42, 0, "", 0},
        {"x[1:2].f = 3;", 45, 0, "", 0},
        {"WITH x", 46, 0, "", 0},
        {"WITH NO x", 46, 0, "", 0},
        {"OPTION PUBLIC", 47, 0, "", 0},
        // A token the compiler takes before it judges it is reported at its own line, not at the
        // line of the token read after it.
        {"x = ;\ny = 1;", 9, 0, "", 0},
        {"x = -;\n\n-- more\ny = 1;", 9, 0, "", 0},
        {"x = 1 * (2 + ;\ny = 1;", 9, 0, "", 0},
        {"x = LEFT(\"a\", ;\ny = 1;", 9, 0, "", 0},
        {"x = YARLO(\n1);", 31, 0, "", 0},
        {"YARLO(\n1);", 31, 0, "", 0},
        {"x = 1 +\n;\ny = 1;", 9, 1, "", 0},
        {"x = f(a\n;", 11, 1, "", 0},
        // Literals the tokenizer refuses stop the compile where they stand.
        {"x = 1;\ny = \"" + std::string(2048, 'a') + "\";", 48, 1, "2047", 0},
        {"WRITELOG \"" + std::string(3000, 'a') + "\"", 48, 0, "2047", 0},
        {"x = 1;\n\n" + std::string(255, 'v') + " = 1;", 49, 2, "254", 0},
        {"x = " + std::string(300, '7') + ";", 49, 0, "254", 0},
        {"NAME " + std::string(255, 'n'), 49, 0, "254", 0},
        {"x = \"abc;\ny = 1;", 50, 0, "", 0},
        {"x = 'abc\"", 50, 0, "", 0},
        {"NAME \"abc", 50, 0, "", 0},
        {Repeat("IF x\nENDIF\n", 1023), 51, 2045, "", 0},
        {"x = " + Repeat("(", 500) + "1" + Repeat(")", 500) + ";", 52, 0, "", 0},
        {"x = " + Repeat("{", 500) + Repeat("}", 500) + ";", 52, 0, "", 0},
        {Repeat("IF x\n", 500), 52, 399, "", 0},
    };
}

} // namespace

TEST(ScriptCompiler, EveryCompileErrorWithItsLine)
{
    for (const ErrorCase& c : ErrorCases()) {
        // Some sources run to thousands of characters, so the trace shows the first 60; substr
        // simply returns the whole text when it is shorter.
        SCOPED_TRACE(c.source.substr(0, 60));
        CScript script;
        CScriptError error = Compile(script, c.source);
        // These are EXPECT checks, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(error.fNumber, c.number);
        EXPECT_EQ(error.fLine, c.line);
        EXPECT_STREQ(error.fStringParameter.GetString(), c.text);
        EXPECT_EQ(error.fNumericParameter, c.numeric);
    }
}

// The counterpart to the rows for errors 48 and 49: a name of 254 and a string of 2047 characters
// lie one below the refused lengths and must compile.
TEST(ScriptCompiler, LongestAcceptedLiterals)
{
    CScript script;
    CScriptError error = Compile(script, std::string(254, 'v') + " = \"" + std::string(2047, 's') + "\";");
    ASSERT_FALSE(error.Error()) << error.fNumber;
    auto code = Code(script);
    EXPECT_EQ(code[1].opcode, kOpLoadImmString);
    // The second operand of LoadImmString is the string's length, so this shows that the literal
    // arrived whole and was not cut to fit.
    EXPECT_EQ(code[1].second, 2047);
}

namespace {

// A source whose third line cannot be read.
class CFailingLineSource : public CScriptLineSource {
public:
    int GetLine(long line, const char** text, int* length) override
    {
        static const char* const lines[] = {"x = 1;", "IF x"};
        // The failure is recorded before returning, because the return value 0 alone looks the
        // same as the end of the text. The compiler has to ask ReadFailure to tell the two apart.
        if (line >= 2) {
            fFailure = CScriptError(35, line);
            fFailure.fStringParameter = "disk gone";
            return 0;
        }
        *text = lines[line];
        *length = static_cast<int>(strlen(lines[line]));
        return 1;
    }
    // Returns a default error until GetLine has failed, which stands for "no failure".
    CScriptError ReadFailure() const override { return fFailure; }

private:
    CScriptError fFailure;
};

} // namespace

TEST(ScriptCompiler, ReadFailureIsAnErrorNotTheEndOfTheText)
{
    CFailingLineSource source;
    CScript script;
    CScriptError error = script.CompileFromLineSource(nullptr, &source);
    EXPECT_EQ(error.fNumber, 35);
    // The error comes back with the line that could not be read and the source's own text, not
    // with the position of the last token.
    EXPECT_EQ(error.fLine, 2);
    EXPECT_STREQ(error.fStringParameter.GetString(), "disk gone");
}

// Checks the wording built from an error's number, line, script name and parameters.
TEST(ScriptCompiler, ErrorTextsNameTheLine)
{
    CScript script;
    CScriptError error = Compile(script, "x = 1;\n\n\n\nIF x\n");
    // The rest of the text depends on the number, so another error makes the comparison below
    // pointless.
    ASSERT_EQ(error.fNumber, 24);
    error.fLine = 4;
    error.fScriptName = "S";
    EXPECT_STREQ(error.GetMessageText().GetString(), "Line 5 of script S: expected ENDIF.");
    CScript other;
    // 2100 characters exceed the limit of 2047. The number in the message is that limit, taken
    // from the error's text parameter, and not the length of the literal.
    CScriptError tooLong = Compile(other, "x = \"" + std::string(2100, 'a') + "\";");
    tooLong.fScriptName = "S";
    EXPECT_STREQ(tooLong.GetMessageText().GetString(),
                 "Line 1 of script S: string constant too long; at most 2047 characters allowed.");
    // A number without a known text gives a general message that still shows the number, and
    // leaves out line and script name.
    CScriptError unknown(999, 0);
    EXPECT_STREQ(unknown.GetMessageText().GetString(), "Unknown script error (999).");
    CScriptError set(24, 0);
    // A message text that is already present is returned as it is and not rebuilt from number 24,
    // so a caller can supply its own wording.
    set.fMessageText = "kept";
    EXPECT_STREQ(set.GetMessageText().GetString(), "kept");
}
