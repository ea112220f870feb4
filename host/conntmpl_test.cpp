// Connection templates: the password helpers, the option flags and the template file.
#include "host/conntmpl.h"

#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "protocol/scrambler.h"

#include "platform/testing/filesizelimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Old contents are dropped before writing. The stream is flushed and closed as the function
// returns, so a load straight after it sees all the bytes.
void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The result comes from new. The tests hand each one to a list's Append and do not delete it
// themselves. What the arguments don't cover, such as fTemporary or the option flags, is left to
// the caller.
CConnectionTemplate* Make(const char* name, long type, const char* passwords = "")
{
    auto* t = new CConnectionTemplate;
    t->fName = name;
    t->fHostName = "host.example";
    t->fLogon = "ann";
    t->fType = type;
    t->fPasswords = passwords;
    return t;
}

// A folder with an INI file for the profile, and every message box recorded.
class TemplateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/conntmplXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        fDir = dir;
        // The path is only composed here, not created, so each test starts without a template
        // file.
        fPath = fDir + "/YRLCONN.DAT";
        fApp.m_strProfileName = (fDir + "/tarnvale.ini").c_str();
        // The responder answers IDOK at once, so no test waits on a dialog, and it keeps the text
        // for the test to compare. It captures this fixture and must be taken out again before the
        // fixture is destroyed.
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fBoxes.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        // Removing the whole folder also takes the INI and whatever a store left beside the
        // template file.
        std::system(("rm -rf '" + fDir + "'").c_str());
    }

    std::string fDir, fPath;
    CWinApp fApp;
    std::vector<CString> fBoxes;
    TModalResponder fPrevious;
};

TEST(ConnectionTemplate, PasswordsAreCutAndJoinedByHostType)
{
    CConnectionTemplate mpe;
    mpe.fType = kTemplateTypeMPERemote;
    // The session password has 18 characters and is cut to 16; the user password has 10 and is cut
    // to 8. The stored order is user, group, account, session, unlike the argument order, and the
    // empty account still keeps its place between two semicolons.
    mpe.SetPasswords("sessionpassword-17", "userpass10", "grp", "");
    EXPECT_EQ(mpe.fPasswords, "userpass;grp;;sessionpassword-");
    CString s, u, g, a;
    mpe.GetPasswords(s, u, g, a);
    EXPECT_EQ(s, "sessionpassword-");
    EXPECT_EQ(u, "userpass");
    EXPECT_EQ(g, "grp");
    EXPECT_EQ(a, "");

    // The type is left at its default, which is handled as a host with a single password.
    // Semicolons are then ordinary characters: the 17-character text loses only its last letter
    // and comes back whole, not split into fields.
    CConnectionTemplate hpux;
    hpux.SetPasswords("secret;with;semis", "ignored", "ignored", "ignored");
    EXPECT_EQ(hpux.fPasswords, "secret;with;semi");   // 16 characters at most
    hpux.GetPasswords(s, u, g, a);
    EXPECT_EQ(s, "secret;with;semi");
    EXPECT_EQ(u, "");
}

// A password counts as stored when its field is filled and its prompt flag is not set. In the
// first row "u;g;;" with PG set gives stored "U" and prompted "G", although a group password is
// present. Letters come out in the order S, U, A, G, whatever the field order. The HP-UX types
// have one password, which is reported as "U" but prompted for through the PS flag.
TEST(ConnectionTemplate, StoredAndPromptedLetters)
{
    struct Case {
        long type;
        const char* passwords;
        std::vector<const char*> prompts;
        const char* stored;
        const char* prompted;
    } cases[] = {
        {kTemplateTypeMPEDirect, "u;g;;", {"PG"}, "U", "G"},
        {kTemplateTypeMPEDirect, "u;g;a;s", {}, "SUAG", ""},
        {kTemplateTypeMPERemote, ";;;", {"PS", "PU", "PA", "PG"}, "", "SUAG"},
        {kTemplateTypeHPUX, "pw", {}, "U", ""},
        {kTemplateTypeHPUX, "pw", {"PS"}, "", "U"},
        {kTemplateTypeHPUXOther, "", {}, "", ""},
    };
    for (const Case& c : cases) {
        CConnectionTemplate t;
        t.fType = c.type;
        t.fPasswords = c.passwords;
        for (const char* key : c.prompts)
            t.SetFlag(key, TRUE);
        EXPECT_EQ(t.StoredPasswords(), c.stored) << c.passwords;
        EXPECT_EQ(t.PromptedPasswords(), c.prompted) << c.passwords;
        // One prompt flag is enough to need a prompt, even when the password itself is filled in.
        EXPECT_EQ(t.NeedPasswordPrompt(), !c.prompts.empty());
    }
}

TEST(ConnectionTemplate, FlagsAndOptions)
{
    CConnectionTemplate t;
    // A template on which no translator was set still reports one.
    EXPECT_EQ(t.GetTranslator(), "HP Roman-8");
    t.fOptions.SetAt("AL", "1");   // any value counts
    EXPECT_TRUE(t.Autologon());
    t.SetFlag("AL", FALSE);
    EXPECT_FALSE(t.Autologon());
    t.SetWebServerFlag(TRUE);
    CString value;
    ASSERT_TRUE(t.fOptions.Lookup("WS", value));
    EXPECT_EQ(value, "T");
    t.SetInitialDirectory("/home/ann");
    EXPECT_EQ(t.GetInitialDirectory(), "/home/ann");
    // An empty directory removes the option, so the lookup fails instead of finding an empty
    // value.
    t.SetInitialDirectory("");
    EXPECT_FALSE(t.fOptions.Lookup("UD", value));

    // The copy has option entries of its own: clearing the flag there must not reach the template
    // it was made from.
    CConnectionTemplate copy(t);
    EXPECT_TRUE(copy.IsWebServerConnection());
    copy.SetWebServerFlag(FALSE);
    EXPECT_TRUE(t.IsWebServerConnection());
}

TEST_F(TemplateFile, WritesTheDocumentedLayoutAndReadsItBack)
{
    CConnTemplateList list;
    CConnectionTemplate* first = Make("first", kTemplateTypeMPEDirect, "u;g;a;s");
    // A length of 300 does not fit in one byte and so forces the longer form of the string's
    // length, checked below.
    first->fHostName = CString(std::string(300, 'h'));
    first->SetFlag("PG", TRUE);
    list.Append(first);
    // The temporary template sits between the two others, so leaving it out must not disturb the
    // record that follows.
    CConnectionTemplate* temp = Make("temp", 0, "tpw");
    temp->fTemporary = TRUE;
    list.Append(temp);
    list.Append(Make("second", kTemplateTypeHPUX, "secret"));

    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    EXPECT_TRUE(fBoxes.empty());

    std::string bytes = ReadAll(fPath);
    ASSERT_GT(bytes.size(), 40u);
    // The bytes go through unsigned char so that values above 0x7F are not sign-extended. Low byte
    // first: 0x2C, 0x01 gives 0x012C, which is 300.
    auto le16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                                              static_cast<unsigned char>(bytes[at + 1]) << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    unsigned fileID = le32(0);
    EXPECT_LE(fileID, 32767u);
    // The INI holds the same ID in decimal. A load compares the two, so a store has to change
    // both.
    EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", ""), CString(std::to_string(fileID)));
    EXPECT_EQ(le32(4), 1u);
    EXPECT_EQ(le16(8), 2u);   // the temporary template is neither counted nor written
    // 0xFFFF announces a class not yet seen in this archive; its schema number, name length and
    // name follow. The 19 characters from offset 16 put the first template's name at offset 35.
    EXPECT_EQ(le16(10), 0xFFFFu);
    EXPECT_EQ(le16(12), 1u);
    EXPECT_EQ(le16(14), 19u);
    EXPECT_EQ(bytes.substr(16, 19), "CConnectionTemplate");
    // The literal is split because f is a hex digit: written in one piece, the escape would take
    // in the first letter of the name.
    EXPECT_EQ(bytes.substr(35, 6), std::string("\x05" "first"));
    EXPECT_EQ(static_cast<unsigned char>(bytes[41]), 0xFFu);   // 300 characters: 0xFF and two bytes
    EXPECT_EQ(le16(42), 300u);
    // The passwords are scrambled in the file.
    EXPECT_EQ(bytes.find("u;g;a;s"), std::string::npos);
    CString scrambled("u;g;a;s");
    // Encode changes the string in place, which gives the bytes to look for in the file.
    CCrypt(1).Encode(&scrambled);
    EXPECT_NE(bytes.find(scrambled.str()), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // The second record refers to the class by its index.
    size_t second = bytes.find("\x06" "second");
    // Without this check a name that was not found would make the offset below wrap around.
    ASSERT_NE(second, std::string::npos);
    // The tag stands just before the name's length byte. It is 0x8000 combined with index 1, the
    // class being the first thing the archive recorded.
    EXPECT_EQ(le16(second - 2), 0x8001u);

    struct stat st {};
    ASSERT_EQ(::stat(fPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CConnTemplateList loaded;
    EXPECT_TRUE(LoadConnTemplateFile(loaded, fPath.c_str(), fApp));
    EXPECT_TRUE(fBoxes.empty());
    // The checks below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetAt(0)->fName, "first");
    EXPECT_EQ(loaded.GetAt(0)->fHostName.GetLength(), 300);
    EXPECT_EQ(loaded.GetAt(0)->fPasswords, "u;g;a;s");
    EXPECT_EQ(loaded.GetAt(0)->fType, kTemplateTypeMPEDirect);
    EXPECT_TRUE(loaded.GetAt(0)->IsFlagSet("PG"));
    EXPECT_EQ(loaded.GetAt(1)->fName, "second");
    EXPECT_EQ(loaded.GetAt(1)->fPasswords, "secret");
}

TEST_F(TemplateFile, AFileOthersCanReadBecomesTheOwnersAloneWhenLoaded)
{
    CConnTemplateList list;
    list.Append(Make("mpe", kTemplateTypeMPEDirect, "u;g;a;s"));
    // This store also puts the matching ID in the INI, which the loads in the loop depend on.
    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    // Modes a file may have been left with (an older copy, a restored backup); the owner's own
    // bits stay as they are.
    for (mode_t mode : {0644u, 0666u, 0640u, 0604u, 0400u, 0600u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(fPath.c_str(), mode), 0);
        CConnTemplateList loaded;
        EXPECT_TRUE(LoadConnTemplateFile(loaded, fPath.c_str(), fApp));
        EXPECT_EQ(loaded.GetCount(), 1);
        struct stat st {};
        ASSERT_EQ(::stat(fPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode & 0700);
    }
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(TemplateFile, MissingFileGivesNoTemplatesAndNoMessage)
{
    CConnTemplateList list;
    // A missing file counts as a successful load of an empty list, unlike a damaged or foreign
    // one, which sets fLoadFailed.
    EXPECT_TRUE(LoadConnTemplateFile(list, fPath.c_str(), fApp));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(fBoxes.empty());
    EXPECT_FALSE(list.fLoadFailed);
}

TEST_F(TemplateFile, ForeignOrMissingIDLoadsNothingAndSaysSo)
{
    CConnTemplateList list;
    list.Append(Make("one", 0, "pw"));
    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));

    // The empty string stands for an INI without an ID. 40000 lies above 32767, the highest ID a
    // store writes, so it cannot match the file by chance.
    for (const char* ini : {"", "40000"}) {
        fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", ini);
        fBoxes.clear();
        CConnTemplateList loaded;
        LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
        EXPECT_EQ(loaded.GetCount(), 0);
        ASSERT_EQ(fBoxes.size(), 1u);
        EXPECT_EQ(fBoxes[0], "Your connection template file is not valid.");
        EXPECT_TRUE(loaded.fLoadFailed);
    }
    // The fixed value accepts a file from another installation.
    fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", CString(std::to_string(kConnectionIDAcceptAny)));
    fBoxes.clear();
    CConnTemplateList loaded;
    LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
    EXPECT_EQ(loaded.GetCount(), 1);
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(TemplateFile, WrongVersionIsReported)
{
    // The ten bytes are ID 7, version 2 and a count of zero. The explicit length is needed because
    // the string would otherwise end at the first zero byte.
    WriteAll(fPath, std::string("\x07\x00\x00\x00\x02\x00\x00\x00\x00\x00", 10));
    // The ID has to match, or the load would stop at the ID message and not get as far as the
    // version.
    fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", "7");
    CConnTemplateList list;
    LoadConnTemplateFile(list, fPath.c_str(), fApp);
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(fBoxes.size(), 1u);
    EXPECT_EQ(fBoxes[0], "The connection template file is unusable. Expecting version 1; found version 2. No "
                         "connection templates will be available.");
}

TEST_F(TemplateFile, DamagedFileIsReportedAndKeptAsideBeforeTheNextSave)
{
    CConnTemplateList list;
    list.Append(Make("one", 0, "pw"));
    list.Append(Make("two", 0, "pw"));
    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    std::string good = ReadAll(fPath);
    // Cutting five bytes off the end leaves the header and the first template whole, so the load
    // fails only inside the second one. The ID still matches the INI.
    std::string cut = good.substr(0, good.size() - 5);
    WriteAll(fPath, cut);

    CConnTemplateList loaded;
    LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
    EXPECT_EQ(loaded.GetCount(), 0);   // never a half list
    ASSERT_EQ(fBoxes.size(), 1u);
    EXPECT_NE(fBoxes[0].Find("An error occurred while trying to load your connections."), -1) << fBoxes[0];
    EXPECT_TRUE(loaded.fLoadFailed);

    loaded.Append(Make("new", 0, ""));
    // The list stored here is the one whose load failed. The unreadable bytes must survive under
    // the .bad name, since the new file holds only the template added afterwards.
    ASSERT_TRUE(StoreConnTemplateFile(loaded, fPath.c_str(), fApp));
    EXPECT_EQ(ReadAll(fPath + ".bad"), cut);
}

TEST_F(TemplateFile, TwoCopiesShareTheFileThroughTheIni)
{
    // Copy A writes; copy B (same INI and file) reads what A wrote, writes, and A reads B's file.
    CWinApp& copyA = fApp;
    CConnTemplateList a;
    a.Append(Make("from-a", 0, "pa"));
    ASSERT_TRUE(StoreConnTemplateFile(a, fPath.c_str(), copyA));

    CConnTemplateList b;
    LoadConnTemplateFile(b, fPath.c_str(), copyA);
    ASSERT_EQ(b.GetCount(), 1);
    b.Append(Make("from-b", 0, "pb"));
    ASSERT_TRUE(StoreConnTemplateFile(b, fPath.c_str(), copyA));

    CConnTemplateList again;
    // B's store wrote a new file and its ID, so this load succeeds only if the INI followed that
    // last store.
    LoadConnTemplateFile(again, fPath.c_str(), copyA);
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetAt(1)->fPasswords, "pb");
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(TemplateFile, FailedWriteSaysSoAndKeepsTheIniID)
{
    fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", "123");
    ASSERT_EQ(::mkdir(fPath.c_str(), 0700), 0);   // a folder where the file should go
    // The entry inside keeps the folder from being removed or replaced as an empty one could be.
    ASSERT_EQ(::mkdir((fPath + "/x").c_str(), 0700), 0);
    CConnTemplateList list;
    list.Append(Make("one", 0, ""));
    EXPECT_FALSE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    // The ID may change only once the new file is in place; otherwise the INI would no longer
    // match the file still there.
    EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", ""), "123");
    ASSERT_EQ(fBoxes.size(), 1u);
    EXPECT_NE(fBoxes[0].Find("Could not save the connection list because"), -1);
}

} // namespace

namespace {

TEST_F(TemplateFile, EachWriteChoosesAFileIDAndTheIniFollowsTheLast)
{
    CConnTemplateList list;
    list.Append(Make("one", 0, ""));
    std::set<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
        std::string bytes = ReadAll(fPath);
        // Two bytes are enough, because IDs do not exceed 32767 and the upper half of the field is
        // zero.
        unsigned id = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
        EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", ""), CString(std::to_string(id)));
        ids.insert(std::to_string(id));
    }
    // A repeated ID is allowed, so the test asks only that the six stores did not all use the same
    // one.
    EXPECT_GT(ids.size(), 1u);
}

} // namespace

namespace {

// A store that runs out of room (a file-size limit; a full disk alike) says so and leaves the
// file as it was and the INI's ID with it, with no temporary file beside them.
TEST_F(TemplateFile, AStoreOutOfRoomSaysSoAndLeavesTheFile)
{
    CConnTemplateList list;
    list.Append(Make("one", kTemplateTypeHPUX, "pw"));
    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    const std::string saved = ReadAll(fPath);
    const CString id = fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", "");
    // An empty ID would let the comparison at the end pass without proving anything.
    ASSERT_FALSE(id.IsEmpty());
    // The names are taken after a successful store, so files that a store normally leaves beside
    // the template file are in both sets.
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(fDir))
        before.insert(entry.path().filename().string());
    // The host names alone add 100 times 200 bytes, far more than the 1024 bytes of room the limit
    // leaves above the saved size.
    for (int i = 0; i < 100; ++i) {
        CConnectionTemplate* t = Make(("many" + std::to_string(i)).c_str(), kTemplateTypeHPUX, "pw");
        t->fHostName = CString(std::string(200, 'h'));
        list.Append(t);
    }
    // The message boxes are judged inside the callback and the verdict is passed out as its
    // result: 0 only if the store failed and showed exactly one box with the expected text.
    const int result = RunUnderFileSizeLimit(static_cast<rlim_t>(saved.size()) + 1024, [&] {
        fBoxes.clear();
        const bool stored = StoreConnTemplateFile(list, fPath.c_str(), fApp);
        return !stored && fBoxes.size() == 1 && fBoxes[0].Find("Could not save the connection list because") >= 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "the failure was not reported";
    EXPECT_EQ(ReadAll(fPath), saved);
    EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", ""), id);
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(fDir))
        after.insert(entry.path().filename().string());
    EXPECT_EQ(after, before);
}

} // namespace

namespace {

// Names beside the template file, taken at the moment a store's temporary file is complete.
std::string gWatchedFolder;
// The hook is a plain function that captures nothing, so the test shares its data with it through
// these globals and has to reset them before use.
std::set<std::string> gNamesBeforeStore;
std::vector<std::string> gNewNamesAtTempWritten;
// Entries run parallel to gNewNamesAtTempWritten: the same index means the same file.
std::vector<bool> gNewNameLockedAtTempWritten;

void WatchTempWritten(TConnTemplateStep step)
{
    if (step != ctsTempWritten)
        return;
    for (const auto& entry : std::filesystem::directory_iterator(gWatchedFolder)) {
        const std::string name = entry.path().filename().string();
        if (gNamesBeforeStore.count(name) || name.ends_with(".ini") || name.ends_with(".lock"))
            continue;
        gNewNamesAtTempWritten.push_back(name);
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        // An flock lock belongs to the open file description, so this second open conflicts with
        // the store's lock even within one process. LOCK_NB makes the call fail at once instead of
        // waiting. A file that cannot be opened is recorded as not locked.
        gNewNameLockedAtTempWritten.push_back(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0);
        if (fd >= 0)
            ::close(fd);
    }
}

// Loading and storing remove only the temporary files a killed store of this program left and no writer
// holds: a user's file that merely looks like a temporary one, one of another naming, one another
// copy (here or on another machine sharing the folder) is writing and a link stay. Its own
// temporary file is locked while it is written, so that another copy's clean-up leaves it alone.
TEST_F(TemplateFile, AStoreRemovesOnlyUnheldTemporaryFilesOfItsOwnNaming)
{
    // The child only supplies a process number that is no longer running. It leaves through _exit
    // so that it runs none of the parent's exit handlers, and waitpid is needed because an
    // unreaped child still occupies its number.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    WriteAll(fDir + "/elsewhere.txt", "the link's target");

    enum Kind { plain, held, link };
    // Only KS7QX0ZM is expected to go. KSAB12CD has the same form but is locked, KSLINK01 is a
    // symbolic link, and KSab12cd differs by its lower-case letters.
    struct Case {
        std::string name;
        Kind kind;
        bool kept;
    } cases[] = {
        {"YRLCONN.DAT.20240101.tmp", plain, true},                        // the user's own
        {"YRLCONN.DAT." + std::to_string(gone) + ".tmp", plain, true},   // an older naming
        {"YRLCONN.DAT.KSAB12CD.TMP", held, true},                         // another copy's store
        {"YRLCONN.DAT.KS7QX0ZM.TMP", plain, false},                       // a killed store's
        {"YRLCONN.DAT.KSLINK01.TMP", link, true},
        {"YRLCONN.DAT.KSab12cd.TMP", plain, true},                        // not its naming
    };
    std::vector<int> holders;
    for (const Case& c : cases) {
        const std::string path = fDir + "/" + c.name;
        if (c.kind == link) {
            ASSERT_EQ(::symlink("elsewhere.txt", path.c_str()), 0);
            // Links skip the write below, which would follow the link and overwrite its target.
            continue;
        }
        WriteAll(path, "bytes of " + c.name);
        if (c.kind == held) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            // The descriptor stays open until the store is over, because closing it would release
            // the lock.
            holders.push_back(fd);
        }
    }

    // As a person's session goes: the list is loaded, changed and stored.
    CConnTemplateList list;
    LoadConnTemplateFile(list, fPath.c_str(), fApp);
    gWatchedFolder = fDir;
    // The names are collected after the load, which may already have cleaned up, and before the
    // store, so that only files made by the store count as new.
    gNamesBeforeStore.clear();
    for (const auto& entry : std::filesystem::directory_iterator(fDir))
        gNamesBeforeStore.insert(entry.path().filename().string());
    gNewNamesAtTempWritten.clear();
    gNewNameLockedAtTempWritten.clear();
    SetConnTemplateStepHook(WatchTempWritten);
    list.Append(Make("stored", kTemplateTypeHPUX, "pw"));
    // The result is checked only after the hook is removed and the locks are released; a failed
    // assertion here would leave both behind for later tests.
    const BOOL stored = StoreConnTemplateFile(list, fPath.c_str(), fApp);
    SetConnTemplateStepHook(nullptr);
    for (int fd : holders)
        ::close(fd);
    ASSERT_TRUE(stored);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fDir + "/" + c.name;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report on the target.
        EXPECT_EQ(::lstat(path.c_str(), &st) == 0, c.kept);
        if (c.kept && c.kind == link) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else if (c.kept) {
            EXPECT_EQ(ReadAll(path), "bytes of " + c.name);
        }
    }
    EXPECT_EQ(ReadAll(fDir + "/elsewhere.txt"), "the link's target");

    // Exactly one new name is expected, which also makes the index 0 below valid.
    ASSERT_EQ(gNewNamesAtTempWritten.size(), 1u) << "one temporary file while the store writes";
    EXPECT_TRUE(gNewNameLockedAtTempWritten[0]) << gNewNamesAtTempWritten[0] << " is not held while written";
    // The temporary name must be gone once the store has succeeded.
    EXPECT_FALSE(std::filesystem::exists(fDir + "/" + gNewNamesAtTempWritten[0]));

    CConnTemplateList loaded;
    LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->fName, "stored");
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

} // namespace
