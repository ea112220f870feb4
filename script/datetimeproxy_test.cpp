// The DateTime script object: made once per value on demand, never copied with the value, and
// owner of the value it wraps.
#include "script/datetimeproxy.h"

#include "foundation/datetime.h"

#include <gtest/gtest.h>

namespace {

CDateTime MakeDate(int year, int month, int day)
{
    CDateTime value;
    value.SetDate(year, month, day);
    return value;
}

class DateTimeProxy : public ::testing::Test {
protected:
    void SetUp() override { RegisterDateTimeProxyMaker(); }
};

TEST_F(DateTimeProxy, ProxyIsMadeOnceAndNotCopied)
{
    CDateTime* value = new CDateTime(MakeDate(2009, 3, 5));
    CDateTimeProxyObject* proxy = value->GetProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(value->GetProxy(), proxy);
    EXPECT_EQ(proxy->GetValue(), value);

    CDateTime* copy = new CDateTime(*value);
    CDateTimeProxyObject* other = copy->GetProxy();
    EXPECT_NE(other, proxy);
    EXPECT_EQ(other->GetValue(), copy);
    EXPECT_EQ(other->Release(), 0);   // the script's reference was the only one: value goes too
    EXPECT_EQ(value->GetJulian(), MakeDate(2009, 3, 5).GetJulian());
    EXPECT_EQ(proxy->Release(), 0);
}

TEST_F(DateTimeProxy, ProxyKeepsItsValueWhileReferenced)
{
    CDateTime* value = new CDateTime(MakeDate(2009, 3, 5));
    CDateTimeProxyObject* proxy = value->GetProxy();
    EXPECT_EQ(proxy->AddReference(), 2);
    EXPECT_EQ(proxy->Release(), 1);
    EXPECT_EQ(proxy->GetValue()->GetJulian(), MakeDate(2009, 3, 5).GetJulian());
    EXPECT_EQ(proxy->Release(), 0);   // frees the value too; the leak checker reports it otherwise
}

TEST(DateTimeValue, HasNoScriptObjectBeforeTheScriptSideRegisters)
{
    CDateTime::SetProxyMaker(nullptr);
    CDateTime value;
    EXPECT_EQ(value.GetProxy(), nullptr);
    RegisterDateTimeProxyMaker();
}

} // namespace
