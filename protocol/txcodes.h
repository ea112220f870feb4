// The vocabulary of the host protocol: the transaction codes carried in header word 0 of every
// message (etTXCode), the tag numbers of tagged entries (etYarloTag), the flag words carried in
// tagCloseFlags and tagOpenFlags, and the fixed numbers both ends agree on. All values travel as
// big-endian 32-bit words.
#pragma once

#include "platform/core/types.h"

#include <cstdint>

// Transaction codes. Form: tagged = a tagged packet (taggedpacket.h); bare header = the 12-byte
// header alone; fixed layout = an untagged body of fixed fields. The capacity is the room, in
// 4-byte words, that the client gives the request's entries.
enum etTXCode : int32_t {
    txLogon = 1,                // tagged, capacity 512 words
    txOpen = 2,                 // fixed layout
    txRead = 3,                 // not used by either side
    txClose = 4,                // fixed layout, server replies only
    txFinis = 5,                // not used by either side
    txDeleteLines = 6,          // fixed layout, server replies only
    txReplaceLines = 7,         // fixed layout
    txInsertLines = 8,          // fixed layout
    txClearError = 9,           // fixed layout, server replies only
    txSearchReplace = 10,       // tagged, capacity 104 + texts words
    txCopy = 11,                // tagged, capacity 200 words
    txCut = 12,                 // tagged, server replies only
    txPaste = 13,               // tagged, capacity 100 words
    txUndo = 14,                // tagged, capacity 200 words
    txSuspend = 15,             // not used by either side
    txBeginUndo = 16,           // tagged, capacity 200 words
    txEndUndo = 17,             // tagged, capacity 200 words
    txKeepAlive = 18,           // bare header
    txGetLines = 19,            // tagged, capacity 100 words (find-all: 400 + text)
    txServerInfo = 20,          // tagged, sent by the server unasked
    txSysCommand = 21,          // tagged, capacity text length + 4 words
    txCloseFile = 22,           // tagged, capacity 100 words
    txChangeDirectory = 23,     // tagged, capacity 100 or 360 words
    txRefresh = 24,             // tagged, capacity 100 words
    txPrint = 25,               // tagged, capacity 100 words
    txInterrupt = 26,           // bare header or tagged, capacity 100 words
    txResync = 27,              // tagged, capacity 100 words
    txLineTranslate = 28,       // tagged, capacity 100 words
    txOpenFile = 29,            // tagged, capacity path length + 100 words (directories: 100 or 360)
    txUpdateAttribute = 30,     // tagged, capacity 100 words (1122 with tab stops)
    txRejected = 31,            // tagged, sent by the server unasked
    txEraseUndo = 32,           // not used by either side
    txXeqSysCmd = 33,           // tagged, capacity 12288 words
    txDeleteColumn = 34,        // tagged, capacity 100 words
    txMPELogin = 35,            // not used by either side
    txInsertColumn = 36,        // tagged, capacity text length + 100 words
    txShiftColumn = 37,         // tagged, capacity 100 words
    txTabLine = 38,             // tagged, capacity 100 words
};

const int32_t kFirstTXCode = txLogon;
const int32_t kLastTXCode = txTabLine;

// Tag numbers. Types: int = a 4-byte big-endian integer; text = the characters without a
// terminator; bytes = a raw value copied unchanged. C = sent by the client, S = by the server.
// Lines and columns on the wire count from 0 unless stated. A reader ignores tags it does not use.
enum etYarloTag : int32_t {
    tagFileHandle = 1,              // bytes (4), C/S: host handle of an open file, directory or host clipboard
    tagErrorCode = 2,               // int, S: server error of a reply, absent or 0 = success
    tagFirstLine = 3,               // int, C/S: first line of a line range
    tagLineCount = 4,               // int, C/S: number of lines of a range
    tagStartColumn = 5,             // int, C: start column of a range, a rectangle or a search
    tagEndColumn = 6,               // int, C: end column of a range or a search
    tagCurrentLine = 8,             // int, C/S: close request: line shown at the top of the front view
    tagSearchString = 10,           // text, C: search text of a find, replace or find-all
    tagFoundLine = 11,              // int, S: find reply: line of the match
    tagFoundColumn = 12,            // int, S: find reply: column of the match
    tagFoundLength = 13,            // int, S: find reply: length of the match in characters
    tagIgnoreCase = 14,             // int, C: search option "Ignore case" (1)
    tagMatchPattern = 15,           // int, C: search option "Match pattern" (1): host-editor pattern
    tagSmartSearch = 16,            // int, C: search option "Smart search (whole words)" (1)
    tagFirstSearchColumn = 17,      // int, C: column-limited search: first column
    tagLastSearchColumn = 18,       // int, C: column-limited search: last column (omitted when open-ended)
    tagUserName = 19,               // text, C: HP-UX login: logon user text
    tagPassword = 20,               // text, C: HP-UX login: password, scrambled
    tagErrorText = 21,              // text, S: error text accompanying tagErrorCode, shown in place of the string resource
    tagRedo = 22,                   // int, C: undo request: 1 = redo
    tagServerTrace = 23,            // int, C: login: present when server tracing is on
    tagNumberedLine = 24,           // bytes, S: BE32 line index, BE32 host line number, then the text
    tagLineValue = 25,              // text or bytes, S: one line of a line reply, repeated in order
    tagReplyWordLimit = 26,         // int, C: largest reply wanted, in 4-byte words (paste source requests send 3072)
    tagHostType = 27,               // text, S: server information: host system type (a text starting with "MPE" = MPE host)
    tagServerVersion = 28,          // text, S: server information: server version text
    tagHostProcessID = 29,          // text, S: server information: host process identifier of the server
    tagTotalLines = 30,             // int, S: number of lines of the file after open, paste or undo
    tagRevert = 31,                 // int, C: undo request: 1 = revert the whole file
    tagCommandLine = 32,            // text, C: one host command line, repeated
    tagCommandError = 34,           // int or text, S: system command reply: host error number
    tagCommandErrorText = 35,       // text, S: system command reply: host error message
    tagCommandOutput = 36,          // text, S: host command output (a chunk, in xeq replies)
    tagCurrentDirectory = 37,       // text, S: current working directory (login reply, server information)
    tagGroupAccount = 38,           // text, S: MPE group.account of the session (server information)
    tagCloseFlags = 39,             // int, C: close-file request flags, see etCloseFlag
    tagPathName = 40,               // text, C/S: host path of an open request and its reply, of a save-as target
                                    // and of a close-file reply
    tagDirectoryPath = 41,          // text, C/S: change-directory target
    tagEntryFieldCount = 42,        // int, S: directory replies: number of 32-bit fields before the name in each directory line
    tagSearchReverse = 43,          // int, C: search direction: 1 = towards the start of the file
    tagRequestSerial = 46,          // int, C/S: serial number of a line request, echoed in its reply
    tagHostLineNumber = 47,         // int, C: txLineTranslate: host line number to find
    tagDirectoryGroupAccount = 48,  // text, S: directory replies: MPE group and account shown, present when the open flags have 0x100
    tagOpenFlags = 49,              // int, C/S: open options (request), file state (reply); see etOpenFlag
    tagLanguageType = 51,           // int, C/S: the file's language or type code (new-file request, open reply,
                                    // attribute update and its reply)
    tagDocumentWidth = 52,          // int, C/S: document width in columns (new-file request, attribute update,
                                    // open reply where it is required)
    tagReplaceString = 53,          // text, C: replacement text of a replace
    tagReplaceCount = 54,           // int, S: replace reply: number of occurrences replaced
    tagChangedFirstLine = 55,       // int, S: replies: first line changed by the operation
    tagChangedLastLine = 56,        // int, S: replies: last line changed by the operation
    tagStopLine = 57,               // int, S: replies with error 4: the line that would become too long
    tagCOBXTag = 58,                // text, S: COBOL change-tag text: default in server information, current in
                                    // open and attribute replies
    tagCOBXDisplayTags = 59,        // int, C/S: show COBOL change tags (server information default, open reply, attribute update)
    tagTabInterval = 60,            // int, S: server information: default tab stop every N columns (0 = use tagTabStops)
    tagTabStops = 61,               // bytes, S: server information: default tab columns, big-endian 32-bit each
    tagWorkfileName = 62,           // text, S: open reply: the host work file name of the document
    tagMaxDocumentWidth = 64,       // int, S: open reply: largest width the file allows
    tagMaxOpenFiles = 68,           // int, S: server information: most files the session may have open
    tagInitialDirectory = 70,       // text, C: HP-UX login: initial directory (template flag UD)
    tagWildcard = 72,               // text, C: file name pattern of a directory open or refresh
    tagServerFlags = 73,            // int, S: server information: bit 2 set with bit 4 clear = COBOL change tags supported
    tagAbortableSearch = 81,        // int, S: server information: bit 0 = searches can be interrupted
    tagPrintOptions = 82,           // int, S: server information: bit 0 = host device name, bit 1 = host line
                                    // numbers, bit 2 = four-column shift available when printing on the host
    tagHostDevice = 83,             // text, C: print request: host device name
    tagPrintLineNumbers = 84,       // int, C: print request: print host line numbers
    tagShiftListing = 85,           // int, C: print request: shift the listing four columns
    tagEditCapabilities = 87,       // int, S: server information: bit 1 = copy special and script selection available
    tagCOBXDateFormat = 88,         // int, C/S: COBOL change tag: date format
    tagCOBXTagPrefix = 89,          // text, C/S: COBOL change tag: prefix
    tagCOBXTagSuffix = 90,          // text, C/S: COBOL change tag: suffix
    tagColumnWidth = 91,            // int, C: rectangle width: end column minus start column
    tagInsertColumnPosition = 94,   // int, C: insert column: column at which to insert
    tagCompressedTabs = 95,         // bytes, C: tab stops in the compressed bitmap form, at most 1022 bytes
    tagMPELogon = 96,               // text, C: direct MPE login: logon text, scrambled
    tagMPEPasswords = 97,           // text, C: direct MPE login: the user, account and group passwords joined with commas, scrambled
    tagServerOptions = 98,          // text, C: direct MPE login: server option string
    tagMPEServerName = 99,          // text, C: direct MPE login: server program name
    tagColumnText = 100,            // text, C: insert column: the text to insert
    tagRightMargin = 101,           // int, C: insert column: the right margin as typed in the insert-column
                                    // dialog, a 1-based column; -1 when none
    tagFillWithSpaces = 102,        // int, C: delete rectangle: 0 = fill the removed columns with spaces,
                                    // non-zero = close the gap
    tagRegularExpression = 104,     // int, C: search option "Regular Expression" (1)
    tagSearchCapabilities = 105,    // int, S: server information: bit 0 = regular-expression search available
    tagColumnCapabilities = 106,    // int, S: server information: bit 0 delete column, bit 1 insert column, bit 2
                                    // shift column, bit 3 detab, bit 4 entab, bit 5 column-limited search available
    tagShiftAmount = 109,           // int, C: shift column: number of columns
    tagShiftDirection = 110,        // int, C: shift column: direction
    tagConvertTabsToSpaces = 111,   // int, C: attribute update: convert tabs to spaces
    tagEntab = 112,                 // int, C: tab-line request: 1 = entab, 0 = detab
    tagCommandHandle = 114,         // int, S: handle of a running xeq command
    tagExitCode = 115,              // int, S: result of a finished xeq command
    tagCarriageControl = 116,       // int, S: carriage control of the following output chunk
    tagStepText = 117,              // text, S: progress (step) text of a running xeq command
    tagCPUTime = 118,               // int, S: CPU or progress time of a running xeq command
    tagAbortCommand = 119,          // int, C: abort request for a running xeq command (value 0)
    tagEndOfCommands = 120,         // int, C: end of the command lines of an xeq request (value 0)
    tagCommandProcessID = 121,      // text, S: host process identifier of the running xeq command
    tagHostCommandsAllowed = 122,   // int, S: server information: non-zero = host commands may be run
    tagJCW = 123,                   // int, S: job control word after an xeq command
    tagIntegerResult = 124,         // int, S: integer result of an xeq command
    tagStringResult = 125,          // text, S: string result of an xeq command
    tagListFileName = 126,          // text, S: find-all reply: name of a file record, followed by its
                                    // tagListFileValue and tagErrorText entries
    tagFindAllOption1 = 127,        // int, C: find-all request: the first of three exclusive options chosen by a
                                    // script (value 1)
    tagFindAllOption2 = 128,        // int, C: find-all request: the second of the three options (value 1)
    tagFindAllOption3 = 129,        // int, C: find-all request: the third of the three options (value 1)
    tagListFileValue = 130,         // int, S: find-all reply: number belonging to the preceding file record
    tagListEnd = 131,               // any, S: find-all reply: the results are complete
    tagListIncludeAllowed = 132,    // int, S: server information: non-zero = scripted find-all available
    tagWarningCode = 133,           // int, S: server warning code (1..3 give string resource 800 + code, others
                                    // the generic string 800)
    tagWarningText = 134,           // text, S: server warning text
    tagOpenModified = 135,          // int, S: open reply: non-zero = the document starts out modified
    tagStoredPasswords = 136,       // text, C: login: letters of the stored passwords (S, U, A, G)
    tagPromptedPasswords = 137,     // text, C: login: letters of the prompted passwords (S, U, A, G)
    tagRecordLengthAllowed = 138,   // int, S: server information: non-zero = a record length may be given when opening
    tagNoNewlineAllowed = 139,      // int, S: server information: non-zero = "Do not write Newline delimiters"
                                    // available in Host Save As
    tagFixedLengthAllowed = 140,    // int, S: server information: non-zero = "Fixed-length records" available in Host Save As
    tagRecordLength = 141,          // int, C: open request: record length given in the open dialog (sent only when non-zero)
    tagFixedLengthForced = 142,     // int, S: server information, read only when tag 140 is set: non-zero =
                                    // fixed-length records always
};

// Header word 1: 1 in every message; 5 only in the debugging request that makes the server
// report an error.
const int32_t kTXHeaderWord1 = 1;
const int32_t kTXHeaderWord1ForceError = 5;

// The three header words that open every body (a tagged body adds its tag count as word 3).
// Code and word 1 are big-endian; the tracking word is kept in this machine's order and copied
// unchanged by the server from a request into its replies.
struct stTXHeader {
    DWORD fCode;
    DWORD fWord1;
    DWORD fTrackingWord;
};
const int32_t kTXHeaderLength = 12;        // bytes of stTXHeader
const int32_t kTaggedHeaderLength = 16;    // header plus the tag count

// tagCloseFlags values. With kCloseSaveAs set, kCloseSaveFirst means "overwrite an existing
// target" and kCloseStayOpen "stay open under the new name".
enum etCloseFlag : int32_t {
    kCloseSaveFirst = 0x1,          // save the changes first
    kCloseSaveAs = 0x2,             // save under the name in tagPathName
    kCloseStayOpen = 0x4,           // save and stay open
    kCloseDiscard = 0x8,            // discard the changes
    kCloseCheckTimestamps = 0x10,   // check the server time stamps
    kCloseSaveAsWorkfile = 0x20,    // save as: as a host-editor work file
    kCloseNoNewlines = 0x40,        // save as: do not write newline delimiters
    kCloseFixedLength = 0x80,       // save as: fixed-length records
};

// tagOpenFlags values. In a request:
enum etOpenFlag : int32_t {
    kOpenReadOnly = 0x1,
    kOpenCreate = 0x2,              // create a new file
    kOpenCopy = 0x200,              // open a copy
    kOpenForceUnnumbered = 0x400,
    kOpenConvertTabs = 0x800,       // convert tabs to spaces
    kOpenDirectory = 0x90,          // the value a directory open sends (144)
    // In a reply (and word 5 of the untagged open reply):
    kOpenLive = 0x4,                // the host edits the file itself; every change is already saved
    kOpenNewFile = 0x40,
    kOpenGroupDirectory = 0x100,    // the listed directory is an MPE group; tagDirectoryGroupAccount follows
    kOpenNumbered = 0x1000,         // numbered file
    kOpenNoNewlines = 0x2000,       // written without newline delimiters
};

// Server error codes with a meaning of their own (tagErrorCode; 0 = success).
const int32_t kServerErrorLineTooLong = 4;
const int32_t kServerErrorNotFound = 26;

// Defaults and limits that apply when the server says nothing else.
const int32_t kDefaultMaxDocumentWidth = 8172;   // tagMaxDocumentWidth absent
const int32_t kDefaultMaxOpenFiles = 8;          // tagMaxOpenFiles absent
const int32_t kMaxTabStopsBytes = 1024;          // tagTabStops
const int32_t kMaxCompressedTabsBytes = 1022;    // tagCompressedTabs
const int32_t kPasteReplyWordLimit = 3072;       // tagReplyWordLimit of paste source requests
