// The document database: the record's values, the file's bytes, adding and ordering, and the
// file on disk (damage, other versions, two running copies).
#include "documents/docarch.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/tempfolder.h"

#include "documents/docdbdlg.h"
#include "documents/editorapp.h"
#include "platform/ui/dlgtesthelp.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A list on files of the test's own folder.
class TList : public CDocArchiveList {
public:
    explicit TList(const std::string& folder)
        : CDocArchiveList((folder + "/DADEDUV.DAT").c_str(), (folder + "/DADEDUV.BKP").c_str())
    {
    }
};


// The database's files in a folder of the test's own; every message box and dialog is recorded
// and answered with OK.
class DocArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPreviousResponder = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog)
                fDialogs.push_back(r.id);
            else
                fShown.push_back(r.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override { SetModalResponder(fPreviousResponder); }

    std::string Dat() const { return fTemp.Path() + "/DADEDUV.DAT"; }
    std::string Bkp() const { return fTemp.Path() + "/DADEDUV.BKP"; }

    TTempFolder fTemp;
    TModalResponder fPreviousResponder;
    std::vector<std::string> fShown;   // texts of the message boxes shown
    std::vector<UINT> fDialogs;        // resource numbers of the dialogs shown
};

std::vector<std::unique_ptr<CDocArchive>> Read(const std::string& bytes, int32_t* version = nullptr)
{
    std::vector<std::unique_ptr<CDocArchive>> records;
    int32_t v = 0;
    CString error;
    EXPECT_TRUE(CDocArchiveList::Parse(bytes, records, &v, &error)) << error.GetString();
    if (version)
        *version = v;
    return records;
}

} // namespace

TEST(DocArchive, SettersMarkTheRecordOnlyWhenTheValueChanges)
{
    CDocArchive record;
    EXPECT_EQ(record.GetShowInvisibles(), kShowInvisiblesPreference);
    CSelectionDescriptor empty;
    record.GetSelection(empty);
    EXPECT_LT(empty.fRightBound, 0);
    record.SetCurrentLine(0);
    record.SetFavoriteLocation("");
    record.SetFontChanged(TRUE);   // the font setters never mark the record
    EXPECT_FALSE(record.GetNeedToSave());
    record.SetCurrentLine(12);
    EXPECT_TRUE(record.GetNeedToSave());
    record.Saved();
    record.SetLanguageName("Pascal");
    record.Saved();
    record.SetLanguageName("PASCAL");   // case is ignored for the language and the favourites
    EXPECT_FALSE(record.GetNeedToSave());
    record.SetColorScheme("Dark");
    record.Saved();
    record.SetColorScheme("dark");      // exact for the colour scheme
    EXPECT_TRUE(record.GetNeedToSave());
    record.Saved();
    record.SetShowInvisibles(FALSE);    // always marks
    EXPECT_TRUE(record.GetNeedToSave());
    EXPECT_EQ(record.GetShowInvisibles(), kShowInvisiblesHide);
}

TEST(DocArchive, TabsAreKeptCompressedAndComeBackWhole)
{
    unsigned char tabs[kTabBitmapBytes] = {};
    for (int c = 4; c < 8172; c += 4)
        tabs[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
    CDocArchive record;
    record.SetTabs(tabs, kTabBitmapBytes);
    unsigned char back[kTabBitmapBytes];
    std::memset(back, 0xEE, sizeof back);
    record.GetTabs(back, kTabBitmapBytes);
    EXPECT_EQ(std::memcmp(back, tabs, sizeof tabs), 0);
    // Through the file as well.
    TList list("/nonexistent");
    *list.Add("hp", "/a", nullptr, kShuffleToHead) = record;
    auto records = Read(list.Serialize());
    ASSERT_EQ(records.size(), 1u);
    std::memset(back, 0, sizeof back);
    records[0]->GetTabs(back, kTabBitmapBytes);
    EXPECT_EQ(std::memcmp(back, tabs, sizeof tabs), 0);
}

TEST(DocArchive, FileBytes)
{
    TList list("/nonexistent");
    EXPECT_EQ(list.Serialize(), std::string("\x01\x00\x00\x00\x00\x00", 6));

    list.Add("", std::string(300, 'x').c_str(), nullptr, kShuffleToHead);
    list.Add("hp", "/home/ann/a.c", nullptr, kShuffleToHead);
    const std::string bytes = list.Serialize();
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x01\x00\x00\x00\x02\x00", 6));
    EXPECT_EQ(bytes.substr(6, 17), std::string("\xFF\xFF\x01\x00\x0B\x00" "CDocArchive", 17));
    const size_t second = bytes.find(std::string("\x01\x80\x00\xFF\x2C\x01", 6));
    EXPECT_NE(second, std::string::npos) << "a class reference, an empty connection, a 300-byte name";
    // A record whose flags are all false has the numeric and text keys but no flag keys.
    for (const char* key : {"SI", "COBXDF", "COBXPF", "COBXSF", "SELLM", "SELRM"})
        EXPECT_NE(bytes.find(std::string(1, static_cast<char>(std::strlen(key))) + key), std::string::npos) << key;
    for (const char* key : {"FU", "COBXDTC", "COBXDT", "COBXTC"})
        EXPECT_EQ(bytes.find(std::string(1, static_cast<char>(std::strlen(key))) + key + "\x01T"),
                  std::string::npos)
            << key;

    auto records = Read(bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->GetConnectionName(), "hp");
    EXPECT_EQ(records[1]->GetFileName().GetLength(), 300);
}

TEST(DocArchive, RecordSurvivesTheFile)
{
    TList list("/nonexistent");
    CDocArchive* record = list.Add("hp", "/a.cob", nullptr, kShuffleToHead);
    record->SetForceUnnumbered(TRUE);
    record->SetReadOnly(TRUE);
    record->SetCurrentLine(41);
    record->SetSelection(CSelectionDescriptor(41, 2, 43, 9, 2, 9));
    record->SetCOBXDisplayTagsChanged(TRUE);
    record->SetCOBXTagDateFormat(3);
    record->SetCOBXTagPrefix("AB");
    record->SetShowInvisibles(TRUE);
    record->SetFavoriteLocation("Work");
    record->SetViewConfiguration("QuickConfig=001");
    LOGFONT font{};
    font.lfHeight = -13;
    std::strcpy(font.lfFaceName, "Courier New");
    record->SetFontChanged(TRUE);
    record->SetFontInfo(font);
    auto records = Read(list.Serialize());
    ASSERT_EQ(records.size(), 1u);
    const CDocArchive& back = *records[0];
    EXPECT_TRUE(back.GetForceUnnumbered());
    EXPECT_TRUE(back.GetReadOnly());
    EXPECT_EQ(back.GetCurrentLine(), 41);
    CSelectionDescriptor selection;
    back.GetSelection(selection);
    EXPECT_EQ(selection.fEnd.column, 9);
    EXPECT_EQ(selection.fLeftBound, 2);
    EXPECT_EQ(selection.fRightBound, 9);
    EXPECT_TRUE(back.GetCOBXDisplayTagsChanged());
    EXPECT_FALSE(back.GetCOBXDisplayTags());
    EXPECT_EQ(back.GetCOBXTagDateFormat(), 3);
    EXPECT_EQ(back.GetCOBXTagPrefix(), "AB");
    EXPECT_EQ(back.GetShowInvisibles(), kShowInvisiblesShow);
    EXPECT_EQ(back.GetFavoriteLocation(), "Work");
    EXPECT_EQ(back.GetViewConfiguration(), "QuickConfig=001");
    EXPECT_EQ(back.GetFontInfo().lfHeight, -13);
    EXPECT_STREQ(back.GetFontInfo().lfFaceName, "Courier New");
    EXPECT_FALSE(back.GetNeedToSave());
}

TEST(DocArchive, AddOrdersAndNames)
{
    TList list("/nonexistent");
    CDocArchive* a = list.Add("hp", "/a", nullptr, kShuffleToHead);
    CDocArchive* b = list.Add("hp", "/b", nullptr, kShuffleKeep);   // new ones always go first
    EXPECT_EQ(list.FindByIndex(0), b);
    EXPECT_EQ(list.Add("hp", "/a", nullptr, kShuffleKeep), a);
    EXPECT_EQ(list.FindByIndex(1), a);
    EXPECT_EQ(list.Add("hp", "/a", nullptr, kShuffleToHead), a);
    EXPECT_EQ(list.FindByIndex(0), a);
    EXPECT_EQ(list.FindByIndex(2), nullptr);
    EXPECT_EQ(list.FindByIndex(-1), nullptr);
    // Host names and local names are compared exactly (local paths are case-sensitive here).
    EXPECT_NE(list.Add("hp", "/A", nullptr, kShuffleToHead), a);
    CDocArchive* lower = list.Add("", "/tmp/x", nullptr, kShuffleToHead);
    EXPECT_NE(list.Add("", "/tmp/X", nullptr, kShuffleToHead), lower);
    // Saved under a new name: the old record stays, a copy with the new names goes first.
    a->SetCurrentLine(7);
    CDocArchive* renamed = list.Add("hp", "/c", a, kShuffleToHead);
    EXPECT_NE(renamed, a);
    EXPECT_EQ(renamed->GetCurrentLine(), 7);
    EXPECT_EQ(renamed->GetFileName(), "/c");
    EXPECT_EQ(a->GetFileName(), "/a");
    EXPECT_EQ(list.FindByIndex(0), renamed);
    EXPECT_EQ(CDocArchiveList::DisplayName(renamed), "hp: /c");
    EXPECT_EQ(CDocArchiveList::DisplayName(lower), "/tmp/x");
}

TEST_F(DocArchiveTest, SaveLoadAndBackup)
{
    {
        TList list(fTemp.Path());
        list.Load();
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_TRUE(fShown.empty()) << "a missing file is no error";
        list.Add("hp", "/a", nullptr, kShuffleToHead)->SetCurrentLine(5);
        list.Save();
    }
    EXPECT_FALSE(std::filesystem::exists(Bkp()));
    TList list(fTemp.Path());
    list.Load();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindByIndex(0)->GetCurrentLine(), 5);
    EXPECT_EQ(Slurp(Bkp()), Slurp(Dat())) << "a good load refreshes the backup";
    // Nothing left behind by the writes.
    for (const auto& entry : std::filesystem::directory_iterator(fTemp.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "DADEDUV.DAT" || name == "DADEDUV.BKP" || name == "DADEDUV.DAT.lock") << name;
    }
}

// With nobody to answer a box (a script runs, or a -q run ends), a save that runs out of room is
// said on standard error instead, and the file stays as it was.
TEST_F(DocArchiveTest, ASaveOutOfRoomWithNobodyToAnswerIsSaidNotShown)
{
    {
        TList list(fTemp.Path());
        list.Load();
        list.Add("hp", "/a", nullptr, kShuffleToHead);
        list.Save();
    }
    const std::string saved = Slurp(Dat());
    TList list(fTemp.Path());
    list.Load();
    for (int i = 0; i < 200; ++i)
        list.Add("hp", ("/home/ann/a-long-name-for-a-file-number-" + std::to_string(i)).c_str(), nullptr,
                 kShuffleToHead);
    const int result = RunUnderFileSizeLimit(static_cast<rlim_t>(saved.size()) + 4096, [&] {
        fShown.clear();
        GetEditorApp().fUnattendedExit = TRUE;
        testing::internal::CaptureStderr();
        list.Save();
        const std::string said = testing::internal::GetCapturedStderr();
        return fShown.empty() && said.find("document data base") != std::string::npos &&
                       said.find(std::strerror(EFBIG)) != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "the failure was shown in a box, or not said";
    EXPECT_EQ(Slurp(Dat()), saved);
}

// A save that runs out of room (a file-size limit; a full disk alike) is reported and leaves the
// file as it was, with no temporary file beside it; the temporary file of a save killed before
// its rename (its process gone) is removed by the next save.
TEST_F(DocArchiveTest, ASaveOutOfRoomIsReportedAndLeavesTheFileAndNoTemporaryFile)
{
    {
        TList list(fTemp.Path());
        list.Load();
        list.Add("hp", "/a", nullptr, kShuffleToHead);
        list.Save();
    }
    const std::string saved = Slurp(Dat());
    ASSERT_FALSE(saved.empty());
    Spit(Dat() + ".KSDEAD01.TMP", saved.substr(0, 10));   // a killed save's, which nobody holds
    TList list(fTemp.Path());
    list.Load();
    for (int i = 0; i < 200; ++i)
        list.Add("hp", ("/home/ann/a-long-name-for-a-file-number-" + std::to_string(i)).c_str(), nullptr,
                 kShuffleToHead);
    const int result = RunUnderFileSizeLimit(static_cast<rlim_t>(saved.size()) + 4096, [&] {
        fShown.clear();
        list.Save();
        return fShown.size() == 1 && fShown[0].find("document data base") != std::string::npos &&
                       fShown[0].find(std::strerror(EFBIG)) != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "the failure was not reported";
    EXPECT_EQ(Slurp(Dat()), saved);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fTemp.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DADEDUV.DAT", "DADEDUV.BKP", "DADEDUV.DAT.lock"}));
}

// A good load leaves a backup that holds the same bytes as it is (the same file, not written
// again), and writes one that is missing or differs.
TEST_F(DocArchiveTest, AGoodLoadWritesTheBackupOnlyWhenItDiffers)
{
    {
        TList list(fTemp.Path());
        list.Load();
        list.Add("hp", "/a", nullptr, kShuffleToHead)->SetCurrentLine(5);
        list.Save();
    }
    const std::string good = Slurp(Dat());
    auto inode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const struct {
        const char* name;
        bool exists;
        std::string bytes;
        bool rewritten;
    } cases[] = {{"no backup", false, "", true},
                 {"another backup", true, "old backup", true},
                 {"a backup of the same length", true, std::string(good.size(), 'x'), true},
                 {"the same bytes", true, good, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Bkp());
        if (c.exists)
            Spit(Bkp(), c.bytes);
        const ino_t before = inode(Bkp());
        TList list(fTemp.Path());
        list.Load();
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(Slurp(Bkp()), good);
        if (c.exists) {
            EXPECT_EQ(inode(Bkp()) != before, c.rewritten);
        }
    }
    EXPECT_TRUE(fShown.empty());
}

// Damage of every kind: the file is set aside as .bad with a message, the program goes on, and
// the backup takes its place when there is one.
TEST_F(DocArchiveTest, DamagedFileIsSetAsideAndTheBackupUsed)
{
    std::string good;
    {
        TList list(fTemp.Path());
        list.Add("hp", "/kept", nullptr, kShuffleToHead);
        list.Add("hp", "/second", nullptr, kShuffleToHead);
        list.Save();
        good = Slurp(Dat());
    }
    struct Case {
        const char* name;
        std::string bytes;
        bool withBackup;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 7), true},
        {"garbage", std::string("\x01\x00\x00\x00\x05\x00garbage garbage", 21), true},
        {"bad class tag", good.substr(0, 6) + "\x02\x80" + good.substr(8), true},
        {"truncated without backup", good.substr(0, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fShown.clear();
        std::filesystem::remove(Bkp());
        if (c.withBackup)
            Spit(Bkp(), good);
        Spit(Dat(), c.bytes);
        TList list(fTemp.Path());
        list.Load();
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_NE(fShown[0].find("The Document Archive could not be read"), std::string::npos) << fShown[0];
        // The recovery question was asked (answered Restore, which needs a backup).
        ASSERT_FALSE(fDialogs.empty());
        EXPECT_EQ(fDialogs.back(), IDD_DOCDB_RECOVERY);
        EXPECT_EQ(Slurp(Dat() + ".bad"), c.bytes);
        EXPECT_EQ(list.GetCount(), c.withBackup ? 2 : 0);
        if (c.withBackup) {
            EXPECT_EQ(Slurp(Dat()), good) << "the backup took the damaged file's place";
        }
        std::filesystem::remove(Dat() + ".bad");
    }
}

// A file of another version is never written over: it is kept aside whole, under a name of its
// own, and the settings of this session go into a new file; the user hears of it once.
TEST_F(DocArchiveTest, AnotherVersionsFileIsKeptAsideAndANewOneStarted)
{
    const std::string newer("\x02\x00\x00\x00\x09\x00whatever", 14);
    struct Case {
        const char* what;
        bool atLoad;          // the file had the other version when the list read it
        bool asideTaken;      // a file of the first aside name is there already
    } cases[] = {
        {"read at start", true, false},
        {"written by the other version after the start", false, false},
        {"an earlier aside copy is not replaced", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(Dat());
        std::filesystem::remove(Dat() + ".v2");
        std::filesystem::remove(Dat() + ".v2-2");
        fShown.clear();
        Spit(Bkp(), "old backup");
        if (k.asideTaken)
            Spit(Dat() + ".v2", "earlier");
        if (k.atLoad)
            Spit(Dat(), newer);
        TList list(fTemp.Path());
        list.Load();
        if (!k.atLoad)
            Spit(Dat(), newer);
        const size_t before = fShown.size();
        EXPECT_EQ(before, k.atLoad ? 1u : 0u);
        if (k.atLoad) {
            EXPECT_NE(fShown[0].find("expecting version number 1, but we found version number 2"), std::string::npos);
        }
        list.Add("hp", "/a", nullptr, kShuffleToHead)->SetCurrentLine(7);
        list.Save();

        const std::string aside = Dat() + (k.asideTaken ? ".v2-2" : ".v2");
        EXPECT_EQ(Slurp(aside), newer);
        if (k.asideTaken) {
            EXPECT_EQ(Slurp(Dat() + ".v2"), "earlier");
        }
        ASSERT_EQ(fShown.size(), before + 1);
        EXPECT_NE(fShown.back().find("It was kept as " + aside), std::string::npos) << fShown.back();
        int32_t version = 0;
        auto records = Read(Slurp(Dat()), &version);
        EXPECT_EQ(version, 1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_STREQ(records[0]->GetFileName().GetString(), "/a");

        // Later settings keep going to the new file, without another word.
        list.Add("hp", "/b", nullptr, kShuffleToHead)->SetCurrentLine(3);
        list.Save();
        EXPECT_EQ(Read(Slurp(Dat())).size(), 2u);
        EXPECT_EQ(fShown.size(), before + 1);
        EXPECT_EQ(Slurp(aside), newer);
        EXPECT_EQ(Slurp(Bkp()), "old backup");
    }
}

// Two running copies share the file: the one that writes last keeps the other's records, and
// takes the other's values for records it did not change itself.
TEST_F(DocArchiveTest, TwoCopiesMergeTheirRecords)
{
    {
        TList seed(fTemp.Path());
        seed.Add("hp", "/shared", nullptr, kShuffleToHead)->SetCurrentLine(1);
        seed.Save();
    }
    TList first(fTemp.Path());
    TList second(fTemp.Path());
    first.Load();
    second.Load();
    first.Add("hp", "/only-first", nullptr, kShuffleToHead);
    CDocArchive* shared = first.Add("hp", "/shared", nullptr, kShuffleKeep);
    shared->SetCurrentLine(99);
    first.Save();
    CDocArchive* secondShared = second.FindByIndex(0);
    second.Add("hp", "/only-second", nullptr, kShuffleToHead);
    second.Save();

    TList reader(fTemp.Path());
    reader.Load();
    std::set<std::string> names;
    for (long i = 0; i < reader.GetCount(); ++i)
        names.insert(reader.FindByIndex(i)->GetFileName().GetString());
    EXPECT_EQ(names, (std::set<std::string>{"/shared", "/only-first", "/only-second"}));
    // The second copy did not touch /shared: the first copy's line stays, also in its own record.
    EXPECT_EQ(secondShared->GetCurrentLine(), 99);
    for (long i = 0; i < reader.GetCount(); ++i)
        if (reader.FindByIndex(i)->GetFileName() == "/shared") {
            EXPECT_EQ(reader.FindByIndex(i)->GetCurrentLine(), 99);
        }
}

// The recovery question: Delete starts an empty database even with a backup; Restore is not
// offered without one.
TEST_F(DocArchiveTest, RecoveryDeleteStartsEmptyAndRestoreNeedsABackup)
{
    std::string good;
    {
        TList list(fTemp.Path());
        list.Add("hp", "/kept", nullptr, kShuffleToHead);
        list.Save();
        good = Slurp(Dat());
    }
    struct Case {
        const char* name;
        bool backup;
        int answer;
        long count;
    } cases[] = {{"delete with backup", true, IDCANCEL, 0}, {"restore with backup", true, IDOK, 1},
                 {"restore without backup", false, IDOK, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Bkp());
        if (c.backup)
            Spit(Bkp(), good);
        Spit(Dat(), good.substr(0, 9));
        bool restoreOffered = false;
        TModalResponder old = SetModalResponder([&](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog && r.id == IDD_DOCDB_RECOVERY) {
                restoreOffered = r.dialog->IsDlgItemEnabled(IDOK);
                EXPECT_NE(r.dialog->GetDlgItemText(IDC_RECOVERY_TEXT).Find("Click \"Restore\""), -1);
                GrabDialog(*r.dialog, "docdb_recovery.png");
                return c.answer;
            }
            return IDOK;
        });
        TList list(fTemp.Path());
        list.Load();
        SetModalResponder(old);
        EXPECT_EQ(restoreOffered, c.backup);
        EXPECT_EQ(list.GetCount(), c.count);
        EXPECT_EQ(Slurp(Dat() + ".bad"), good.substr(0, 9)) << "the damaged file is kept aside";
        EXPECT_EQ(std::filesystem::exists(Dat()), c.count > 0);
        std::filesystem::remove(Dat() + ".bad");
    }
}

// Another copy holds the database: the save waits in its dialog, which shows itself at the first
// failed try; Cancel gives up (the changes stay to be written), and a lock let go while the
// dialog waits lets the next try write the file.
TEST_F(DocArchiveTest, ALockedDatabaseWaitsInTheDialog)
{
    const std::string lockPath = Dat() + ".lock";
    const int other = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    TList list(fTemp.Path());
    list.Add("hp", "/waiting", nullptr, kShuffleToHead);

    int waits = 0;
    TModalResponder old = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog && r.id == IDD_POLLED_PROCESS) {
            ++waits;
            EXPECT_EQ(r.dialog->GetDlgItemText(IDC_POLL_TEXT),
                      "Waiting for access to the Yarlo file data base in order to complete the request.");
            return IDCANCEL;
        }
        return IDOK;
    });
    list.Save();
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(std::filesystem::exists(Dat()));
    EXPECT_TRUE(list.fNeedToSave);

    // This time the other copy lets go while the dialog waits.
    SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog && r.id == IDD_POLLED_PROCESS) {
            ++waits;
            ::flock(other, LOCK_UN);
            return r.run();
        }
        return IDOK;
    });
    list.Save();
    SetModalResponder(old);
    ::close(other);
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(std::filesystem::exists(Dat()));
    EXPECT_FALSE(list.fNeedToSave);
}
