// Helpers of the host document tests that play the host at the other end of a connection named
// "pair": the requests the document sends, read and taken apart one at a time, and a fixture that
// puts a fresh host document template in place and opens documents on that connection.
#pragma once

#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "documents/hostdocfixture.h"
#include "view/tarnevw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace conntest {

// The file handle the tests' hosts give out.
inline const std::string kHandle("\0\0\0\7", 4);

// One request the document sent, as the host receives it (without its length prefix).
struct TRequest {
    std::string body;
    int32_t code() const { return CodeOf(body); }
    DWORD tracking() const { return TrackingOf(body); }
    TTaggedYarloPacket packet() const { return TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())); }
    // A tagged number, or `absent` when the request does not carry the tag.
    int32_t Int(int32_t tag, int32_t absent = -999) const
    {
        int32_t value = absent;
        packet().RetrieveValue(tag, &value);
        return value;
    }
    std::string Text(int32_t tag) const
    {
        CString text;
        packet().RetrieveValue(tag, &text);
        return text.str();
    }
    // The big-endian word at the index (of an untagged body).
    int32_t Word(size_t index) const { return static_cast<int32_t>(ReadBE32(body.data() + 4 * index)); }
};

// The body in long-aligned storage with room to spare, the way messages reach a document's
// handlers.
inline std::vector<long> AlignedWords(const std::string& body)
{
    std::vector<long> words((body.size() + sizeof(long) - 1) / sizeof(long) + 1);
    std::memcpy(words.data(), body.data(), body.size());
    return words;
}

// A fresh host document template for each test and a live connection named "pair" whose other
// end the test plays. The documents are closed before the connection goes.
class THostDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        fTemplate = fTemplates.Install();
        fPair = std::make_unique<TPairedConnection>("pair");
    }
    void TearDown() override
    {
        fTemplates.Restore();
        fTemplate = nullptr;
        fPair.reset();
        ResetApplication();
    }

    // The next message the document sent, or an empty body after the timeout.
    TRequest Next(int timeoutMs = 2000)
    {
        std::string prefix = fPair->Read(4, timeoutMs);
        if (prefix.size() < 4)
            return {};
        return {fPair->Read(ReadBE32(prefix.data()), timeoutMs)};
    }
    // Whether the document sent nothing for a while.
    bool Quiet() { return Next(200).body.empty(); }

    void Reply(const std::string& body) { fPair->Write(Framed(body)); }
    // Writes the reply and pumps until the condition holds.
    bool ReplyAndWait(const std::string& body, const std::function<bool()>& done)
    {
        Reply(body);
        return PumpMessagesUntil(done, 3000);
    }

    // Starts opening the file on the connection.
    CTarnvaleDoc* Open(const std::string& path, int readOnly = 0)
    {
        CString name = CString("pair:") + path.c_str();
        return fTemplate->OpenDocumentFile(name, readOnly, 0, 0, 0, 0, 0, false, false, false);
    }
    bool Alive(CTarnvaleDoc* document) const { return fTemplates.Alive(document); }
    // Answers the document's line requests from `lines` and its attribute updates until it has sent
    // nothing for a while; other requests are swallowed.
    void AnswerLineRequests(const std::vector<std::string>& lines)
    {
        for (TRequest r = Next(300); !r.body.empty(); r = Next(300)) {
            if (r.code() == txUpdateAttribute) {
                Reply(Tagged(txUpdateAttribute, r.tracking(), {}));
                continue;
            }
            if (r.code() == txGetLines)
                AnswerLines(r, lines);
        }
    }
    // Answers one line request from `lines`.
    void AnswerLines(const TRequest& r, const std::vector<std::string>& lines)
    {
        ASSERT_EQ(r.code(), txGetLines);
        const int32_t first = r.Int(tagFirstLine), count = r.Int(tagLineCount);
        std::vector<TTag> reply = {IntTag(tagFirstLine, first), IntTag(tagLineCount, count),
                                   IntTag(tagRequestSerial, r.Int(tagRequestSerial))};
        for (int32_t i = 0; i < count; ++i)
            reply.push_back(TextTag(tagLineValue, lines[static_cast<size_t>(first + i)]));
        Reply(Tagged(txGetLines, r.tracking(), reply));
    }
    // Closes the document and swallows whatever it still sends.
    void CloseAndDrain(CTarnvaleDoc* document)
    {
        document->OnCloseDocument();
        while (!Next(200).body.empty()) {
        }
    }
    static CTarnvaleView* ViewOf(CTarnvaleDoc* document)
    {
        POSITION pos = document->GetFirstViewPosition();
        return pos ? dynamic_cast<CTarnvaleView*>(document->GetNextView(pos)) : nullptr;
    }

    TBoxRecorder fBoxes;
    TRemoteTemplateSwap fTemplates;
    CRemoteDocTemplate* fTemplate = nullptr;
    std::unique_ptr<TPairedConnection> fPair;
};


// A host document test whose documents check the server's time stamps, with the standard
// successful open reply.
class THostDocOpenTest : public THostDocTest {
protected:
    void SetUp() override
    {
        THostDocTest::SetUp();
        GetEditorApp().fCheckServerTimestamps = 1;
    }

    static std::string OpenReply(DWORD tracking, const std::string& path, int32_t lines, std::vector<TTag> extra = {})
    {
        std::vector<TTag> tags = {TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 80),
                                  TextTag(tagPathName, path), IntTag(tagTotalLines, lines)};
        tags.insert(tags.end(), extra.begin(), extra.end());
        return Tagged(txOpenFile, tracking, tags);
    }
};

} // namespace conntest
