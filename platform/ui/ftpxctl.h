// CFtpXCtl: the FTP control of the server installer's dialog. Its properties hold what the next
// call needs (host, logon, remote directory, local and remote file, raw command, transfer type);
// its methods log in, make a directory, upload a file, send a raw command and log out, all over
// the one FTP session kept from Connect to Disconnect (libcurl underneath).
//
// A call that fails throws CFtpXException with a readable text (the server's refusal, or what
// went wrong on the way); GetErrorText keeps the text of the last failure. Nothing the control
// is given is logged anywhere.
#pragma once

#include "platform/core/cfile.h"
#include "platform/core/cstring.h"
#include "platform/ui/cwnd.h"

#include <memory>

// The failure of a call of the FTP control.
class CFtpXException : public CException {
public:
    explicit CFtpXException(const char* text) : m_strDescription(text) {}
    bool GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;
    CString m_strDescription;
};

class CFtpXCtl : public CWnd {
public:
    CFtpXCtl();
    ~CFtpXCtl() override;

    // Transfers in image (binary) type when true, in ASCII type when false.
    void SetProperty3(BOOL binary);
    // Seconds the server may stay silent before a call gives up; 0 is the default of 60.
    void SetProperty4(short seconds);
    // The directory the next MakeDirectory creates.
    void SetRemoteDirectory(const char* path);
    CString GetRemoteDirectory() const;
    // The host file the next PutFile writes (a path, or a name with the host's file attributes).
    void SetRemoteFile(const char* path);
    CString GetRemoteFile() const;
    // The host: a name or an IPv4 address, optionally followed by ":" and a port (21 otherwise).
    void SetHostName(const char* host);
    CString GetHostName() const;
    // The logon's password.
    void SetPassword(const char* password);
    // The local file the next PutFile reads.
    void SetLocalFile(const char* path);
    CString GetLocalFile() const;
    // The transfer type as a number, the same setting as property 3: 0 ASCII, any other image.
    void SetProperty12(long type);
    // The logon's user name.
    void SetUserName(const char* user);
    // The server's reply to the last Quote.
    CString GetReplyText() const;
    // The raw command the next Quote sends.
    void SetQuoteCommand(const char* command);
    CString GetQuoteCommand() const;

    // Connects to the host and logs in with the user name and password (ending any session
    // still open).
    void Connect();
    // Creates the remote directory.
    void MakeDirectory();
    // Ends the session (QUIT); nothing when there is none.
    void Disconnect();
    // Uploads the whole local file to the remote file in the current transfer type (ASCII sends
    // line ends as CR LF). Fails unless every byte of the file went out and the server confirmed
    // the transfer.
    void PutFile();
    // Sends the raw command; a reply other than 2xx is a failure.
    void Quote();
    // The text of the last failure.
    CString GetErrorText() const;

private:
    struct Session;
    [[noreturn]] void Fail(const CString& text);
    void Run(const char* what);

    CString fRemoteDirectory, fRemoteFile, fHostName, fPassword, fLocalFile, fUserName, fQuoteCommand;
    CString fReplyText, fErrorText;
    bool fBinary = true;
    short fTimeout = 0;
    std::unique_ptr<Session> fSession;
};
