// Mnemonic letters: within one menu, and within one dialog, no two items share the letter Alt
// or the menu's key goes to; a menu item whose text the program changes keeps its letter.
#include "platform/ui/dlgtemplates.h"
#include "resources/dialogs_prefs.h"
#include "resources/menus.h"
#include "resources/strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

// The letter after a single "&" (lower case), or 0 when the text has none.
char Mnemonic(const char* text)
{
    if (!text)
        return 0;
    for (const char* c = text; *c; ++c) {
        if (*c != '&')
            continue;
        if (c[1] == '&') {
            ++c;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c[1])));
    }
    return 0;
}

// Every popup level of a menu: its items have letters of their own.
void ExpectNoClash(const std::vector<TMenuResourceItem>& items, const std::string& where)
{
    std::map<char, std::string> seen;
    for (const TMenuResourceItem& item : items) {
        if (const char letter = Mnemonic(item.text)) {
            const auto [at, fresh] = seen.emplace(letter, item.text);
            EXPECT_TRUE(fresh) << where << ": \"" << item.text << "\" and \"" << at->second << "\" share the letter "
                               << letter;
        }
        if (!item.popup.empty())
            ExpectNoClash(item.popup, where + " > " + item.text);
    }
}

const TMenuResourceItem* FindItem(const std::vector<TMenuResourceItem>& items, UINT id)
{
    for (const TMenuResourceItem& item : items) {
        if (item.id == id)
            return &item;
        if (const TMenuResourceItem* found = FindItem(item.popup, id))
            return found;
    }
    return nullptr;
}

TEST(Mnemonics, NoTwoItemsOfOneMenuShareALetter)
{
    for (UINT menu : {2u, 3u, 122u}) {
        ASSERT_FALSE(FindMenuResource(menu).empty()) << menu;
        ExpectNoClash(FindMenuResource(menu), "menu " + std::to_string(menu));
    }
}

TEST(Mnemonics, AMenuItemWhoseTextChangesKeepsItsLetter)
{
    // The menu item and the texts the program gives it as the selection or the state changes.
    struct TCase {
        UINT item;
        std::vector<UINT> texts;
    };
    const TCase cases[] = {
        {32865, {379, 381, 383}},   // Detab
        {32864, {378, 380, 382}},   // Entab
        {32782, {11, 12}},          // Find selection
        {32825, {274, 275}},        // Find previous selection
        {32809, {202}},             // Print on host
        {32879, {429, 430}},        // Run as host command
    };
    for (const TCase& c : cases) {
        const TMenuResourceItem* item = FindItem(FindMenuResource(3), c.item);
        ASSERT_NE(item, nullptr) << c.item;
        ASSERT_NE(Mnemonic(item->text), 0) << item->text;
        for (UINT text : c.texts) {
            const CString shown = LoadResourceText(text);
            ASSERT_FALSE(shown.IsEmpty()) << text;
            EXPECT_EQ(Mnemonic(shown.GetString()), Mnemonic(item->text))
                << "\"" << shown.GetString() << "\" in place of \"" << item->text << "\"";
        }
    }
}

// Controls that carry one text on purpose: the Tabs page names both its Set buttons (Set or
// Clear, as the stop at each allows) with one pair of texts (template id, letter).
bool SharedOnPurpose(UINT dialog, char letter)
{
    return dialog == IDD_TABS_PAGE && letter == 's';
}

TEST(Mnemonics, NoTwoControlsOfOneDialogShareALetter)
{
    const std::vector<const TDialogResource*>& templates = RegisteredDialogTemplates();
    ASSERT_FALSE(templates.empty());
    for (const TDialogResource* r : templates) {
        std::map<char, std::string> seen;
        for (const TDialogItem& item : r->items) {
            const char letter = Mnemonic(item.text);
            if (!letter)
                continue;
            const auto [at, fresh] = seen.emplace(letter, item.text);
            EXPECT_TRUE(fresh || SharedOnPurpose(r->id, letter)) << "dialog " << r->id << " \"" << r->caption << "\": \"" << item.text << "\" and \""
                               << at->second << "\" share the letter " << letter;
        }
    }
}

} // namespace
