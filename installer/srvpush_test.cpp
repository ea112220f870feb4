// The installer program without a window against a real FTP server on loopback: an HP-UX and an
// MPE installation checked file by file, byte for byte and transfer type, and the failures a user
// meets: a wrong password, a refused upload, a missing source file and a lost connection.
#include "installer/ftptestserver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#ifndef SRVPUSH_PATH
#define SRVPUSH_PATH "srvpush"
#endif

namespace {

using namespace ftptest;

// The result of one program run. exitCode stays -1 when there is no normal exit status, so it
// can't be taken for one of the program's own codes.
struct TRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs srvpush with the arguments, the passwords on its standard input.
TRun RunSrvpush(const std::string& arguments, const std::string& passwords, const std::string& folder)
{
    // The shell redirects this file to standard input, so the passwords stay out of the program's
    // argument list. The files passwords, out and err are written over by each call, so a test
    // with several runs reads the latest one.
    WriteFile(folder + "/passwords", passwords);
    // The --passwords option comes behind the caller's arguments, which works because the parser
    // takes options and folders in any order.
    std::string command = "'" SRVPUSH_PATH "' " + arguments + " --passwords - < '" + folder + "/passwords' > '" +
                          folder + "/out' 2> '" + folder + "/err'";
    TRun run;
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(folder + "/out");
    run.err = ReadFile(folder + "/err");
    return run;
}

// Indexes the uploads by remote path. A path received twice keeps its last record, so the map's
// size counts distinct files and not transfers.
std::map<std::string, TReceived> ByPath(const std::vector<TReceived>& received)
{
    std::map<std::string, TReceived> out;
    for (const TReceived& r : received)
        out[r.path] = r;
    return out;
}

// Pairs of a source below the fixture folder and the path under which the server reports it,
// without the leading slash of the installer's own paths. The installer has a separate table, so a
// change to its upload list has to be repeated here.
const char* const kHpuxFiles[][2] = {
    {"server/hpux/bin/extend", "opt/falbrin/bin/extend"},
    {"server/hpux/bin/yarlo", "opt/falbrin/bin/yarlo"},
    {"server/hpux/man/cat1/yarlo.1", "opt/falbrin/man/cat1/yarlo.1"},
    {"server/hpux/man/man1/yarlo.1", "opt/falbrin/man/man1/yarlo.1"},
    {"server/hpux/log/yarlo/access.log", "opt/falbrin/log/yarlo/access.log"},
    {"server/hpux/log/yarlo/error.log", "opt/falbrin/log/yarlo/error.log"},
    {"server/hpux/log/yarlo/trace.log", "opt/falbrin/log/yarlo/trace.log"},
};

class Srvpush : public ::testing::Test {
protected:
    std::string Work() const { return fWork.Path() + "/"; }
    TTempFolder fWork;
};

TEST_F(Srvpush, InstallsTheHpuxServerFileByFileInImageTypeWithItsPermissions)
{
    TFtpServer server({});
    TRun run = RunSrvpush("--hpux " + server.Address() + " '" + FixtureFolder() + "' '" + Work() + "'",
                          "hpux=secret\n", fWork.Path());
    server.Stop();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Messages for the user go to standard error with this prefix, so none may appear when every
    // step succeeded.
    EXPECT_EQ(run.err.find("srvpush:"), std::string::npos) << run.err;

    std::map<std::string, TReceived> received = ByPath(server.Received());
    // Together with the lookup of each expected path below, the equal count shows that nothing
    // else was uploaded.
    EXPECT_EQ(received.size(), std::size(kHpuxFiles));
    for (const auto& file : kHpuxFiles) {
        SCOPED_TRACE(file[1]);
        // Asserted before the lookups, since operator[] would put an empty record into the map for
        // a path that was never received.
        ASSERT_TRUE(received.count(file[1]));
        EXPECT_EQ(received[file[1]].type, "i");
        // Compared with == inside EXPECT_TRUE, so a mismatch prints the path and not the bytes of
        // both files.
        EXPECT_TRUE(ReadFile(server.Home() + "/" + file[1]) == ReadFile(FixtureFolder() + file[0])) << "differs: " << server.Home() + "/" + file[1];
    }
    const std::pair<const char*, int> modes[] = {
        {"opt/falbrin/bin/yarlo", 0755},         {"opt/falbrin/bin/extend", 0755},
        {"opt/falbrin/man/cat1/yarlo.1", 0744},  {"opt/falbrin/man/man1/yarlo.1", 0744},
        {"opt/falbrin/log/yarlo/access.log", 0664}, {"opt/falbrin/log/yarlo/error.log", 0664},
        {"opt/falbrin/log/yarlo/trace.log", 0664},
    };
    for (const auto& [path, mode] : modes)
        EXPECT_EQ(Mode(server.Home() + "/" + path), mode) << path;

    // Each step is reported, in order.
    const char* const steps[] = {
        "Connected to: 127.0.0.1:",
        "Checking and Creating Directory Structure.",
        "Created Directory: /opt/falbrin\n",
        "Created Directory: /opt/falbrin/log/yarlo\n",
        "Directory structure is built.",
        "Starting to Upload files.",
        "Putting the file : /opt/falbrin/bin/extend\n"
        "Using : " ,
        "server/hpux/bin/extend as the source.\n"
        "Successfully put file : /opt/falbrin/bin/extend\n",
        "Successfully put file : /opt/falbrin/log/yarlo/trace.log\n",
        "Setting correct permissions",
        "Command: site chmod 755 /opt/falbrin/bin/yarlo\n"
        "Server returned : 200 SITE CHMOD successful.\n",
        "Command: site chmod 664 /opt/falbrin/log/yarlo/trace.log\n",
        "Completed installing HPUX Server",
    };
    size_t at = 0;
    for (const char* step : steps) {
        // The search goes on from the start of the previous match, so the texts must appear in
        // this order while other lines may stand between them. The source folder's path varies, so
        // the expected text breaks off after "Using : " and is taken up again at server/hpux.
        size_t found = run.out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << step << "\n" << run.out;
        at = found;
    }
    EXPECT_EQ(run.out.find("secret"), std::string::npos);
}

TEST_F(Srvpush, KeepsTheLogFilesAHostAlreadyHas)
{
    TFtpServer server({});
    std::string logs = server.Home() + "/opt/falbrin/log/yarlo";
    ASSERT_EQ(std::system(("mkdir -p '" + logs + "'").c_str()), 0);
    WriteFile(logs + "/access.log", "the host's own accesses\n");

    TRun run = RunSrvpush("--hpux " + server.Address() + " '" + FixtureFolder() + "' '" + Work() + "'",
                          "hpux=secret\n", fWork.Path());
    server.Stop();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(logs + "/access.log"), "the host's own accesses\n");
    EXPECT_NE(run.out.find("Kept the host's own file : /opt/falbrin/log/yarlo/access.log"), std::string::npos);
    std::map<std::string, TReceived> received = ByPath(server.Received());
    // The decision is made for each log by itself: the existing one isn't sent, its missing
    // neighbour is.
    EXPECT_FALSE(received.count("opt/falbrin/log/yarlo/access.log"));
    EXPECT_TRUE(received.count("opt/falbrin/log/yarlo/error.log"));
    // The chmod commands name all three logs, so a kept file gets mode 664 as well.
    EXPECT_EQ(Mode(logs + "/access.log"), 0664);
}

TEST_F(Srvpush, InstallsTheMpeServerAndSubmitsTheJobWithoutLeavingItsPasswordsBehind)
{
    TFtpServer::Options options;
    options.mpe = true;
    // The MPE passwords travel inside the user name, as session/pw,user/pw.account/pw,group/pw.
    // The command line gives only the session name; MANAGER, SYS and PUB are the dialog's
    // defaults.
    options.user = "INST/spw,MANAGER/upw.SYS/apw,PUB/gpw";
    options.password = "";
    TFtpServer server(options);
    TRun run = RunSrvpush("--mpe " + server.Address() + " --session INST '" + FixtureFolder() + "' '" + Work() + "'",
                          "session=spw\nuser=upw\naccount=apw\ngroup=gpw\n", fWork.Path());
    server.Stop();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    std::map<std::string, TReceived> received = ByPath(server.Received());
    // Two program files and the job, which is the only one sent as text.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received["lzwfal.pub.sys"].type, "i");
    EXPECT_EQ(received["lzwfal.pub.sys"].attributes, ";rec=128,1,f,binary;code=nmprg;disc=2000");
    EXPECT_TRUE(ReadFile(server.Home() + "/lzwfal.pub.sys") == ReadFile(FixtureFolder() + "server/mpe/lzw")) << "differs: " << server.Home() + "/lzwfal.pub.sys";
    EXPECT_EQ(received["lk.pub.sys"].type, "i");
    EXPECT_EQ(received["lk.pub.sys"].attributes, ";rec=256,8,f,binary;code=665;disc=10000");
    EXPECT_TRUE(ReadFile(server.Home() + "/lk.pub.sys") == ReadFile(FixtureFolder() + "server/mpe/lk.lzw")) << "differs: " << server.Home() + "/lk.pub.sys";
    EXPECT_EQ(received["kwminst.pub.sys"].type, "a");
    EXPECT_EQ(received["kwminst.pub.sys"].attributes, ";rec=-80,,f,ascii;disc=1000");

    // The job the host ran: the job line, then every byte of the template.
    std::vector<std::string> streamed = server.Streamed();
    ASSERT_EQ(streamed.size(), 1u);
    // The job line has no session part, although the logon above has one.
    EXPECT_EQ(streamed[0], "!job kwminst,MANAGER/upw.SYS/apw,PUB/gpw\n" + ReadFile(FixtureFolder() + "server/mpe/kwminst"));

    // Neither the host nor the work folder keeps the job with its passwords.
    EXPECT_FALSE(Exists(server.Home() + "/kwminst.pub.sys"));
    EXPECT_FALSE(Exists(Work() + "mpejob"));
    EXPECT_NE(run.out.find("Command: site stream kwminst.pub.sys\nServer returned : 200 STREAM command ok: #J42\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Submitted the installation job on the MPE system"), std::string::npos);
    // The four passwords differ, so a failure tells which of them was printed.
    for (const char* password : {"spw", "upw", "apw", "gpw"})
        EXPECT_EQ(run.out.find(password), std::string::npos) << password;
}

TEST_F(Srvpush, AWrongPasswordIsAConnectionErrorAndSkipsTheMpePart)
{
    TFtpServer server({});
    // Both installations are asked for, but InstallMpe returns at once when the HP-UX part has
    // left an error state.
    TRun run = RunSrvpush("--hpux " + server.Address() + " --mpe " + server.Address() + " '" + FixtureFolder() +
                              "' '" + Work() + "'",
                          "hpux=wrong\n", fWork.Path());
    server.Stop();
    EXPECT_EQ(run.exitCode, 1);
    // The whole output is compared, so a single line from the MPE part would fail the test.
    EXPECT_EQ(run.out, "Error Connecting to : " + server.Address() +
                           "\nError reported as : Login failed: 530 Authentication failed.\n");
    EXPECT_NE(run.err.find("srvpush: A connection error occurred, these are typically due to incorrect password or "
                           "incorrect host name. Please correct and press Install Server again.\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(server.Received().empty());
    EXPECT_FALSE(Exists(Work() + "mpejob"));
}

// Upload failures: the failing file is named, the message box is shown once, and nothing after
// it is done.
TEST_F(Srvpush, AFailedUploadStopsTheInstallation)
{
    struct Case {
        const char* name;
        TFtpServer::Options server;
        const char* missingSource;   // removed from a copy of the source folder
        const char* error;
    };
    TFtpServer::Options refusing;
    refusing.refuse = "man1/yarlo.1";
    TFtpServer::Options dropping;
    dropping.drop = "man1/yarlo.1";
    // All three failures hit man1/yarlo.1, the third upload in the installer's order. extend and
    // cat1/yarlo.1 go before it and bin/yarlo comes after it, so the checks can look at both sides
    // of the stop.
    const Case cases[] = {
        {"refused", refusing, "", "Put File Error: Upload failed: 550 Permission denied.\n"},
        {"connection lost", dropping, "", "Put File Error: Upload failed: "},
        {"missing source", {}, "server/hpux/man/man1/yarlo.1", "Put File Error: Cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder source;
        // A copy of the server folder lets a case delete a source file without touching the
        // fixtures that the other tests read.
        ASSERT_EQ(std::system(("cp -r '" + FixtureFolder() + "server' '" + source.Path() + "/'").c_str()), 0);
        if (*c.missingSource) {
            ASSERT_EQ(::unlink((source.Path() + "/" + c.missingSource).c_str()), 0);
        }
        TFtpServer server(c.server);
        TRun run = RunSrvpush("--hpux " + server.Address() + " '" + source.Path() + "/' '" + Work() + "'",
                              "hpux=secret\n", fWork.Path());
        server.Stop();
        EXPECT_EQ(run.exitCode, 2) << run.out;
        // For the lost connection only the beginning of the line is expected, because the rest is
        // the transfer's own error text.
        size_t error = run.out.find(c.error);
        ASSERT_NE(error, std::string::npos) << run.out;
        EXPECT_NE(run.out.rfind("Putting the file : /opt/falbrin/man/man1/yarlo.1\n", error), std::string::npos);
        // The first newline after the error has to be the last character of the output.
        EXPECT_EQ(run.out.find("\n", error) + 1, run.out.size()) << "lines after the failure:\n" << run.out;
        EXPECT_NE(run.err.find("srvpush: A error occurred while putting a file to the server. Please contact your "
                               "distributor with the name of the file that was being put to the server, which is "
                               "found in the list box below.\n"),
                  std::string::npos)
            << run.err;
        std::map<std::string, TReceived> received = ByPath(server.Received());
        EXPECT_TRUE(received.count("opt/falbrin/man/cat1/yarlo.1"));
        EXPECT_FALSE(received.count("opt/falbrin/bin/yarlo"));
        // extend was uploaded, but the chmod commands come after all the uploads and are skipped
        // in the error state.
        EXPECT_NE(Mode(server.Home() + "/opt/falbrin/bin/extend"), 0755) << "no permission was set";
    }
}

TEST_F(Srvpush, ALostConnectionDuringTheMpeUploadsLeavesNoJobFile)
{
    TFtpServer::Options options;
    options.mpe = true;
    options.user = "MANAGER.SYS,PUB";
    options.password = "";
    // lk.pub.sys is the second of the two program files, so the connection is lost before the job
    // file is written.
    options.drop = "lk.pub.sys";
    TFtpServer server(options);
    TRun run = RunSrvpush("--mpe " + server.Address() + " '" + FixtureFolder() + "' '" + Work() + "'", "",
                          fWork.Path());
    server.Stop();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.out.find("Put File Error: Upload failed: "), std::string::npos) << run.out;
    // The job is neither uploaded, streamed nor removed, so its name must not be printed.
    EXPECT_EQ(run.out.find("kwminst"), std::string::npos) << run.out;
    EXPECT_TRUE(server.Streamed().empty());
    EXPECT_FALSE(Exists(Work() + "mpejob"));
}

TEST_F(Srvpush, RefusesArgumentsItDoesNotKnowAndPasswordsOnTheCommandLine)
{
    // In turn: an option without its value, an option that doesn't exist (only --passwords does),
    // and a session name without a host.
    for (const char* arguments : {"--hpux", "--password secret --hpux h", "--session S"}) {
        SCOPED_TRACE(arguments);
        std::string command = std::string("'" SRVPUSH_PATH "' ") + arguments + " > /dev/null 2>&1";
        int status = std::system(command.c_str());
        // 64 is the usage error, apart from the installation's own codes 1 to 3.
        EXPECT_EQ(WEXITSTATUS(status), 64);
    }
}

} // namespace
