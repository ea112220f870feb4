// The streams of the host commands a script runs: the command lines come from a script record,
// the output is collected into one.
#pragma once

#include "host/syscmdmon.h"

class CScriptRecord;

// Delivers the String items of a record in order, skipping the other items; the record is
// borrowed.
class CScriptingHostCommandStream : public CSystemCommandCommandStream {
public:
    explicit CScriptingHostCommandStream(const CScriptRecord* record) : fRecord(record) {}
    bool GetNextLine(CString& line) override;

private:
    int fCursor = 0;
    const CScriptRecord* fRecord;
};

// Collects each output line as an unnamed String item of its record.
class CScriptingHostOutputStream : public CSystemCommandOutputStream {
public:
    CScriptingHostOutputStream();
    ~CScriptingHostOutputStream() override;
    CScriptingHostOutputStream(const CScriptingHostOutputStream&) = delete;
    CScriptingHostOutputStream& operator=(const CScriptingHostOutputStream&) = delete;

    void PutOutputLine(const char* text, long length) override;
    // Hands the record over (the stream forgets it; later lines are dropped).
    CScriptRecord* GetOutput();

private:
    CScriptRecord* fRecord;
};
