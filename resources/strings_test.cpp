/*
 * Checks look-ups of a missing and a present number; the string starts non-empty to prove that a
 * failed load clears it.
 */
#include "resources/strings.h"

#include "platform/core/cstring.h"

#include <gtest/gtest.h>
#include <set>

TEST(StringTable, UnknownNumberLoadsNothing)
{
    CString s("previous");
    EXPECT_FALSE(s.LoadString(0xFFFFFFF0u));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(FindStringResource(0xFFFFFFF0u), nullptr);
    EXPECT_TRUE(LoadResourceText(0xFFFFFFF0u).IsEmpty());
    ASSERT_NE(FindStringResource(334), nullptr);
    EXPECT_EQ(LoadResourceText(334), FindStringResource(334));
}
