/*
 * Checks that AcceleratorKey turns a key's text into the same QKeySequence as Qt's own parser,
 * which serves as the reference. One test walks the accelerator tables of menus 2 and 3, the other
 * a list of hand-picked texts.
 */
#include "app/mainfrm.h"

#include "resources/menus.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QString>

namespace {

QKeySequence Read(const char* text)
{
    return QKeySequence::fromString(QString::fromLatin1(text));
}

TEST(AcceleratorKey, EveryKeyOfTheMenusReadsAsQtReadsIt)
{
    for (UINT menu : {2u, 3u}) {
        // An empty table would let the loop below pass without comparing anything.
        ASSERT_FALSE(FindAcceleratorResource(menu).empty());
        for (const TAcceleratorResource& key : FindAcceleratorResource(menu))
            EXPECT_EQ(AcceleratorKey(key.key), Read(key.key)) << key.key;
    }
}

TEST(AcceleratorKey, OtherKeysReadAsQtReadsThem)
{
    const char* const cases[] = {"F35",   "Shift+Alt+F2", "Ctrl+9",     "Ctrl+PgDown", "Alt+Home", "F0",
                                 "F36",   "F1x",          "Ctrl+a",     "Ctrl+",       "",         "Ctrl+Shift+Ins",
                                 "Alt+;", "Meta+Z",       "Ctrl+Ctrl+C"};
    for (const char* text : cases)
        EXPECT_EQ(AcceleratorKey(text), Read(text)) << text;
}

} // namespace
