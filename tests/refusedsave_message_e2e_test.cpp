// A save the host refuses tells the user which file was not saved and why, whether the host's
// reply carries a text of its own or only an error code (whose text then stands in for it). The
// stand-in host server refuses the saves in turn.
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include <QTest>

using namespace conntest;

namespace refusedsavetest {

class RefusedSaveMessage : public THostWaitTest {
protected:
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
};

TEST_F(RefusedSaveMessage, NamesTheFileAndSaysTheSaveFailedWithOrWithoutAHostText)
{
    const char* const kFile = "/home/ann/notes.txt";
    ASSERT_TRUE(StartServer("refusedsave-", false, {{kFile, "one\ntwo\n", ""}}, false,
                            {"--fail", "22:17:1", "--fail", "22:2:1", "--fail", "22:17:1:The disc is full."}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    document->SetSelectionTo(TRCAddress{0, 0});
    QTest::keyClicks(shown.view->GetWidget(), "typed ");
    ASSERT_TRUE(Idle(document));

    const char* const expected[] = {
        // No text: the code's own.
        "Error saving /home/ann/notes.txt on hostd: Bad count (Server error 17).",
        // No text, the code's own ending with a stop: one stop only.
        "Error saving /home/ann/notes.txt on hostd: Internal error: starting line too low. (Server error 2).",
        // The host's text.
        "Error saving /home/ann/notes.txt on hostd: The disc is full.",
    };
    for (const char* text : expected) {
        SCOPED_TRACE(text);
        fShown.clear();
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(Until([&] { return AnyShown("Error saving"); })) << AllShown();
        ASSERT_TRUE(Idle(document));
        EXPECT_EQ(fShown, std::vector<std::string>{text});
        EXPECT_TRUE(document->IsModified());
    }
    EXPECT_EQ(ReadFile(fServer->root + kFile), "one\ntwo\n");
}

} // namespace refusedsavetest
