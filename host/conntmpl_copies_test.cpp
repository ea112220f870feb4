// One template file shared by several running copies: what a store merges, the file ID's switch
// (a copy loading at any moment, a copy killed half-way through a store), and the temporary files
// stores left behind. Other copies are this test program run again for one test, held at gates
// the parent opens one at a time, so every order is forced, never timed.
#include "host/conntmpl.h"

#include "platform/core/profile.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

CConnectionTemplate* MakeTemplate(const char* name, const char* host)
{
    auto* t = new CConnectionTemplate;
    t->fName = name;
    t->fHostName = host;
    t->fLogon = "ann";
    t->fPasswords = "pw";
    return t;
}

CConnectionTemplate* Named(const CConnTemplateList& list, const char* name)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i)->fName == name)
            return list.GetAt(i);
    return nullptr;
}

void Delete(CConnTemplateList& list, const char* name)
{
    CConnectionTemplate* t = Named(list, name);
    ASSERT_NE(t, nullptr) << name;
    list.Remove(t);
    delete t;
}

// "name=host" of every template.
std::multiset<std::string> Contents(const CConnTemplateList& list)
{
    std::multiset<std::string> contents;
    for (int i = 0; i < list.GetCount(); ++i)
        contents.insert(std::string(list.GetAt(i)->fName) + "=" + std::string(list.GetAt(i)->fHostName));
    return contents;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The temporary files of stores of path: "<path>.KS" and six letters or digits, then ".TMP".
std::set<std::string> TemporariesOf(const std::string& path)
{
    const std::filesystem::path whole(path);
    const std::string prefix = whole.filename().string() + ".KS";
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(whole.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 10 && name.starts_with(prefix) && name.ends_with(".TMP"))
            found.insert(entry.path().string());
    }
    return found;
}

// A folder with the INI file and the template file of the copies, and every message box of this
// process recorded.
class SharedTemplateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/conntmplcopiesXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        fRoot = dir;
        UseFolder(fRoot);
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fBoxes.push_back(r.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        std::system(("rm -rf '" + fRoot + "'").c_str());
    }
    void UseFolder(const std::string& dir)
    {
        fDir = dir;
        fPath = fDir + "/YRLCONN.DAT";
        fApp.m_strProfileName = (fDir + "/ZUBO.INI").c_str();
    }
    // The file as a copy starting now would load it.
    std::multiset<std::string> OnFile()
    {
        CConnTemplateList list;
        LoadConnTemplateFile(list, fPath.c_str(), fApp);
        return Contents(list);
    }
    void StoreFirst(std::initializer_list<std::pair<const char*, const char*>> templates)
    {
        CConnTemplateList list;
        for (const auto& [name, host] : templates)
            list.Append(MakeTemplate(name, host));
        ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    }

    std::string fRoot, fDir, fPath;
    CWinApp fApp;
    std::vector<std::string> fBoxes;
    TModalResponder fPrevious;
};

// Two copies load one file; the one elsewhere changes its list and stores; then this one changes
// its own (loaded before that store) and stores. Nothing either did may be lost, and a delete
// holds, also when the copy elsewhere stores again.
TEST_F(SharedTemplateFile, StoringMergesWhatAnotherCopyStoredMeanwhile)
{
    using TEdit = std::function<void(CConnTemplateList&)>;
    auto add = [](const char* name, const char* host) -> TEdit {
        return [=](CConnTemplateList& l) { l.Append(MakeTemplate(name, host)); };
    };
    auto remove = [](const char* name) -> TEdit { return [=](CConnTemplateList& l) { Delete(l, name); }; };
    auto rehost = [](const char* name, const char* host) -> TEdit {
        return [=](CConnTemplateList& l) { Named(l, name)->fHostName = host; };
    };
    auto rename = [](const char* name, const char* to) -> TEdit {
        return [=](CConnTemplateList& l) { Named(l, name)->fName = to; };
    };
    auto nothing = [](CConnTemplateList&) {};
    struct Case {
        const char* what;
        TEdit elsewhere, here;
        std::multiset<std::string> expected;
    } cases[] = {
        {"added elsewhere", add("b", "b.there"), add("a", "a.here"), {"keep=k", "x=x", "a=a.here", "b=b.there"}},
        {"changed elsewhere", rehost("x", "x.there"), nothing, {"keep=k", "x=x.there"}},
        {"deleted here", add("b", "b.there"), remove("x"), {"keep=k", "b=b.there"}},
        {"deleted elsewhere", remove("x"), add("a", "a.here"), {"keep=k", "a=a.here"}},
        {"renamed here", add("b", "b.there"), rename("x", "y"), {"keep=k", "y=x", "b=b.there"}},
        {"renamed elsewhere", rename("x", "y"), add("a", "a.here"), {"keep=k", "y=x", "a=a.here"}},
        {"both added the same name", add("n", "n.there"), add("n", "n.here"),
         {"keep=k", "x=x", "n=n.there", "n 2=n.here"}},
        {"changed here, deleted elsewhere", remove("x"), rehost("x", "x.here"), {"keep=k", "x=x.here"}},
        {"deleted here, changed elsewhere", rehost("x", "x.there"), remove("x"), {"keep=k", "x=x.there"}},
        {"changed in both: the later store wins", rehost("x", "x.there"), rehost("x", "x.here"),
         {"keep=k", "x=x.here"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = fRoot + "/case" + std::to_string(n++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "k"}, {"x", "x"}});

        CConnTemplateList here, elsewhere;
        LoadConnTemplateFile(here, fPath.c_str(), fApp);
        LoadConnTemplateFile(elsewhere, fPath.c_str(), fApp);
        c.elsewhere(elsewhere);
        ASSERT_TRUE(StoreConnTemplateFile(elsewhere, fPath.c_str(), fApp));
        c.here(here);
        ASSERT_TRUE(StoreConnTemplateFile(here, fPath.c_str(), fApp));
        EXPECT_EQ(OnFile(), c.expected);
        EXPECT_EQ(Contents(here), c.expected);   // the list is what was written

        // The copy elsewhere stores again without a change of its own: it takes up this copy's
        // work and brings back nothing this copy deleted.
        ASSERT_TRUE(StoreConnTemplateFile(elsewhere, fPath.c_str(), fApp));
        EXPECT_EQ(OnFile(), c.expected);
        EXPECT_EQ(Contents(elsewhere), c.expected);
        EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
        fBoxes.clear();
    }
}

// A copy whose start-up was told the file was not valid (it loaded nothing) finds the file
// valid when it stores: it keeps what is there instead of putting it aside.
TEST_F(SharedTemplateFile, AStoreAfterAFailedLoadKeepsAFileThatIsValidNow)
{
    StoreFirst({{"keep", "k"}});
    const CString good = fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", "");
    fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", "40000");
    CConnTemplateList list;
    LoadConnTemplateFile(list, fPath.c_str(), fApp);
    ASSERT_EQ(fBoxes.size(), 1u);
    EXPECT_EQ(fBoxes[0], "Your connection template file is not valid.");
    fBoxes.clear();
    fApp.WriteProfileString("TarnvaleDefaults", "ConnectionID", good);

    list.Append(MakeTemplate("new", "n"));
    ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    EXPECT_EQ(OnFile(), (std::multiset<std::string>{"keep=k", "new=n"}));
    EXPECT_FALSE(Exists(fPath + ".bad"));
    EXPECT_TRUE(fBoxes.empty());
}

// --- Other copies -------------------------------------------------------------------------------

constexpr const char* kCopyVariable = "TARNVALE_CONNTMPL_COPY";
constexpr int kEventFd = 100;   // the copy's stops and boxes, one line each
constexpr int kGoFd = 101;      // a byte lets it go on from its stop

void Send(std::string line)
{
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(kEventFd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(3);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Says where the copy is and waits until the parent lets it go on.
void Stop(const char* name)
{
    Send(name);
    char go = 0;
    ssize_t n;
    do n = ::read(kGoFd, &go, 1); while (n < 0 && errno == EINTR);
    if (n != 1)
        ::_exit(3);   // the parent is gone
}

void StopAtStep(TConnTemplateStep step)
{
    switch (step) {
    case ctsLockBusy:
        Send("busy");   // no stop: the copy waits for the lock
        break;
    case ctsTempWritten:
        Stop("temp");
        break;
    case ctsRenamed:
        Stop("renamed");
        break;
    }
}

// One running copy, as the parent starts it: it loads the file (with the INI read from one
// reading made at its start, as the program's start-up does), then makes two changes, storing
// after each. Copy A deletes "dropA", adds "a1"; renames "renA" to "renA2", adds "a2". Copy B
// moves "editB" to another host, adds "b1"; adds "b2". Copy K adds "k1" (and is killed).
TEST(SharedTemplateFileCopy, RunsOneCopy)
{
    const char* spec = std::getenv(kCopyVariable);
    if (!spec)
        GTEST_SKIP() << "run by the tests of several copies";
    std::istringstream words(spec);
    std::string role, dir;
    words >> role >> dir;
    CWinApp app;
    app.m_strProfileName = (dir + "/ZUBO.INI").c_str();
    const std::string path = dir + "/YRLCONN.DAT";
    SetModalResponder([](const TModalRequest& r) {
        Send(std::string("box ") + r.text.GetString());
        return IDOK;
    });
    SetConnTemplateStepHook(StopAtStep);

    CConnTemplateList list;
    {
        const TProfileSnapshot startUp(app.m_strProfileName);
        Stop("load");
        LoadConnTemplateFile(list, path.c_str(), app);
    }
    auto store = [&] {
        if (!StoreConnTemplateFile(list, path.c_str(), app))
            Send("box the store failed");
    };
    Stop("store1");
    if (role == "A") {
        if (Named(list, "dropA"))
            Delete(list, "dropA");
        list.Append(MakeTemplate("a1", "a1"));
    } else if (role == "B") {
        if (Named(list, "editB"))
            Named(list, "editB")->fHostName = "new";
        list.Append(MakeTemplate("b1", "b1"));
    } else {
        list.Append(MakeTemplate("k1", "k1"));
    }
    store();
    Stop("store2");
    if (role == "A") {
        if (Named(list, "renA"))
            Named(list, "renA")->fName = "renA2";
        list.Append(MakeTemplate("a2", "a2"));
    } else {
        list.Append(MakeTemplate("b2", "b2"));
    }
    store();
    Send("end");
    SetConnTemplateStepHook(nullptr);
}

// The parent's side of one copy.
class TCopy {
public:
    TCopy(const std::string& role, const std::string& dir)
    {
        int events[2], go[2];
        if (::pipe2(events, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        // Everything the child needs is made before the fork: after it only calls safe between
        // fork and exec are made.
        const std::string variable = std::string(kCopyVariable) + "=" + role + " " + dir;
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        fPid = ::fork();
        if (fPid == 0) {
            for (auto [from, to] : {std::pair{events[1], kEventFd}, std::pair{go[0], kGoFd}}) {
                if (from == to)
                    ::fcntl(to, F_SETFD, 0);
                else
                    ::dup2(from, to);
            }
            ::execle("/proc/self/exe", "conntmpl_copy", "--gtest_filter=SharedTemplateFileCopy.RunsOneCopy", "--gtest_brief=1", nullptr,
                     environment.data());
            ::_exit(127);
        }
        ::close(events[1]);
        ::close(go[0]);
        fEvents = events[0];
        fGo = go[1];
        if (fPid < 0)
            ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
    ~TCopy()
    {
        if (fPid > 0 && !fReaped)
            Kill();
        ::close(fEvents);
        ::close(fGo);
    }
    TCopy(const TCopy&) = delete;
    TCopy& operator=(const TCopy&) = delete;

    // Reads up to the copy's next stop ("busy" when it waits for the lock; empty when it ended)
    // and keeps it.
    std::string Settle()
    {
        for (;;) {
            std::string line = ReadLine();
            if (line.empty()) {
                fDone = true;
                Reap();
                return fAt = "";
            }
            if (line.rfind("box ", 0) == 0)
                fBoxes.push_back(line.substr(4));
            else if (line != "end")
                return fAt = line;
        }
    }
    void Go()
    {
        ssize_t n;
        do n = ::write(fGo, "g", 1); while (n < 0 && errno == EINTR);
        ASSERT_EQ(n, 1);
    }
    void Kill()
    {
        ::kill(fPid, SIGKILL);
        Reap();
    }

    pid_t fPid = -1;
    std::string fAt;                  // where it stops now
    bool fDone = false;
    int fStatus = -1;                 // its wait status once it ended
    std::vector<std::string> fBoxes;  // the texts of the message boxes it showed

private:
    std::string ReadLine()
    {
        for (;;) {
            size_t end = fBuffer.find('\n');
            if (end != std::string::npos) {
                std::string line = fBuffer.substr(0, end);
                fBuffer.erase(0, end + 1);
                return line;
            }
            // A generous limit, only so that a copy that hangs fails the test instead of the run.
            pollfd p{fEvents, POLLIN, 0};
            int ready = ::poll(&p, 1, 300000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                ADD_FAILURE() << "copy " << fPid << " said nothing after stopping at \"" << fAt << "\"";
                ::kill(fPid, SIGKILL);
                return "";
            }
            char chunk[512];
            ssize_t n = ::read(fEvents, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return "";
            fBuffer.append(chunk, static_cast<size_t>(n));
        }
    }
    void Reap()
    {
        if (fReaped || fPid <= 0)
            return;
        while (::waitpid(fPid, &fStatus, 0) < 0 && errno == EINTR) {
        }
        fReaped = true;
    }

    int fEvents = -1, fGo = -1;
    bool fReaped = false;
    std::string fBuffer;
};

// Stops inside a store, where the copy holds the file's lock.
bool HoldsTheLock(const std::string& stop) { return stop == "temp" || stop == "renamed"; }

// Lets the copy go on from its stop to the next one. When it has to wait for the lock, the other
// copy (stopped inside a store of its own) goes on until it gives the lock back.
void Release(TCopy& copy, TCopy& other)
{
    copy.Go();
    copy.Settle();
    while (copy.fAt == "busy") {
        ASSERT_TRUE(!other.fDone && HoldsTheLock(other.fAt)) << "busy while the other copy is at " << other.fAt;
        other.Go();
        other.Settle();
        if (other.fDone || !HoldsTheLock(other.fAt))
            copy.Settle();
    }
}

// The stop orders of the copies: A's first, B's first, strictly alternating, then shuffles
// made by a fixed generator (each letter lets that copy go on once; a copy that ended or waits
// for the lock gives its turn to the other).
std::vector<std::string> Schedules(int count)
{
    std::vector<std::string> schedules = {"AAAAAAABBBBBBB", "BBBBBBBAAAAAAA", "ABABABABABABAB", "BABABABABABABA"};
    uint32_t state = 12345;
    while (static_cast<int>(schedules.size()) < count) {
        std::string s = "AAAAAAABBBBBBB";
        for (size_t i = s.size() - 1; i > 0; --i) {
            state = state * 1103515245u + 12345u;
            std::swap(s[i], s[(state >> 16) % (i + 1)]);
        }
        schedules.push_back(s);
    }
    return schedules;
}

TEST_F(SharedTemplateFile, TwoCopiesStoringInAnyOrderLoseNothing)
{
    const std::multiset<std::string> expected = {"keep=keep", "editB=new", "renA2=ren", "a1=a1",
                                                 "a2=a2",     "b1=b1",     "b2=b2"};
    int trial = 0;
    for (const std::string& schedule : Schedules(20)) {
        SCOPED_TRACE("order " + schedule);
        std::string dir = fRoot + "/order" + std::to_string(trial++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "keep"}, {"dropA", "drop"}, {"editB", "old"}, {"renA", "ren"}});

        TCopy a("A", dir), b("B", dir);
        a.Settle();
        b.Settle();
        ASSERT_EQ(a.fAt, "load");
        ASSERT_EQ(b.fAt, "load");
        for (char turn : schedule) {
            TCopy& first = turn == 'A' ? a : b;
            TCopy& second = turn == 'A' ? b : a;
            if (!first.fDone)
                Release(first, second);
            else if (!second.fDone)
                Release(second, first);
        }
        while (!a.fDone || !b.fDone)
            Release(a.fDone ? b : a, a.fDone ? a : b);

        for (TCopy* copy : {&a, &b}) {
            EXPECT_TRUE(copy->fBoxes.empty()) << copy->fBoxes.front();
            EXPECT_TRUE(WIFEXITED(copy->fStatus) && WEXITSTATUS(copy->fStatus) == 0) << copy->fStatus;
        }
        EXPECT_EQ(OnFile(), expected);
        EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
        fBoxes.clear();
    }
}

// A copy killed inside a store: before its rename the old file stays (and its temporary file is
// removed at the next start); after the rename, before the ID's final write, the new file loads.
// Either way without a message, and the INI ends with the file's ID.
TEST_F(SharedTemplateFile, ACopyKilledInsideAStoreLeavesALoadableFile)
{
    struct Case {
        const char* stop;
        std::multiset<std::string> expected;
    } cases[] = {
        {"temp", {"keep=keep"}},
        {"renamed", {"keep=keep", "k1=k1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        std::string dir = fRoot + "/" + c.stop;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "keep"}});
        // A store of another running copy in progress: its temporary file, which it holds, stays.
        const std::string running = fPath + ".KSRUN000.TMP";
        std::ofstream(running) << "half";
        const int holder = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

        TCopy k("K", dir);
        k.Settle();
        while (!k.fDone && k.fAt != c.stop) {
            k.Go();
            k.Settle();
        }
        ASSERT_EQ(k.fAt, c.stop);
        std::set<std::string> temporaries = TemporariesOf(fPath);
        temporaries.erase(running);
        const std::string left = temporaries.empty() ? std::string() : *temporaries.begin();
        EXPECT_EQ(temporaries.size(), std::string(c.stop) == "temp" ? 1u : 0u);
        k.Kill();

        EXPECT_EQ(OnFile(), c.expected);
        EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
        fBoxes.clear();
        EXPECT_FALSE(!left.empty() && Exists(left));
        EXPECT_TRUE(Exists(running));
        ::close(holder);
        std::ifstream file(fPath, std::ios::binary);
        unsigned char id[2] = {};
        file.read(reinterpret_cast<char*>(id), 2);
        EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionID", ""),
                  CString(std::to_string(id[0] | id[1] << 8)));
        EXPECT_EQ(fApp.GetProfileString("TarnvaleDefaults", "ConnectionIDNext", "none"), "none");
        EXPECT_TRUE(k.fBoxes.empty()) << k.fBoxes.front();
    }
}

} // namespace

// --- A copy that keeps the lock -----------------------------------------------------------------

namespace {

// The file's lock as another running copy holds it: through an open file description of its own.
class TLockHolder {
public:
    explicit TLockHolder(const std::string& path)
    {
        fFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fFd, 0);
        EXPECT_EQ(::flock(fFd, LOCK_EX | LOCK_NB), 0);
    }
    ~TLockHolder() { Release(); }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;
    void Release()
    {
        if (fFd >= 0)
            ::close(fFd);
        fFd = -1;
    }

private:
    int fFd = -1;
};

// Whether no one holds the file's lock now.
bool LockIsFree(const std::string& path)
{
    const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class HeldTemplateFile : public SharedTemplateFile {
protected:
    void SetUp() override
    {
        SharedTemplateFile::SetUp();
        SetConnTemplateLockWait(300);
    }
    void TearDown() override
    {
        SetConnTemplateLockWait(5000);
        SharedTemplateFile::TearDown();
    }
};

} // namespace

// Another copy holds the lock and does not give it back: a load or a store waits a while, then
// asks. A load told to go on reads the file all the same; a store told to go on leaves the file as
// it was and the list with its change, which a later store writes. Told to wait again, either
// finds the lock free once the other copy let go, and works as usual.
TEST_F(HeldTemplateFile, ACopyThatKeepsTheLockIsWaitedForAWhileThenTheUserChooses)
{
    struct Case {
        const char* what;
        bool store;
        int answer;   // to the box that says the file is held
    } cases[] = {
        {"load, going on", false, IDCANCEL},
        {"load, waiting again", false, IDRETRY},
        {"store, going on", true, IDCANCEL},
        {"store, waiting again", true, IDRETRY},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = fRoot + "/held" + std::to_string(n++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "k"}});
        CConnTemplateList list;
        LoadConnTemplateFile(list, fPath.c_str(), fApp);
        list.Append(MakeTemplate("new", "n"));

        auto holder = std::make_unique<TLockHolder>(fPath);
        std::vector<std::string> boxes;
        bool heldWhileAsked = false;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
            boxes.push_back(r.text.GetString());
            heldWhileAsked = !LockIsFree(fPath);
            if (c.answer == IDRETRY)
                holder->Release();   // the other copy lets go while the box is up
            return c.answer;
        });
        CConnTemplateList loaded;
        BOOL stored = FALSE;
        if (c.store)
            stored = StoreConnTemplateFile(list, fPath.c_str(), fApp);
        else
            LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
        SetModalResponder(previous);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("running copy of the program has held the connection template file"), std::string::npos)
            << boxes[0];
        EXPECT_TRUE(heldWhileAsked);
        holder.reset();

        if (!c.store) {
            EXPECT_EQ(Contents(loaded), (std::multiset<std::string>{"keep=k"}));
            EXPECT_FALSE(loaded.fLoadFailed);
        } else if (c.answer == IDCANCEL) {
            EXPECT_FALSE(stored);
            EXPECT_EQ(OnFile(), (std::multiset<std::string>{"keep=k"}));
            EXPECT_EQ(Contents(list), (std::multiset<std::string>{"keep=k", "new=n"}));
            ASSERT_TRUE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
        } else {
            EXPECT_TRUE(stored);
        }
        if (c.store) {
            EXPECT_EQ(OnFile(), (std::multiset<std::string>{"keep=k", "new=n"}));
        }
        EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
        fBoxes.clear();
    }
}

// A store that fails says so once it has given the lock back: another copy starting meanwhile is
// not held up by the box.
TEST_F(HeldTemplateFile, AFailedStoreShowsItsMessageOnceTheLockIsGivenBack)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> spoil;
    } cases[] = {
        // The file's place is taken by a folder that holds a file: the rename onto it fails.
        {"the new file cannot take the file's place",
         [](const std::string& path) {
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((path + "/x").c_str(), 0700), 0);
         }},
        // A damaged file is to be kept aside, but its ".bad" name is taken by such a folder.
        {"the damaged file cannot be kept aside",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary) << "not a template file at all";
             ASSERT_EQ(::mkdir((path + ".bad").c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((path + ".bad/x").c_str(), 0700), 0);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = fRoot + "/failing" + std::to_string(n++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        c.spoil(fPath);
        CConnTemplateList list;
        list.Append(MakeTemplate("new", "n"));
        std::vector<bool> freeWhileShown;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
            fBoxes.push_back(r.text.GetString());
            freeWhileShown.push_back(LockIsFree(fPath));
            return IDOK;
        });
        EXPECT_FALSE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
        SetModalResponder(previous);
        ASSERT_EQ(fBoxes.size(), 1u);
        EXPECT_NE(fBoxes[0].find("Could not save the connection list because"), std::string::npos) << fBoxes[0];
        EXPECT_EQ(freeWhileShown, std::vector<bool>{true});
        EXPECT_EQ(Contents(list), (std::multiset<std::string>{"new=n"}));
        fBoxes.clear();
    }
}

// --- Waiting for the lock with nobody to answer, and the question that goes by itself ----------

namespace {

// What the program around the wait says: whether anybody can answer, whether it is ending; what
// it was told.
class TWaitHooks : public CConnTemplateWaitHooks {
public:
    TWaitHooks() { fPrevious = SetConnTemplateWaitHooks(this); }
    ~TWaitHooks() override { SetConnTemplateWaitHooks(fPrevious); }
    TWaitHooks(const TWaitHooks&) = delete;
    TWaitHooks& operator=(const TWaitHooks&) = delete;

    bool NobodyToAnswer() override { return fNobody; }
    bool Ending() override { return fEnding; }
    void Tell(const CString& text) override { fTold.push_back(text.GetString()); }

    bool fNobody = false;
    bool fEnding = false;
    std::vector<std::string> fTold;

private:
    CConnTemplateWaitHooks* fPrevious = nullptr;
};

TWaitHooks* gEndingOnceBusy = nullptr;

// The program is asked to end once the wait has begun: the request reaches the wait through the
// event loop.
void EndOnceBusy(TConnTemplateStep step)
{
    if (step == ctsLockBusy && gEndingOnceBusy)
        QTimer::singleShot(0, [] { gEndingOnceBusy->fEnding = true; });
}

} // namespace

// With nobody to answer (a script runs, or the run ends by itself), nothing is asked: after the
// wait a load reads the file without the lock and a store gives up, leaving the file as it was,
// and the program is told why. A request to end the program ends the wait at once, also a wait
// far longer than the test, since the wait keeps taking the program's events up.
TEST_F(HeldTemplateFile, WithNobodyToAnswerTheWaitEndsWithoutAQuestion)
{
    struct Case {
        const char* what;
        bool store;
        bool ending;   // the program is asked to end during the wait; else nobody can answer
        const char* told;
    } cases[] = {
        {"load, nobody to answer", false, false,
         "The connection templates were read without waiting for another running copy of the program, which has held "
         "the connection template file for 1 seconds."},
        {"store, nobody to answer", true, false,
         "The connection templates were not saved: another running copy of the program has held the connection "
         "template file for 1 seconds."},
        {"load, the program ending", false, true, nullptr},
        {"store, the program ending", true, true, "The connection templates were not saved: the program is ending."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = fRoot + "/nobody" + std::to_string(n++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "k"}});
        CConnTemplateList list;
        LoadConnTemplateFile(list, fPath.c_str(), fApp);
        list.Append(MakeTemplate("new", "n"));

        TWaitHooks hooks;
        hooks.fNobody = !c.ending;
        if (c.ending) {
            SetConnTemplateLockWait(600000);
            gEndingOnceBusy = &hooks;
            SetConnTemplateStepHook(EndOnceBusy);
        }
        TLockHolder holder(fPath);
        CConnTemplateList loaded;
        BOOL stored = FALSE;
        if (c.store)
            stored = StoreConnTemplateFile(list, fPath.c_str(), fApp);
        else
            LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
        SetConnTemplateStepHook(nullptr);
        gEndingOnceBusy = nullptr;
        SetConnTemplateLockWait(300);

        EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
        fBoxes.clear();
        EXPECT_EQ(hooks.fTold, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        if (c.store) {
            EXPECT_FALSE(stored);
            EXPECT_EQ(std::string(GetConnTemplateStoreProblem()), c.told);
            EXPECT_EQ(Contents(list), (std::multiset<std::string>{"keep=k", "new=n"}));
        } else {
            EXPECT_EQ(Contents(loaded), (std::multiset<std::string>{"keep=k"}));
        }
        holder.Release();
        EXPECT_EQ(OnFile(), (std::multiset<std::string>{"keep=k"}));
    }
}

// With nobody to answer, a store that fails for a reason of its own (here the new file cannot take
// the file's place) is told, not shown in a box that would hold the run, and is the store's
// problem a script is given.
TEST_F(HeldTemplateFile, WithNobodyToAnswerAFailedStoreIsToldNotShown)
{
    std::string dir = fRoot + "/failing-nobody";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    UseFolder(dir);
    ASSERT_EQ(::mkdir(fPath.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((fPath + "/x").c_str(), 0700), 0);
    CConnTemplateList list;
    list.Append(MakeTemplate("new", "n"));
    TWaitHooks hooks;
    hooks.fNobody = true;
    EXPECT_FALSE(StoreConnTemplateFile(list, fPath.c_str(), fApp));
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
    ASSERT_EQ(hooks.fTold.size(), 1u);
    EXPECT_NE(hooks.fTold[0].find("Could not save the connection list because"), std::string::npos) << hooks.fTold[0];
    EXPECT_EQ(std::string(GetConnTemplateStoreProblem()), hooks.fTold[0]);
    EXPECT_EQ(Contents(list), (std::multiset<std::string>{"new=n"}));
}

// The user is asked while the other copy still holds the lock; once it lets go, the question goes
// by itself and the load or store goes on as if the user had chosen to wait (the real question,
// answered by nobody).
TEST_F(HeldTemplateFile, TheQuestionGoesByItselfOnceTheOtherCopyLetsGo)
{
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "store" : "load");
        std::string dir = fRoot + (store ? "/gone-store" : "/gone-load");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        UseFolder(dir);
        StoreFirst({{"keep", "k"}});
        CConnTemplateList list;
        LoadConnTemplateFile(list, fPath.c_str(), fApp);
        list.Append(MakeTemplate("new", "n"));

        auto holder = std::make_unique<TLockHolder>(fPath);
        // The other copy lets go once the question is up; a question still up long after is closed
        // (Cancel), and the test fails.
        bool asked = false;
        QTimer letGo;
        QObject::connect(&letGo, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->text().contains("running copy of the program has held the connection template file")) {
                asked = true;
                holder.reset();
            }
        });
        letGo.start(20);
        bool stillAsked = false;
        QTimer failureLimit;
        failureLimit.setSingleShot(true);
        QObject::connect(&failureLimit, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                stillAsked = true;
                box->reject();
            }
        });
        failureLimit.start(60000);
        TModalResponder previous = SetModalResponder(TModalResponder());   // the real question
        CConnTemplateList loaded;
        BOOL stored = FALSE;
        if (store)
            stored = StoreConnTemplateFile(list, fPath.c_str(), fApp);
        else
            LoadConnTemplateFile(loaded, fPath.c_str(), fApp);
        SetModalResponder(previous);
        letGo.stop();
        failureLimit.stop();

        EXPECT_TRUE(asked);
        EXPECT_FALSE(stillAsked);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (store) {
            EXPECT_TRUE(stored);
            EXPECT_EQ(OnFile(), (std::multiset<std::string>{"keep=k", "new=n"}));
        } else {
            EXPECT_EQ(Contents(loaded), (std::multiset<std::string>{"keep=k"}));
        }
        EXPECT_FALSE(loaded.fLoadFailed);
        EXPECT_TRUE(LockIsFree(fPath));
    }
}
