// The File object of a local document driven directly: a close asked for while a paste transfer
// runs into the document is refused instead of reported as done, and the document outlives it.
#include "app/tarnvaleapp.h"
#include "documents/pastemgr.h"
#include "documents/tarnldoc.h"
#include "script/docproxy.h"
#include "script/scriptvm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class DocProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/docproxy-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
        const std::string path = fFolder + "/text.txt";
        std::ofstream(path, std::ios::binary) << "one\ntwo\n";
        fDocument = new CWKLocalDoc;
        CEditError error;
        ASSERT_TRUE(fDocument->OnOpenDocument(path.c_str(), 0, 0, &error));
        fFile = static_cast<CDocProxyObject*>(fDocument->GetProxy());
        fFile->AddReference();   // the test's own, as a script value's
    }
    void TearDown() override
    {
        if (!fFile->IsOrphan())
            fDocument->OnCloseDocument();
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
        return ok ? 0 : (error.fNumber != 0 ? error.fNumber : -1);
    }

    std::string fFolder;
    CWKLocalDoc* fDocument = nullptr;
    CDocProxyObject* fFile = nullptr;
};

TEST_F(DocProxyTest, CloseDuringPasteTransferIsRefusedAndLaterCloses)
{
    fDocument->fActivePasteManager = new CPasteManager(fDocument, 0, 40, 0, nullptr);
    EXPECT_EQ(Call("CLOS"), 215);
    EXPECT_FALSE(fFile->IsOrphan());
    EXPECT_FALSE(fFile->IsSuspended());

    delete fDocument->fActivePasteManager;
    fDocument->fActivePasteManager = nullptr;
    EXPECT_EQ(Call("CLOS"), 0);
    EXPECT_TRUE(fFile->IsOrphan());
    // Gone: every method says so, Close included.
    EXPECT_EQ(Call("CLOS"), 129);
    EXPECT_EQ(fFile->GetIDString(), CString("File ???"));
}

} // namespace
