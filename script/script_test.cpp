// The script object's symbol table and names.
#include "script/script.h"

#include <gtest/gtest.h>

// Checks a script object from its bare symbol table up to compiled source. The first tests call
// the lookup and store methods directly on an empty script, so the expected ids follow from the
// order in which symbols are created. The later ones compile short in-memory sources and look at
// what results: the listing written to the trace file, and the symbols that the subroutine
// iterator lets through. Each test builds its own script, so ids start again at 1.
TEST(ScriptSymbols, LookupModes)
{
    CScript script;
    const int32_t x = script.FindSymbol("x", kSpaceGlobal, kFindOrCreate);
    const int32_t p = script.FindSymbol("p", kSpaceProperty, kFindOrCreateInSpace);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(p, 2);
    // Globals and properties are seen from every space in modes 0 and 1, not in 2.
    EXPECT_EQ(script.FindSymbol("X", 5, kFindOrCreate), x);
    EXPECT_EQ(script.FindSymbol("P", 5, kFindAnywhere), p);
    EXPECT_EQ(script.FindSymbol("x", 5, kFindInSpace), kSymbolNotFound);
    // The lookup of "X" in mode 1 matched the global and the mode 2 miss created nothing, so only
    // x and p exist.
    EXPECT_EQ(script.GetSymbolCount(), 2);
    // Mode 3 creates in the space even when a global of that name exists.
    const int32_t local = script.FindSymbol("x", 5, kFindOrCreateInSpace);
    EXPECT_EQ(local, 3);
    // The given space is searched before the globals: "x" now yields 3 from space 5, where the
    // same call gave 1 earlier.
    EXPECT_EQ(script.FindSymbol("x", 5, kFindOrCreate), local);
    EXPECT_EQ(script.FindSymbol("y", 5, kFindAnywhere), kSymbolNotFound);
    // The mode 0 miss on "y" used up no id, so after ids 1 to 3 the next is 4.
    EXPECT_EQ(script.GetNextSymbolID(), 4);
    ASSERT_NE(script.GetSymbol(local), nullptr);
    EXPECT_EQ(script.GetSymbol(local)->fSpace, 5);
    EXPECT_EQ(script.GetSymbol(99), nullptr);
    EXPECT_STREQ(script.GetSymbolName(p), "p");
    EXPECT_STREQ(script.GetSymbolName(99), "(Undef symID 99)");
}

TEST(ScriptSymbols, NewestFirstAndOwnedValues)
{
    CScript script;
    script.FindSymbol("a", kSpaceGlobal, kFindOrCreate);
    script.FindSymbol("b", kSpaceGlobal, kFindOrCreate);
    CLLIterator* it = script.GetSymbolTableIterator();
    EXPECT_TRUE(static_cast<CSymbolTableEntry*>(it->Next())->fName == "b");
    EXPECT_TRUE(static_cast<CSymbolTableEntry*>(it->Next())->fName == "a");
    EXPECT_EQ(it->Next(), nullptr);
    delete it;
    // A String value belongs to the symbol and is freed with it or when replaced.
    utSymbolValue value{};
    value.fString = new TDynString("text");
    CSymbolTableEntry* a = script.GetSymbol(1);
    a->Store(kSymString, value);
    utSymbolValue number{};
    number.fInteger = 3;
    a->Store(kSymInteger, number);
    EXPECT_EQ(a->fType, kSymInteger);
    // Storing the integer freed the first string, so the pointer left in value is dead and needs a
    // new object before it is stored again.
    value.fString = new TDynString("again");
    a->Store(kSymString, value);
}

TEST(ScriptNames, CommandNameFallsBackToTheName)
{
    CScript script;
    EXPECT_STREQ(script.GetName(), "");
    script.SetName("Tidy");
    TDynString command;
    script.GetCommandName(command);
    EXPECT_TRUE(command == "Tidy");
    script.SetCommandName(TDynString("Tidy up"));
    script.GetCommandName(command);
    EXPECT_TRUE(command == "Tidy up");
}

#include "foundation/icc.h"
#include "script/linesource.h"
#include "script/scriptmgr.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class CDumpingManager : public CScriptManager {
public:
    int KDumpPCodeAfterCompile() override { return 1; }
};

} // namespace

TEST(ScriptCompile, ListingGoesToTheTraceWithoutStringLiterals)
{
    // mkstemp writes the unique name over the X characters, so this must be a writable array.
    char path[] = "/tmp/ksl_trace_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    OpenTraceFile(path);
    CDumpingManager manager;
    CMemoryScriptLineSource source("password = \"hunter2\";");
    CScript script;
    EXPECT_FALSE(script.CompileFromLineSource(&manager, &source).Error());
    // Close the trace before reading it back, so that buffered text has reached the file.
    CloseTraceFile();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    EXPECT_NE(text.str().find("*** Line 0"), std::string::npos);
    // The literal hunter2 has 7 characters, and the listing shows that length in place of the
    // text.
    EXPECT_NE(text.str().find("LoadImmString     (7 bytes)"), std::string::npos);
    EXPECT_EQ(text.str().find("hunter2"), std::string::npos);
}

TEST(ScriptCompile, SubroutineIteratorSkipsOtherSymbols)
{
    CMemoryScriptLineSource source("x = 1;\nSUB a\nENDSUB\nON COMMAND \"c\"\nENDON\nON STARTUP\nENDON\nSUB b(p)\nENDSUB");
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    CScript::CSubroutineIterator* it = script.GetSubroutineIterator();
    std::string names;
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it->Next()))
        names += std::string(symbol->fName.StringRef()) + " ";
    delete it;
    // Newest first: the variable x, the startup handler and b's parameter p are passed over, while
    // the command handler appears under its stored name $$$c.
    EXPECT_EQ(names, "b $$$c a ");
    EXPECT_EQ(script.GetExternalSubroutineCount(), 3);
}
