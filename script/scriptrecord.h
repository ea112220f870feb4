// CScriptRecord: the scripting language's compound value, an ordered list of items.
#pragma once

// provisional: only the destructor that symbols call when they free a Record value; items,
// building from the flat form and the operations come with the record values.
class CScriptRecord {
public:
    virtual ~CScriptRecord() = default;
};
