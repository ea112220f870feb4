// CScriptRecord: the scripting language's compound value, an ordered list of items.
#pragma once

#include "platform/core/cstring.h"

#include <memory>
#include <vector>

// provisional: only the items that find-all results are built from (named or unnamed text,
// integer and record items, in order); building from the flat form and the operations come with
// the record values.
class CScriptRecord {
public:
    enum etItemKind { kText = 0, kInteger = 1, kRecord = 2 };
    struct TItem {
        CString name;   // empty for an unnamed item
        etItemKind kind = kText;
        CString text;
        long number = 0;
        std::unique_ptr<CScriptRecord> record;
    };

    CScriptRecord() = default;
    virtual ~CScriptRecord() = default;
    CScriptRecord(const CScriptRecord&) = delete;
    CScriptRecord& operator=(const CScriptRecord&) = delete;

    void AddText(const char* name, const CString& text) { Add(name, kText).text = text; }
    void AddInteger(const char* name, long value) { Add(name, kInteger).number = value; }
    // Takes the record over.
    void AddRecord(const char* name, CScriptRecord* record) { Add(name, kRecord).record.reset(record); }
    int GetCount() const { return static_cast<int>(fItems.size()); }
    const TItem& GetItem(int index) const { return fItems[static_cast<size_t>(index)]; }
    // The first item of the name, or null.
    const TItem* Find(const char* name) const
    {
        for (const TItem& item : fItems)
            if (item.name == name)
                return &item;
        return nullptr;
    }

private:
    TItem& Add(const char* name, etItemKind kind)
    {
        fItems.emplace_back();
        fItems.back().name = name ? name : "";
        fItems.back().kind = kind;
        return fItems.back();
    }
    std::vector<TItem> fItems;
};
