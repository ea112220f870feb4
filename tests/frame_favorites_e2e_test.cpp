// The Favorites folders: the nested File > Favorites popup, the insert menu of the editor view,
// the naming dialog driven through the modal responder, and the folders kept in the INI file.
#include "app/apptesting.h"
#include "documents/favorites.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Texts(const CMenu* menu)
{
    std::vector<std::string> texts;
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        CString text;
        menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        texts.push_back(text.GetString());
    }
    return texts;
}

TEST(FavoritesMenu, RootItemsAreNumberedAndFoldersNest)
{
    CHierarchicalList list;
    list.AddCategory("Work:Scripts");
    list.AddCategory("Work");            // sorts before its subfolder
    list.AddCategory("Old:Stuff");       // parent missing: no popup, its items hidden
    list.BeginHierarchicalMenu();
    for (int i = 0; i < 37; ++i)
        EXPECT_TRUE(list.AddItemToHierarchicalMenu(":", std::string(1, 'f').append(std::to_string(i)).c_str(), 0xA700 + i, i, kPrependNumbers));
    EXPECT_TRUE(list.AddItemToHierarchicalMenu("Work:Scripts", "s.ksl", 0xA780, 100, kPrependNumbers));
    EXPECT_FALSE(list.AddItemToHierarchicalMenu("Old:Stuff", "lost.txt", 0xA781, 101, kPrependNumbers));
    EXPECT_FALSE(list.AddItemToHierarchicalMenu("Nowhere", "x", 0xA782, 102, kPrependNumbers));
    std::unique_ptr<CMenu> menu(list.FinishHierarchicalMenu());
    ASSERT_TRUE(menu);
    const std::vector<std::string> root = Texts(menu.get());
    ASSERT_EQ(root.size(), 1u + 37u);
    EXPECT_EQ(root[0], "Work");
    EXPECT_EQ(root[1], "&1 f0");
    EXPECT_EQ(root[9], "&9 f8");
    EXPECT_EQ(root[10], "&A f9");
    EXPECT_EQ(root[35], "&Z f34");
    EXPECT_EQ(root[36], "f35");   // from the 36th on, no number
    CMenu* work = menu->GetSubMenu(0);
    ASSERT_TRUE(work);
    ASSERT_EQ(Texts(work), std::vector<std::string>{"Scripts"});
    EXPECT_EQ(Texts(work->GetSubMenu(0)), std::vector<std::string>{"&1 s.ksl"});
    EXPECT_EQ(list.LookupCommandNumber(0xA780), 100);
    EXPECT_EQ(list.LookupCommandNumber(0xA781), -1);
}

TEST(FavoritesMenu, OnlyTheFirst256ItemsCanBeLookedUp)
{
    CHierarchicalList list;
    list.BeginHierarchicalMenu();
    for (int i = 0; i < 260; ++i)
        list.AddItemToHierarchicalMenu("", "f", 0x9000 + i, i, 0);
    std::unique_ptr<CMenu> menu(list.FinishHierarchicalMenu());
    EXPECT_EQ(menu->GetMenuItemCount(), 260);
    EXPECT_EQ(list.LookupCommandNumber(0x9000 + 255), 255);
    EXPECT_EQ(list.LookupCommandNumber(0x9000 + 256), -1);
}

TEST(FavoritesMenu, InsertMenuCommandsNameTheirFolder)
{
    CHierarchicalList list;
    list.AddCategory("Work");
    list.AddCategory("Work:Scripts");
    list.AddCategory("Old:Stuff");   // no popup, but counted
    std::unique_ptr<CMenu> menu(list.CreateInsertMenu(0xA801, 448, 447));   // rounded up to 0xA802
    EXPECT_EQ(Texts(menu.get()), (std::vector<std::string>{"(Insert here)", "(New folder)", "Work"}));
    EXPECT_EQ(menu->GetMenuItemID(0), 0xA802u);
    CString path;
    EXPECT_EQ(list.LookupInsertCommandNumber(0xA802, path), kInsertFileHere);
    EXPECT_STREQ(path, ":");
    EXPECT_EQ(list.LookupInsertCommandNumber(0xA803, path), kInsertNewFolder);
    EXPECT_STREQ(path, "");
    // Folders in sorted order: Old:Stuff (skipped), Work (0xA804/5), Work:Scripts (0xA806/7).
    CMenu* work = menu->GetSubMenu(2);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->GetMenuItemID(0), 0xA804u);
    EXPECT_EQ(list.LookupInsertCommandNumber(0xA804, path), kInsertFileHere);
    EXPECT_STREQ(path, "Work");
    EXPECT_EQ(list.LookupInsertCommandNumber(0xA807, path), kInsertNewFolder);
    EXPECT_STREQ(path, "Work:Scripts");
    EXPECT_EQ(list.LookupInsertCommandNumber(0xA900, path), kInsertNone);
}

class FavoritesFolders : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        WriteIni("[FavoritesList]\nCount=3\nC1=Work\nC2=\nC3=Work:Scripts\nC4=Stale\n");
        fApp.m_strProfileName = IniPath().c_str();
        fApp.LoadFavoritesList();
    }
    CTarnvaleApp fApp;
};

TEST_F(FavoritesFolders, NamingDialogAcceptsOnlyUsableNamesAndStoresTheFolder)
{
    ASSERT_TRUE(gFavoritesListManager);
    EXPECT_EQ(gFavoritesListManager->GetCount(), 2);   // the empty key and keys behind Count are not read

    // The user types a name made of blanks (OK stays disabled), then one with ":" (still
    // disabled), then " Tools " and confirms.
    std::vector<bool> okStates;
    std::string prompt;
    SetModalResponder([&](const TModalRequest& request) {
        CDialog* dialog = request.dialog;
        prompt = dialog->GetDlgItemText(1274).GetString();
        okStates.push_back(dialog->IsDlgItemEnabled(IDOK));
        dialog->TypeDlgItemText(1275, "   ");
        okStates.push_back(dialog->IsDlgItemEnabled(IDOK));
        dialog->TypeDlgItemText(1275, "a:b");
        okStates.push_back(dialog->IsDlgItemEnabled(IDOK));
        dialog->TypeDlgItemText(1275, " Tools ");
        okStates.push_back(dialog->IsDlgItemEnabled(IDOK));
        dialog->ClickDlgItem(IDOK);
        return dialog->GetResult();
    });
    CString path = "Work";
    ASSERT_TRUE(fApp.GetNameAndAddNewFavorite(path));
    EXPECT_EQ(okStates, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(prompt, "Adding a new subfolder to folder Work.");
    EXPECT_STREQ(path, "Work: Tools ");   // stored as typed, blanks included
    const std::string ini = ReadIni();
    EXPECT_NE(ini.find("Count=3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("=Work: Tools "), std::string::npos) << ini;

    // Cancel adds nothing and stores nothing.
    SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    CString root;
    EXPECT_FALSE(fApp.GetNameAndAddNewFavorite(root));
    EXPECT_EQ(gFavoritesListManager->GetCount(), 3);
}

} // namespace
