// The application's commands on host documents: the document options sheet (its pages' changes
// travel to the host as one update, and the document may go while its sheet is open) and Save
// All, which saves each modified document in turn.
#include "app/docoptpage.h"
#include "app/tabspage.h"
#include "app/tarnvaleapp.h"
#include "view/hostdoctesthelp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/propsheet.h"
#include "resources/dialogs_prefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace conntest;

class HostDocumentInTheApplication : public THostDocOpenTest {
protected:
    // Opens a file of `lines` lines and consumes the requests that follow the open reply.
    CTarnvaleDoc* OpenFile(const char* path, int32_t lines)
    {
        CTarnvaleDoc* document = Open(path);
        if (!document)
            return nullptr;
        TRequest open = Next();
        if (!ReplyAndWait(OpenReply(open.tracking(), path, lines),
                          [document] { return document->GetDocState() == kdsOpenOnRemote; }))
            return nullptr;
        EXPECT_EQ(Next().code(), txUpdateAttribute);   // the tab update of the open
        while (!Next(300).body.empty()) {
        }
        return document;
    }
};

// The sheet's Apply sends one update with everything the host keeps; OK while the host has not
// answered yet sends nothing more, and the late reply ends the busy state.
TEST_F(HostDocumentInTheApplication, OptionsSheetSendsOneUpdateAndALateReplyFinishesIt)
{
    CTarnvaleDoc* document = Open("/home/ann/opts.txt");
    ASSERT_NE(document, nullptr);
    TRequest open = Next();
    ASSERT_TRUE(ReplyAndWait(OpenReply(open.tracking(), "/home/ann/opts.txt", 10, {IntTag(tagLanguageType, 7)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    while (!Next(300).body.empty()) {
    }
    DWORD tracking = 0;
    TModalResponder old = SetModalResponder([&](const TModalRequest& r) -> int {
        auto* sheet = r.kind == TModalRequest::Dialog ? dynamic_cast<CPropertySheet*>(r.dialog) : nullptr;
        if (!sheet)
            return IDOK;
        auto* options = static_cast<CDocOptionsPropertyPage*>(sheet->GetPage(0));
        EXPECT_TRUE(options->IsDlgItemVisible(IDC_OPT_LANGUAGE));
        options->ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        options->TypeDlgItemText(IDC_OPT_RECORD_LENGTH, "100");
        EXPECT_TRUE(sheet->SetActivePage(3));
        auto* tabs = static_cast<CTabsPropertyPage*>(sheet->GetPage(3));
        tabs->TypeDlgItemText(IDC_TABS_AT, "3");
        tabs->ClickDlgItem(IDC_TABS_AT_SET);
        sheet->ClickDlgItem(ID_APPLY_NOW);
        TRequest update = Next();
        EXPECT_EQ(update.code(), txUpdateAttribute);
        EXPECT_EQ(update.Int(tagConvertTabsToSpaces), 1);
        EXPECT_EQ(update.Int(tagDocumentWidth), 100);
        EXPECT_TRUE(update.packet().HasTag(tagCompressedTabs));
        EXPECT_FALSE(update.packet().HasTag(tagLanguageType));
        EXPECT_EQ(update.Text(tagFileHandle), kHandle);
        EXPECT_TRUE(document->IsBusy());
        EXPECT_EQ(document->GetActivityString(), "Setting...");
        tracking = update.tracking();
        sheet->ClickDlgItem(IDOK);
        EXPECT_TRUE(sheet->IsEnded());
        EXPECT_TRUE(Quiet());
        return IDOK;
    });
    document->OnEditOptions();
    SetModalResponder(old);
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, tracking, {IntTag(tagDocumentWidth, 100)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_EQ(document->GetDocumentWidth(), 100);
    EXPECT_TRUE(document->fConvertTabsToSpaces);
    EXPECT_TRUE(document->fTabBitmap[0] & 0x20);   // column 3
    EXPECT_EQ(document->fTabBitmapSubstitute, nullptr);
    CloseAndDrain(document);
}

// The connection goes while the document's sheet is open: the sheet ends, and nothing of the
// document is touched or sent afterwards.
TEST_F(HostDocumentInTheApplication, TheDocumentGoesWhileItsSheetIsOpen)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/gone.txt", 10);
    ASSERT_NE(document, nullptr);
    bool endedByLoss = false;
    TModalResponder old = SetModalResponder([&](const TModalRequest& r) -> int {
        auto* sheet = r.kind == TModalRequest::Dialog ? dynamic_cast<CPropertySheet*>(r.dialog) : nullptr;
        if (!sheet)
            return IDOK;
        auto* options = static_cast<CDocOptionsPropertyPage*>(sheet->GetPage(0));
        options->ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        EXPECT_TRUE(sheet->SetActivePage(3));
        GetEditorApp().CloseDocumentsForConnection(fPair->connection);
        endedByLoss = sheet->IsEnded();
        sheet->ClickDlgItem(IDOK);
        return IDOK;
    });
    document->OnEditOptions();
    SetModalResponder(old);
    EXPECT_TRUE(endedByLoss);
    EXPECT_FALSE(Alive(document));
    EXPECT_TRUE(Quiet());
}

TEST_F(HostDocumentInTheApplication, SaveAllSavesEachModifiedDocumentInTurnAndAFailedSaveStopsIt)
{
    CTarnvaleDoc* a = OpenFile("/home/ann/a.txt", 3);
    CTarnvaleDoc* b = OpenFile("/home/ann/b.txt", 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CTarnvaleApp& app = GetTarnvaleApp();
    const int32_t save = kCloseSaveFirst | kCloseStayOpen;

    // Both saved, one after the other; the walk then ends.
    a->SetModifiedFlag(TRUE);
    b->SetModifiedFlag(TRUE);
    app.OnFileSaveAll();
    TRequest first = Next();
    ASSERT_EQ(first.code(), txCloseFile);
    EXPECT_EQ(first.Int(tagCloseFlags) & save, save);
    Reply(Tagged(txCloseFile, first.tracking(), {}));
    TRequest second = Next();
    ASSERT_EQ(second.code(), txCloseFile);
    EXPECT_EQ(second.Int(tagCloseFlags) & save, save);
    ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, second.tracking(), {}), [&] { return app.fSaveAllList == nullptr; }));
    EXPECT_FALSE(a->IsModified());
    EXPECT_FALSE(b->IsModified());

    // The first save fails: its message is shown and the other document is left alone.
    a->SetModifiedFlag(TRUE);
    b->SetModifiedFlag(TRUE);
    app.OnFileSaveAll();
    first = Next();
    ASSERT_EQ(first.code(), txCloseFile);
    ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, first.tracking(), {IntTag(tagErrorCode, 46), TextTag(tagErrorText, "changed on disk")}),
                             [&] { return app.fSaveAllList == nullptr; }));
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{"Error saving /home/ann/a.txt on pair: changed on disk."});
}

} // namespace
