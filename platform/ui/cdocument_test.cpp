// Documents, views, frames and templates: who holds whom, who is told of changes, and who goes
// when a document closes.
#include "platform/ui/cdoctemplate.h"
#include "platform/ui/cdocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared record of events in the order they happen. Entries written while one test tears down its
// objects stay until the next SetUp clears them.
std::vector<std::string> gLog;

// Logs its calls under its own name. OnInitialUpdate does not call the base, so an initial update
// leaves "view initial" and no "view hint 0" entry.
class TView : public CView {
public:
    explicit TView(std::string name) : fName(std::move(name)) {}
    ~TView() override { gLog.push_back("~" + fName); }
    void OnUpdate(CView* sender, LPARAM hint, CObject*) override
    {
        gLog.push_back(fName + " hint " + std::to_string(hint) + (sender ? " from sender" : ""));
    }
    void OnInitialUpdate() override { gLog.push_back(fName + " initial"); }
    std::string fName;
};

class TDocument : public CDocument {
public:
    ~TDocument() override { gLog.push_back("~doc"); }
    BOOL OnOpenDocument(const char* path) override
    {
        gLog.push_back(std::string("open ") + path);
        return fOpenSucceeds;
    }
    BOOL OnNewDocument() override
    {
        gLog.push_back("new");
        return TRUE;
    }
    // Static because OpenDocumentFile creates the document and calls OnOpenDocument before the
    // test gets a pointer to it.
    static BOOL fOpenSucceeds;
};
BOOL TDocument::fOpenSucceeds = TRUE;

class DocumentModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog.clear();
        // The flag outlives each test, so a FALSE set by one would make later opens fail.
        TDocument::fOpenSucceeds = TRUE;
        fTemplate.SetCreators([] { return new TDocument; }, [] { return new CFrameWnd; },
                              [] { return new TView("view"); });
    }
    CMultiDocTemplate fTemplate{"Untitled"};
};

TEST_F(DocumentModel, UpdatesReachEveryViewButTheSender)
{
    TDocument document;
    // The document lives on the stack, so OnCloseDocument must never delete it.
    document.m_bAutoDelete = FALSE;
    // Declared after the document and so destroyed before it: the remaining view leaves a document
    // that still exists.
    CFrameWnd frame;
    auto* a = new TView("a");
    auto* b = new TView("b");
    frame.AddView(a, &document);
    frame.AddView(b, &document);
    EXPECT_EQ(document.GetViewCount(), 2);
    EXPECT_EQ(frame.GetActiveView(), a);
    EXPECT_EQ(a->GetParentFrame(), &frame);
    document.UpdateAllViews(nullptr, 6);
    // With a as sender only b is told, which gives the single "b hint 1 from sender" entry; the
    // null sender above excludes nobody.
    document.UpdateAllViews(a, 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a hint 6", "b hint 6", "b hint 1 from sender"}));
    delete b;   // a view that goes leaves its document and frame
    EXPECT_EQ(document.GetViewCount(), 1);
    EXPECT_EQ(frame.GetViews().GetCount(), 1);
}

TEST_F(DocumentModel, OpeningMakesTheDocumentItsFrameAndViewAndRunsTheInitialUpdate)
{
    CDocument* document = fTemplate.OpenDocumentFile("/tmp/a.txt");
    ASSERT_NE(document, nullptr);
    // The load is logged before the view's initial update, since the frame and view are made only
    // once loading has succeeded.
    EXPECT_EQ(gLog, (std::vector<std::string>{"open /tmp/a.txt", "view initial"}));
    EXPECT_EQ(fTemplate.GetDocumentCount(), 1);
    EXPECT_EQ(document->GetDocTemplate(), &fTemplate);
    ASSERT_EQ(document->GetViewCount(), 1);
    POSITION pos = document->GetFirstViewPosition();
    CView* view = document->GetNextView(pos);
    ASSERT_NE(view->GetParentFrame(), nullptr);
    EXPECT_TRUE(view->GetParentFrame()->IsShown());
    EXPECT_EQ(view->GetParentFrame()->GetActiveDocument(), document);

    // Closing takes the frame, the view and the document away.
    gLog.clear();
    // Auto-delete is still on here: deleting the frame logs "~view", then the document deletes
    // itself and logs "~doc". The pointer is dangling from here on, so the checks below use only
    // the log and the template.
    document->OnCloseDocument();
    EXPECT_EQ(gLog, (std::vector<std::string>{"~view", "~doc"}));
    EXPECT_EQ(fTemplate.GetDocumentCount(), 0);
}

TEST_F(DocumentModel, ADocumentThatFailsToOpenOrGetsNoFrameIsDestroyed)
{
    TDocument::fOpenSucceeds = FALSE;
    EXPECT_EQ(fTemplate.OpenDocumentFile("/tmp/missing"), nullptr);
    // No view entry appears, because a failed load returns before CreateNewFrame is called.
    EXPECT_EQ(gLog, (std::vector<std::string>{"open /tmp/missing", "~doc"}));
    EXPECT_EQ(fTemplate.GetDocumentCount(), 0);

    gLog.clear();
    TDocument::fOpenSucceeds = TRUE;
    CMultiDocTemplate noFrames;
    // Null creators become empty functions, so CreateNewFrame returns null. By then the document
    // has run OnNewDocument, hence "new" before "~doc".
    noFrames.SetCreators([] { return new TDocument; }, nullptr, nullptr);
    EXPECT_EQ(noFrames.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string>{"new", "~doc"}));
    EXPECT_EQ(noFrames.GetDocumentCount(), 0);
}

TEST_F(DocumentModel, ADocumentWithoutAutoDeleteSurvivesItsClose)
{
    CDocument* document = fTemplate.OpenDocumentFile(nullptr);
    ASSERT_NE(document, nullptr);
    // Set only after opening, because the template's document creator leaves the flag at its
    // default of TRUE.
    document->m_bAutoDelete = FALSE;
    document->OnCloseDocument();
    EXPECT_EQ(document->GetViewCount(), 0);
    EXPECT_EQ(fTemplate.GetDocumentCount(), 0);
    EXPECT_EQ(document->GetDocTemplate(), nullptr);
    // With auto-delete off the close leaves the object to its holder, so the test has to delete
    // it.
    delete document;
}

TEST_F(DocumentModel, TemplatesKeepEachDocumentOnceInOrder)
{
    TDocument first, second;
    first.m_bAutoDelete = second.m_bAutoDelete = FALSE;
    fTemplate.AddDocument(&first);
    fTemplate.AddDocument(&second);
    // The repeated add is ignored: the count stays 2 and first keeps its place ahead of second.
    fTemplate.AddDocument(&first);
    ASSERT_EQ(fTemplate.GetDocumentCount(), 2);
    POSITION pos = fTemplate.GetFirstDocPosition();
    EXPECT_EQ(fTemplate.GetNextDocument(pos), &first);
    EXPECT_EQ(fTemplate.GetNextDocument(pos), &second);
    // Another template takes a document over; the first forgets it.
    CMultiDocTemplate other;
    other.AddDocument(&first);
    EXPECT_EQ(fTemplate.GetDocumentCount(), 1);
    EXPECT_EQ(first.GetDocTemplate(), &other);
    other.RemoveDocument(&first);
    fTemplate.RemoveDocument(&second);
    // Removing a document that is no longer listed changes nothing.
    fTemplate.RemoveDocument(&second);
    EXPECT_EQ(fTemplate.GetDocumentCount(), 0);
}

} // namespace
