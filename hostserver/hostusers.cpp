/*
 * Reads the host's accounts from a text file and checks logons against them, with passwords kept
 * as crypt hashes. Load passes the file's text to Parse, which fills four maps: HP-UX users under
 * their names as written, and MPE users, accounts and groups under upper-case names. CheckHpux and
 * CheckMpe look names up in these maps and leave the passwords to Verify, so the users must be
 * loaded first. ParseMpeLogon does not touch the maps; it splits a logon text into the names and
 * passwords that CheckMpe takes.
 */
#include "hostserver/hostusers.h"

#include <crypt.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

std::string HostUpper(const std::string& text)
{
    std::string out = text;
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // above 127 can be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool HostIsMpeName(const std::string& s)
{
    // One to eight characters, a letter first and then letters or digits. The empty test also
    // guards s[0].
    if (s.empty() || s.size() > 8 || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Empty parts are kept, so n separators give n + 1 parts: "upw,apw," gives "upw", "apw" and "",
// and an empty text gives one empty part.
std::vector<std::string> HostSplit(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    return parts;
}

namespace {

// "A.B" with both parts MPE names.
bool SplitDotted(const std::string& s, std::string& a, std::string& b)
{
    // Splits at the first dot. A second one ends up in b and fails the name check: "A.B.C" gives b
    // = "B.C". The outputs may have been changed even when the result is false.
    size_t dot = s.find('.');
    if (dot == std::string::npos)
        return false;
    a = HostUpper(s.substr(0, dot));
    b = HostUpper(s.substr(dot + 1));
    return HostIsMpeName(a) && HostIsMpeName(b);
}

bool ConstantTimeEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the full length instead of stopping at the first, so the time
    // does not tell how many leading characters match.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool LooksLikeHash(const std::string& h)
{
    // Checks the shape only; whether crypt accepts the hash shows in Verify. A lone "-" stands for
    // no password.
    return h == "-" || (h.size() > 3 && h[0] == '$');
}

} // namespace

std::string THostUsers::HashPassword(const std::string& password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws the salt itself, so hashing one password
    // twice gives different texts; compare through Verify, not by hashing again.
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
        return std::string();
    crypt_data data{};
    const char* h = crypt_r(password.c_str(), salt, &data);
    // crypt reports a failure either as null or as a text starting with '*', which is never a
    // valid hash.
    if (!h || h[0] == '*')
        return std::string();
    return h;
}

bool THostUsers::Verify(const std::string& password, const std::string& hash)
{
    // An entry without a password accepts only an empty one; a password given anyway is refused.
    if (hash == "-")
        return password.empty();
    // crypt_r reads a C string and would stop at the zero byte, so "upw" followed by a zero and
    // more text would pass as "upw".
    if (password.find('\0') != std::string::npos)
        return false;
    crypt_data data{};
    // The stored hash serves as the setting: crypt takes the scheme and salt from its start, so
    // the right password yields the same text again.
    const char* h = crypt_r(password.c_str(), hash.c_str(), &data);
    if (!h || h[0] == '*')
        return false;
    return ConstantTimeEqual(h, hash);
}

bool THostUsers::Load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the users file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read the users file " + path;
        return false;
    }
    if (!Parse(text.str(), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool THostUsers::Parse(const std::string& text, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Entries go into the maps line by line and the first bad line ends the parse, so the entries
    // before it are already stored when false is returned. A later entry with the same name
    // replaces the earlier one.
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        // Fields are split at white space, so none of them, the home path included, can contain a
        // blank.
        for (std::string s; words >> s;)
            w.push_back(s);
        // Extraction never yields an empty word, so w[0][0] exists. A '#' starts a comment only at
        // the beginning of the first word.
        if (w.empty() || w[0][0] == '#')
            continue;
        auto bad = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        const std::string& kind = w[0];
        if (w.size() < 3)
            return bad("too few fields");
        if (!LooksLikeHash(w[2]))
            return bad("the password field must be a crypt hash or '-'");
        std::string a, b;
        if (kind == "hpux") {
            if (w.size() != 4)
                return bad("expected: hpux NAME HASH HOME");
            if (w[3].empty() || w[3][0] != '/')
                return bad("the home folder must be an absolute host path");
            fHpux[w[1]] = THpuxUser{w[2], w[3]};
        } else if (kind == "mpe-user") {
            if (w.size() > 4 || !SplitDotted(w[1], a, b))
                return bad("expected: mpe-user USER.ACCOUNT HASH [HOMEGROUP]");
            // Without a fourth field the home group is PUB.
            std::string home = w.size() == 4 ? HostUpper(w[3]) : "PUB";
            if (!HostIsMpeName(home))
                return bad("bad home group");
            fMpeUsers[a + "." + b] = TMpeUser{w[2], home};
        } else if (kind == "mpe-account") {
            a = HostUpper(w[1]);
            if (w.size() != 3 || !HostIsMpeName(a))
                return bad("expected: mpe-account ACCOUNT HASH");
            fMpeAccounts[a] = w[2];
        } else if (kind == "mpe-group") {
            if (w.size() != 3 || !SplitDotted(w[1], a, b))
                return bad("expected: mpe-group GROUP.ACCOUNT HASH");
            fMpeGroups[a + "." + b] = w[2];
        } else {
            return bad("unknown entry kind '" + kind + "'");
        }
    }
    return true;
}

bool THostUsers::CheckHpux(const std::string& user, const std::string& password, std::string& home) const
{
    auto it = fHpux.find(user);
    if (it == fHpux.end()) {
        Verify(password, "$6$aaaaaaaa$");   // spend the same time as for a known user
        return false;
    }
    if (!Verify(password, it->second.hash))
        return false;
    // Set only after the password has matched; on false the caller's value is unchanged.
    home = it->second.home;
    return true;
}

bool THostUsers::CheckMpe(const std::string& user, const std::string& account, std::string& group,
                          const std::string& userPassword, const std::string& accountPassword,
                          const std::string& groupPassword) const
{
    std::string u = HostUpper(user), a = HostUpper(account), g = HostUpper(group);
    auto it = fMpeUsers.find(u + "." + a);
    if (it == fMpeUsers.end() || !Verify(userPassword, it->second.hash))
        return false;
    // An account without an entry asks for no password, and one sent for it is ignored. The same
    // holds for groups below.
    auto acct = fMpeAccounts.find(a);
    if (acct != fMpeAccounts.end() && !Verify(accountPassword, acct->second))
        return false;
    // group is both input and output: empty asks for the user's home group, and on success the
    // caller gets the upper-case name of the group in use.
    if (g.empty())
        g = it->second.homeGroup;
    if (!HostIsMpeName(g))
        return false;
    auto grp = fMpeGroups.find(g + "." + a);
    if (grp != fMpeGroups.end() && !Verify(groupPassword, grp->second))
        return false;
    group = g;
    return true;
}

namespace {

// "NAME[/pw]" -> name (upper case) and password.
bool SplitPassword(const std::string& part, std::string& name, std::string& password)
{
    // Cut at the first slash, so the password may contain others, and it keeps its case:
    // "ann/Up/w" gives ANN and "Up/w".
    size_t slash = part.find('/');
    name = HostUpper(part.substr(0, slash));
    password = slash == std::string::npos ? std::string() : part.substr(slash + 1);
    return HostIsMpeName(name);
}

} // namespace

// Takes [SESSION,]USER[/pw].ACCOUNT[/pw][,GROUP[/pw]]. "JOB,ANN/upw.DEV/apw,SRC/gpw" has three
// parts; the first holds no dot and is the session, so i becomes 1, parts[1] gives user and
// account, and parts[2] the group. On false, out may be partly filled.
bool ParseMpeLogon(const std::string& logon, TMpeLogon& out)
{
    out = TMpeLogon();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = logon.find(',', start);
        parts.push_back(logon.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    size_t i = 0;
    std::string ignored;
    if (parts[0].find('.') == std::string::npos) {
        if (!SplitPassword(parts[0], out.session, ignored))
            return false;
        ++i;
    }
    // After the session one or two parts must remain: the user with the account, and perhaps a
    // group.
    if (i >= parts.size() || parts.size() - i > 2)
        return false;
    const std::string& ua = parts[i];
    // The user's password may itself hold no '.', so split at the dot after the user part.
    size_t dot = ua.find('.');
    size_t slash = ua.find('/');
    if (slash != std::string::npos && slash < dot)
        dot = ua.find('.', slash);
    if (dot == std::string::npos)
        return false;
    if (!SplitPassword(ua.substr(0, dot), out.user, out.userPassword) ||
        !SplitPassword(ua.substr(dot + 1), out.account, out.accountPassword))
        return false;
    // Without this part the group stays empty and CheckMpe takes the home group. A trailing comma,
    // as in "ANN.DEV,", makes an empty part, which is no valid name and is refused.
    if (i + 1 < parts.size() && !SplitPassword(parts[i + 1], out.group, out.groupPassword))
        return false;
    return true;
}
