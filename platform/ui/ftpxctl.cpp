/*
 * Sends files and single commands to an FTP server over one logged-in libcurl session. Connect
 * checks the stored settings, loads the library and opens the session; Quote and PutFile need that
 * session, set the handle's options for their own call, perform it through Run and take the
 * options back on leaving, even by an exception. Callbacks in the session gather the server's
 * reply lines and feed the upload. Errors end in Fail, which keeps the text and throws
 * CFtpXException.
 */
#include "platform/ui/ftpxctl.h"

#include "platform/core/programmodule.h"
#include "platform/ui/ftpcurl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// In seconds; Connect uses it when the timeout set is zero or negative.
constexpr long kDefaultTimeout = 60;

// The FTP library, reached through the module beside the program; set by the first connection
// (a session exists only once it is).
const ftpcurl::Interface* gCurl = nullptr;

// Opens the module and starts the library, once; false with the reason when the module cannot
// be used.
bool OpenCurlOnce(CString& error)
{
    // A function-local static is initialised once, even with several threads calling. The outcome
    // is kept either way: a module that could not be opened is not tried again in this process,
    // and later calls report the same error.
    static const struct Opened {
        const ftpcurl::Interface* api = nullptr;
        CString error;
    } opened = [] {
        static const char kWhat[] = "The FTP transfer module";
        Opened result;
        const CString path = ModuleBesideProgram(ftpcurl::kModuleFileName);
        auto api = OpenModuleOfThisBuild<ftpcurl::Interface>(
            path, ftpcurl::kEntryPoint, kWhat, result.error,
            [](const ftpcurl::Interface& opened) { return opened.version == ftpcurl::kInterfaceVersion; });
        // libcurl wants its global start before other calls; doing it inside the initialiser makes
        // it happen once, before a handle can exist.
        if (api)
            api->global_init(CURL_GLOBAL_DEFAULT);
        result.api = api;
        return result;
    }();
    gCurl = opened.api;
    error = opened.error;
    return gCurl != nullptr;
}

// A host name or IPv4 address, with an optional port: the only text that goes into the URL.
bool IsHostName(const CString& host, CString& name, long& port)
{
    // Splits at the first colon: "host:2121" gives "host" and 2121. An IPv6 address is refused, as
    // "::1" leaves the name empty and "fe80::1" leaves ":1" as the port. The outputs may be filled
    // even when the result is false.
    int colon = host.Find(':');
    name = colon < 0 ? host : host.Left(colon);
    port = 21;
    if (name.IsEmpty())
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        char c = name[i];
        // Keeping out "/", "@" and the like means the text cannot change which part of the URL is
        // the host. The cast is needed because isalnum is undefined for negative char values.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return false;
    }
    if (colon < 0)
        return true;
    CString digits = host.Mid(colon + 1);
    // Five digits are enough for 65535 and keep atol from overflowing; 99999 passes here and fails
    // the range check below.
    if (digits.IsEmpty() || digits.GetLength() > 5)
        return false;
    for (int i = 0; i < digits.GetLength(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(digits[i])))
            return false;
    port = std::atol(digits);
    return port >= 1 && port <= 65535;
}

// Control characters would end an FTP command early and start another.
bool FitsInCommand(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Covers CR and LF, which end an FTP command. Read as unsigned, bytes from 0x80 up pass,
        // so accented names can still be sent.
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Every byte but the unreserved ones percent-encoded, so that the path reaches the server as it
// is (";", "," and "=" of host file attributes included).
std::string EncodePath(const CString& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < path.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // High half of the byte first: a space, 0x20, becomes %20. A slash becomes %2F, so it
            // counts as part of the name and not as a separator of the URL.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

bool CFtpXException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!buffer || maxLength == 0)
        return false;
    // Text too long for the buffer is cut and still zero-terminated; the result is true in that
    // case as well.
    std::snprintf(buffer, maxLength, "%s", m_strDescription.GetString());
    return true;
}

// One logged-in session: the libcurl handle keeps the control connection between calls.
struct CFtpXCtl::Session {
    // libcurl is given the address of this object and of its error buffer, so a session must stay
    // where it was made; Connect moves only the pointer to it.
    CURL* curl = nullptr;
    std::string base;                 // "ftp://host:port/"
    std::vector<std::string> lines;   // the server's reply lines of the current call
    char error[CURL_ERROR_SIZE] = {};
    std::string upload;               // the bytes PutFile sends
    size_t sent = 0;

    // The body runs before the members are destroyed, so a reply to QUIT can still be added to
    // lines during the cleanup.
    ~Session()
    {
        if (curl)
            gCurl->easy_cleanup(curl);   // sends QUIT when the connection is still up
    }

    // The data is not zero-terminated, hence the explicit length. Returning anything but the full
    // size would make libcurl abort the transfer.
    static size_t OnReply(char* data, size_t size, size_t count, void* self)
    {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<Session*>(self)->lines.push_back(line);
        return size * count;
    }

    static size_t OnRead(char* buffer, size_t size, size_t count, void* self)
    {
        auto* s = static_cast<Session*>(self);
        // Limited by libcurl's buffer and by what is left. With 100000 bytes and a buffer of 65536
        // the calls give 65536, 34464 and then 0, which libcurl takes as the end of the data.
        size_t n = std::min(size * count, s->upload.size() - s->sent);
        std::memcpy(buffer, s->upload.data() + s->sent, n);
        s->sent += n;
        return n;
    }

    // The last complete reply of the call: its code (0 when none) and its text on one line.
    int LastReply(CString& text) const
    {
        text.Empty();
        // Searches from the end for three digits followed by a space or nothing, the form that
        // closes an FTP reply. Lines such as "226-..." and free text are passed over.
        for (size_t end = lines.size(); end-- > 0;) {
            const std::string& last = lines[end];
            if (last.size() < 3 || !std::isdigit(static_cast<unsigned char>(last[0])) ||
                !std::isdigit(static_cast<unsigned char>(last[1])) || !std::isdigit(static_cast<unsigned char>(last[2])) ||
                (last.size() > 3 && last[3] != ' '))
                continue;
            size_t first = end;
            // A reply of several lines opens with its code and a hyphen: "211-Status", "Ready",
            // "211 End" are joined to "211-Status Ready 211 End" with code 211. Without such an
            // opener the closing line stands alone.
            std::string opener = last.substr(0, 3) + "-";
            while (first > 0 && lines[first].compare(0, 4, opener) != 0)
                --first;
            if (lines[first].compare(0, 4, opener) != 0)
                first = end;
            std::string joined;
            for (size_t i = first; i <= end; ++i) {
                if (!joined.empty())
                    joined += ' ';
                joined += lines[i];
            }
            text = joined.c_str();
            return std::atoi(last.substr(0, 3).c_str());
        }
        return 0;
    }
};

CFtpXCtl::CFtpXCtl() = default;

// Defined here, where Session is a complete type, which destroying it through the smart pointer
// requires.
CFtpXCtl::~CFtpXCtl() = default;

// Writes the same flag as SetProperty12, so the later of the two calls decides.
void CFtpXCtl::SetProperty3(BOOL binary) { fBinary = binary != FALSE; }
// Read by Connect only; a change during a session has no effect until the next Connect.
void CFtpXCtl::SetProperty4(short seconds) { fTimeout = seconds; }
void CFtpXCtl::SetRemoteDirectory(const char* path) { fRemoteDirectory = path; }
CString CFtpXCtl::GetRemoteDirectory() const { return fRemoteDirectory; }
void CFtpXCtl::SetRemoteFile(const char* path) { fRemoteFile = path; }
CString CFtpXCtl::GetRemoteFile() const { return fRemoteFile; }
void CFtpXCtl::SetHostName(const char* host) { fHostName = host; }
CString CFtpXCtl::GetHostName() const { return fHostName; }
void CFtpXCtl::SetPassword(const char* password) { fPassword = password; }
void CFtpXCtl::SetLocalFile(const char* path) { fLocalFile = path; }
CString CFtpXCtl::GetLocalFile() const { return fLocalFile; }
void CFtpXCtl::SetProperty12(long type) { fBinary = type != 0; }
void CFtpXCtl::SetUserName(const char* user) { fUserName = user; }
CString CFtpXCtl::GetReplyText() const { return fReplyText; }
void CFtpXCtl::SetQuoteCommand(const char* command) { fQuoteCommand = command; }
CString CFtpXCtl::GetQuoteCommand() const { return fQuoteCommand; }
CString CFtpXCtl::GetErrorText() const { return fErrorText; }

// Does not return. The checks in the other methods have no return of their own after calling it
// and rely on the throw to stop them.
void CFtpXCtl::Fail(const CString& text)
{
    fErrorText = text;
    throw CFtpXException(text);
}

// Performs the call prepared on the handle; a failure throws with the server's refusal when
// there is one, or with libcurl's account of what went wrong.
void CFtpXCtl::Run(const char* what)
{
    Session& s = *fSession;
    // Lines and error text of an earlier call must go, or this failure could be explained with an
    // old refusal.
    s.lines.clear();
    s.error[0] = '\0';
    CURLcode result = gCurl->easy_perform(s.curl);
    if (result == CURLE_OK)
        return;
    CString reply;
    int code = s.LastReply(reply);
    CString text;
    // Codes from 400 up are refusals, so the server's own words are used, as in "Upload failed:
    // 550 Permission denied". A lower code, such as 227 before a data connection that fails, does
    // not tell the cause, and libcurl's text is used.
    if (code >= 400)
        text = reply;
    else if (s.error[0])
        text = s.error;
    else
        text = gCurl->easy_strerror(result);
    CString message;
    message.Format("%s: %s", result == CURLE_LOGIN_DENIED ? "Login failed" : what, text.GetString());
    Fail(message);
}

void CFtpXCtl::Connect()
{
    // The old session ends even if the checks below refuse the new settings, so a failed Connect
    // leaves the control disconnected.
    Disconnect();
    CString name;
    long port = 21;
    if (!IsHostName(fHostName, name, port)) {
        CString text;
        text.Format("Not a host name or address: \"%s\"", fHostName.GetString());
        Fail(text);
    }
    if (!FitsInCommand(fUserName))
        Fail("The user name holds a control character.");
    if (!FitsInCommand(fPassword))
        Fail("The password holds a control character.");
    CString moduleError;
    if (!OpenCurlOnce(moduleError))
        Fail(moduleError);
    auto session = std::make_unique<Session>();
    session->curl = gCurl->easy_init();
    if (!session->curl)
        Fail("The FTP library could not start.");
    CString base;
    base.Format("ftp://%s:%ld/", name.GetString(), port);
    session->base = base.GetString();
    long timeout = fTimeout > 0 ? fTimeout : kDefaultTimeout;
    CURL* c = session->curl;
    gCurl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    gCurl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    gCurl->easy_setopt(c, CURLOPT_ERRORBUFFER, session->error);
    gCurl->easy_setopt(c, CURLOPT_HEADERFUNCTION, &Session::OnReply);
    gCurl->easy_setopt(c, CURLOPT_HEADERDATA, session.get());
    gCurl->easy_setopt(c, CURLOPT_READFUNCTION, &Session::OnRead);
    gCurl->easy_setopt(c, CURLOPT_READDATA, session.get());
    gCurl->easy_setopt(c, CURLOPT_USERNAME, fUserName.GetString());
    gCurl->easy_setopt(c, CURLOPT_PASSWORD, fPassword.GetString());
    // The full path goes out with the transfer command and no CWD comes first, so the server's
    // current directory stays as it is.
    gCurl->easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Passive data connections, always to the host of the session.
    gCurl->easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
    gCurl->easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    gCurl->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    gCurl->easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // Ends a transfer that stays below one byte a second for the timeout. The total time has no
    // limit, so a slow but moving upload can finish.
    gCurl->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    gCurl->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    gCurl->easy_setopt(c, CURLOPT_URL, session->base.c_str());
    // With no body wanted and no file in the URL, performing the call just connects and logs in.
    gCurl->easy_setopt(c, CURLOPT_NOBODY, 1L);
    // Stored before the first call because Run works on fSession; the handler below takes it away
    // again on failure, so that Quote and PutFile then report "Not connected."
    fSession = std::move(session);
    fReplyText.Empty();
    try {
        Run("Connection failed");
    } catch (const CFtpXException&) {
        fSession.reset();   // no session to go on with
        throw;
    }
}

void CFtpXCtl::Disconnect()
{
    fSession.reset();
}

void CFtpXCtl::MakeDirectory()
{
    CString command("MKD ");
    command += fRemoteDirectory;
    // Replaces the stored quote command, so GetQuoteCommand returns the MKD line afterwards. Quote
    // does the checks on the path.
    SetQuoteCommand(command);
    Quote();
}

void CFtpXCtl::Quote()
{
    if (!fSession)
        Fail("Not connected.");
    if (!FitsInCommand(fQuoteCommand) || fQuoteCommand.IsEmpty())
        Fail("Not a command that can be sent.");
    Session& s = *fSession;
    // "*": libcurl leaves the verdict on the reply to us.
    std::string command(1, '*');
    command += fQuoteCommand.GetString();
    curl_slist* list = gCurl->slist_append(nullptr, command.c_str());
    gCurl->easy_setopt(s.curl, CURLOPT_URL, s.base.c_str());
    gCurl->easy_setopt(s.curl, CURLOPT_UPLOAD, 0L);
    gCurl->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    gCurl->easy_setopt(s.curl, CURLOPT_QUOTE, list);
    // libcurl uses the list without copying it, so it is detached first and freed second. Left on
    // the handle, the command would be sent again with the next call.
    struct Unset {
        CURL* curl;
        curl_slist* list;
        ~Unset()
        {
            gCurl->easy_setopt(curl, CURLOPT_QUOTE, nullptr);
            gCurl->slist_free_all(list);
        }
    } unset{s.curl, list};
    fReplyText.Empty();
    Run("Command failed");
    CString reply;
    int code = s.LastReply(reply);
    // Set before the verdict, so GetReplyText also gives the text of a refusal.
    fReplyText = reply;
    // Because of the star, Run succeeds even when the server refuses, so the code is judged here.
    // Anything outside 2xx fails, including 350, which asks for a further command, and 0, when no
    // reply was found.
    if (code < 200 || code > 299) {
        CString message;
        message.Format("%s: %s", fQuoteCommand.GetString(), reply.IsEmpty() ? "no reply" : reply.GetString());
        Fail(message);
    }
}

void CFtpXCtl::PutFile()
{
    if (!fSession)
        Fail("Not connected.");
    if (!FitsInCommand(fRemoteFile) || fRemoteFile.IsEmpty())
        Fail("Not a remote file name that can be sent.");
    Session& s = *fSession;

    // The whole local file, read to its end.
    std::FILE* f = std::fopen(fLocalFile.GetString(), "rb");
    if (!f) {
        CString message;
        message.Format("Cannot read %s: %s", fLocalFile.GetString(), std::strerror(errno));
        Fail(message);
    }
    std::string bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    // fread stops in the same way at the end and on an error, so the stream has to be asked, and
    // before it is closed.
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        CString message;
        message.Format("Cannot read %s", fLocalFile.GetString());
        Fail(message);
    }
    // In ASCII type libcurl sends each LF as CR LF; a CR LF of the file must not become CR CR LF.
    size_t lineEnds = 0;
    if (fBinary) {
        s.upload = std::move(bytes);
    } else {
        s.upload.clear();
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Drops a CR only when an LF follows; a lone CR stays. "a\r\nb\n" becomes "a\nb\n", 4
            // bytes with 2 line ends, so 6 bytes are expected on the wire.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                continue;
            lineEnds += bytes[i] == '\n';
            s.upload += bytes[i];
        }
    }
    s.sent = 0;
    const curl_off_t expected = static_cast<curl_off_t>(s.upload.size() + (fBinary ? 0 : lineEnds));

    std::string path = fRemoteFile.GetString();
    std::string url = s.base + EncodePath(path.c_str());
    gCurl->easy_setopt(s.curl, CURLOPT_URL, url.c_str());
    gCurl->easy_setopt(s.curl, CURLOPT_NOBODY, 0L);
    gCurl->easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
    gCurl->easy_setopt(s.curl, CURLOPT_TRANSFERTEXT, fBinary ? 0L : 1L);
    // -1 means the size is unknown, since the text grows while it is sent. The function is
    // variadic and needs a real curl_off_t; the cast in one branch gives the whole expression that
    // type.
    gCurl->easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, fBinary ? static_cast<curl_off_t>(s.upload.size()) : -1);
    // Puts the handle back to calls without a transfer. It runs when PutFile is left, after the
    // size check, which still needs s.upload.
    struct Unset {
        Session& s;
        ~Unset()
        {
            gCurl->easy_setopt(s.curl, CURLOPT_UPLOAD, 0L);
            gCurl->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
            gCurl->easy_setopt(s.curl, CURLOPT_URL, s.base.c_str());
            s.upload.clear();
        }
    } unset{s};
    Run("Upload failed");
    curl_off_t uploaded = 0;
    gCurl->easy_getinfo(s.curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // Two counts must agree: OnRead handed out the whole text, and libcurl sent it with the CRs it
    // added.
    if (s.sent != s.upload.size() || uploaded != expected) {
        CString message;
        message.Format("Upload incomplete: %lld of %lld bytes sent", static_cast<long long>(uploaded),
                       static_cast<long long>(expected));
        Fail(message);
    }
}
