/*
 * Turns the server's command line into a THostOptions and holds the usage text. ParseHostOptions
 * goes through the arguments once, takes a value from after "=" or from the next argument, checks
 * it with ParseInt and SplitColon, and stores it in the caller's struct. The first bad option ends
 * the parse with false and a message in error, while options before it stay stored. Conditions
 * that involve several options are tested after the loop, because the options may come in any
 * order. The usage text is written by hand, so a new option has to be added both there and in the
 * parser.
 */
#include "hostserver/hostoptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Accepts the text only if all of it is one decimal number from minValue to maxValue, and writes
// out only then. As strtol does the reading, leading white space and a plus sign are allowed. The
// bounds must themselves fit an int, since the cast relies on them.
bool ParseInt(const std::string& text, long minValue, long maxValue, int& out)
{
    // Needed because strtol reads an empty text as 0 with end on the terminating zero, which would
    // pass the checks below wherever 0 is in range.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but doesn't clear it on success, so an older error would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // For "12x" the end pointer stops at the x and the text is refused. For "x" nothing is
    // converted and it stays on the x, with the same result.
    if (errno != 0 || *end != '\0' || v < minValue || v > maxValue)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Splits "a:b:c" into at most maxParts parts; the last part keeps any further colons.
std::vector<std::string> SplitColon(const std::string& text, size_t maxParts)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Stops one part short of the limit to leave room for the rest. "31:5:a:b" with a limit of 3
    // gives "31", "5" and "a:b".
    while (parts.size() + 1 < maxParts) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos)
            break;
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // Always adds a part, even an empty one, so callers may use parts[0] without looking at the
    // size.
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

// The text is one string constant made of adjacent literals, so the pointer stays valid for the
// whole run and nobody frees it. Limits and kinds named here are repeated in the checks of
// ParseHostOptions.
const char* HostOptionsUsage()
{
    return "usage: yarlo-hostd --root DIR --users FILE [--listen ADDR] [--port N] [--rps-port N]\n"
           "                   [--mpe | --hpux] [--allow-commands] [--create-missing]\n"
           "                   [--max-open-files N] [--max-lines N] [--command-timeout SECONDS]\n"
           "                   [--command-output-limit BYTES] [--tab-stops C,C,...] [--verbose] [fault options]\n"
           "       yarlo-hostd --hash-password   (reads a password on stdin, prints its hash)\n"
           "       yarlo-hostd --help            (prints this text)\n"
           "fault options:\n"
           "  --drop-after N            close a session after it has received N messages\n"
           "  --delay-ms N              hold every reply N milliseconds\n"
           "  --malformed N[:short|tags]  answer the Nth message of a session with a malformed body\n"
           "  --ignore-keepalive        never answer keep-alives\n"
           "  --silence CODE:N          never answer the Nth request of transaction CODE in a session\n"
           "  --spoil CODE:N:garbage|tracking|earlier|track0|short8|short16|half|stripall  spoil the reply to\n"
           "                            the Nth request of CODE in a session (earlier: it carries an earlier\n"
           "                            request's tracking word; track0: tracking word 0; short8, short16,\n"
           "                            half: cut to 8 bytes, 16 bytes, half its length; stripall: its header\n"
           "                            and no tags)\n"
           "  --inject CODE:N:noise|tiny  send an unasked message before the reply to the Nth request of CODE\n"
           "                            in a session (noise: 24 bytes of junk with tracking word 0; tiny: 4 bytes)\n"
           "  --hold CODE:N             hold the reply to the Nth request of CODE in a session back until\n"
           "                            the session's next request (keep-alives and interrupts aside)\n"
           "  --mute CODE:N             from the Nth request of CODE in a session on, answer nothing more in\n"
           "                            that session (keep-alives included); requests are still carried out\n"
           "  --late CODE:N:MS          send the reply to the Nth request of CODE in a session MS milliseconds\n"
           "                            late; the session's other replies go out as usual\n"
           "  --refuse CODE:N:ERROR     answer the Nth request of CODE in a session with ERROR\n"
           "  --refuse-logins[=TEXT]    refuse every login (error 31, with TEXT when given)\n"
           "  --refuse-session info|rejected  refuse the session right after a successful login\n"
           "  --fail CODE:ERROR[:COUNT[:TEXT]]  answer requests of transaction CODE with ERROR\n"
           "  --omit CODE:TAG           leave TAG out of the replies to transaction CODE\n"
           "  --capability TAG=VALUE|off  change or drop a server-information entry\n"
           "  --split-lines N           answer line requests N lines per reply\n"
           "  --open-warning CODE[:TEXT]  add a server warning to every open reply\n"
           "  --rps-result N            remote process service answers with result N\n"
           "  --rps-no-callback         remote process service never calls back\n"
           "  --rps-short-reply         remote process service sends a reply shorter than 22 bytes\n"
           "  --crash-in-save           end the server halfway through writing a saved file\n"
           "  --slow-search MS          search one line per step, pausing MS milliseconds between steps\n"
           "  --findall-reply code|error:N|short-line|bare-name  spoil the first find-all reply of a session\n";
}

// The struct isn't reset first: what the caller put in it stands as the default. A single-valued
// option given twice keeps the last value, while the rule options add an entry each time. After
// false the struct may be partly filled and shouldn't be used.
bool ParseHostOptions(const std::vector<std::string>& args, THostOptions& o, std::string& error)
{
    // Both options write the same field, which can't show whether --hpux was given or left out.
    // Separate flags let the conflict be found whichever came last.
    bool sawMpe = false, sawHpux = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasInlineValue = false;
        size_t eq = name.find('=');
        // Splits at the first "=" only, so "--capability=5=off" gives the value "5=off". An
        // argument that doesn't begin with "--" is left whole.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInlineValue = true;
        }
        // Takes the inline value if there is one, even an empty one, and otherwise uses up the
        // next argument. That argument isn't examined: "--root --users" makes "--users" the root.
        auto needValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // Moves the loop's own counter, so the value isn't read again as an option. A branch
            // must therefore call this at most once.
            out = args[++i];
            return true;
        };
        // Reads a value and checks its range in one step. On failure error is already set and the
        // option's field is unchanged, so the branches only have to return false.
        auto intValue = [&](int& out, long minValue, long maxValue) {
            std::string text;
            if (!needValue(text))
                return false;
            if (!ParseInt(text, minValue, maxValue, out)) {
                error = "bad value '" + text + "' for " + name;
                return false;
            }
            return true;
        };
        // Makes "--verbose=1" an error instead of dropping the "1" unnoticed. A value given as a
        // separate argument isn't seen here; the next round meets it as an unknown option.
        auto noValue = [&]() {
            if (hasInlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            return true;
        };

        if (name == "--root") {
            if (!needValue(o.root))
                return false;
        } else if (name == "--users") {
            if (!needValue(o.usersFile))
                return false;
        } else if (name == "--listen") {
            if (!needValue(o.listenAddress))
                return false;
        } else if (name == "--port") {
            if (!intValue(o.port, 0, 65535))
                return false;
        } else if (name == "--rps-port") {
            if (!intValue(o.rpsPort, 0, 65535))
                return false;
        } else if (name == "--mpe") {
            if (!noValue())
                return false;
            o.mpe = true;
            sawMpe = true;
        } else if (name == "--hpux") {
            if (!noValue())
                return false;
            o.mpe = false;
            sawHpux = true;
        } else if (name == "--allow-commands") {
            if (!noValue())
                return false;
            o.allowCommands = true;
        } else if (name == "--create-missing") {
            if (!noValue())
                return false;
            o.createMissing = true;
        } else if (name == "--max-lines") {
            if (!intValue(o.maxLines, 1, 100000000))
                return false;
        } else if (name == "--command-timeout") {
            if (!intValue(o.commandTimeout, 1, 86400))
                return false;
        } else if (name == "--command-output-limit") {
            if (!intValue(o.commandOutputLimit, 1024, 1 << 30))
                return false;
        } else if (name == "--slow-search") {
            if (!intValue(o.slowSearch, 1, 60000))
                return false;
        } else if (name == "--findall-reply") {
            std::string text;
            if (!needValue(text))
                return false;
            std::vector<std::string> parts = SplitColon(text, 2);
            bool ok = false;
            // The three bare kinds must stand alone and error must have a number: "code:1" and
            // "error" are both refused.
            if (parts.size() == 1)
                ok = parts[0] == "code" || parts[0] == "short-line" || parts[0] == "bare-name";
            else if (parts.size() == 2 && parts[0] == "error")
                ok = ParseInt(parts[1], 1, 10000, o.findAllError);
            if (!ok) {
                error = "bad value '" + text + "' for --findall-reply (code, error:N, short-line or bare-name)";
                return false;
            }
            // Stores the kind alone; for "error:7" this is "error", and the 7 is already in
            // findAllError.
            o.findAllReply = parts[0];
        } else if (name == "--max-open-files") {
            if (!intValue(o.maxOpenFiles, 1, 100000))
                return false;
        } else if (name == "--verbose") {
            if (!noValue())
                return false;
            o.verbose = true;
        } else if (name == "--hash-password") {
            if (!noValue())
                return false;
            o.hashPassword = true;
        } else if (name == "--drop-after") {
            if (!intValue(o.dropAfter, 1, INT_MAX))
                return false;
        } else if (name == "--delay-ms") {
            if (!intValue(o.delayMs, 0, 3600000))
                return false;
        } else if (name == "--malformed") {
            std::string text;
            if (!needValue(text))
                return false;
            std::vector<std::string> parts = SplitColon(text, 2);
            if (!ParseInt(parts[0], 1, INT_MAX, o.malformedAt)) {
                error = "bad value '" + text + "' for --malformed";
                return false;
            }
            // Without a kind the field keeps what it held, so "--malformed 3:tags" followed by
            // "--malformed 4" still uses tags.
            if (parts.size() > 1) {
                if (parts[1] != "short" && parts[1] != "tags") {
                    error = "bad kind '" + parts[1] + "' for --malformed (short or tags)";
                    return false;
                }
                o.malformedKind = parts[1];
            }
        } else if (name == "--silence" || name == "--spoil" || name == "--hold" || name == "--mute" ||
                   name == "--late" || name == "--inject") {
            std::string text;
            if (!needValue(text))
                return false;
            // An inject rule counts as a spoil rule as well. It has the same three parts and goes
            // into the same list, and only its set of kinds differs.
            const bool inject = name == "--inject", spoil = name == "--spoil" || inject, late = name == "--late";
            std::vector<std::string> parts = SplitColon(text, 3);
            THostNthRule rule;
            // The number of parts is tested first, so parts[1] is read only when it exists. Since
            // the split allows three, "31:2:x" for --hold arrives as three parts and is refused,
            // not cut down to two.
            bool ok = parts.size() == (spoil || late ? 3u : 2u) && ParseInt(parts[0], 1, 1000, rule.txCode) &&
                      ParseInt(parts[1], 1, INT_MAX, rule.nth);
            if (ok && inject) {
                // Kept among the spoiled replies: the unasked message goes out just before the reply.
                rule.kind = "inject-" + parts[2];
                // The prefix keeps these apart from the real spoil kinds in the shared list:
                // "31:2:noise" is stored as "inject-noise". The kind is set before it is checked,
                // which does no harm because a bad rule is never added.
                ok = parts[2] == "noise" || parts[2] == "tiny";
            } else if (ok && spoil) {
                rule.kind = parts[2];
                ok = rule.kind == "garbage" || rule.kind == "tracking" || rule.kind == "earlier" ||
                     rule.kind == "track0" || rule.kind == "short8" || rule.kind == "short16" || rule.kind == "half" ||
                     rule.kind == "stripall";
            }
            // Only now is the third part known to exist, because ok includes the count of three
            // for --late. The delay may be up to an hour.
            if (ok && late)
                ok = ParseInt(parts[2], 1, 3600000, rule.lateMs);
            if (!ok) {
                error = "bad value '" + text + "' for " + name +
                        (inject ? " (CODE:N:noise or CODE:N:tiny)"
                         : spoil ? " (CODE:N:garbage, tracking, earlier, track0, short8, short16, half or stripall)"
                         : late ? " (CODE:N:MS)"
                                : " (CODE:N)");
                return false;
            }
            (spoil               ? o.spoilRules
             : late              ? o.lateRules
             : name == "--hold"  ? o.holdRules
             : name == "--mute"  ? o.muteRules
                                 : o.silenceRules)
                .push_back(rule);
        } else if (name == "--refuse") {
            std::string text;
            if (!needValue(text))
                return false;
            std::vector<std::string> parts = SplitColon(text, 3);
            THostNthRule rule;
            // With too few parts the test ends before parts[1] or parts[2] is touched. A fourth
            // part stays attached to the third, so "31:1:5:6" fails at the colon in "5:6".
            if (parts.size() != 3 || !ParseInt(parts[0], 1, 1000, rule.txCode) ||
                !ParseInt(parts[1], 1, INT_MAX, rule.nth) || !ParseInt(parts[2], 1, INT_MAX, rule.errorCode)) {
                error = "bad value '" + text + "' for --refuse (CODE:N:ERROR)";
                return false;
            }
            o.refuseRules.push_back(rule);
        } else if (name == "--ignore-keepalive") {
            if (!noValue())
                return false;
            o.ignoreKeepAlive = true;
        } else if (name == "--refuse-logins") {
            // The text is optional and so can only be given with "=". In "--refuse-logins TEXT"
            // the text would be taken as the next option and refused as unknown.
            o.refuseLogins = true;
            if (hasInlineValue)
                o.refuseText = value;
        } else if (name == "--refuse-session") {
            if (!needValue(o.refuseSession))
                return false;
            // The value is stored before it is checked, so a bad one is still in the struct when
            // false is returned.
            if (o.refuseSession != "info" && o.refuseSession != "rejected") {
                error = "bad value '" + o.refuseSession + "' for --refuse-session (info or rejected)";
                return false;
            }
        } else if (name == "--fail") {
            std::string text;
            if (!needValue(text))
                return false;
            // Four parts at most, so the text may contain colons: "12:31:2:busy: later" gives code
            // 12, error 31, count 2 and the text "busy: later".
            std::vector<std::string> parts = SplitColon(text, 4);
            THostFailRule rule;
            bool ok = parts.size() >= 2 && ParseInt(parts[0], 1, 1000, rule.txCode) &&
                      ParseInt(parts[1], 1, INT_MAX, rule.errorCode);
            // An empty count is allowed and leaves the rule's default, so that a text can follow
            // without one, as in "12:31::busy".
            if (ok && parts.size() >= 3 && !parts[2].empty())
                ok = ParseInt(parts[2], 1, INT_MAX, rule.remaining);
            if (!ok) {
                error = "bad value '" + text + "' for --fail (CODE:ERROR[:COUNT[:TEXT]])";
                return false;
            }
            if (parts.size() >= 4)
                rule.text = parts[3];
            o.failRules.push_back(rule);
        } else if (name == "--omit") {
            std::string text;
            if (!needValue(text))
                return false;
            std::vector<std::string> parts = SplitColon(text, 2);
            int code = 0, tag = 0;
            if (parts.size() != 2 || !ParseInt(parts[0], 1, 1000, code) || !ParseInt(parts[1], 1, 100000, tag)) {
                error = "bad value '" + text + "' for --omit (CODE:TAG)";
                return false;
            }
            // The first tag for a code creates its list and further ones are appended, so
            // repeating the option leaves out several tags of the same reply.
            o.omitTags[code].push_back(tag);
        } else if (name == "--capability") {
            std::string text;
            if (!needValue(text))
                return false;
            size_t sep = text.find('=');
            int tag = 0, number = 0;
            std::string v = sep == std::string::npos ? std::string() : text.substr(sep + 1);
            // The number is parsed only to check it; the value is kept as text, either "off" or
            // the digits as typed. The missing "=" is tested first, because v is empty then and
            // sep is no position.
            if (sep == std::string::npos || !ParseInt(text.substr(0, sep), 1, 100000, tag) ||
                (v != "off" && !ParseInt(v, INT_MIN, INT_MAX, number))) {
                error = "bad value '" + text + "' for --capability (TAG=VALUE or TAG=off)";
                return false;
            }
            // A later entry for the same tag replaces the earlier one, unlike the tags of --omit,
            // which add up.
            o.capabilities[tag] = v;
        } else if (name == "--tab-stops") {
            std::string text;
            if (!needValue(text))
                return false;
            // The given list replaces the stops already there instead of adding to them. After a
            // bad column the list is left with those read before it.
            o.tabStops.clear();
            size_t start = 0;
            while (true) {
                const size_t comma = text.find(',', start);
                int column = 0;
                // Starting from 0 lets the first column be anything from 1 up. In "5,9,9" the
                // third is refused because it isn't greater than the 9 before it.
                const int previous = o.tabStops.empty() ? 0 : o.tabStops.back();
                // An empty piece fails too, so "8," is refused: after the comma the loop goes
                // round again and finds no number. The size is tested before the column is added,
                // which allows 256 stops but not 257.
                if (!ParseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 1, 8171,
                              column) ||
                    column <= previous || o.tabStops.size() >= 256) {
                    error = "bad value '" + text + "' for --tab-stops (up to 256 rising columns from 1 to 8171, comma separated)";
                    return false;
                }
                o.tabStops.push_back(column);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (name == "--split-lines") {
            if (!intValue(o.splitLines, 1, INT_MAX))
                return false;
        } else if (name == "--open-warning") {
            std::string text;
            if (!needValue(text))
                return false;
            std::vector<std::string> parts = SplitColon(text, 2);
            // The text after the first colon is kept whole. "7:" stores an empty text, while "7"
            // leaves the text as it was.
            if (!ParseInt(parts[0], 1, INT_MAX, o.openWarning)) {
                error = "bad value '" + text + "' for --open-warning (CODE[:TEXT])";
                return false;
            }
            if (parts.size() > 1)
                o.openWarningText = parts[1];
        } else if (name == "--rps-result") {
            // The limits are those of a signed 16-bit number.
            if (!intValue(o.rpsResult, -32768, 32767))
                return false;
        } else if (name == "--rps-no-callback") {
            if (!noValue())
                return false;
            o.rpsNoCallback = true;
        } else if (name == "--crash-in-save") {
            if (!noValue())
                return false;
            o.crashInSave = true;
        } else if (name == "--rps-short-reply") {
            if (!noValue())
                return false;
            o.rpsShortReply = true;
        } else {
            // Quotes the argument as it was typed, including any "=value". Arguments without
            // dashes end up here as well, since there are no positional ones.
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }
    if (sawMpe && sawHpux) {
        error = "--mpe and --hpux exclude each other";
        return false;
    }
    // Hashing a password needs neither a root nor a users file, so it leaves before those are
    // demanded. The rest of the line has still been parsed and checked by then.
    if (o.hashPassword)
        return true;
    // An empty string stands both for an option that wasn't given and for "--root=", so the two
    // get the same message.
    if (o.root.empty()) {
        error = "--root DIR is required";
        return false;
    }
    if (o.usersFile.empty()) {
        error = "--users FILE is required";
        return false;
    }
    return true;
}
