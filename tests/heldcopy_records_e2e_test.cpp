// The local copy of a host file the host refused to save holds the file's records as the host
// holds them, so that it can be put back: a COBOL file with change tags keeps every tag (blank
// or not) behind its 66 text columns, a file of fixed-length records keeps its record length
// (and, written back to back, no line ends). The lines the window never showed come from the host
// and are written alike; a session that ends during the fetch leaves the records of the lines
// the window holds. The stand-in host server refuses every save.
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include "platform/ui/winmsg.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace conntest;

namespace heldcopytest {

// More records than the window shows or one reply of the host carries.
const int kRepeats = 250;

class HeldCopyRecords : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        UseOwnDataFolder();
    }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
    bool Exit()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        CWnd* mainWindow = app.m_pMainWnd;
        app.m_pMainWnd = nullptr;
        ResetQuitRequestForTesting();
        app.OnAppExit();
        Until([&] { return AfxQuitRequested(nullptr) || (!app.IsExiting() && !app.CommandsPending()); }, 60000);
        const bool ended = AfxQuitRequested(nullptr);
        app.m_pMainWnd = mainWindow;
        ResetQuitRequestForTesting();
        return ended;
    }
    // The bytes of the one file in the Recovered folder ("<none>" unless there is exactly one).
    std::string RecoveredBytes() const
    {
        const std::string folder = fDataFolder + "/Recovered";
        std::vector<std::string> files;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                files.push_back(entry.path().string());
        return files.size() == 1 ? ReadFile(files[0]) : std::string("<none>");
    }

    // Opens the file, types "X" at the start of record 4, has Ctrl+S refused, then Exit, "Save
    // changes?" Yes, refused again, and the local copy (the default answer). With sessionEnds the
    // server goes as the fetch's progress window comes up. The document's record 4 as typed is
    // left in typed (its text and its tag as the window holds them).
    std::string RefuseAndExit(const std::string& path, const std::string& content, const std::string& attributes,
                              bool sessionEnds, TCoreRorudLine& typed)
    {
        if (!StartServer("heldcopy-", true, {{path, content, attributes}}, false, {"--fail", "22:17"}))
            return "<no server>";
        TShownDocument shown = OpenShown(path.substr(path.rfind('/') + 1));
        CTarnvaleDoc* document = shown.document;
        if (!document)
            return "<not open>";
        EXPECT_EQ(document->GetLineReference(document->GetLineCount() - 1), nullptr);   // never shown
        document->SetSelectionTo(TRCAddress{3, 0});
        QTest::keyClicks(shown.view->GetWidget(), "X");
        fShown.clear();
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
        if (!Until([&] { return AnyShown("Bad count"); }) || !Idle(document) || !document->IsModified())
            return "<save not refused> " + AllShown();
        if (const TCoreRorudLine* line = document->GetLineReference(3))
            typed = *line;
        fShown.clear();
        fAnswer = [&](const TModalRequest& r) {
            const std::string text = r.text.GetString();
            if (r.kind == TModalRequest::Dialog && r.id == IDD_PROCESS_MONITOR && r.run) {
                if (sessionEnds)
                    fServer.reset();
                return r.run();
            }
            if (text.find("Save changes to") != std::string::npos || text.find("the changes are lost") != std::string::npos)
                return IDYES;
            return IDOK;
        };
        const bool ended = Exit();
        fAnswer = nullptr;
        EXPECT_TRUE(ended) << AllShown();
        EXPECT_TRUE(AnyShown("was saved in the local file")) << AllShown();
        EXPECT_EQ(AnyShown("missing from the local file"), sessionEnds) << AllShown();
        return RecoveredBytes();
    }
};

std::string Source(const char* relative)
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    return ReadFile(std::string(source ? source : ".") + "/" + relative);
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct TCase {
    const char* name;
    const char* path;
    const char* attributes;
    size_t record;      // bytes of a record
    const char* end;    // what follows it
};

// The demo's tagged COBOL program (74-byte records: tags of two people and blank ones), and
// numbered files of 80-byte records with and without line ends.
const TCase kCases[] = {
    {"Tagged", "/DEV/SRC/PAYTAGS", "language=4;numbered=1;code=1052;showtags=1;prefix=DM", 74, "\n"},
    {"NumberedFixed", "/DEV/SRC/NIGHTLY", "language=5;numbered=1;reclen=80;format=f", 80, "\n"},
    {"BackToBack", "/DEV/SRC/STEPS", "numbered=1;reclen=80;format=b", 80, ""},
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.name; }

class HeldCopyOfRecords : public HeldCopyRecords, public ::testing::WithParamInterface<TCase> {};

TEST_P(HeldCopyOfRecords, TheCopyHoldsTheHostRecordsWithTagsAndRecordLengths)
{
    const TCase& c = GetParam();
    std::string content;
    if (c.record == 74) {
        const std::string tagged = Source("demo/mpe/DEMO/SRC/PAYTAGS");
        ASSERT_EQ(tagged.substr(0, 75), std::string(" IDENTIFICATION DIVISION.") + std::string(49, ' ') + "\n");
        content = Repeated(tagged, kRepeats);
    } else {
        for (int i = 1; i <= 12 * kRepeats; ++i) {
            std::string record = "!COMMENT JOB STEP " + std::to_string(i);
            record.resize(c.record, ' ');
            content += record + c.end;
        }
    }
    TCoreRorudLine typed;
    const std::string copy = RefuseAndExit(c.path, content, c.attributes, false, typed);
    // Every record as it was, but the typed one.
    const size_t step = c.record + std::strlen(c.end);
    std::string record = "X" + content.substr(3 * step, c.record);
    while (!record.empty() && record.back() == ' ')
        record.pop_back();
    if (c.record == 74) {
        // The typed line took the document's change tag, behind its 66 columns.
        char tag[8];
        ASSERT_TRUE(typed.HasTag());
        typed.GetTag(tag);
        ASSERT_EQ(std::string(tag, 2), "DM");
        record.resize(66, ' ');
        record += std::string(tag, 8);
    }
    record.resize(c.record, ' ');
    std::string expected = content;
    expected.replace(3 * step, c.record, record);
    EXPECT_EQ(copy.size(), expected.size());
    EXPECT_TRUE(copy == expected) << copy.substr(0, 5 * step);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldCopyOfRecords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// The session ends while the lines the window never showed are fetched: the copy holds the
// records of the lines the window holds, tags and widths included.
TEST_F(HeldCopyRecords, ASessionThatEndsDuringTheFetchLeavesTheHeldRecordsWhole)
{
    const std::string tagged = Repeated(Source("demo/mpe/DEMO/SRC/PAYTAGS"), kRepeats);
    TCoreRorudLine typed;
    const std::string copy =
        RefuseAndExit("/DEV/SRC/PAYTAGS", tagged, "language=4;numbered=1;code=1052;showtags=1;prefix=DM", true, typed);
    ASSERT_GT(copy.size(), 12 * 75u) << copy;
    ASSERT_LT(copy.size(), tagged.size());
    ASSERT_EQ(copy.size() % 75, 0u) << copy;
    for (size_t at = 0; at < copy.size(); at += 75) {
        if (at == 3 * 75) {
            EXPECT_EQ(copy.substr(at, 17), "X DATA DIVISION. ");
            EXPECT_EQ(copy.substr(at + 66, 2), "DM");
            continue;
        }
        ASSERT_EQ(copy.substr(at, 75), tagged.substr(at, 75)) << "record " << at / 75 + 1;
    }
}

} // namespace heldcopytest
