/*
 * Pins the exact user texts, so a changed table row or string resource fails here. Most tests walk
 * a list of code and text pairs through one function, then probe codes just outside its range. The
 * server error tests also sweep the whole code range for leftover placeholders and wrong
 * self-quoted numbers. Expected texts come from the loaded string resources, which the test
 * program must therefore contain.
 */
#include "foundation/errtexts.h"

#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One row of an expectation list, shared by the tests of the C-text functions and of the CString
// one.
struct TCodeCase {
    long code;
    const char* text;
};

} // namespace

TEST(SocketErrorString, EveryKnownCodeHasItsText)
{
    // The list repeats each row of the socket table, so a code added there needs its text here
    // too.
    const TCodeCase cases[] = {
        {10004, "a system call was interrupted"},
        {10009, "a bad file number was used (internal error)"},
        {10013, "permission was denied"},
        {10014, "a bad address was encountered"},
        {10022, "an invalid argument was specified (internal error)"},
        {10024, "too many files are open"},
        {10035, "the call would have blocked"},
        {10036, "this operation was already in progress"},
        {10037, "an operation was already in progress"},
        {10038, "the operation can't be performed on a socket"},
        {10039, "no destination address was specified"},
        {10040, "the message was too long"},
        {10041, "the wrong protocol was specified"},
        {10042, "the specified protocol was not available"},
        {10043, "the specified protocol is not supported"},
        {10044, "the specified socket type is not supported"},
        {10045, "an unsupported option was specified"},
        {10046, "an unsupported protocol family was requested"},
        {10047, "an unsupported address family was requested"},
        {10048, "the specified address is in use"},
        {10049, "the address requested is not available"},
        {10050, "the network is down"},
        {10051, "the specified network is unreachable"},
        {10052, "the network was reset"},
        {10053, "the host aborted the connection"},
        {10054, "the host reset the connection"},
        {10055, "no network buffers are available"},
        {10056, "the transport endpoint is already connected"},
        {10057, "the transport endpoint is not connected"},
        {10058, "the transport endpoint has been shut down"},
        {10059, "too many references were encountered"},
        {10060, "the connection timed out"},
        {10061, "the host refused the connection"},
        {10062, "too many symbolic links were encountered"},
        {10063, "the name is too long"},
        {10064, "the specified host is down"},
        {10065, "the specified host is unreachable"},
        {10091, "the network subsystem is not ready"},
        {10092, "the Winsock version isn't supported by this program"},
        {10093, "the Windows Sockets subsystem has not been initialized"},
        {11001, "the specified host could not be found"},
        {11002, "an operation was already in progress (internal error)"},
        {11003, "an error occurred and no recovery was possible"},
        {11004, "no data was available"},
    };
    // EXPECT_STREQ compares characters; EXPECT_EQ on two C texts would compare addresses. The code
    // is printed because a failed row does not stop the loop.
    for (const TCodeCase& c : cases)
        EXPECT_STREQ(SocketErrorString(c.code), c.text) << c.code;
}

TEST(SocketErrorString, UnknownCodeNamesTheCode)
{
    // 10001 lies just below the first table code, 10004; zero and a negative code show that the
    // number is printed with its sign.
    EXPECT_STREQ(SocketErrorString(10001), "Unknown socket error 10001.");
    EXPECT_STREQ(SocketErrorString(0), "Unknown socket error 0.");
    EXPECT_STREQ(SocketErrorString(-1), "Unknown socket error -1.");
}

TEST(SocketErrorString, NextCallOverwritesTheText)
{
    // Both calls return the address of the same buffer, so the first pointer now reads the text of
    // 10054. A caller that needs both texts must copy the first before the second call.
    const char* first = SocketErrorString(10061);
    const char* second = SocketErrorString(10054);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "the host reset the connection");
}

TEST(RPMErrorText, EveryKnownCodeHasItsText)
{
    // Code -3 is left out because its text depends on the last socket error; it has a test of its
    // own.
    const TCodeCase cases[] = {
        {2, "an illegal program name was specified"},
        {3, "an illegal flag value was specified"},
        {4, "an illegal option was specified"},
        {5, "the \"option\" parameter was formatted incorrectly"},
        {6, "the supplied login was not valid"},
        {7, "the server program doesn't exist"},
        {9, "too many processes are running on the host"},
        {10, "the specified host is out of memory"},
        {11, "the Yarlo server program can't be accessed"},
        {12, "the remote process server reported an unknown error"},
        {13, "the host process server reported a protocol error"},
        {14, "the remote host reported a network error, although how it was able to tell me is uncertain"},
        {15, "the remote host is running an incompatible version of software"},
        {16, "an unsupported option was specified"},
        {17, "the server create message was too long"},
        {18, "the \"option\" parameter was illegal"},
        {22, "the Yarlo server aborted"},
        {300, "an invalid option was found"},
        {-2, "a protocol error occurred"},
        {-4, "the server start reply was unreadable"},
    };
    for (const TCodeCase& c : cases)
        EXPECT_STREQ(RPMErrorText(c.code), c.text) << c.code;
}

TEST(RPMErrorText, MinusThreeGivesTheLastSocketError)
{
    // The code passes through two lookups: -3 leads to the last socket error, 10060, and that
    // leads to the socket table's text.
    WSASetLastError(10060);
    EXPECT_STREQ(RPMErrorText(-3), "the connection timed out");
    WSASetLastError(12345);
    // A socket code without a row keeps the socket wording, not "Unknown RPM error", because the
    // inner lookup has already made the text.
    EXPECT_STREQ(RPMErrorText(-3), "Unknown socket error 12345.");
    // The last socket error outlives the test, so it is put back to zero for those that follow.
    WSASetLastError(0);
}

TEST(RPMErrorText, UnknownCodeNamesTheCode)
{
    // 8 is a gap between the known codes 7 and 9, and -1 lies next to the known negative code -2.
    EXPECT_STREQ(RPMErrorText(8), "Unknown RPM error 8.");
    EXPECT_STREQ(RPMErrorText(0), "Unknown RPM error 0.");
    EXPECT_STREQ(RPMErrorText(-1), "Unknown RPM error -1.");
}

TEST(ServerErrorText, KnownCodesHaveTheirOwnText)
{
    // None of these texts has inserts, so they are complete without text1 and text2. Some quote
    // their own code and some do not.
    EXPECT_EQ(ServerErrorText(26), "String not found.");
    EXPECT_EQ(ServerErrorText(2), "Internal error: starting line too low. (Server error 2).");
    EXPECT_EQ(ServerErrorText(91), "The start column must be a number greater than zero.");
    EXPECT_EQ(ServerErrorText(70), "COBX tag changes are disallowed. (Server error 70)");
    EXPECT_EQ(ServerErrorText(79), "The server reports that it received a host command instruction "
                                   "out of sequence. (Server error 79)");
}

TEST(ServerErrorText, EveryCodeNamesItselfAndLeavesNoPlaceholder)
{
    // The sweep stops at 91 because 92 has an empty text. Codes 7 and 13 stay in: they yield the
    // unknown text, which is neither empty nor holds a "%".
    for (long code = 1; code <= 91; ++code) {
        // Neither insert contains a "%", so one found in the result can only come from a
        // placeholder that was not filled.
        CString text = ServerErrorText(code, "FILE.PUB.SYS", "no such file");
        SCOPED_TRACE(code);
        ASSERT_FALSE(text.IsEmpty());
        EXPECT_LT(text.Find('%'), 0) << text.GetString();
        // A text that quotes a server error number quotes its own code.
        int at = text.Find("(Server error ");
        if (at >= 0) {
            // "(Server error " is 14 characters long, so the number starts at + 14, and atol stops
            // at the closing bracket: "(Server error 2)." gives 2. This catches strings stored
            // under a neighbouring code.
            EXPECT_EQ(atol(text.Mid(at + 14)), code) << text.GetString();
        }
    }
}

TEST(ServerErrorText, CodesWithoutAnErrorTextGiveTheUnknownText)
{
    // 0 and 93 are the first codes outside the range on either side. Code 0 would otherwise load
    // string 2048, the unknown text itself, with its "%1" unfilled.
    const TCodeCase cases[] = {
        {0, "An unknown server error occurred (0)."},
        {93, "An unknown server error occurred (93)."},
        {-1, "An unknown server error occurred (-1)."},
        // 92 has an empty text; 7 and 13 are the labels "Login:" and "Hello:".
        {92, "An unknown server error occurred (92)."},
        {7, "An unknown server error occurred (7)."},
        {13, "An unknown server error occurred (13)."},
    };
    // ServerErrorText returns a CString, whose own comparison with a C text looks at the
    // characters, so EXPECT_EQ is right here.
    for (const TCodeCase& c : cases)
        EXPECT_EQ(ServerErrorText(c.code), c.text) << c.code;
}

TEST(ServerErrorText, InsertsFillTheOpenFailure)
{
    EXPECT_EQ(ServerErrorText(1, "SRC.PUB.DEV", "nonexistent file"),
              "Unable to open SRC.PUB.DEV: nonexistent file. (Server error 1)");
    // Without the name and reason the text would show raw placeholders.
    EXPECT_EQ(ServerErrorText(1), "An unknown server error occurred (1).");
    // One insert out of two is not enough: the missing reason alone brings the unknown text, and
    // the given file name is dropped.
    EXPECT_EQ(ServerErrorText(1, "SRC.PUB.DEV"), "An unknown server error occurred (1).");
}

TEST(ServerErrorText, LabelsStayInTheStringTable)
{
    CString label;
    // The labels are loaded directly, since ServerErrorText refuses both codes. They must stay in
    // the table although they are not error texts.
    ASSERT_TRUE(label.LoadString(IDS_SERVER_ERROR_BASE + 7));
    EXPECT_EQ(label, "Login:");
    ASSERT_TRUE(label.LoadString(IDS_SERVER_ERROR_BASE + 13));
    EXPECT_EQ(label, "Hello:");
}

TEST(FormatSystemError, KnownAndUnknownCodes)
{
    // The first text is the C library's own wording for ENOENT; 99999 fits an int but has no
    // description, and -5 is refused before the library is asked.
    EXPECT_STREQ(FormatSystemError(ENOENT), "No such file or directory");
    EXPECT_STREQ(FormatSystemError(99999), "No error message for system error 99999.");
    EXPECT_STREQ(FormatSystemError(-5), "No error message for system error -5.");
}

TEST(TXNameFromCode, NamesAndUnnamedCodes)
{
    // 28 is the hole inside the name table; 27 and 29 on either side prove that the hole shifts no
    // later name. 38 and 39 mark the end of the table, and 0 must not reach index -1.
    const TCodeCase cases[] = {
        {1, "txLogon"},          {2, "txOpen"},           {7, "txReplaceLines"},
        {18, "txKeepAlive"},     {19, "txGetLines"},      {23, "txChangeDirectory"},
        {27, "txResync"},        {29, "txOpenFile"},      {30, "txUpdateAttribute"},
        {33, "txXeqSysCmd"},     {35, "txMPELogin"},      {38, "txTabLine"},
        {28, "tx code 28"},      {39, "tx code 39"},      {0, "tx code 0"},
        {-4, "tx code -4"},
    };
    for (const TCodeCase& c : cases)
        EXPECT_STREQ(TXNameFromCode(c.code), c.text) << c.code;
}
