// An open reply whose flags call an existing file new (and live): the document has no name to
// save under, so a script's Save and Close refuse with "saving a new file requires a filename"
// and nothing that saves reaches the host, neither from them nor from the save of live files
// that every script start makes. The test plays the host.
#include "view/hostdoctesthelp.h"
#include "tests/transientscript.h"

#include "app/tarnvaleapp.h"
#include "platform/ui/msgbox.h"
#include "script/scriptmgr.h"

#include <QTimer>

#include <string>
#include <vector>

using namespace conntest;

namespace spoiledopentest {

class SpoiledOpen : public THostDocOpenTest {
protected:
    void SetUp() override
    {
        THostDocOpenTest::SetUp();
        fSavedStarted = GetTarnvaleApp().fInstanceStarted;
        GetTarnvaleApp().fInstanceStarted = TRUE;   // the idle passes run the script
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
    }
    void TearDown() override
    {
        fRun.End();
        fTicker.stop();
        GetTarnvaleApp().fInstanceStarted = fSavedStarted;
        THostDocOpenTest::TearDown();
    }
    TTransientScript fRun;
    BOOL fSavedStarted = FALSE;
    QTimer fTicker;
};

TEST_F(SpoiledOpen, ANewFilesSaveAndCloseRefuseAndNothingThatSavesIsSent)
{
    struct TCase {
        const char* name;
        int32_t flags;   // the open reply's flags
    } cases[] = {
        {"new file", kOpenNewFile},
        {"new file and live", kOpenNewFile | kOpenLive},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnvaleDoc* document = Open("/home/ann/real.txt");
        ASSERT_NE(document, nullptr);
        TRequest open = Next();
        ASSERT_EQ(open.code(), txOpenFile);
        ASSERT_TRUE(ReplyAndWait(OpenReply(open.tracking(), "/home/ann/real.txt", 0, {IntTag(tagOpenFlags, c.flags)}),
                                 [document] { return document->GetDocState() == kdsOpenOnRemote; }));
        while (!Next(300).body.empty()) {
        }
        ASSERT_TRUE(document->IsNewFile());
        document->fBusy = FALSE;
        document->SetModifiedFlag(TRUE);
        std::vector<std::string> shown;
        SetModalResponder([&](const TModalRequest& r) {
            shown.push_back(r.text.GetString());
            return IDOK;
        });
        ASSERT_TRUE(fRun.Start("d = YARLO.files[1];\nresult = \"\";\n"
                               "TRY\n x = d.Save();\n result = result + \" saved\";\nRECOVER (e)\n"
                               " result = result + \" \" + STRING(e.ErrorNumber);\nENDTRY\n"
                               "TRY\n x = d.Close();\n result = result + \" closed\";\nRECOVER (e)\n"
                               " result = result + \" \" + STRING(e.ErrorNumber);\nENDTRY\n"
                               "ERROR \"result\" + result;\n") ||
                    !shown.empty());
        ASSERT_TRUE(PumpMessagesUntil([] { return !gScriptManager->Running(); }, 10000));
        fRun.End();
        std::string all;
        for (const std::string& s : shown)
            all += s + "\n";
        EXPECT_NE(all.find("result 207 207"), std::string::npos) << all;
        // Nothing the host would take for a save.
        for (TRequest r = Next(300); !r.body.empty(); r = Next(300)) {
            if (r.code() != txCloseFile)
                continue;
            const int32_t flags = r.Int(tagCloseFlags);
            EXPECT_EQ(flags & (kCloseSaveFirst | kCloseStayOpen | kCloseSaveAs), 0) << "close flags " << flags;
        }
        EXPECT_TRUE(document->IsModified());
        CloseAndDrain(document);
    }
}

} // namespace spoiledopentest
