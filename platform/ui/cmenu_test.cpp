// Popup menus built item by item.
#include "platform/ui/cmenu.h"

#include <gtest/gtest.h>

namespace {

// Builds one menu out of order, then checks lookups by position and by command, radio marks over
// identifier ranges, and item data.
TEST(Menus, ItemsPositionsMarksAndData)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 10, "ten");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 12, "twelve");
    // Goes in before the separator, moving it to position 2 and "twelve" to 3.
    menu.InsertMenu(1, MF_BYPOSITION | MF_STRING, 11, "eleven");
    menu.InsertMenu(99, MF_BYPOSITION | MF_STRING, 13, "thirteen");   // past the end: appended
    ASSERT_EQ(menu.GetMenuItemCount(), 5);
    EXPECT_EQ(menu.GetMenuItemID(1), 11u);
    EXPECT_EQ(menu.GetMenuItemID(2), 0u);   // the separator
    EXPECT_EQ(menu.GetMenuItemID(5), static_cast<UINT>(-1));
    CString text;
    EXPECT_EQ(menu.GetMenuString(12, text, MF_BYCOMMAND), 6);
    EXPECT_EQ(text, "twelve");
    // Position 4 holds "thirteen", 8 letters, because position 99 was clamped to the end.
    EXPECT_EQ(menu.GetMenuString(4, text, MF_BYPOSITION), 8);

    EXPECT_TRUE(menu.CheckMenuRadioItem(10, 13, 11, MF_BYCOMMAND));
    EXPECT_TRUE(menu.CheckMenuRadioItem(12, 12, 12, MF_BYCOMMAND));   // a range of one keeps 11
    EXPECT_EQ(menu.GetMenuState(11, MF_BYCOMMAND), MF_CHECKED | MFT_RADIOCHECK);
    EXPECT_EQ(menu.GetMenuState(12, MF_BYCOMMAND), MF_CHECKED | MFT_RADIOCHECK);
    // The range 10 to 13 covers both marks set above, so 11 and 12 are cleared together and only
    // 10 stays marked.
    EXPECT_TRUE(menu.CheckMenuRadioItem(10, 13, 10, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuState(11, MF_BYCOMMAND), MF_UNCHECKED);
    EXPECT_EQ(menu.GetMenuState(12, MF_BYCOMMAND), MF_UNCHECKED);
    // An unknown target makes the call fail before it touches the marks.
    EXPECT_FALSE(menu.CheckMenuRadioItem(10, 13, 99, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuState(99, MF_BYCOMMAND), static_cast<UINT>(-1));

    menu.SetMenuItemData(13, 77);
    EXPECT_EQ(menu.GetMenuItemData(13), 77u);
    EXPECT_EQ(menu.GetMenuItemData(10), 0u);
}

} // namespace
