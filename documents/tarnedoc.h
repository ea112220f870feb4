// CTarnvaleDoc: the host-backed document and the common interface of every document.
#pragma once

#include "foundation/rorudline.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CKServerConnection;
class TTXTracker;

class CTarnvaleDoc {
public:
    CTarnvaleDoc() = default;
    virtual ~CTarnvaleDoc() = default;

    // provisional: the shut-down, Save All and idle services the application calls; the document's
    // modified state, saving, closing, typing and its database record are missing. DoFileClose and
    // FileSave report back through CTarnvaleApp::NextShutdownStep / AbortShutdown and
    // NextSaveAllStep / AbortSaveAll once they are real.
    virtual BOOL IsModified() { return FALSE; }
    virtual BOOL IsLive() { return FALSE; }
    virtual void EndTyping() {}
    virtual void UpdateDocArchive() {}
    virtual void AutoPost() {}
    virtual void OnIdle() {}
    virtual void DoFileClose() {}
    virtual void FileSave() {}

    // provisional: the line cache is missing; the document has no lines.
    virtual long GetLineCount() { return 0; }
    // provisional: the line cache is missing; no line is cached.
    virtual const class TCoreRorudLine* GetLineReference(long line) { (void)line; return nullptr; }
    // provisional: the update hints to the views are missing; does nothing.
    virtual void LineUpdated(long line) { (void)line; }
    // provisional: the update hints to the views are missing; does nothing.
    virtual void InvalidateLineDisplay(long line, long count) { (void)line, (void)count; }

    // provisional: sends no txGetLines yet (the request packet, serials and tracker are missing); returns 0, "nothing sent".
    virtual long RequestLines(long first, long count, long byteLimit, TTXTracker* tracker)
    {
        (void)first, (void)count, (void)byteLimit, (void)tracker;
        return 0;
    }
    // provisional: the typing-range offset between client and host line numbers is missing; always 0.
    virtual long CurrentServerLineOffset(long first, long count)
    {
        (void)first, (void)count;
        return 0;
    }
    // provisional: the update hint to the views (code 6) is missing; does nothing.
    virtual void RequestUnsatisfied(long first, long count) { (void)first, (void)count; }

    // provisional: the document's options (width, tab stops, tab conversion, autoindent, trailing
    // blanks) are missing; a plain document without tab stops of its own.
    virtual long GetDocumentWidth() { return 8172; }
    virtual const unsigned char* GetTabBitmap() { return nullptr; }
    virtual BOOL KConvertTabsToSpaces(TRCAddress address) { (void)address; return FALSE; }
    virtual BOOL KAutoindent() { return FALSE; }
    virtual BOOL KTrailingBlanksSignificant() { return FALSE; }
    // provisional: tab stops are missing; every character, a tab included, is one column wide.
    virtual long DetabbedColumn(const char* text, long length, long column, int option)
    {
        (void)text, (void)length, (void)option;
        return column;
    }
    // provisional: tab stops are missing; the next column.
    virtual long NextTabColumn(long column) { return column + 1; }
    // provisional: the connection of a host document and the COBX tag options are missing; no connection, no tag.
    virtual CKServerConnection* GetConnection() { return nullptr; }
    virtual CString GetCobXString() { return CString(); }
    virtual BOOL GetDisplayCobXTags() { return FALSE; }
};
