/*
 * Turns error numbers and transaction codes into text. Socket and process-start codes share one
 * table search, which maps a code to a string number and copies the loaded string into the calling
 * function's fixed buffer. Server codes need no table: their string number is computed from the
 * code, and the cases without a usable text fall back to one unknown-error text, returned as a
 * string of its own.
 */
#include "foundation/errtexts.h"

#include "foundation/msgformat.h"
#include "platform/ui/winsock.h"

#include <cstdio>
#include <cstring>

namespace {

struct TCodeText {
    long code;
    UINT stringId;
};

// Each row carries its own string number because codes and strings do not run in step: 10024 has
// string 71 while 10035 has 70, and 10053 has 106.
const TCodeText kSocketErrors[] = {
    {10004, 65},  {10009, 66},  {10013, 67},  {10014, 68},  {10022, 69},  {10024, 71},
    {10035, 70},  {10036, 72},  {10037, 73},  {10038, 74},  {10039, 75},  {10040, 76},
    {10041, 77},  {10042, 78},  {10043, 79},  {10044, 80},  {10045, 81},  {10046, 82},
    {10047, 83},  {10048, 84},  {10049, 85},  {10050, 86},  {10051, 87},  {10052, 88},
    {10053, 106}, {10054, 64},  {10055, 89},  {10056, 90},  {10057, 91},  {10058, 92},
    {10059, 93},  {10060, 94},  {10061, 63},  {10062, 95},  {10063, 96},  {10064, 97},
    {10065, 98},  {10091, 99},  {10092, 100}, {10093, 101}, {11001, 102}, {11002, 103},
    {11003, 104}, {11004, 105},
};

// Code -3 has no row because RPMErrorText handles it before the search; a gap such as 8 ends in
// the unknown text.
const TCodeText kRPMErrors[] = {
    {2, 113},  {3, 124},  {4, 125},  {5, 126},  {6, 114},  {7, 127},  {9, 128},
    {10, 129}, {11, 130}, {12, 131}, {13, 132}, {14, 133}, {15, 137}, {16, 134},
    {17, 118}, {18, 135}, {22, 136}, {300, 115}, {-2, 116}, {-4, 117},
};

// Transaction names by code 1..38; code 28 has no name in the trace table.
const char* const kTXNames[] = {
    "txLogon",        "txOpen",          "txRead",        "txClose",          "txFinis",
    "txDeleteLines",  "txReplaceLines",  "txInsertLines", "txClearError",     "txSearchReplace",
    "txCopy",         "txCut",           "txPaste",       "txUndo",           "txSuspend",
    "txBeginUndo",    "txEndUndo",       "txKeepAlive",   "txGetLines",       "txServerInfo",
    "txSysCommand",   "txCloseFile",     "txChangeDirectory", "txRefresh",    "txPrint",
    "txInterrupt",    "txResync",        nullptr,         "txOpenFile",       "txUpdateAttribute",
    "txRejected",     "txEraseUndo",     "txXeqSysCmd",   "txDeleteColumn",   "txMPELogin",
    "txInsertColumn", "txShiftColumn",   "txTabLine",
};

// Each function that hands out a C text has its own program-wide buffer.
char gSocketErrorBuffer[512];
// Kept apart from the socket buffer because the -3 case copies from that one into this one, and
// snprintf must not read the buffer it writes.
char gRPMErrorBuffer[512];
char gSystemErrorBuffer[512];
char gTXNameBuffer[64];

// The first matching row wins. unknownFormat must hold exactly one "%ld", as code is its only
// argument; text longer than size - 1 characters is cut.
const char* LookUp(const TCodeText* table, size_t count, long code, char* buffer, size_t size,
                   const char* unknownFormat)
{
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) {
            CString text;
            text.LoadString(table[i].stringId);
            std::snprintf(buffer, size, "%s", text.GetString());
            return buffer;
        }
    }
    std::snprintf(buffer, size, unknownFormat, code);
    return buffer;
}

CString UnknownServerError(long code)
{
    CString number;
    number.Format("%ld", code);
    CString text;
    WKFormatMessage(text, IDS_SERVER_ERROR_BASE, number, nullptr, nullptr, nullptr, nullptr);
    return text;
}

} // namespace

const char* SocketErrorString(long code)
{
    return LookUp(kSocketErrors, std::size(kSocketErrors), code, gSocketErrorBuffer,
                  sizeof gSocketErrorBuffer, "Unknown socket error %ld.");
}

const char* RPMErrorText(long code)
{
    // The last socket error is read before any string is loaded, so loading cannot change it
    // first. This path overwrites the socket text buffer as well as this function's own.
    if (code == -3) {
        std::snprintf(gRPMErrorBuffer, sizeof gRPMErrorBuffer, "%s",
                      SocketErrorString(WSAGetLastError()));
        return gRPMErrorBuffer;
    }
    return LookUp(kRPMErrors, std::size(kRPMErrors), code, gRPMErrorBuffer, sizeof gRPMErrorBuffer,
                  "Unknown RPM error %ld.");
}

CString ServerErrorText(long code, const char* text1, const char* text2)
{
    // Codes 7 and 13 hold the labels "Login:" and "Hello:", not error texts.
    if (code < 1 || code > kLastServerErrorCode || code == 7 || code == 13)
        return UnknownServerError(code);
    CString raw;
    // The range check has left only positive codes, so the cast keeps the value: code 26 loads
    // string 2074.
    if (!raw.LoadString(IDS_SERVER_ERROR_BASE + static_cast<UINT>(code)) || raw.IsEmpty())
        return UnknownServerError(code);
    bool wantsFirst = raw.Find("%1") >= 0;
    bool wantsSecond = raw.Find("%2") >= 0;
    // The text of code 1 has both inserts, so a call with text1 alone ends here with the unknown
    // text.
    if ((wantsFirst && !text1) || (wantsSecond && !text2))
        return UnknownServerError(code);
    CString text;
    WKFormatMessage(text, IDS_SERVER_ERROR_BASE + static_cast<UINT>(code), text1, text2, nullptr,
                    nullptr, nullptr);
    return text;
}

const char* FormatSystemError(long code)
{
    // The range is tested before the cast, so a long too big for int is not cut down to some other
    // error number.
    const char* text = (code >= 0 && code <= 0x7FFFFFFF) ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    if (text)
        std::snprintf(gSystemErrorBuffer, sizeof gSystemErrorBuffer, "%s", text);
    else
        std::snprintf(gSystemErrorBuffer, sizeof gSystemErrorBuffer,
                      "No error message for system error %ld.", code);
    return gSystemErrorBuffer;
}

const char* TXNameFromCode(long code)
{
    // Code 1 is index 0. A name comes straight from the table and survives later calls; only a
    // text such as "tx code 28" lies in the overwritten buffer.
    if (code >= 1 && code <= static_cast<long>(std::size(kTXNames)) && kTXNames[code - 1])
        return kTXNames[code - 1];
    std::snprintf(gTXNameBuffer, sizeof gTXNameBuffer, "tx code %ld", code);
    return gTXNameBuffer;
}
