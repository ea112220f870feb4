// Accounts of yarlo-hostd, read from its users file.
//
// The file is plain text, one entry per line; blank lines and lines starting with '#' are skipped:
//   hpux        NAME           HASH  HOME         an HP-UX user and its home folder (a host path)
//   mpe-user    USER.ACCOUNT   HASH  [HOMEGROUP]  an MPE user (home group PUB when not given)
//   mpe-account ACCOUNT        HASH               the password of an MPE account
//   mpe-group   GROUP.ACCOUNT  HASH               the password of an MPE group
// HASH is a crypt(3) hash as printed by "yarlo-hostd --hash-password", or "-" for an empty
// password. MPE names are case-blind. There is no built-in account.
#pragma once

#include <map>
#include <string>
#include <vector>

class THostUsers
{
public:
    // Reads the file; false with a message (file or line) when it cannot be read or parsed.
    bool Load(const std::string& path, std::string& error);
    // Parses the text of a users file.
    bool Parse(const std::string& text, std::string& error);

    // HP-UX logon: true when the user exists and the password matches; home gets its folder.
    bool CheckHpux(const std::string& user, const std::string& password, std::string& home) const;

    // MPE logon: user, account and (optionally empty) group with their passwords. Missing account
    // or group entries mean no password for them. group gets the logon group (home group when
    // empty), upper case.
    bool CheckMpe(const std::string& user, const std::string& account, std::string& group,
                  const std::string& userPassword, const std::string& accountPassword,
                  const std::string& groupPassword) const;

    // Hash of a password for the users file ("$6$..." form).
    static std::string HashPassword(const std::string& password);
    // Whether the password matches a stored hash ("-" = the empty password).
    static bool Verify(const std::string& password, const std::string& hash);

private:
    struct THpuxUser { std::string hash, home; };
    struct TMpeUser { std::string hash, homeGroup; };
    std::map<std::string, THpuxUser> fHpux;
    std::map<std::string, TMpeUser> fMpeUsers;        // "USER.ACCOUNT"
    std::map<std::string, std::string> fMpeAccounts;  // "ACCOUNT" -> hash
    std::map<std::string, std::string> fMpeGroups;    // "GROUP.ACCOUNT" -> hash
};

// Upper-case copy of an ASCII text.
std::string HostUpper(const std::string& text);
// Whether s is an MPE name: a letter, then letters and digits, 8 characters at most.
bool HostIsMpeName(const std::string& s);
// The parts of s between the separators (one part more than there are separators).
std::vector<std::string> HostSplit(const std::string& s, char sep);

// An MPE logon "[SESSION[/pw],]USER[/pw].ACCOUNT[/pw][,GROUP[/pw]]", split into its names
// (upper case) and any passwords written into it.
struct TMpeLogon
{
    std::string session, user, account, group;
    std::string userPassword, accountPassword, groupPassword;
};
bool ParseMpeLogon(const std::string& logon, TMpeLogon& out);
