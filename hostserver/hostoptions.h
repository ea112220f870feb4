// Command line of yarlo-hostd: what to serve, where to listen, and the faults to inject for
// client tests.
#pragma once

#include <map>
#include <string>
#include <vector>

// One "answer requests of code X with error Y" rule (--fail).
struct THostFailRule
{
    int txCode = 0;
    int errorCode = 0;
    int remaining = -1;          // requests still to fail; -1 = every one
    std::string text;            // error text sent with the code; empty = none
};

// One "the Nth request of transaction CODE" fault (--silence, --spoil, --hold, --mute, --refuse).
struct THostNthRule
{
    int txCode = 0;
    int nth = 0;                 // counted per session, from 1
    std::string kind;            // --spoil: "garbage", "tracking" or "earlier"
    int lateMs = 0;              // --late: how long the reply is held
    int errorCode = 0;           // --refuse: the error it is answered with
};

struct THostOptions
{
    std::string root;            // served folder
    std::string usersFile;       // accounts and password hashes
    std::string listenAddress = "127.0.0.1";
    int port = 7395;             // 0 = any free port (printed)
    int rpsPort = -1;            // remote process service; -1 = off, 0 = any free port (printed)
    bool mpe = false;            // host mode: MPE (true) or HP-UX (false)
    bool allowCommands = false;
    int commandTimeout = 300;    // seconds a host command may run before it is stopped
    int commandOutputLimit = 1048576;   // bytes of output a host command may produce before it is stopped
    bool createMissing = false;  // open of a missing file makes a new empty file instead of error 1
    int maxOpenFiles = 32;       // announced in server information
    int maxLines = 1000000;      // most lines an open file may grow to
    std::vector<int> tabStops;   // --tab-stops: 0-based columns announced as a tab list instead of the interval
    bool verbose = false;        // one log line per message on stderr

    // Fault injection.
    int dropAfter = 0;           // close a session after it has received this many messages
    int delayMs = 0;             // hold every reply this long
    int malformedAt = 0;         // answer the session's message number N with a malformed body
    std::string malformedKind = "short";   // "short" (8-byte body) or "tags" (entry past the end)
    bool ignoreKeepAlive = false;
    std::vector<THostNthRule> silenceRules;   // requests that are never answered (keep-alives still are)
    std::vector<THostNthRule> spoilRules;     // replies sent as garbage or with another tracking word
    std::vector<THostNthRule> holdRules;      // replies held back until the session's next request
    std::vector<THostNthRule> muteRules;      // from this request on the session answers nothing more
    std::vector<THostNthRule> lateRules;      // replies sent a number of milliseconds late
    std::vector<THostNthRule> refuseRules;    // requests answered with an error (not carried out)
    bool refuseLogins = false;
    std::string refuseText;      // error text of a refused login (empty = code 31 only)
    std::string refuseSession;   // "" / "info" (code 20 with an error) / "rejected" (code 31) after login
    std::vector<THostFailRule> failRules;
    std::map<int, std::vector<int>> omitTags;  // transaction code -> tags left out of its replies
    std::map<int, std::string> capabilities;    // server-information tag -> value, or "off"
    int splitLines = 0;          // lines per reply for line requests without a word limit; 0 = one reply
    int openWarning = 0;         // warning code added to every open reply
    std::string openWarningText;
    int rpsResult = 0;           // result code of the remote process service
    bool rpsNoCallback = false;
    bool rpsShortReply = false;
    bool crashInSave = false;    // end the process halfway through writing a saved file
    int slowSearch = 0;          // searches take one line per step and pause this many ms between steps
    // --findall-reply: how the first find-all reply of a session comes ("" = as it should):
    // "code" (another transaction code), "error" (an error code, findAllError), "short-line" (its
    // first line value shorter than 8 bytes), "bare-name" (its first file name without its code).
    std::string findAllReply;
    int findAllError = 0;

    bool hashPassword = false;   // --hash-password: print a hash for the users file and exit
};

// Parses argv (without the program name). On failure returns false with a message in error.
bool ParseHostOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);

// Usage text for --help and errors.
const char* HostOptionsUsage();
