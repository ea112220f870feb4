#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ModalResponder, RecordsTextAndIconAndAnswers)
{
    std::vector<TModalRequest> seen;
    int depthInside = -1;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        seen.push_back(r);
        depthInside = GetModalDepth();
        return IDNO;
    });
    EXPECT_EQ(AfxMessageBox("Save changes?", MB_YESNO | MB_ICONQUESTION, 12), IDNO);
    SetModalResponder(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Save changes?");
    EXPECT_EQ(seen[0].type & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_EQ(seen[0].id, 12u);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(GetModalDepth(), 0);
}
