// The FTP control on its own against the test FTP server: what it refuses before anything is sent,
// and how a refusing reply becomes its error text.
#include "platform/ui/ftpxctl.h"

#include "installer/ftptestserver.h"

#include <gtest/gtest.h>

namespace {

using namespace ftptest;

// Text that would end up in the URL or split an FTP command is refused before any connection.
TEST(FtpXCtl, RefusesHostsAndLogonsThatWouldChangeWhatIsSent)
{
    struct Case {
        const char* host;
        const char* user;
        const char* password;
        const char* error;
    };
    const Case cases[] = {
        {"", "root", "pw", "Not a host name or address: \"\""},
        {"host/path", "root", "pw", "Not a host name or address: \"host/path\""},
        {"user@host", "root", "pw", "Not a host name or address: \"user@host\""},
        {"host:0", "root", "pw", "Not a host name or address: \"host:0\""},
        {"host:65536", "root", "pw", "Not a host name or address: \"host:65536\""},
        {"host:", "root", "pw", "Not a host name or address: \"host:\""},
        {"127.0.0.1", "root\r\nDELE x", "pw", "The user name holds a control character."},
        {"127.0.0.1", "root", "pw\nSITE x", "The password holds a control character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CFtpXCtl ftp;
        ftp.SetHostName(c.host);
        ftp.SetUserName(c.user);
        ftp.SetPassword(c.password);
        EXPECT_THROW(ftp.Connect(), CFtpXException);
        EXPECT_EQ(ftp.GetErrorText(), c.error);
    }
}

TEST(FtpXCtl, ACommandIsASuccessOnlyWithA2xxReply)
{
    TFtpServer server({});
    CFtpXCtl ftp;
    ftp.SetHostName(server.Address().c_str());
    ftp.SetUserName("root");
    ftp.SetPassword("secret");
    ftp.Connect();

    ftp.SetQuoteCommand("SITE CHMOD 755 /nowhere");
    EXPECT_THROW(ftp.Quote(), CFtpXException);
    EXPECT_EQ(ftp.GetErrorText(), "SITE CHMOD 755 /nowhere: 550 No such file or directory.");
    EXPECT_EQ(ftp.GetReplyText(), "550 No such file or directory.");

    // A multi-line reply comes back on one line; the session went on after the refusal.
    ftp.SetQuoteCommand("FEAT");
    ftp.Quote();
    EXPECT_EQ(ftp.GetReplyText().Left(16), "211-Features sup");
    EXPECT_NE(ftp.GetReplyText().Find(" 211 End"), -1) << ftp.GetReplyText().GetString();

    ftp.SetQuoteCommand("NOOP\r\nDELE x");
    EXPECT_THROW(ftp.Quote(), CFtpXException);
    ftp.Disconnect();
    ftp.SetQuoteCommand("NOOP");
    EXPECT_THROW(ftp.Quote(), CFtpXException);
    EXPECT_EQ(ftp.GetErrorText(), "Not connected.");
}

TEST(FtpXCtl, SendsAsciiLineEndsAsCrLf)
{
    TFtpServer server({});
    TTempFolder folder;
    std::string local = folder.Path() + "/text";
    WriteFile(local, "one\ntwo\r\nthree");
    CFtpXCtl ftp;
    ftp.SetHostName(server.Address().c_str());
    ftp.SetUserName("root");
    ftp.SetPassword("secret");
    ftp.Connect();
    ftp.SetProperty12(0);
    ftp.SetLocalFile(local.c_str());
    ftp.SetRemoteFile("/text");
    ftp.PutFile();
    ftp.Disconnect();
    server.Stop();
    // The server turns CR LF back into its own line end: every line arrived whole, and the one
    // that had CR LF already did not get a second CR.
    EXPECT_EQ(ReadFile(server.Home() + "/text"), "one\ntwo\nthree");
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].type, "a");
}

} // namespace
