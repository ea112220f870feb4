// The File object of a local document driven directly: a close asked for while a paste transfer
// runs into the document is refused instead of reported as done, and the document outlives it;
// arguments that do not go together are refused naming the one that does not fit.
#include "documents/editorapp.h"
#include "documents/pastemgr.h"
#include "documents/tarnldoc.h"
#include "script/docproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Every test runs against its own folder and two-line file, opened as a real local document, so
// closing one or leaving it in an odd state cannot affect the next.
class DocProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/docproxy-test-XXXXXX";
        // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
        const std::string path = fFolder + "/text.txt";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the document opens it.
        std::ofstream(path, std::ios::binary) << "one\ntwo\n";
        fDocument = new CWKLocalDoc;
        CEditError error;
        ASSERT_TRUE(fDocument->OnOpenDocument(path.c_str(), 0, 0, &error));
        fFile = static_cast<CDocProxyObject*>(fDocument->GetProxy());
        fFile->AddReference();   // the test's own, as a script value's
    }
    void TearDown() override
    {
        // A test may have closed the document itself. The proxy is then an orphan and fDocument
        // points to an object that is gone, so only the proxy may be asked.
        if (!fFile->IsOrphan())
            fDocument->OnCloseDocument();
        // Released last: the test's reference keeps the proxy alive through the close above, which
        // vacates it, and through the orphan check.
        fFile->Release();
        (void)!std::system(("rm -rf '" + fFolder + "'").c_str());
    }
    // Calls a method without arguments; the error number, 0 on success.
    long Call(const char (&id)[5], bool* pending = nullptr)
    {
        etSymbolType type = kSymNotSupplied;
        utSymbolValue value{};
        bool waits = false;
        CScriptError error;
        const bool ok = fFile->CallMethod(type, value, waits, FourCharCode(id), 0, nullptr, error);
        if (pending)
            *pending = waits;
        // A failure that left no error number comes back as -1, so it cannot pass for the 0 of a
        // success.
        return ok ? 0 : (error.fNumber != 0 ? error.fNumber : -1);
    }

    // Calls a method with named arguments (a record the test fills); the error it leaves.
    CScriptError CallNamed(const char (&id)[5], const std::function<void(CScriptRecord&)>& fill)
    {
        // The named arguments travel as one record in a single stack element. The count
        // kNamedArgumentCount, in place of a number of arguments, tells CallMethod to read that
        // element by names.
        auto* record = new CScriptRecord;
        fill(*record);
        tScriptStackElement argument{};
        argument.fType = kSymRecord;
        argument.fValue.fRecord = record;
        etSymbolType type = kSymNotSupplied;
        utSymbolValue value{};
        bool waits = false;
        CScriptError error;
        fFile->CallMethod(type, value, waits, FourCharCode(id), kNamedArgumentCount, &argument, error);
        // A result of record or string type is a heap object that falls to the caller, so it is
        // freed here; the tests look at the error alone.
        if (type == kSymRecord)
            delete value.fRecord;
        else if (type == kSymString)
            delete value.fString;
        // The argument record stays the caller's and is freed only after the call has returned.
        delete record;
        return error;
    }

    std::string fFolder;
    CWKLocalDoc* fDocument = nullptr;
    CDocProxyObject* fFile = nullptr;
};

TEST_F(DocProxyTest, CloseDuringPasteTransferIsRefusedAndLaterCloses)
{
    // Setting the active paste manager by hand is enough to make the document count as being
    // pasted into; no transfer has to run.
    fDocument->fActivePasteManager = new CPasteManager(fDocument, 0, 40, 0, nullptr);
    // The refusal must come at once as error 215, with the document still attached and the script
    // not left waiting for a close that will not happen.
    EXPECT_EQ(Call("CLOS"), 215);
    EXPECT_FALSE(fFile->IsOrphan());
    EXPECT_FALSE(fFile->IsSuspended());

    // The manager is deleted and its pointer cleared before the second close, so that the document
    // finds no transfer and no stale pointer. The same call then succeeds, which shows that the
    // refusal left nothing behind.
    delete fDocument->fActivePasteManager;
    fDocument->fActivePasteManager = nullptr;
    EXPECT_EQ(Call("CLOS"), 0);
    EXPECT_TRUE(fFile->IsOrphan());
    // Gone: every method says so, Close included.
    EXPECT_EQ(Call("CLOS"), 129);
    EXPECT_EQ(fFile->GetIDString(), CString("File ???"));
}

// Builds the nested record that position arguments such as Start take. CallNamed deletes only the
// outermost record, so a nested one belongs to the item it is put in.
CScriptRecord* Location(int line, int column)
{
    auto* location = new CScriptRecord;
    location->Concatenate(new CScriptRecordItem(TDynString("Line"), static_cast<int32_t>(line)));
    location->Concatenate(new CScriptRecordItem(TDynString("Column"), static_cast<int32_t>(column)));
    return location;
}

// The three overloads pick the item's type from the value: 3 makes an integer item, "o" a text
// item and a record pointer a nested record.
void Add(CScriptRecord& record, const char* name, int32_t value)
{
    record.Concatenate(new CScriptRecordItem(TDynString(name), value));
}

void Add(CScriptRecord& record, const char* name, const char* text)
{
    record.Concatenate(new CScriptRecordItem(TDynString(name), text));
}

void Add(CScriptRecord& record, const char* name, CScriptRecord* value)
{
    record.Concatenate(new CScriptRecordItem(TDynString(name), value));
}

TEST_F(DocProxyTest, ArgumentsThatDoNotGoTogetherAreNamed)
{
    // Each row holds a method, the arguments to give it and the parameter the error must name.
    // That is the one that does not fit beside the others, or, when a required choice is left out
    // altogether, a parameter that was not given: Select without arguments names StartLine.
    struct {
        const char* what;
        char method[5];
        std::function<void(CScriptRecord&)> fill;
        const char* named;
    } cases[] = {
        {"Find: Pattern besides String", "FIND", [](CScriptRecord& r) { Add(r, "String", "o"), Add(r, "Pattern", "t*"); }, "Pattern"},
        {"Find: Regexp besides String", "FIND", [](CScriptRecord& r) { Add(r, "String", "o"), Add(r, "Regexp", "t."); }, "Regexp"},
        {"Find: StartAtTop besides SelectionOnly", "FIND",
         [](CScriptRecord& r) { Add(r, "String", "o"), Add(r, "SelectionOnly", 1), Add(r, "StartAtTop", 1); }, "StartAtTop"},
        {"Find: RightColumn left of LeftColumn", "FIND",
         [](CScriptRecord& r) { Add(r, "String", "o"), Add(r, "LeftColumn", 3), Add(r, "RightColumn", 1); }, "RightColumn"},
        {"Find: another parameter besides SearchSpec", "FIND",
         [](CScriptRecord& r) {
             // String is inside the nested record and Backwards beside it, so the conflict lies
             // between the two levels and the outer parameter is the one named.
             auto* spec = new CScriptRecord;
             Add(*spec, "String", "o");
             Add(r, "SearchSpec", spec);
             Add(r, "Backwards", 1);
         },
         "Backwards"},
        {"FindAll: Regexp besides String", "FALL", [](CScriptRecord& r) { Add(r, "String", "o"), Add(r, "Regexp", "t."); }, "Regexp"},
        {"Select: nothing", "SELE", [](CScriptRecord&) {}, "StartLine"},
        {"Select: EndColumn without StartColumn", "SELE", [](CScriptRecord& r) { Add(r, "StartLine", 1), Add(r, "EndColumn", 2); }, "EndColumn"},
        {"Select: Start besides StartLine", "SELE", [](CScriptRecord& r) { Add(r, "StartLine", 1), Add(r, "Start", Location(1, 1)); }, "Start"},
        {"Select: a Range made Rectangular", "SELE",
         [](CScriptRecord& r) {
             auto* range = new CScriptRecord;
             range->Concatenate(new CScriptRecordItem(TDynString(""), Location(1, 1)));
             Add(r, "Range", range);
             Add(r, "Rectangular", 1);
         },
         "Rectangular"},
        {"Tabs: no setting", "TABS", [](CScriptRecord&) {}, "SetAt"},
        {"Tabs: two settings", "TABS", [](CScriptRecord& r) { Add(r, "SetAt", 3), Add(r, "ClearAt", 4); }, "ClearAt"},
        {"SelectAll takes no arguments", "SELA", [](CScriptRecord& r) { Add(r, "Everything", 1); }, "Everything"},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        CScriptError error = CallNamed(c.method, c.fill);
        EXPECT_EQ(error.fNumber, 125);
        EXPECT_EQ(std::string(error.fStringParameter.GetString()), c.named);
        // The message text includes the script's name. No script runs here, so the test supplies
        // one before asking for the text.
        error.fScriptName = "probe";
        EXPECT_EQ(std::string(error.GetMessageText().GetString()),
                  std::string("Line 1 of script probe: incompatible method parameter ") + c.named + ".");
        // A refused call must leave no wait behind. All rows use the same object, and a waiting
        // one would take the next row's call for the repeat of this one.
        EXPECT_FALSE(fFile->IsSuspended());
    }
}

TEST_F(DocProxyTest, AnArgumentBeyondTheParametersIsNamedByItsPosition)
{
    // Only the types are set; the empty braces zero the values, which do not matter because the
    // calls fail on the number of arguments.
    tScriptStackElement arguments[2]{};
    arguments[0].fType = kSymInteger;
    arguments[1].fType = kSymInteger;
    etSymbolType type = kSymNotSupplied;
    utSymbolValue value{};
    bool waits = false;
    CScriptError error;
    // SelectAll and Activate take none.
    EXPECT_FALSE(fFile->CallMethod(type, value, waits, FourCharCode("SELA"), 1, arguments, error));
    EXPECT_EQ(error.fNumber, 125);
    // An argument given by position has no name to report, so the error carries its position as
    // text, counted from 1.
    EXPECT_EQ(std::string(error.fStringParameter.GetString()), "1");
    // A fresh error makes sure the second check cannot be met by what the first call left.
    error = CScriptError();
    // With two surplus arguments the first is reported: the message says parameter 1, not 2.
    EXPECT_FALSE(fFile->CallMethod(type, value, waits, FourCharCode("ACT "), 2, arguments, error));
    error.fScriptName = "probe";
    EXPECT_EQ(std::string(error.GetMessageText().GetString()), "Line 1 of script probe: incompatible method parameter 1.");
}

} // namespace
