// The virtual machine seen from the script manager's side: line-by-line runs, methods that wait
// for the host against a fake clock, the state after an end, and code the compiler never makes.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptops.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm.h"
#include "script/scriptvm_quick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// An object whose method Go waits for a number of passes, counting the calls and aborts.
class CWaiter : public CScriptProxyObject {
public:
    long MethodIDFromName(const char* name) override { return strcmp(name, "Go") == 0 ? 1 : 0; }
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long, int, tScriptStackElement*,
                    CScriptError&) override
    {
        ++fCalls;
        if (fCalls <= fWaits) {
            pending = true;
            return true;
        }
        type = kSymInteger;
        value.fInteger = 7;
        return true;
    }
    void MethodAborted() override { ++fAborts; }
    int fWaits = 0;
    int fCalls = 0;
    int fAborts = 0;
};

class CTestManager : public CScriptManager {
public:
    ~CTestManager() override { fApplication->Release(); }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    void WriteLog(const char* text, int length) override { fLog.emplace_back(text, static_cast<size_t>(length)); }
    void PrepareCommandMenus() override {}
    CWaiter* fApplication = new CWaiter;
    std::vector<std::string> fLog;
};

void Compile(CScript& script, const std::string& text)
{
    CMemoryScriptLineSource source(text.data(), static_cast<int>(text.size()));
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    script.Initialize();
}

// Replaces the script's code by the instructions given.
void SetCode(CScript& script, const std::vector<tScriptInstruction>& code)
{
    TMemoryFile& file = script.GetCodeFile();
    file.Reset();
    file.Write(code.data(), static_cast<int>(code.size() * sizeof(tScriptInstruction)));
}

// Runs line by line while the runs stop (at most limit runs): the lines they stopped at, and how
// the last one ended.
std::pair<std::vector<long>, long> StopsLineByLine(CScriptVM& vm, int limit)
{
    std::vector<long> stops;
    long result = kVMStopped;
    for (int runs = 0; runs < limit && result == kVMStopped; ++runs) {
        result = vm.Run(kStepLine).fNumber;
        if (result == kVMStopped)
            stops.push_back(vm.CurrentLine());
    }
    return {stops, result};
}

TEST(ScriptVM, LineModeStopsAfterEachLineAndResumesBehindTheMarker)
{
    CTestManager manager;
    CScript script;
    Compile(script, "WRITELOG \"a\";\nWRITELOG \"b\";\n");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMStopped);
    EXPECT_EQ(vm.CurrentLine(), 0);
    EXPECT_TRUE(manager.fLog.empty());
    EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMStopped);
    EXPECT_EQ(manager.fLog, std::vector<std::string>{"a"});
    EXPECT_EQ(vm.CurrentLine(), 1);
    EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMEnded);
    EXPECT_EQ(manager.fLog, (std::vector<std::string>{"a", "b"}));
    // The outer block's result stays on the stack until the next start.
    ASSERT_EQ(vm.StackDepth(), 1);
    EXPECT_EQ(vm.StackTop()->fType, kSymInteger);
    EXPECT_TRUE(vm.IsScriptActive(&script));
}

// With a gate, line mode runs on through lines while the gate says so. Lines that only compute
// ask it once in a while; the line after one that reaches outside the machine (WRITELOG here)
// always asks, and a "no" stops the run at that line.
TEST(ScriptVM, TheLineGateIsAskedAfterEveryLineThatReachesOutside)
{
    CTestManager manager;
    CScript script;
    Compile(script, "n = 0;\nREPEAT FOR i FROM 1 TO 1000\n  n = n + 1;\nENDREPEAT\nWRITELOG \"n \", n;\n"
                    "m = 1;\nWRITELOG \"m \", m;\n");
    CScriptVM vm(&manager);
    struct TGate {
        CScriptVM* vm;
        std::vector<long> asked;   // the line each question came at
        long stopAt = -1;          // the line the gate says no at
    } gate{&vm, {}, -1};
    vm.SetLineGate(
        [](void* context) {
            auto* g = static_cast<TGate*>(context);
            g->asked.push_back(g->vm->CurrentLine());
            return g->vm->CurrentLine() != g->stopAt;
        },
        &gate);
    gate.stopAt = 5;   // the second WRITELOG's line
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMStopped);
    EXPECT_EQ(vm.CurrentLine(), 5);
    EXPECT_EQ(manager.fLog, std::vector<std::string>{"n 1000"});
    // A thousand rounds of computing asked far fewer questions than they ran lines, and the line
    // after the WRITELOG asked.
    EXPECT_LT(gate.asked.size(), 100u);
    ASSERT_GE(gate.asked.size(), 2u);
    EXPECT_EQ(gate.asked.back(), 5);
    EXPECT_EQ(gate.asked[gate.asked.size() - 2], 4);
    // Without the gate each run is one line again, up to the end.
    vm.SetLineGate(nullptr, nullptr);
    long result = kVMStopped;
    for (int runs = 0; runs < 10 && result == kVMStopped; ++runs)
        result = vm.Run(kStepLine).fNumber;
    EXPECT_EQ(result, kVMEnded);
    EXPECT_EQ(manager.fLog, (std::vector<std::string>{"n 1000", "m 1"}));
}

// The end of a loop is a line like any other: line by line it stops there on every turn, and
// with a gate it counts towards the next question.
TEST(ScriptVM, TheEndOfALoopIsALineOfItsOwn)
{
    const std::string loops = "s = 0;\nREPEAT FOR i FROM 1 TO 2\n  s = s + i * 2 - 1;\nENDREPEAT\nk = 0;\n"
                              "REPEAT WHILE k < 2\n  k = k + 1;\nENDREPEAT\nWRITELOG s, k;\n";
    {
        CTestManager manager;
        CScript script;
        Compile(script, loops);
        CScriptVM vm(&manager);
        vm.BeginExecution(&script, 0);
        const auto [stops, result] = StopsLineByLine(vm, 50);
        EXPECT_EQ(result, kVMEnded);
        EXPECT_EQ(stops, (std::vector<long>{0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 6, 7, 8}));
        EXPECT_EQ(manager.fLog, std::vector<std::string>{"42"});
    }
    // 6,400 turns of a loop that is only its end, and 6,400 of one line and the end: 19,200
    // lines, a question every 64.
    CTestManager manager;
    CScript script;
    Compile(script, "REPEAT FOR i FROM 1 TO 6400\nENDREPEAT\nk = 0;\nREPEAT WHILE k < 6400\n  k = k + 1;\nENDREPEAT\n");
    CScriptVM vm(&manager);
    int asked = 0;
    vm.SetLineGate(
        [](void* context) {
            ++*static_cast<int*>(context);
            return true;
        },
        &asked);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMEnded);
    EXPECT_GE(asked, 19200 / 64 - 2);
    EXPECT_LE(asked, 19200 / 64 + 2);
}

// A call that goes into a subroutine (one of another script here, which the general step
// takes) computes like any other line; a method of an object called inside the subroutine
// reaches outside, and the line after it asks the gate every time.
TEST(ScriptVM, CallsOfSubroutinesComputeAndWhatTheyCallOutsideStillAsks)
{
    struct TCase {
        const char* program;
        long askingLine;        // a line that must ask after each round, or -1
        size_t askedAtThatLine; // how often it asks
    } cases[] = {
        {"n = 0;\nREPEAT FOR i FROM 1 TO 1000\n  n = fine(1) + n;\nENDREPEAT\nWRITELOG n;\n", -1, 0},
        {"SUB ask(n)\n  k = YARLO.Go() + n;\n  RETURN k\nENDSUB\nn = 0;\nREPEAT FOR i FROM 1 TO 300\n  n = fine(i) + ask(i);\n"
         "ENDREPEAT\nWRITELOG n;\n",
         2, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.program);
        CTestManager manager;
        auto* library = new CScript;
        Compile(*library, "NAME \"Lib\"\nSUB fine(n)\n  RETURN n * 3\nENDSUB\n");
        manager.AddScript(library);
        CScript script;
        Compile(script, c.program);
        CScriptVM vm(&manager);
        struct TGate {
            CScriptVM* vm;
            std::vector<long> asked;
        } gate{&vm, {}};
        vm.SetLineGate(
            [](void* context) {
                auto* g = static_cast<TGate*>(context);
                g->asked.push_back(g->vm->CurrentLine());
                return true;
            },
            &gate);
        vm.BeginExecution(&script, 0);
        EXPECT_EQ(vm.Run(kStepLine).fNumber, kVMEnded);
        ASSERT_EQ(manager.fLog.size(), 1u);
        if (c.askingLine < 0) {
            EXPECT_EQ(manager.fLog[0], "3000");
            EXPECT_LT(gate.asked.size(), 100u);
        } else {
            EXPECT_EQ(manager.fLog[0], "1207"); // the last round's 3 * 300 + 7 + 300
            EXPECT_EQ(static_cast<size_t>(std::count(gate.asked.begin(), gate.asked.end(), c.askingLine)), c.askedAtThatLine);
            EXPECT_LT(gate.asked.size(), c.askedAtThatLine + 100);
        }
    }
}

// Line by line without a gate, a run stops at every line, inside subroutines too.
TEST(ScriptVM, StepsByLineStopAtEveryLineOfASubroutine)
{
    CTestManager manager;
    CScript script;
    Compile(script, "SUB f(n)\n  a = n + 1;\n  RETURN a * 2\nENDSUB\nx = f(1);\ny = f(x);\nWRITELOG y;\n");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    const auto [stops, result] = StopsLineByLine(vm, 20);
    EXPECT_EQ(result, kVMEnded);
    EXPECT_EQ(stops, (std::vector<long>{4, 1, 2, 5, 1, 2, 6}));
    EXPECT_EQ(manager.fLog, std::vector<std::string>{"10"});
}

struct tWaitCase {
    const char* name;
    const char* text;
    int waits;          // passes the method waits
    long stepMs;        // clock advance per pass
    long result;        // what the run ends with
    int aborts;
};

TEST(ScriptVM, PendingMethodIsAskedAgainUntilItAnswersOrTimesOut)
{
    const tWaitCase cases[] = {
        {"answers", "x = YARLO.Go();\nWRITELOG STRING(x);", 3, 400, 0, 0},
        {"no limit", "WITH NO TIMEOUT\n x = YARLO.Go();\nENDWITH", 1000, 60000, 0, 0},
        // With a limit of 1 second the call fails at the first retry one second or more after
        // the first pending answer: retries at 0.4 and 0.8 s wait, the one at 1.2 s fails.
        {"times out", "WITH TIMEOUT 1\n x = YARLO.Go();\nENDWITH", 1000, 400, 220, 1},
        {"just in time", "WITH TIMEOUT 1\n x = YARLO.Go();\nENDWITH", 2, 400, 0, 0},
        {"default limit", "x = YARLO.Go();", 1000, 10000, 220, 1},
    };
    for (const tWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestManager manager;
        manager.fApplication->fWaits = c.waits;
        CScript script;
        Compile(script, c.text);
        CScriptVM vm(&manager);
        int64_t now = 1000000;
        vm.SetClock([&] { return now; });
        vm.BeginExecution(&script, 0);
        CScriptError error;
        int pending = 0;
        for (int pass = 0; pass < 5000; ++pass) {
            error = vm.Run(kStepLine);
            if (error.fNumber == kVMPending) {
                ++pending;
                now += c.stepMs;
            } else if (error.fNumber != kVMStopped) {
                break;
            }
        }
        EXPECT_EQ(error.fNumber, c.result);
        EXPECT_EQ(manager.fApplication->fAborts, c.aborts);
        if (c.result == 0) {
            EXPECT_EQ(pending, c.waits);
        }
        if (c.result == 220) {
            EXPECT_EQ(error.fLine, script.GetSourceLineCount() > 1 ? 1 : 0);
        }
    }
}

TEST(ScriptVM, PendingRunKeepsTheCallCurrent)
{
    CTestManager manager;
    manager.fApplication->fWaits = 1;
    CScript script;
    Compile(script, "x = YARLO.Go();");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepRun).fNumber, kVMPending);
    const int depth = vm.StackDepth(); // the callee is still there
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(vm.Run(kStepRun).fNumber, kVMEnded);
    EXPECT_EQ(manager.fApplication->fCalls, 2);
}

TEST(ScriptVM, ATimeOutCaughtByTryLeavesTheNextWaitItsOwnClock)
{
    CTestManager manager;
    manager.fApplication->fWaits = 3;
    CScript script;
    Compile(script, "WITH TIMEOUT 1\n TRY\n  x = YARLO.Go();\n RECOVER\n ENDTRY\n y = YARLO.Go();\nENDWITH\n");
    CScriptVM vm(&manager);
    int64_t now = 0;
    vm.SetClock([&] { return now; });
    vm.BeginExecution(&script, 0);
    CScriptError error;
    for (int pass = 0; pass < 100; ++pass) {
        error = vm.Run(kStepLine);
        if (error.fNumber == kVMPending)
            now += 600;
        else if (error.fNumber != kVMStopped)
            break;
        if (manager.fApplication->fAborts == 1 && manager.fApplication->fCalls == 3)
            manager.fApplication->fWaits = 4; // the second call waits once
    }
    EXPECT_EQ(error.fNumber, 0);
    EXPECT_EQ(manager.fApplication->fAborts, 1);
}

// An object made by the application object whose method Go registers with the manager as the
// suspended object and waits for ever.
class CSuspender : public CScriptProxyObject {
public:
    long MethodIDFromName(const char* name) override { return strcmp(name, "Go") == 0 ? 1 : 0; }
    bool CallMethod(etSymbolType&, utSymbolValue&, bool& pending, long, int, tScriptStackElement*, CScriptError&) override
    {
        if (!IsSuspended())
            PrepareForSuspension();
        pending = true;
        return true;
    }
};

class CMaker : public CWaiter {
public:
    long MethodIDFromName(const char* name) override { return strcmp(name, "Make") == 0 ? 2 : CWaiter::MethodIDFromName(name); }
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                    tScriptStackElement* arguments, CScriptError& error) override
    {
        if (id != 2)
            return CWaiter::CallMethod(type, value, pending, id, count, arguments, error);
        type = kSymObject;
        value.fObject = new CSuspender;
        return true;
    }
};

// A wait that times out inside TRY: the manager lets go of the object, which the script then
// drops, so the next completion report (of whatever the script does next) does not reach it.
TEST(ScriptVM, ATimedOutObjectIsNoLongerTheSuspendedOneWhenItIsFreed)
{
    CTestManager manager;
    manager.fApplication->Release();
    manager.fApplication = new CMaker;
    CScriptManager* const previous = gScriptManager;
    gScriptManager = &manager;
    CScript script;
    Compile(script, "WITH TIMEOUT 1\n TRY\n  w = YARLO.Make();\n  x = w.Go();\n RECOVER (e)\n  WRITELOG e.ErrorNumber;\n"
                    " ENDTRY\n w = 0;\nENDWITH\n");
    CScriptVM vm(&manager);
    int64_t now = 0;
    vm.SetClock([&] { return now; });
    vm.BeginExecution(&script, 0);
    CScriptError error;
    for (int pass = 0; pass < 100; ++pass) {
        error = vm.Run(kStepLine);
        if (error.fNumber == kVMPending)
            now += 600;
        else if (error.fNumber != kVMStopped)
            break;
    }
    EXPECT_EQ(error.fNumber, 0);
    EXPECT_EQ(manager.fLog, (std::vector<std::string>{"220"}));
    manager.ReportClientCompletion(); // reads freed memory when the manager still points at it
    EXPECT_EQ(manager.ProxySuspending(nullptr), nullptr);
    gScriptManager = previous;
}

// The manager forgets an object that is deleted while it waits.
TEST(ScriptVM, AnObjectDeletedWhileSuspendedIsForgotten)
{
    CTestManager manager;
    CScriptManager* const previous = gScriptManager;
    gScriptManager = &manager;
    auto* object = new CSuspender;
    etSymbolType type = kSymNotSupplied;
    utSymbolValue value{};
    bool pending = false;
    CScriptError error;
    object->CallMethod(type, value, pending, 1, 0, nullptr, error);
    EXPECT_TRUE(pending);
    object->Release();
    manager.ReportClientCompletion();
    EXPECT_EQ(manager.ProxySuspending(nullptr), nullptr);
    gScriptManager = previous;
}

TEST(ScriptVM, StartingAgainFreesWhatTheLastRunLeftAndRestoresTheTimeOut)
{
    CTestManager manager;
    CScript script;
    Compile(script, "WITH NO TIMEOUT\n x = {\"a\", {1}} + \"b\";\n REPEAT FOR i IN x\n  ERROR 7\n ENDREPEAT\nENDWITH");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepRun).fNumber, 7);
    EXPECT_GT(vm.StackDepth(), 0);
    EXPECT_EQ(vm.MethodTimeout(), 0);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.StackDepth(), 0);
    EXPECT_EQ(vm.MethodTimeout(), CScriptVM::kDefaultTimeout);
}

struct tCraftedCase {
    const char* name;
    std::vector<tScriptInstruction> code;
    long error;
};

// The machine runs a decoded copy of a script's code: code written again after a run, even of
// the same length, is what the next run runs.
TEST(ScriptVM, CodeWrittenAfterARunIsTheCodeTheNextRunRuns)
{
    CTestManager manager;
    CScript script;
    Compile(script, "x = 1;");
    CScriptVM vm(&manager);
    for (int32_t number : {5, 7}) {
        SetCode(script, {{kOpLoadImmed, number, kSymInteger}, {kOpError, 0, 0}});
        vm.BeginExecution(&script, 0);
        EXPECT_EQ(vm.Run(kStepRun).fNumber, number);
    }
}

// Code the compiler never makes (a damaged or hand-made compiled file) stops with an error.
TEST(ScriptVM, CodeTheCompilerNeverMakesStopsWithAnError)
{
    const auto num = [](double value) {
        int32_t halves[2];
        memcpy(halves, &value, sizeof value);
        return tScriptInstruction{kOpLoadImmNum, halves[0], halves[1]};
    };
    std::vector<tScriptInstruction> overflow(CScriptVM::kStackSize + 1, num(1));
    // Numbers on the stack, then x = 4 + 2 * 3 (three entries deep) and a halt.
    const auto NearlyFull = [&](int entries, tScriptInstruction number) {
        std::vector<tScriptInstruction> code(static_cast<size_t>(entries), number);
        const std::vector<tScriptInstruction> statement = {num(4), num(2), num(3), {kOpMult, 0, 0}, {kOpAdd, 0, 0},
                                                           {kOpStore, 1, 0}, {kOpHalt, 0, 0}};
        code.insert(code.end(), statement.begin(), statement.end());
        return code;
    };
    const tCraftedCase cases[] = {
        {"unknown opcode", {{91, 0, 0}}, 100},
        {"negative opcode", {{-1, 0, 0}}, 100},
        {"left", {num(1), {kOpLeft, 0, 0}}, 100},
        {"add on empty stack", {{kOpAdd, 0, 0}}, 102},
        {"stack overflow", overflow, 101},
        {"stack overflow in an expression", NearlyFull(CScriptVM::kStackSize - 2, num(1)), 101},
        {"expression on a nearly full stack", NearlyFull(CScriptVM::kStackSize - 3, num(1)), 0},
        {"branch outside", {{kOpBrAbs, 99, 0}}, 107},
        {"run off the end", {{kOpNOP, 0, 0}}, 107},
        {"branch to the end", {{kOpBrAbs, 1, 0}}, 107},
        {"immediate string kind", {{kOpLoadImmed, 12345, kSymString}, {kOpReturn, 0, 0}}, 109},
        {"duplicate a marker", {{kOpPushErrorMarker, 0, 0}, {kOpDup, 1, 0}}, 109},
        {"store a marker", {{kOpPushErrorMarker, 0, 0}, {kOpStore, 1, 0}}, 109},
        {"dialog of four", {num(1), num(1), num(1), num(1), {kOpDialog, 4, 0}}, 100},
        {"subscript of three", {num(1), num(1), num(1), num(1), {kOpSubscript, 3, 0}}, 100},
        {"invoke a number", {num(1), {kOpInvoke, 0, 0}}, 103},
        {"loop without a variable", {num(1), num(1), num(1), {kOpForStart, 0, 0}}, 109},
        {"bad timeout", {{kOpPushEmptyList, 0, 0}, {kOpPopTimeout, 0, 0}}, 147},
        {"store through a number", {num(1), num(2), {kOpStoreIndir, 0, 0}}, 43},
        {"indexed store through a number", {num(1), num(2), num(3), {kOpStoreIndirIndexed, 0, 1}}, 111},
        {"halt", {{kOpHalt, 0, 0}}, 0},
        {"coerce", {{kOpCoerce, 0, 0}}, 0},
    };
    for (const tCraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestManager manager;
        CScript script;
        Compile(script, "x = 1;");
        ASSERT_EQ(script.FindSymbol("x", 0, kFindAnywhere), 1); // the variable the crafted Store names
        SetCode(script, c.code);
        CScriptVM vm(&manager);
        vm.BeginExecution(&script, 0);
        EXPECT_EQ(vm.Run(kStepRun).fNumber, c.error);
        if (c.error == 0 && c.code.size() > 7) {
            EXPECT_EQ(script.GetSymbol(1)->fValue.fFloat, 10.0);
        }
    }
}

TEST(ScriptVM, ExchangeAndRotateMoveEntries)
{
    const auto num = [](double value) {
        int32_t halves[2];
        memcpy(halves, &value, sizeof value);
        return tScriptInstruction{kOpLoadImmNum, halves[0], halves[1]};
    };
    struct {
        std::vector<tScriptInstruction> code;
        double top;
    } cases[] = {
        {{num(1), num(2), {kOpExchange, 0, 0}, {kOpHalt, 0, 0}}, 1},
        {{num(1), num(2), num(3), {kOpCAB, 0, 0}, {kOpHalt, 0, 0}}, 1},
        {{num(1), num(2), num(3), {kOpRotate, 3, 0}, {kOpHalt, 0, 0}}, 1},
        {{num(1), num(2), num(3), {kOpRotate, 1, 0}, {kOpHalt, 0, 0}}, 3},
    };
    for (const auto& c : cases) {
        CTestManager manager;
        CScript script;
        Compile(script, "x = 1;");
        SetCode(script, c.code);
        CScriptVM vm(&manager);
        vm.BeginExecution(&script, 0);
        EXPECT_EQ(vm.Run(kStepRun).fNumber, 0);
        ASSERT_NE(vm.StackTop(), nullptr);
        EXPECT_EQ(vm.StackTop()->fValue.fFloat, c.top);
    }
}

TEST(ScriptVM, SingleStepRunsOneInstruction)
{
    CTestManager manager;
    CScript script;
    Compile(script, "x = 1;");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    EXPECT_EQ(vm.Run(kStepInstruction).fNumber, kVMStopped); // the Marker
    EXPECT_EQ(vm.Run(kStepInstruction).fNumber, kVMStopped); // the number
    EXPECT_EQ(vm.StackDepth(), 1);
}

TEST(ScriptVM, RunTimeErrorsCarryLineScriptAndText)
{
    CTestManager manager;
    CScript script;
    script.SetName("Sample");
    Compile(script, "x = 1;\ny = x / 0;");
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    CScriptError error = vm.Run(kStepRun);
    EXPECT_EQ(error.fNumber, 200);
    EXPECT_EQ(error.fLine, 1);
    EXPECT_EQ(std::string(error.fScriptName), "Sample");
    EXPECT_EQ(std::string(error.GetMessageText()), "Line 2 of script Sample: division by zero.");
}

} // namespace

// Whole runs take the machine's quick path for numbers and plain variables; single steps take
// the general one for every instruction. Both must log the same, end the same way and stop on
// the same line, including where the quick path has to hand over (errors, kinds it leaves).
// The quick loop takes a local's slot only when it belongs to the running activation: the same
// space and a slot below its count, whatever the neighbouring spaces and counts.
TEST(ScriptVM, ALocalIsTheRunningActivationsOnlyInItsSpaceAndBelowItsCount)
{
    const struct {
        int32_t space, count; // the activation's
        int32_t localSpace, slot;
        bool in;
    } cases[] = {
        {10, 2, 10, 0, true},         {10, 2, 10, 1, true},          {10, 2, 10, 2, false},
        {10, 2, 10, 5, false},        {10, 0, 10, 0, false},         {10, 2, 9, 5, false},
        {10, 2, 9, 1, false},         {10, 2, 11, 0, false},         {10, 2, 11, 3, false},
        {INT32_MIN, 0, INT32_MIN, 0, false}, {INT32_MIN, 0, 10, 0, false}, {0, 3, -1, 5, false},
        {5, INT32_MAX, 5, INT32_MAX - 1, true}, {5, INT32_MAX, 4, 0, false}, {6, 0, 5, INT32_MAX - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.space << "/" << c.count << " against " << c.localSpace << "/" << c.slot);
        EXPECT_EQ(InActivation(LocalKey(c.space, c.count), LocalKey(c.localSpace, c.slot)), c.in);
    }
}

TEST(ScriptVM, WholeRunsAndSingleStepsAgree)
{
    const char* const programs[] = {
        "s = 0;\nREPEAT FOR i FROM 1 TO 50\n  s = s + i * 2 - 1;\nENDREPEAT\nWRITELOG s;\nWRITELOG i;\n",
        "s = 0;\nREPEAT FOR i FROM 10 TO 1 BY -3\n  s = s - i / 4;\nENDREPEAT\nWRITELOG s;\n",
        "REPEAT FOR i FROM 1 TO 3 BY 0\nENDREPEAT\n",
        "x = 1;\ny = 0;\nWRITELOG x / y;\n",
        // Every comparison on smaller, equal and larger, as values and as branches.
        "a = 1;\nb = 2;\n"
        "WRITELOG a = b, b = b, b = a;\nWRITELOG a <> b, b <> b, b <> a;\nWRITELOG a < b, b < b, b < a;\n"
        "WRITELOG a > b, b > b, b > a;\nWRITELOG a <= b, b <= b, b <= a;\nWRITELOG a >= b, b >= b, b >= a;\n"
        "IF b >= b THEN\n  WRITELOG \"ge\";\nENDIF\nIF b > b THEN\n  WRITELOG \"gt\";\nENDIF\n",
        "n = 0 - 1;\nq = SQRT(n);\nWRITELOG q;\n",
        "SUB f(n)\n  IF n < 2 THEN\n    RETURN n\n  ENDIF\n  RETURN f(n - 1) + f(n - 2)\nENDSUB\nWRITELOG f(12);\n",
        "a = \"7\";\nb = a + 1;\nWRITELOG b;\nc = b * \"2\";\nWRITELOG c;\n",
        "WRITELOG 1 + 2 * 3 - 4 / 8;\nx = TRUE;\nx = x + TRUE;\nWRITELOG x;\nWRITELOG TYPEOF(x);\n",
        "t = 0;\nk = 0;\nREPEAT WHILE k < 5\n  k = k + 1;\n  IF k = 3 THEN\n    t = t + 100;\n  ENDIF\nENDREPEAT\nWRITELOG t + k;\n",
        "WRITELOG z + 1;\n",
        "TRY\n  d = 0;\n  e = 5 / d;\nRECOVER\n  WRITELOG \"recovered\";\nENDTRY\nWRITELOG 1;\n",
        // Constants added, subtracted, multiplied and divided onto Integers and strings, and
        // comparisons branched on that are not of two Floats.
        "t = TRUE;\ns = \"7\";\nWRITELOG t * 2, t - 1, t / 4, t + 1, s - 1, s * 2;\nIF s < \"8\" THEN\n"
        "  WRITELOG \"less\";\nENDIF\nIF t >= 1 THEN\n  WRITELOG \"ge\";\nENDIF\nWRITELOG t / 0;\n",
        // Nested calls up to the last free frame, then one too many.
        "SUB d(n)\n  IF n = 0 THEN\n    RETURN 0\n  ENDIF\n  RETURN d(n - 1) + 1\nENDSUB\nWRITELOG d(255);\nWRITELOG d(256);\n",
        // Every activation holding a string when the frames run out.
        "SUB s(n)\n  t = \"level\" + STRING(n);\n  RETURN s(n + 1)\nENDSUB\nWRITELOG s(1);\n",
        // Parameters and locals named like script-level variables.
        "x = 5;\ny = 7;\nSUB f(x)\n  x = x + 1;\n  y = x * 2;\n  RETURN x + y\nENDSUB\nWRITELOG f(10);\nWRITELOG x, \" \", y;\n",
        // Strings as arguments, passed on through recursion; then too many arguments.
        "SUB cat(s, n)\n  IF n = 0 THEN\n    RETURN s\n  ENDIF\n  RETURN cat(s + \"x\", n - 1)\nENDSUB\nWRITELOG cat(\"a\", 5);\n"
        "WRITELOG cat(\"b\", 1, 2);\n",
        // Named arguments, one left out, then a name the subroutine does not have.
        "SUB f(a, b)\n  RETURN a - b\nENDSUB\nSUB g(a, b)\n  RETURN TYPEOF(b)\nENDSUB\nWRITELOG f(b: 1, a: 10);\n"
        "WRITELOG g(a: 1);\nWRITELOG g(2);\nWRITELOG f(c: 1);\n",
        // Recovery from an error two calls deep, in the outer block and inside a subroutine.
        "SUB inner(n)\n  k = \"held\";\n  RETURN 10 / n\nENDSUB\nSUB outer(n)\n  RETURN inner(n) + 1\nENDSUB\n"
        "SUB guard(n)\n  TRY\n    RETURN inner(n)\n  RECOVER (e)\n    RETURN 0 - e.ErrorNumber\n  ENDTRY\nENDSUB\n"
        "kept = 3;\nTRY\n  WRITELOG outer(0);\nRECOVER (e)\n  WRITELOG e.ErrorNumber, \" \", kept;\nENDTRY\n"
        "WRITELOG outer(5);\nWRITELOG guard(0), \" \", guard(4);\n",
        // A RETURN whose value fails inside TRY is recovered there, in a loop, under nested TRYs
        // and a time-out; one that succeeds (with a value or without) leaves no marker behind.
        "SUB pick(d)\n  WITH TIMEOUT 5\n    REPEAT FOR i FROM 1 TO 3\n      TRY\n        TRY\n          IF i = 2 THEN\n"
        "            RETURN i / d\n          ENDIF\n        RECOVER (e)\n          ERROR e\n        ENDTRY\n"
        "      RECOVER (e)\n        WRITELOG \"loop \", i, \" \", e.ErrorNumber;\n      ENDTRY\n    ENDREPEAT\n"
        "  ENDWITH\n  RETURN;\nENDSUB\nWRITELOG TYPEOF(pick(0));\nWRITELOG pick(4);\nx = 1 / 0;\n",
        // A RETURN inside TRY takes its marker along: the later error is not recovered.
        "SUB guarded\n  TRY\n    RETURN 1\n  RECOVER\n    WRITELOG \"stale\";\n  ENDTRY\nENDSUB\nx = guarded();\n"
        "WRITELOG \"after\";\ny = 1 / 0;\n",
        // Subroutines of another loaded script: by name and through the script's name, one that
        // fails inside that script, caught and then not.
        "WRITELOG fine(2);\nWRITELOG Lib.fine(\"3\");\nTRY\n  WRITELOG broken(1);\nRECOVER (e)\n"
        "  WRITELOG e.ErrorNumber, \" \", e.LineNumber, \" \", e.Script;\nENDTRY\nWRITELOG Lib.broken(1);\n",
        // Targets of two selectors whose value (or subscript) gives the variable a new value.
        "a = 0;\nSUB renew(v)\n  a = v;\n  RETURN 9\nENDSUB\na = {{x: 1}};\na[1].x = renew({{x: 2}, 3});\n"
        "WRITELOG STRING(a);\na = {b: {1, 2}};\na.b[renew({b: {4, 5}}) - 7] = renew({b: {6, 7}});\nWRITELOG STRING(a);\n"
        "a = {b: {c: 1}};\na.b.c = renew(0);\n",
        // Records and lists in locals, changed field by field.
        "SUB rec(n)\n  r = {size: 0, name: \"r\"};\n  r.size = n;\n  r.size = r.size + 1;\n  l = {1, 2, 3};\n  l[2] = r.size;\n"
        "  RETURN STRING(l) + r.name\nENDSUB\nWRITELOG rec(4);\nWRITELOG rec(5);\n",
        // Activations of many locals, deeper than the first block of slots holds.
        "SUB many(n)\n  a = n;\n  b = a + 1;\n  c = \"c\" + STRING(b);\n  d = b * 2;\n  e = {1};\n  f = d - a;\n  g = f;\n"
        "  h = g + 1;\n  IF n = 0 THEN\n    RETURN h\n  ENDIF\n  RETURN many(n - 1) + h + LENGTH(c)\nENDSUB\n"
        "WRITELOG many(150);\nWRITELOG many(3);\nWRITELOG many(200);\n",
        // Variables and numbers taken together with their arithmetic, comparison, store or
        // append, where the values are not Floats or the target holds something else.
        "t = TRUE;\ns = \"str\";\nr = {1};\nx = 4;\ns = x * 3;\nWRITELOG s;\nr = x - 1;\nu = t + 1;\nv = t * 2 - 1;\n"
        "w = (x + x) / 2;\nz = MOD(x, 3) + 1;\nWRITELOG u, \" \", v, \" \", w, \" \", z, \" \", TYPEOF(u);\n"
        "IF t < 2 THEN\n  WRITELOG \"lt\";\nENDIF\nq = \"a\";\nq = q + \"b\";\nq = q + \"\";\nn = 1;\nn = n + \"2\";\n"
        "WRITELOG q, \" \", n;\nSUB f(a, b)\n  c = \"c\";\n  c = a * 2;\n  b = b + \"!\";\n  d = a + 1;\n"
        "  IF a > 1 THEN\n    RETURN f(a - 1, b) + c + d\n  ENDIF\n  RETURN c\nENDSUB\nWRITELOG f(3, \"x\");\n"
        "WRITELOG f(TRUE, \"y\");\nWRITELOG f(\"2\", 5);\n",
        // Subroutines whose slots are all parameters given in order: more of them than the first
        // block of slots holds, strings and lists among them at the return, two such
        // subroutines in turn on the same slots, and an error inside one.
        "SUB p(a, b, c, d, e)\n  IF a = 0 THEN\n    RETURN b + d + e + LENGTH(c)\n  ENDIF\n  RETURN p(a - 1, b + 1, c, d, e)\n"
        "ENDSUB\nWRITELOG p(250, 0, \"\", 2, 3);\nWRITELOG p(3, 0, \"abc\", 2, 3);\nWRITELOG p(2, 0, {1, 2}, 2, 3);\n"
        "SUB one(x)\n  RETURN x + \"1\"\nENDSUB\nSUB two(y)\n  RETURN y * 2\nENDSUB\n"
        "WRITELOG one(1), \" \", two(2), \" \", one(\"a\"), \" \", two(\"3\"), \" \", one(two(4));\nWRITELOG two(\"b\");\n",
        // One-parameter subroutines called on a local and a number, and returning a local or a
        // sum: arguments and results that are not Floats, a subroutine with locals beside its
        // parameter, a return from inside a loop, and an error deep inside.
        "SUB up(n)\n  IF n < 1 THEN\n    RETURN n\n  ENDIF\n  RETURN up(n - 1) + up(n - 2)\nENDSUB\n"
        "SUB roomy(n)\n  k = n * 2;\n  IF n < 1 THEN\n    RETURN k\n  ENDIF\n  RETURN roomy(n - 1) + k\nENDSUB\n"
        "SUB echo(s)\n  RETURN s\nENDSUB\nSUB glue(s)\n  t = s;\n  RETURN t + s\nENDSUB\n"
        "SUB root(n)\n  REPEAT FOR i FROM 1 TO n\n    IF i * i >= n THEN\n      RETURN i\n    ENDIF\n  ENDREPEAT\n"
        "  RETURN 0\nENDSUB\nSUB deep(n)\n  IF n = 0 THEN\n    RETURN 1 / n\n  ENDIF\n  RETURN deep(n - 1) + 1\nENDSUB\n"
        "t = TRUE;\nWRITELOG up(9), \" \", up(t), \" \", up(\"3\"), \" \", roomy(6), \" \", roomy(t + 1);\n"
        "WRITELOG echo(\"a\"), \" \", echo(t), \" \", echo({1}), \" \", glue(\"b\"), \" \", glue(2), \" \", root(50) + root(10);\n"
        "WRITELOG deep(40);\n",
        // Calls made at the outer level, the first before any block of slots was taken, and
        // then again and again on the first block.
        "SUB f(x)\n  RETURN x + 1\nENDSUB\nSUB g(a, b)\n  c = a * b;\n  RETURN c\nENDSUB\ns = 0;\n"
        "REPEAT FOR i FROM 1 TO 5\n  s = s + f(i) + g(i, 2);\nENDREPEAT\nWRITELOG s, \" \", f(TRUE), \" \", g(2, 3), \" \", f(g(f(1), 2));\n",
        // Statements that store an expression of variables and numbers: shared variables and
        // locals that are not Floats, a target that holds a string, and errors on the left and
        // on the right of the operation, each on its own line.
        "a = 7;\nb = 2;\nt = TRUE;\ns = \"3\";\nx = \"held\";\nu = a - b * t;\nv = a - b * s;\nx = a + b * 0.5;\n"
        "WRITELOG u, \" \", v, \" \", x, \" \", TYPEOF(u), TYPEOF(x);\n"
        "SUB f(p, q)\n  k = p * 2 - q;\n  m = 1 - k * q;\n  RETURN m / (p + q)\nENDSUB\nWRITELOG f(3, 1), \" \", f(t, 2), \" \", f(\"4\", 0);\n"
        "WRITELOG f(1, 0 - 1);\n",
        "a = 7;\nb = 2;\nc = a * 2 - b;\nd = a / (b - b);\nWRITELOG \"not reached\";\n",
        // A loop's condition failing on the second turn, after the end of the loop took it back.
        "k = 0;\nREPEAT WHILE 10 / (1 - k) > 0\n  k = k + 1;\nENDREPEAT\n",
        "REPEAT FOR i FROM 1 TO 3\n  k = i;\nENDREPEAT\nWRITELOG 1 / (k - 3);\n",
        "a = 7;\nb = 2;\nc = MOD(a, b * 3) + 1;\nd = MOD(a, b - b) + 1;\n",
        "a = 7;\nb = 2;\nc = MOD(a * b, b - b) * 2;\n",
        "a = 7;\nb = 2;\nc = (a - b) / 0 + 1;\n",
        "SUB g(n)\n  RETURN n * 2 + nothing - 1\nENDSUB\na = 1;\nb = a * 2 + 1;\nWRITELOG b;\nc = g(b);\n",
        // An object method that waits two passes, called from a subroutine inside a loop.
        "SUB ask(n)\n  RETURN YARLO.Go() + n\nENDSUB\ns = 0;\nREPEAT FOR i FROM 1 TO 3\n  s = s + ask(i);\nENDREPEAT\n"
        "WRITELOG s;\n",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        struct TResult {
            std::vector<std::string> log;
            long error;
            long line;
            std::string script;
        };
        const auto run = [&](bool whole) {
            CTestManager manager;
            manager.fApplication->fWaits = 2;
            auto* library = new CScript;
            Compile(*library, "NAME \"Lib\"\nSUB broken(n)\n  x = 1;\n  RETURN n / 0\nENDSUB\nSUB fine(n)\n  RETURN n * 3\nENDSUB\n");
            manager.AddScript(library);
            CScript script;
            CMemoryScriptLineSource source(program, static_cast<int>(strlen(program)));
            const bool compiled = !script.CompileFromLineSource(nullptr, &source).Error();
            EXPECT_TRUE(compiled);
            if (!compiled)
                return TResult{{}, -1, -1, {}};
            script.Initialize();
            CScriptVM vm(&manager);
            vm.SetClock([] { return int64_t{0}; });
            vm.BeginExecution(&script, 0);
            CScriptError error;
            for (int steps = 0; steps < 100000; ++steps) {
                error = vm.Run(whole ? kStepRun : kStepInstruction);
                if (error.fNumber != kVMStopped && error.fNumber != kVMPending)
                    break;
            }
            return TResult{manager.fLog, error.fNumber, error.fNumber ? error.fLine : vm.CurrentLine(),
                           error.fNumber ? std::string(error.fScriptName.GetString()) : std::string()};
        };
        const TResult whole = run(true);
        const TResult steps = run(false);
        EXPECT_EQ(whole.log, steps.log);
        EXPECT_EQ(whole.error, steps.error);
        EXPECT_EQ(whole.line, steps.line);
        EXPECT_EQ(whole.script, steps.script);
        // Agreeing is not enough where the program is about the frames or a wait.
        if (strstr(program, "d(256)")) {
            EXPECT_EQ(whole.log, std::vector<std::string>{"255"});
            EXPECT_EQ(whole.error, 124);
        }
        if (strstr(program, "YARLO.Go()")) {
            EXPECT_EQ(whole.log, std::vector<std::string>{"27"}); // 7 + 1, 7 + 2, 7 + 3
            EXPECT_EQ(whole.error, 0);
        }
        if (strstr(program, "guard(0)")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"200 3", "3", "-200 2.5"}));
            EXPECT_EQ(whole.error, 0);
        }
        if (strstr(program, "pick(0)")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"loop 2 200", "0", "0.5"}));
            EXPECT_EQ(whole.error, 200);
            EXPECT_EQ(whole.line, 20);
        }
        if (strstr(program, "p(250")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"255", "11", "9", "2 4 a1 6 9"}));
            EXPECT_EQ(whole.error, 104);
        }
        if (strstr(program, "SUB up(n)")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"-34 -1 -2 42 6", "a 1 {1} bb 4 12"}));
            EXPECT_EQ(whole.error, 200);
            EXPECT_EQ(whole.line, 30); // 1 / n, forty calls deep
        }
        if (strstr(program, "f(\"4\", 0)")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"5 1 8 22", "-1 0.333333 0.25"}));
            EXPECT_EQ(whole.error, 200);
            EXPECT_EQ(whole.line, 12); // m / (p + q)
        }
        if (strstr(program, "d = a / (b - b)")) {
            EXPECT_EQ(whole.error, 200);
            EXPECT_EQ(whole.line, 3);
        }
        if (strstr(program, "MOD(a, b - b)")) {
            EXPECT_EQ(whole.error, 212);
            EXPECT_EQ(whole.line, 3);
        }
        if (strstr(program, "+ nothing")) {
            EXPECT_EQ(whole.log, std::vector<std::string>{"3"});
            EXPECT_EQ(whole.error, 119);
            EXPECT_EQ(whole.line, 1);
        }
        if (strstr(program, "f(g(f(1), 2))")) {
            EXPECT_EQ(whole.log, std::vector<std::string>{"50 2 6 5"});
            EXPECT_EQ(whole.error, 0);
        }
        if (strstr(program, "Lib.broken")) {
            EXPECT_EQ(whole.log, (std::vector<std::string>{"6", "9", "200 3 Lib"}));
            EXPECT_EQ(whole.script, "Lib");
        }
    }
}

// An object whose method End ends the running script from inside its call, as a failed login or
// an error that aborts scripts does, and then answers: a value, its own error, or "wait".
class CEnder : public CWaiter {
public:
    long MethodIDFromName(const char* name) override { return strcmp(name, "End") == 0 ? 3 : CWaiter::MethodIDFromName(name); }
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                    tScriptStackElement* arguments, CScriptError& error) override
    {
        if (id != 3)
            return CWaiter::CallMethod(type, value, pending, id, count, arguments, error);
        const std::string how = count == 1 && arguments[0].fType == kSymString ? arguments[0].fValue.fString->StringRef() : "";
        fManager->AbortScript();
        if (how == "fail") {
            error.fNumber = 144;
            error.fStringParameter = "refused";
            return false;
        }
        if (how == "wait") {
            pending = true;
            return true;
        }
        type = kSymString;
        value.fString = new TDynString("answer");
        return true;
    }
    CScriptManager* fManager = nullptr;
};

// The script ends there: nothing more of it runs, not even the rest of its line, and the
// machine is cleared once the call is over (not under the call's feet). An error of the call
// itself is the script's end.
TEST(ScriptVM, AScriptEndedFromInsideAMethodCallStopsThereAndIsClearedAfterTheCall)
{
    const struct {
        const char* how;
        long end;
    } cases[] = {{"answer", kVMCancelled}, {"fail", 144}, {"wait", kVMCancelled}};
    for (const auto& c : cases) {
        CTestManager manager;
        auto* ender = new CEnder;
        ender->fManager = &manager;
        manager.fApplication->Release();
        manager.fApplication = ender;
        CScript script;
        Compile(script, std::string("TRY\n  x = YARLO.End(\"") + c.how +
                            "\"); WRITELOG \"same line\";\nRECOVER (e)\n  WRITELOG \"recovered\";\nENDTRY\nWRITELOG \"next\";\n");
        CScriptError error = manager.RunTransientScript(&script);
        for (int pass = 0; pass < 20 && manager.Running(); ++pass)
            error = manager.ResumeScript();
        EXPECT_EQ(error.fNumber, c.end) << c.how;
        EXPECT_FALSE(manager.Running()) << c.how;
        EXPECT_TRUE(manager.fLog.empty()) << c.how << ": " << manager.fLog.front();
        EXPECT_FALSE(manager.IsEndingScript()) << c.how;
        // The machine starts the next script afresh.
        CScript next;
        Compile(next, "WRITELOG \"again\";\n");
        manager.RunTransientScript(&next);
        while (manager.Running())
            manager.ResumeScript();
        EXPECT_EQ(manager.fLog, std::vector<std::string>{"again"}) << c.how;
    }
}

struct tNumberCase {
    const char* name;
    std::string text;
    std::vector<std::string> log;
    long error; // what the run ends with
};

// Numbers are doubles, Integers (TRUE, FALSE and their sums) 32-bit; whatever shortcut a run
// takes, whole, line by line or one instruction at a time, the results and errors stay these.
TEST(ScriptVM, NumberCornersGiveTheSameResultsInEveryMode)
{
    // 1e310, beyond the largest double: built by multiplying, as a literal cannot say it.
    const std::string huge = "h = 1;\nREPEAT FOR k FROM 1 TO 31\n  h = h * 10000000000;\nENDREPEAT\n";
    const std::string strings =
        "t = \"\";\nREPEAT FOR i FROM 1 TO 3\n  t = t + \"ab\";\nENDREPEAT\nWRITELOG t, \" \", LENGTH(t);\n"
        "u = \"5\";\nu = u + \"ab\";\nWRITELOG u;\nr = {1};\nr = r + \"ab\";\nWRITELOG STRING(r);\n"
        "SUB f(s)\n  s = s + \"x\";\n  s = s + \"\";\n  RETURN s + \"y\"\nENDSUB\nWRITELOG f(\"a\"), \" \", f(u);\n"
        "n = 5;\nn = n + \"7\";\nWRITELOG n, \" \", TYPEOF(n);\n";
    const tNumberCase cases[] = {
        {"beyond 2^53", "x = 9007199254740992;\ny = x + 1;\nWRITELOG y = x, \" \", y - x, \" \", x * 4 + 1 = x * 4;\n"
         "a = 4294967296;\nb = a * a * 4;\nWRITELOG b * 2 > b, \" \", b - 1 = b, \" \", STRING(a * a);\n",
         {"1 0 1", "1 1 1.84467e+19"}, 0},
        {"infinities", huge + "WRITELOG h, \" \", 0 - h, \" \", h - h;\n", {"inf -inf -nan"}, 0},
        {"MOD signs and fractions",
         "WRITELOG MOD(-7, 2), \" \", MOD(7, -2), \" \", MOD(-7, 7), \" \", MOD(0 - 0, 5), \" \", MOD(-0.0, 5), \" \", "
         "MOD(7.5, 2), \" \", MOD(-7.5, 2), \" \", MOD(7, 0.5);\n",
         {"-1 1 -0 0 -0 1.5 -1.5 0"}, 0},
        {"MOD of large values",
         "WRITELOG MOD(100000000000000000000, 7), \" \", MOD(9007199254740993, 10), \" \", MOD(-9007199254740992, 7), "
         "\" \", MOD(2147483648, 7), \" \", MOD(-2147483649, 10);\n",
         {"2 2 -4 2 -9"}, 0},
        {"MOD at the ends",
         huge + "WRITELOG MOD(7, h), \" \", MOD(h, 7), \" \", MOD(5, 4294967296), \" \", MOD(4294967297, 4294967296), "
                 "\" \", MOD(-2147483648, -1), \" \", MOD(7, 0 - h);\n",
         {"7 -nan 5 1 -0 7"}, 0},
        {"MOD kinds and coercions",
         "WRITELOG TYPEOF(MOD(7, 2)), \" \", TYPEOF(MOD(TRUE, TRUE)), \" \", MOD(TRUE + TRUE + TRUE, TRUE + TRUE), \" \", "
         "TYPEOF(MOD(TRUE, 2)), \" \", MOD(\"12abc\", 5), \" \", MOD(\" 9\", \"4\");\n"
         "i = 0;\ns = 0;\nREPEAT WHILE i < 20\n  s = s + MOD(i, 7) * 2 - MOD(0 - i, 3);\n  i = i + 1;\nENDREPEAT\n"
         "WRITELOG s, \" \", TYPEOF(s), \" \", TYPEOF(i);\n",
         {"2 1 1 2 2 1", "133 2 2"}, 0},
        {"MOD by zero", "x = 5;\ny = 0;\nWRITELOG MOD(x, y);\n", {}, 212},
        {"MOD of Integers by zero", "WRITELOG MOD(TRUE, FALSE);\n", {}, 212},
        {"MOD of a word", "i = 1;\nWRITELOG MOD(\"a\", i);\n", {}, 104},
        {"MOD of nothing", "WRITELOG MOD(z, 2);\n", {}, 119},
        {"MOD of a list", "WRITELOG MOD({1}, 2);\n", {}, 104},
        {"division", "WRITELOG 0 / -5, \" \", -1 / 3, \" \", 1 / 3 * 3 = 1, \" \", TYPEOF(4 / 2), \" \", TYPEOF(TRUE / TRUE);\n"
         "x = 0;\nWRITELOG 1 / x;\n",
         {"-0 -0.333333 1 2 2"}, 200},
        {"kinds", "WRITELOG TYPEOF(1), TYPEOF(TRUE), TYPEOF(TRUE + TRUE), TYPEOF(TRUE + 1), TYPEOF(TRUE * 1), "
         "TYPEOF(\"1\" + 1), TYPEOF(TRUE - FALSE), TYPEOF(-TRUE), TYPEOF(\"a\" + \"b\");\n"
         "REPEAT FOR k FROM 1 TO 3\nENDREPEAT\nWRITELOG TYPEOF(k), \" \", k;\n"
         "x = TRUE;\nREPEAT FOR k FROM 1 TO 31\n  x = x + x;\nENDREPEAT\nWRITELOG x, \" \", TYPEOF(x), \" \", x + x, \" \", x - 1;\n",
         {"211222223", "2 4", "-2147483648 1 0 -2.14748e+09"}, 0},
        {"strings as numbers",
         "WRITELOG \"12abc\" + 1, \" \", \" 3\" * 2, \" \", \"1\" + \"2\", \" \", \"3\" < 10, \" \", \"10\" > 9, \" \", "
         "\"1e3\" / 10, \" \", TRUE + \"2\", \" \", \"0x10\" + 0, \" \", \"-4\" - \"-4\";\nWRITELOG \"abc\" - 1;\n",
         {"13 6 12 1 1 100 3 16 0"}, 104},
        {"an empty string as a number", "WRITELOG \"\" + 1;\n", {}, 104},
        {"loops on fractions and large values",
         "n = 0;\nREPEAT FOR k FROM 0 TO 1 BY 0.1\n  n = n + 1;\nENDREPEAT\nWRITELOG n, \" \", k, \" \", k > 1;\n"
         "n = 0;\nREPEAT FOR k FROM 9007199254740990 TO 9007199254740994 BY 2\n  n = n + 1;\nENDREPEAT\n"
         "WRITELOG n, \" \", k - 9007199254740990;\nREPEAT FOR k FROM 5 TO 1\n  n = 100;\nENDREPEAT\nWRITELOG n, \" \", k;\n",
         {"11 1.1 1", "3 6", "3 5"}, 0},
        {"expressions stored at once",
         "a = 7;\nb = 2;\nc = 0.5;\nr = a - b * c;\nWRITELOG r, \" \", a / (b + c), \" \", MOD(a, b + c);\n"
         "r = a / (b + c);\nq = MOD(a, b + c);\nw = (a + b) * (a - b);\nv = 1 - a * b + c;\ny = a * 2 + b * 3 - c;\n"
         "z = 0 - a * b / 4 - 1;\nWRITELOG r, \" \", q, \" \", w, \" \", v, \" \", y, \" \", z;\n"
         "n = 0;\nREPEAT FOR i FROM 1 TO 10\n  n = n + i * 2 - 1;\n  m = MOD(n, 7) * 2 + n;\nENDREPEAT\n"
         "WRITELOG n, \" \", m, \" \", TYPEOF(n), \" \", TYPEOF(m);\n"
         "SUB f(p, q)\n  k = p * 2 - q;\n  RETURN 1 - k * q\nENDSUB\nWRITELOG f(3, 1), \" \", f(0.5, 4);\n",
         {"6 2.8 2", "2.8 2 45 -12.5 19.5 -4.5", "100 104 2 2", "-4 13"}, 0},
        {"appending to strings", strings, {"ababab 6", "5ab", "{1, \"ab\"}", "axy 5abxy", "12 2"}, 0},
        {"appending to a number", "n = 5;\nn = n + \"ab\";\n", {}, 104},
        {"appending to nothing", "v = v + \"ab\";\n", {}, 119},
        {"appending to a local of nothing", "SUB g\n  w = w + \"ab\";\n  RETURN w\nENDSUB\nWRITELOG g();\n", {}, 119},
    };
    for (const tNumberCase& c : cases) {
        for (const etScriptStepSMode mode : {kStepRun, kStepLine, kStepInstruction}) {
            SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(static_cast<int>(mode)));
            CTestManager manager;
            CScript script;
            Compile(script, c.text);
            CScriptVM vm(&manager);
            vm.BeginExecution(&script, 0);
            CScriptError error;
            for (int steps = 0; steps < 100000; ++steps) {
                error = vm.Run(mode);
                if (error.fNumber != kVMStopped)
                    break;
            }
            EXPECT_EQ(manager.fLog, c.log);
            EXPECT_EQ(error.fNumber, c.error);
        }
    }
}
