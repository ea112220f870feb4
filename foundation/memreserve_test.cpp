/*
 * Follows the reserves from outside, through the message each report shows, since the blocks
 * themselves are private to the implementation. The fixture installs a responder that records each
 * message box and answers OK, and it sets up fresh reserves for each test. Which text comes back
 * tells whether the main reserve was still held when the report was made.
 */
#include "foundation/memreserve.h"

#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The expected wording of the string resources; the tests fail when a resource text changes.
const char kLow[] = "Could not complete the last command because there was not enough memory.";
const char kOut[] = "Could not complete the last command because Yarlo for Windows is out of memory. "
                    "Save your work and exit now!";
const char kCritical[] = "Yarlo for Windows is critically short of memory. Save and exit immediately!";

class MemoryReserves : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r);
            return IDOK;
        });
        ASSERT_EQ(InitializeMemoryAlert(), 1);
        // A failed initialization would have shown its own box; the tests need to start with an
        // empty record.
        ASSERT_TRUE(fShown.empty());
    }
    void TearDown() override
    {
        ReleaseMemoryAlert();
        SetModalResponder(fPrevious);
    }

    // The texts shown since the last call, each checked for its warning icon and OK button.
    std::vector<CString> Shown()
    {
        std::vector<CString> texts;
        for (const TModalRequest& r : fShown) {
            EXPECT_EQ(r.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
            texts.push_back(r.text);
        }
        // Clearing the record makes each check cover only the reports made since the one before.
        fShown.clear();
        return texts;
    }

    TModalResponder fPrevious;
    std::vector<TModalRequest> fShown;
};

} // namespace

TEST_F(MemoryReserves, QuietCriticalReportFreesTheMainReserveSilently)
{
    TellUserAboutMemoryException(TRUE, TRUE);
    EXPECT_TRUE(Shown().empty());
    // The main reserve is gone now: the next critical shortage uses the last one.
    TellUserAboutMemoryException(TRUE, FALSE);
    EXPECT_EQ(Shown(), std::vector<CString>{CString(kCritical)});
    // Quiet has no effect at this stage: both reserves are gone and the critical text still
    // appears.
    TellUserAboutMemoryException(TRUE, TRUE);
    EXPECT_EQ(Shown(), std::vector<CString>{CString(kCritical)});
}

TEST_F(MemoryReserves, IdlePassReArmsTheMainReserve)
{
    TellUserAboutMemoryException(TRUE, FALSE);
    EXPECT_EQ(Shown(), std::vector<CString>{CString(kOut)});
    TryToRecoverRainyDayFund();
    TellUserAboutMemoryException(TRUE, FALSE);
    EXPECT_EQ(Shown(), std::vector<CString>{CString(kOut)});
    // Re-arming again while the reserve exists changes nothing.
    TryToRecoverRainyDayFund();
    TryToRecoverRainyDayFund();
    TellUserAboutMemoryException(TRUE, FALSE);
    TellUserAboutMemoryException(TRUE, FALSE);
    // Repeated re-arming does not stack up reserves. The first report uses the single main block
    // and the second already falls through to the critical text.
    EXPECT_EQ(Shown(), (std::vector<CString>{CString(kOut), CString(kCritical)}));
}

TEST_F(MemoryReserves, NonCriticalReportNeverFreesAnything)
{
    TellUserAboutMemoryException(FALSE, FALSE);
    TellUserAboutMemoryException(FALSE, TRUE);
    EXPECT_EQ(Shown(), (std::vector<CString>{CString(kLow), CString(kLow)}));
    // The out-of-memory text proves that the two reports above left the main reserve in place.
    TellUserAboutMemoryException(TRUE, FALSE);
    EXPECT_EQ(Shown(), std::vector<CString>{CString(kOut)});
}
