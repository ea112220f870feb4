// The COBOL change-tag page in its sheet, driven as the user does: the Apply button follows the
// page's count of changes that leave a value different from where it started, Apply resets it,
// and a tag longer than eight characters is refused.
#include "app/cobxpage.h"

#include "app/apptesting.h"
#include "resources/dialogs_prefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class COBXPage : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            if (auto* sheet = dynamic_cast<CPropertySheet*>(r.dialog); sheet && fDrive)
                return fDrive(*sheet);
            fShown.push_back(r.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        AppFixture::TearDown();
    }
    std::function<int(CPropertySheet&)> fDrive;
    std::vector<std::string> fShown;
    TModalResponder fPrevious;
};

TEST_F(COBXPage, ApplyFollowsTheChangesThatLeaveAValueNewAndApplyingResetsThem)
{
    CCOBXPropertyPage page;
    page.fPrefix = page.fInitialPrefix = "AB";
    page.fDateFormat = page.fInitialDateFormat = 2;
    page.fDisplayTags = page.fInitialDisplayTags = 1;
    page.Enable(TRUE);
    CPropertySheet sheet("Document Options");
    sheet.AddPage(&page);
    bool driven = false;
    fDrive = [&](CPropertySheet& shown) {
        CPropertyPage& p = *shown.GetActivePage();
        EXPECT_FALSE(shown.IsApplyEnabled());
        // Changed and changed back: nothing to apply.
        p.TypeDlgItemText(IDC_COBX_PREFIX, "X");
        EXPECT_TRUE(shown.IsApplyEnabled());
        p.TypeDlgItemText(IDC_COBX_PREFIX, "AB");
        EXPECT_FALSE(shown.IsApplyEnabled());
        EXPECT_EQ(page.fChangeCount, 0);
        // Changed twice, then back: the count stays at 1 and Apply stays on.
        p.TypeDlgItemText(IDC_COBX_PREFIX, "Y");
        p.TypeDlgItemText(IDC_COBX_PREFIX, "Z");
        p.TypeDlgItemText(IDC_COBX_PREFIX, "AB");
        EXPECT_EQ(page.fChangeCount, 1);
        EXPECT_TRUE(shown.IsApplyEnabled());
        // The check box and the date list count the same way.
        p.ClickDlgItem(IDC_COBX_DISPLAY);
        EXPECT_EQ(page.fChangeCount, 2);
        p.ClickDlgItem(IDC_COBX_DISPLAY);
        EXPECT_EQ(page.fChangeCount, 1);
        // Apply takes the page as it is: the count goes back to 0 and Apply goes off.
        shown.ClickDlgItem(ID_APPLY_NOW);
        EXPECT_EQ(page.fChangeCount, 0);
        EXPECT_FALSE(shown.IsApplyEnabled());
        EXPECT_TRUE(fShown.empty());
        // A full date with the prefix makes a tag of ten characters: Apply refuses it and says so.
        p.ChooseDlgItem(IDC_COBX_DATE, 5);
        EXPECT_TRUE(shown.IsApplyEnabled());
        EXPECT_EQ(std::string(p.GetDlgItemText(IDC_COBX_TAG).GetString()).size(), 10u);
        shown.ClickDlgItem(ID_APPLY_NOW);
        EXPECT_EQ(fShown, std::vector<std::string>{"Tag longer than eight characters."});
        EXPECT_TRUE(shown.IsApplyEnabled()) << "still to apply";
        EXPECT_EQ(page.fChangeCount, 1);
        driven = true;
        shown.ClickDlgItem(IDCANCEL);
        return IDCANCEL;
    };
    sheet.DoModal();
    EXPECT_TRUE(driven);
}

} // namespace
