// Server information: what goes into the connection and into its server globals.
#include "host/conntesthelp.h"

#include "foundation/icc.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

std::string TabBytes(std::initializer_list<int32_t> columns)
{
    std::string bytes;
    for (int32_t c : columns) {
        unsigned char b[4];
        WriteBE32(b, static_cast<uint32_t>(c));
        bytes.append(reinterpret_cast<char*>(b), 4);
    }
    return bytes;
}

// Applies one server information body to a connection without a socket.
void Apply(CKServerConnection& c, const std::vector<TTag>& tags)
{
    std::string body = Tagged(txServerInfo, 0, tags);
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    c.ProcessInfoMessage(words.data(), static_cast<long>(body.size()));
}

TEST(ServerInformation, BeforeAnyTheGlobalsHoldTheDefaultsButAreNotOffered)
{
    CKServerConnection c(INVALID_SOCKET);
    EXPECT_FALSE(c.ServerGlobalsValid());
    EXPECT_EQ(c.GetSafeServerGlobals(), nullptr);
    ASSERT_NE(c.GetServerGlobals(), nullptr);
    EXPECT_EQ(c.GetServerGlobals()->fTabCount, 0);
    EXPECT_FALSE(c.GetServerGlobals()->fHostCommands);
    EXPECT_EQ(c.GetMaxOpenFiles(), 8);
    EXPECT_EQ(c.GetHostProcessID(), "unavailable");
}

TEST(ServerInformation, SessionValuesGoIntoTheConnection)
{
    CKServerConnection c(INVALID_SOCKET);
    Apply(c, {TextTag(tagServerVersion, "A.01"), TextTag(tagHostType, "MPE/iX 7.5"), TextTag(tagHostProcessID, "1234"),
              TextTag(tagCurrentDirectory, "/DEV/PUB/"), TextTag(tagGroupAccount, "PUB.DEV"),
              IntTag(tagMaxOpenFiles, 20)});
    EXPECT_TRUE(c.ServerGlobalsValid());
    EXPECT_EQ(c.GetSafeServerGlobals(), c.GetServerGlobals());
    EXPECT_EQ(c.GetServerVersion(), "A.01");
    EXPECT_TRUE(c.IsMPEHost());
    EXPECT_EQ(c.GetHostProcessID(), "1234");
    EXPECT_EQ(c.GetCWD(), "/DEV/PUB/");
    EXPECT_EQ(c.GetGroupAccount(), "PUB.DEV");
    EXPECT_EQ(c.GetMaxOpenFiles(), 20);

    // A later message changes only what it carries.
    Apply(c, {TextTag(tagCurrentDirectory, "/DEV/SRC/")});
    EXPECT_EQ(c.GetCWD(), "/DEV/SRC/");
    EXPECT_EQ(c.GetServerVersion(), "A.01");
    EXPECT_EQ(c.GetMaxOpenFiles(), 20);
}

TEST(ServerInformation, TabStops)
{
    struct Case {
        std::string bytes;
        std::vector<int32_t> stops;
    } cases[] = {
        {TabBytes({7, 15}), {8, 16}},
        {TabBytes({}), {}},
        {std::string(1028, '\0'), {}},   // more than 256 stops
        {std::string(6, '\0'), {}},      // not whole words
    };
    for (const Case& k : cases) {
        CKServerConnection c(INVALID_SOCKET);
        Apply(c, {IntTag(tagTabInterval, 0), TextTag(tagTabStops, k.bytes)});
        const CServerGlobals* g = c.GetServerGlobals();
        EXPECT_EQ(g->fTabCount, static_cast<long>(k.stops.size())) << k.bytes.size();
        EXPECT_EQ(g->fTabArray, k.stops) << k.bytes.size();
    }
    CKServerConnection c(INVALID_SOCKET);
    Apply(c, {TextTag(tagTabStops, TabBytes({3})), IntTag(tagTabInterval, 4)});
    Apply(c, {TextTag(tagTabStops, std::string(6, '\0'))});
    EXPECT_EQ(c.GetServerGlobals()->fTabCount, 0);
    EXPECT_EQ(c.GetServerGlobals()->fTabInterval, 4);
}

TEST(ServerInformation, ChangeTagSupportNeedsFlagTwoWithoutFlagFour)
{
    struct Case {
        int32_t flags;
        bool supported;
    } cases[] = {{0, false}, {2, true}, {6, false}, {4, false}, {3, true}};
    for (const Case& k : cases) {
        CKServerConnection c(INVALID_SOCKET);
        Apply(c, {IntTag(tagServerFlags, k.flags)});
        EXPECT_EQ(c.GetServerGlobals()->fCOBXTagsSupported, k.supported) << k.flags;
        EXPECT_EQ(c.GetServerGlobals()->fServerFlags, static_cast<DWORD>(k.flags));
    }
}

TEST(ServerInformation, ChangeTagDefaults)
{
    CKServerConnection c(INVALID_SOCKET);
    Apply(c, {TextTag(tagCOBXTag, "AB1201"), IntTag(tagCOBXDisplayTags, 1), IntTag(tagCOBXDateFormat, 3),
              TextTag(tagCOBXTagPrefix, "P"), TextTag(tagCOBXTagSuffix, "S")});
    const CServerGlobals* g = c.GetServerGlobals();
    EXPECT_EQ(g->fCOBXTag, "AB1201");
    EXPECT_TRUE(g->fShowCOBXTags);
    EXPECT_EQ(g->fCOBXDateFormat, 3);
    EXPECT_EQ(g->fCOBXTagPrefix, "P");
    EXPECT_EQ(g->fCOBXTagSuffix, "S");
    Apply(c, {});
    EXPECT_FALSE(g->fShowCOBXTags);   // absent means off
}

TEST(ServerInformation, CapabilityBitsAreBitNumbersAndStayOn)
{
    CKServerConnection c(INVALID_SOCKET);
    Apply(c, {IntTag(tagPrintOptions, 5), IntTag(tagAbortableSearch, 1), IntTag(tagEditCapabilities, 2),
              IntTag(tagColumnCapabilities, 0x2A), IntTag(tagSearchCapabilities, 1), IntTag(tagHostCommandsAllowed, 1),
              IntTag(tagListIncludeAllowed, 1), IntTag(tagRecordLengthAllowed, 1), IntTag(tagNoNewlineAllowed, 1)});
    const CServerGlobals* g = c.GetServerGlobals();
    EXPECT_TRUE(g->fPrintDevice);
    EXPECT_FALSE(g->fPrintLineNumbers);
    EXPECT_TRUE(g->fPrintShift);
    EXPECT_TRUE(g->fAbortableSearch);
    EXPECT_TRUE(g->fCopySpecial);
    EXPECT_FALSE(g->fDeleteColumn);
    EXPECT_TRUE(g->fInsertColumn);
    EXPECT_FALSE(g->fShiftColumn);
    EXPECT_TRUE(g->fDetab);
    EXPECT_FALSE(g->fEntab);
    EXPECT_TRUE(g->fColumnSearch);
    EXPECT_TRUE(g->fRegularExpressions);
    EXPECT_TRUE(g->fHostCommands);
    EXPECT_TRUE(c.ReadyForHostCommand());
    EXPECT_EQ(g->fListIncludeAllowed, 1);
    EXPECT_TRUE(g->fRecordLengthAllowed);
    EXPECT_TRUE(g->fNoNewlineAllowed);
    EXPECT_FALSE(g->fFixedLengthAllowed);

    // Edit capability bit 0 alone is not copy special; zeros never clear a flag.
    Apply(c, {IntTag(tagEditCapabilities, 1), IntTag(tagHostCommandsAllowed, 0), IntTag(tagPrintOptions, 0)});
    EXPECT_TRUE(g->fCopySpecial);
    EXPECT_TRUE(g->fHostCommands);
    EXPECT_TRUE(g->fPrintDevice);
}

TEST(ServerInformation, FixedLengthForcedCountsOnlyWithFixedLengthAllowed)
{
    CKServerConnection c(INVALID_SOCKET);
    Apply(c, {IntTag(tagFixedLengthForced, 1)});
    EXPECT_FALSE(c.GetServerGlobals()->fFixedLengthForced);
    Apply(c, {IntTag(tagFixedLengthAllowed, 1), IntTag(tagFixedLengthForced, 1)});
    EXPECT_TRUE(c.GetServerGlobals()->fFixedLengthAllowed);
    EXPECT_TRUE(c.GetServerGlobals()->fFixedLengthForced);
}

TEST(ServerInformation, AnyBytesAreReadSafely)
{
    // Entries running past the end, lengths that are negative, bodies cut anywhere.
    std::string good = Tagged(txServerInfo, 0, {TextTag(tagServerVersion, "V"), TextTag(tagTabStops, TabBytes({1, 2})),
                                                 IntTag(tagColumnCapabilities, 63)});
    for (size_t cut = 12; cut <= good.size(); ++cut) {
        for (size_t at = 12; at + 4 <= cut; at += 4) {
            std::string body = good.substr(0, cut);
            WriteBE32(body.data() + at, 0x7FFFFFF0u);
            std::vector<DWORD> words(body.size() / 4 + 1);
            std::memcpy(words.data(), body.data(), body.size());
            CKServerConnection c(INVALID_SOCKET);
            c.ProcessInfoMessage(words.data(), static_cast<long>(body.size()));
            EXPECT_LE(c.GetServerGlobals()->fTabCount, 2);
        }
    }
}

} // namespace
