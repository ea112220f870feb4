// The local copy of the lines a host document holds after the host refused edits, with the server
// played over a socket pair in the order that matters: two edits out and both refused, so that
// two resynchronisations are asked for, and the second one answered after the refused lines went
// out again. The copy holds every line the window holds.
#include "documents/hostdocfixture.h"

#include "documents/cacheman.h"
#include "documents/tarnedoc.h"
#include "platform/testing/tempfolder.h"
#include "protocol/taggedpacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace conntest;

namespace {

// A host document attached to the paired connection, open with a handle, holding the lines given.
class THeldDoc : public CTarnvaleDoc {
public:
    THeldDoc(CKServerConnection* connection, const std::vector<std::string>& lines)
    {
        AttachToConnection(connection);
        const unsigned char handle[4] = {0x51, 0x62, 0x73, 0x04};
        std::memcpy(fFileHandle, handle, 4);
        for (size_t i = 0; i < lines.size(); ++i)
            GetLineCache()->InsertLine(static_cast<long>(i) - 1, new TCoreRorudLine(lines[i].c_str()), 0);
        fDocumentLineCount = static_cast<long>(lines.size());
        fDocumentWidth = 80;
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
    void UpdateAllViews(CView*, LPARAM, CObject*) override {}
};

class HeldLinesCopy : public ::testing::Test {
protected:
    void TearDown() override
    {
        fDoc.reset();
        ResetApplication();
    }
    // The next request of the code given the document sent (those before it are passed over).
    std::string NextRequestOf(int32_t code)
    {
        for (;;) {
            const std::string prefix = fPair.Read(4);
            if (prefix.size() != 4)
                return std::string();
            const std::string body = fPair.Read(ReadBE32(prefix.data()));
            if (CodeOf(body) == code)
                return body;
        }
    }
    // Answers a request with the tags given and waits until the document has the reply.
    void Reply(const std::string& request, const std::vector<TTag>& tags)
    {
        const long before = Received();
        fPair.Write(Framed(Tagged(CodeOf(request), TrackingOf(request), tags)));
        EXPECT_TRUE(PumpMessagesUntil([&] { return Received() > before; }, 5000));
    }
    long Received()
    {
        long sent, received, bytesSent, bytesReceived, queued, highWater, size;
        fPair.connection->GetActivityStats(&sent, &received, &bytesSent, &bytesReceived, &queued, &highWater, &size);
        return received;
    }

    TBoxRecorder fBoxes;
    TPairedConnection fPair{"pair"};
    std::unique_ptr<THeldDoc> fDoc;
};

TEST_F(HeldLinesCopy, TwoRefusedEditsAndTheirResynchronisationsLeaveEveryLineInTheCopy)
{
    // The host's eight lines; the window inserted one (line 3) and changed another (line 6):
    // both edits are out when the host refuses the first.
    std::vector<std::string> window;
    for (int i = 0; i < 8; ++i)
        window.push_back("line " + std::to_string(i));
    window.insert(window.begin() + 2, "inserted");
    window[5] = "changed";
    fDoc = std::make_unique<THeldDoc>(fPair.connection, window);
    const long count = static_cast<long>(window.size());
    fDoc->fLineEditsOut.push_back({2, count - 3, false});
    fDoc->fLineEditsOut.push_back({5, count - 6, false});
    ASSERT_TRUE(fDoc->LineEditAnswered(17));
    ASSERT_TRUE(fDoc->LineEditAnswered(17));
    const std::string first = NextRequestOf(txResync);
    const std::string second = NextRequestOf(txResync);
    ASSERT_FALSE(second.empty());
    // The first answer sends the kept lines again; the second comes before the host answers them.
    Reply(first, {IntTag(tagLineCount, 8)});
    ASSERT_FALSE(NextRequestOf(txReplaceLines).empty());
    Reply(second, {IntTag(tagLineCount, 8)});

    TTempFolder folder("heldlines-");
    const std::string path = folder.Path() + "/copy";
    CString missing("(not set)");
    ASSERT_TRUE(fDoc->SaveHeldLinesAs(path.c_str(), &missing));
    std::ifstream in(path, std::ios::binary);
    const std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const std::string& line : window)
        expected += line + "\n";
    EXPECT_EQ(copy, expected);
    EXPECT_STREQ(missing.GetString(), "");
}

} // namespace
