// A document window test over a COBOL file with change tags: insert mode, the application's
// clipboard as start-up makes it, and a step that runs the posted commands to their end.
#pragma once

#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"
#include "documents/clipmgr.h"
#include "documents/tarnedoc.h"

namespace conntest {

class TTaggedDocTest : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        fSavedOverwrite = GetTarnvaleApp().fOverwrite;
        GetTarnvaleApp().fOverwrite = 0;
        if (!gClipboardManager) {
            gClipboardManager = new CClipboardManager;
            gClipboardManager->Initialize(nullptr);
            fOwnClipboard = true;
        }
    }
    void TearDown() override
    {
        GetTarnvaleApp().fOverwrite = fSavedOverwrite;
        TDocWindowTest::TearDown();
        if (fOwnClipboard) {
            delete gClipboardManager;
            gClipboardManager = nullptr;
        }
    }
    // Runs the posted commands until none is left, the document waits for nothing and holds
    // every line.
    static bool RunPosted(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [document] {
                GetTarnvaleApp().DispatchCommand();
                return !GetTarnvaleApp().CommandsPending() && !document->IsBusy() && AllLinesCached(document);
            },
            20000);
    }

private:
    int fSavedOverwrite = 0;
    bool fOwnClipboard = false;
};

} // namespace conntest
