// The record form of a COBOL file with change tags on an MPE host: 74-byte records, the text in
// columns 1-66 and the tag in 67-74. Lines the client sends as bare text (their tag is blank), whole
// lines copied and pasted on the host, and lines pasted from such a file into another keep every
// record at its width, and a line the edit leaves alone keeps its tag. The saved bytes are read.
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace {

std::string TaggedRecord(std::string text, const std::string& tag)
{
    text.resize(66, ' ');
    return text + tag;
}

const std::string kBlankTag(8, ' ');

// A shortened copy of the demo's PAYTAGS: records with and without tags.
const std::vector<std::string> kPayTags = {
    TaggedRecord(" IDENTIFICATION DIVISION.", kBlankTag),
    TaggedRecord(" PROGRAM-ID. PAYTAGS.", kBlankTag),
    TaggedRecord(" DATA DIVISION.", kBlankTag),
    TaggedRecord(" 01  WS-RATE                PIC 9(3)V99 VALUE 12.50.", "AN141201"),
    TaggedRecord(" 01  WS-BONUS               PIC 9(3)V99 VALUE ZERO.", "BK141210"),
    TaggedRecord(" PROCEDURE DIVISION.", kBlankTag),
    TaggedRecord("     COMPUTE WS-BONUS = WS-RATE * 0.1.", "BK141210"),
    TaggedRecord("     DISPLAY \"BONUS \" WS-BONUS.", "BK141210"),
    TaggedRecord("     STOP RUN.", kBlankTag),
};

// The text of a record: its first 66 columns without the blanks that pad them.
std::string TextOf(const std::string& record)
{
    std::string text = record.substr(0, std::min<size_t>(record.size(), 66));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

std::vector<std::string> Split(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(bytes.substr(start, nl - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

class TaggedRecords : public TServerTest
{
protected:
    // Served files named with their attributes, then the server and ANN.DEV's logon.
    void Serve(const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0755);
        std::string side;
        for (const auto& [path, values] : attributes)
            side += path + " " + values + "\n";
        WriteFile(folder.Path("/.yarlo-hostd/attributes"), side);
        StartServer(true);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(client.LoginMpe("ANN.DEV", "upw,apw,").Code(), txServerInfo);
    }
    // Writes /DEV/SRC/NAME and opens it; the handle, and today's tag of the file.
    std::string Open(const std::string& name, const std::vector<std::string>& lines, std::string* tag = nullptr)
    {
        WriteFile(folder.Path("/DEV/SRC/" + name), Joined(lines));
        std::string handle;
        TReplyBody r = client.Open(name + ".SRC", 0, &handle);
        EXPECT_EQ(r.Error(), 0) << r.Text(tagErrorText);
        if (tag)
            *tag = r.Text(tagCOBXTag);
        return handle;
    }
    // Saves the file (it stays open) and gives its records as the host wrote them.
    std::vector<std::string> Saved(const std::string& handle, const std::string& name)
    {
        TReplyBody r = client.Call(txCloseFile, {Int(tagCloseFlags, kCloseSaveFirst | kCloseStayOpen), Text(tagFileHandle, handle)});
        EXPECT_EQ(r.Error(), 0) << r.Text(tagErrorText);
        return Split(ReadFile(folder.Path("/DEV/SRC/" + name)));
    }
    // Whole lines [first, first + count) as the client copies them: to column 0 of the next line.
    void CopyWholeLines(const std::string& handle, int first, int count)
    {
        TReplyBody r = client.Call(txCopy, {Text(tagFileHandle, handle), Int(tagFirstLine, first), Int(tagLineCount, count + 1),
                                            Int(tagStartColumn, 0), Int(tagEndColumn, 0)});
        ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    }
};

const char kPayTagsAttributes[] = "language=4;numbered=1;code=1052;showtags=1;prefix=DM";

// Whole lines copied and pasted before a line of the same file: the client puts the lines in its
// own copy and compares its line count with the host's, so the host adds as many. The pasted lines
// get today's tag; the line they go before, and every other, keeps its record.
TEST_F(TaggedRecords, WholeLinesPastedOnTheHostKeepEveryRecordsWidthAndTag)
{
    struct TCase
    {
        const char* name;
        int from, count, before;   // before = the line count: at the end
    };
    const std::vector<TCase> cases = {
        {"PAYONE", 4, 1, 8},     // a tagged line before one whose tag is blank
        {"PAYTWO", 3, 2, 6},     // two tagged lines before a tagged one
        {"PAYTHREE", 5, 3, 0},   // three before the first
        {"PAYEND", 0, 2, 9},     // two untagged lines behind the last
    };
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const TCase& c : cases)
        attributes.emplace_back(std::string("/DEV/SRC/") + c.name, kPayTagsAttributes);
    Serve(attributes);
    const int total = static_cast<int>(kPayTags.size());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string today;
        const std::string h = Open(c.name, kPayTags, &today);
        ASSERT_EQ(today.size(), 8u);
        ASSERT_EQ(today.substr(0, 2), "DM");
        CopyWholeLines(h, c.from, c.count);
        if (HasFatalFailure())
            return;
        TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, c.before), Int(tagStartColumn, 0)});
        ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);

        // The client's own paste: before a line, the copied lines; behind the last, each clipboard
        // line, the empty one after the last whole line included.
        std::vector<std::string> expected(kPayTags.begin(), kPayTags.begin() + c.before);
        for (int i = c.from; i < c.from + c.count; ++i)
            expected.push_back(TaggedRecord(TextOf(kPayTags[static_cast<size_t>(i)]), today));
        if (c.before == total)
            expected.push_back(TaggedRecord("", today));
        expected.insert(expected.end(), kPayTags.begin() + c.before, kPayTags.end());
        EXPECT_EQ(r.Int(tagLineCount), static_cast<int>(expected.size()) - total);
        EXPECT_EQ(r.Int(tagTotalLines), static_cast<int>(expected.size()));
        const std::vector<std::string> saved = Saved(h, c.name);
        EXPECT_EQ(saved, expected);
        for (const std::string& record : saved)
            EXPECT_EQ(record.size(), 74u) << record;
    }
}

// A paste into the middle of a line joins the line's two parts to the first and last pasted
// lines; both are changed lines with today's tag, and the text never reaches into the tag.
TEST_F(TaggedRecords, LinesPastedIntoALineGetTheTagAndStayInTheTextColumns)
{
    Serve({{"/DEV/SRC/PAYMID", kPayTagsAttributes}});
    std::string today;
    const std::string h = Open("PAYMID", kPayTags, &today);
    // From "WS-RATE" to "WS-BONUS" (column 5), pasted before "WS-BONUS" of the DISPLAY line: the
    // first line's text would reach column 69.
    const int from = 5;
    ASSERT_EQ(client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 3), Int(tagLineCount, 2),
                                   Int(tagStartColumn, from), Int(tagEndColumn, from)})
                  .Error(),
              0);
    const std::string display = TextOf(kPayTags[7]);
    const size_t at = display.find("WS-BONUS");
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 7), Int(tagStartColumn, static_cast<int>(at))});
    ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagLineCount), 1);
    const std::string joined = display.substr(0, at) + TextOf(kPayTags[3]).substr(from);
    ASSERT_GT(joined.size(), 66u);
    std::vector<std::string> expected = kPayTags;
    expected[7] = TaggedRecord(joined.substr(0, 66), today);
    expected.insert(expected.begin() + 8, TaggedRecord(TextOf(kPayTags[4]).substr(0, from) + display.substr(at), today));
    EXPECT_EQ(Saved(h, "PAYMID"), expected);
}

// Lines the client sends for a line whose tag is blank come as bare text (Enter at the start or
// the end of such a line, a line inserted before or after it): the host keeps them as records of
// the file's width with a blank tag. Records that come whole stay as they come.
TEST_F(TaggedRecords, LinesSentAsBareTextAreKeptAsRecordsOfTheFilesWidth)
{
    const std::string kStop = "     STOP RUN.";
    const std::string kDivision = " PROCEDURE DIVISION.";
    struct TCase
    {
        const char* name;
        bool insert;
        int line, count;   // insert: after line
        std::vector<std::string> sent;
        std::vector<std::string> kept;
    };
    const std::string dm = TaggedRecord("", "DM261218");
    const std::vector<TCase> cases = {
        {"ENTEREND", false, 8, 1, {kStop, dm}, {TaggedRecord(kStop, kBlankTag), dm}},
        {"ENTSTART", false, 8, 1, {dm, kStop}, {dm, TaggedRecord(kStop, kBlankTag)}},
        {"BEFORE", true, 7, 0, {"     EXIT."}, {TaggedRecord("     EXIT.", kBlankTag)}},
        {"AFTER", true, 8, 0, {"", kDivision}, {TaggedRecord("", kBlankTag), TaggedRecord(kDivision, kBlankTag)}},
        {"FIRST", true, -1, 0, {TaggedRecord("*> NEW", "DM261218")}, {TaggedRecord("*> NEW", "DM261218")}},
    };
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const TCase& c : cases)
        attributes.emplace_back(std::string("/DEV/SRC/") + c.name, kPayTagsAttributes);
    Serve(attributes);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string h = Open(c.name, kPayTags);
        const int32_t error = c.insert ? client.Insert(h, c.line, c.sent) : client.Replace(h, c.line, c.count, c.sent);
        ASSERT_EQ(error, 0);
        std::vector<std::string> expected = kPayTags;
        const int first = c.insert ? c.line + 1 : c.line;
        expected.erase(expected.begin() + first, expected.begin() + first + c.count);
        expected.insert(expected.begin() + first, c.kept.begin(), c.kept.end());
        EXPECT_EQ(client.Lines(h, 0, 100), expected);
        const std::vector<std::string> saved = Saved(h, c.name);
        EXPECT_EQ(saved, expected);
        for (const std::string& record : saved)
            EXPECT_EQ(record.size(), 74u) << record;
    }
}

// Lines copied from the tagged file and pasted into a program without tags (72 columns): its
// lines get the texts, never the tags, and no line passes its 72 columns.
TEST_F(TaggedRecords, LinesPastedFromATaggedFileIntoAnotherCarryNoTags)
{
    Serve({{"/DEV/SRC/PAYTAGS", kPayTagsAttributes}, {"/DEV/SRC/SORTREC", "language=0;numbered=1"}});
    const std::vector<std::string> sortrec = {
        "$CONTROL USLINIT",
        "<< SORTREC: SORTS A TABLE OF RECORD KEYS IN PLACE (SHELL SORT) >>",
        "BEGIN",
        "   INTEGER ARRAY KEYS(0:99);",
        "END.",
    };
    const std::string paytags = Open("PAYTAGS", kPayTags);
    const std::string h = Open("SORTREC", sortrec);
    CopyWholeLines(paytags, 4, 3);
    if (HasFatalFailure())
        return;
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 3), Int(tagStartColumn, 0)});
    ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagLineCount), 3);
    std::vector<std::string> expected = sortrec;
    expected.insert(expected.begin() + 3, {TextOf(kPayTags[4]), TextOf(kPayTags[5]), TextOf(kPayTags[6])});
    EXPECT_EQ(Saved(h, "SORTREC"), expected);

    // Into the middle of the comment, whose end then passes column 72: cut there, as the client
    // cuts it.
    CopyWholeLines(paytags, 3, 1);
    if (HasFatalFailure())
        return;
    const int at = 45;
    r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagStartColumn, at)});
    ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagLineCount), 1);
    expected[1] = (sortrec[1].substr(0, at) + TextOf(kPayTags[3])).substr(0, 72);
    expected.insert(expected.begin() + 2, sortrec[1].substr(at));
    const std::vector<std::string> saved = Saved(h, "SORTREC");
    EXPECT_EQ(saved, expected);
    for (const std::string& line : saved) {
        EXPECT_LE(line.size(), 72u) << line;
        for (const char* tag : {"AN141201", "BK141210"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }
    // The tagged file itself is untouched.
    EXPECT_EQ(client.Lines(paytags, 0, 100), kPayTags);
}

} // namespace
