// File > Disconnect chosen with the mouse while the connection has documents with changes: each
// document asks whether to save its changes, Cancel keeps the connection and the documents not
// yet asked, and once every document has gone the connection closes. Documents on another host
// stay open. The served files are compared byte for byte.
#include "tests/framelivetest.h"
#include "tests/menupathhelp.h"

#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace conntest;

namespace {

class DisconnectLive : public TMainFrameLiveTest {
protected:
    void SetUp() override
    {
        TMainFrameLiveTest::SetUp();
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            const std::string text = request.text.GetString();
            fAsked.push_back(text);
            for (const auto& [name, answer] : fAnswers)
                if (text == "Save changes to hostd: /home/ann/" + name + "?")
                    return answer;
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        TMainFrameLiveTest::TearDown();
    }

    // Opens the host file of the connection into its window.
    CTarnvaleDoc* OpenOn(const char* connection, const std::string& path)
    {
        auto* tmpl = static_cast<CRemoteDocTemplate*>(GetTarnvaleApp().fDocTemplates[0]);
        CString name = (std::string(connection) + ":" + path).c_str();
        CTarnvaleDoc* document = tmpl->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false);
        if (!fHostDocs.WaitUntilOpen(document) || !AllLinesCached(document))
            return nullptr;
        QApplication::processEvents();
        return document;
    }
    // Types the text at the start of the document's first line with its view's keyboard, then
    // leaves the line.
    bool TypeInto(CTarnvaleDoc* document, const char* text)
    {
        CView* view = document->GetFrontmostView();
        if (!view)
            return false;
        document->SetSelectionTo(TRCAddress{0, 0});
        QTest::keyClicks(view->GetWidget(), text);
        QTest::keyClick(view->GetWidget(), Qt::Key_Down);
        return PumpMessagesUntil(
            [&] { return document->IsModified() && !document->IsBusy() && !GetTarnvaleApp().CommandsPending(); }, 10000);
    }
    // File > Disconnect > the connection, each with a mouse click.
    void ChooseDisconnect(const char* connection) { ChooseMenuPath(fFrame, {"&File", "&Disconnect", connection}); }
    static bool Live(CKServerConnection* connection)
    {
        return GetHostServices().GetLiveConnections().Find(connection) != nullptr;
    }
    // Waits until the close sequence has nothing left to do.
    bool Settled()
    {
        return PumpMessagesUntil(
            [] {
                const CTarnvaleApp& app = GetTarnvaleApp();
                return !app.fCloseList && !app.fClosingOneConnection && !app.CommandsPending();
            },
            10000);
    }

    std::map<std::string, int> fAnswers;   // the answer to each file's save question
    std::vector<std::string> fAsked;
    TModalResponder fPrevious;
    std::unique_ptr<THostd> fOther;
};

TEST_F(DisconnectLive, EachDocumentAsksToSaveCancelKeepsTheConnectionAndTheLastCloseEndsIt)
{
    fServer = StartAnnServer("disconnect-hpux-", false,
                             {{"/home/ann/one.c", "int one;\n", ""},
                              {"/home/ann/two.c", "int two;\n", ""},
                              {"/home/ann/three.c", "int three;\n", ""}});
    fOther = StartAnnServer("disconnect-other-", false, {{"/home/ann/other.c", "int other;\n", ""}});
    ASSERT_GT(fServer->port, 0);
    ASSERT_GT(fOther->port, 0);
    CKServerConnection* hostd = LogInAndWait(fServer->port, false, "hostd");
    CKServerConnection* other = LogInAndWait(fOther->port, false, "other");
    ASSERT_NE(hostd, nullptr);
    ASSERT_NE(other, nullptr);
    CTarnvaleDoc* one = OpenOn("hostd", "/home/ann/one.c");
    CTarnvaleDoc* two = OpenOn("hostd", "/home/ann/two.c");
    CTarnvaleDoc* three = OpenOn("hostd", "/home/ann/three.c");   // no changes: closes without a question
    CTarnvaleDoc* kept = OpenOn("other", "/home/ann/other.c");
    ASSERT_TRUE(one && two && three && kept);
    ASSERT_TRUE(TypeInto(one, "ONE"));
    ASSERT_TRUE(TypeInto(two, "TWO"));
    ASSERT_TRUE(TypeInto(kept, "KEPT"));

    // Cancel at the first question: that document and the connection stay, nothing is saved.
    fAnswers = {{"one.c", IDCANCEL}, {"two.c", IDCANCEL}};
    ChooseDisconnect("hostd");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Settled());
    ASSERT_EQ(fAsked.size(), 1u);
    const std::string cancelled = fAsked[0];
    CTarnvaleDoc* asked = cancelled.find("one.c") != std::string::npos ? one : two;
    EXPECT_TRUE(fHostDocs.Alive(asked));
    EXPECT_TRUE(asked->IsModified());
    EXPECT_TRUE(Live(hostd));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/one.c"), "int one;\n");
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/two.c"), "int two;\n");
    EXPECT_TRUE(fHostDocs.Alive(kept));

    // Again: one saved, two's changes dropped; then the connection closes, the other host's
    // document stays open with its changes, and no other box was shown.
    fAsked.clear();
    fAnswers = {{"one.c", IDYES}, {"two.c", IDNO}};
    ChooseDisconnect("hostd");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Live(hostd); }, 10000)) << "the connection stayed";
    std::vector<std::string> expected = {"Save changes to hostd: /home/ann/one.c?",
                                         "Save changes to hostd: /home/ann/two.c?"};
    if (fAsked.size() == 2 && fAsked[0] != expected[0])
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(fAsked, expected);
    EXPECT_FALSE(fHostDocs.Alive(one));
    EXPECT_FALSE(fHostDocs.Alive(two));
    EXPECT_FALSE(fHostDocs.Alive(three));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/one.c"), "ONEint one;\n");
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/two.c"), "int two;\n");
    ASSERT_TRUE(fHostDocs.Alive(kept));
    EXPECT_TRUE(kept->IsModified());
    EXPECT_TRUE(Live(other));
    EXPECT_EQ(ReadFile(fOther->root + "/home/ann/other.c"), "int other;\n");
    kept->SetModifiedFlag(FALSE);
}

TEST_F(DisconnectLive, AConnectionWithoutDocumentsClosesAtOnce)
{
    fServer = StartAnnServer("disconnect-empty-", false, {{"/home/ann/one.c", "int one;\n", ""}});
    ASSERT_GT(fServer->port, 0);
    CKServerConnection* hostd = LogInAndWait(fServer->port, false, "hostd");
    ASSERT_NE(hostd, nullptr);
    ChooseDisconnect("hostd");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpMessagesUntil([&] { return !Live(hostd); }, 10000));
    EXPECT_TRUE(fAsked.empty());
}

} // namespace
