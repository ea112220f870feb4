// CTarnvaleDoc: the host-backed document and the common interface of every document.
#pragma once

class TTXTracker;

class CTarnvaleDoc {
public:
    CTarnvaleDoc() = default;
    virtual ~CTarnvaleDoc() = default;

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
};
