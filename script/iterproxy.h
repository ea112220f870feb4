// Iterator objects of scripts: a REPEAT FOR ... IN loop over one of them asks it for its next
// value until it has none. Three kinds: the entries of a local folder, the entries of a fetched
// host directory listing, and the connection templates. The directory readers behind the two
// directory iterators turn each entry into a record.
#pragma once

#include "script/scriptproxy.h"

#include <memory>
#include <string>
#include <vector>

class TRemoteDirectory;

// The next-value method id of every iterator.
constexpr long kIteratorGetStart = static_cast<long>(0xFF000001), kIteratorGetNext = static_cast<long>(0xFF000002),
               kIteratorGetPrevious = static_cast<long>(0xFF000003), kIteratorGetCount = static_cast<long>(0xFF000004);

class CIteratorProxyObject : public CZuboScriptProxyObject {
public:
    CIteratorProxyObject() : CZuboScriptProxyObject(this) {}
    ~CIteratorProxyObject() override { fSuspended = false; }

    CString GetIDString() override { return "Iterator"; }
    CScriptDescriptor* GetScriptDescriptor() override { return nullptr; }
    bool SupportsMethod(long id) override;
    // Iterators have no descriptor: their methods take no arguments.
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                    tScriptStackElement* args, CScriptError& error) override;
    bool DispatchMethod(long id, tProxyMethodCall& call) override;
    // The next value; false when there is none (the loop then ends).
    virtual bool GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending, CScriptError& error) = 0;

protected:
    // The next entry of the directory as a new record; false at the end.
    static bool NextRecord(class CFileIterator& files, etSymbolType& type, utSymbolValue& value);
};

// The entries of one directory: each one as a record, or its name.
class CFileIterator {
public:
    virtual ~CFileIterator() = default;
    virtual bool NextFile(CScriptRecord* record) = 0;
    virtual bool NextFile(CString& name) = 0;

protected:
    bool fStarted = false;
};

// A local folder's entries matching a wildcard ("*", "*.ksl"), "." and ".." among them, in name
// order. Nothing is read until the first call; a folder that cannot be read gives no entries.
class CLocalFileIterator : public CFileIterator {
public:
    CLocalFileIterator(const char* directory, const char* wildcard);
    // Name, Path (the folder, ending with "/"), OpenName, Size, the three timestamps as DateTime
    // objects and CanonicalType.
    bool NextFile(CScriptRecord* record) override;
    // The entry's full name.
    bool NextFile(CString& name) override;

protected:
    // The next entry's name; false at the end.
    virtual bool NextEntry(std::string& name);

private:
    std::string fDirectory;
    std::string fWildcard;
    std::vector<std::string> fNames;
    size_t fNext = 0;
};

// The entries of a fetched host listing (owned).
class CRemoteFileIterator : public CFileIterator {
public:
    explicit CRemoteFileIterator(TRemoteDirectory* directory);
    ~CRemoteFileIterator() override;
    // Name, Path, ConnectionName, OpenName, Size, RecordLength, FileCode, ModificationTimestamp
    // and CanonicalType.
    bool NextFile(CScriptRecord* record) override;
    bool NextFile(CString& name) override;

private:
    TRemoteDirectory* fDirectory;
    long fNext = 0;
};

class CLocalDirectoryIteratorProxyObject : public CIteratorProxyObject {
public:
    CLocalDirectoryIteratorProxyObject(const CString& directory, const CString& wildcard);
    bool GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending, CScriptError& error) override;

private:
    CString fDirectory;
    CString fWildcard;
    std::unique_ptr<CLocalFileIterator> fIterator;
};

class CRemoteDirectoryIteratorProxyObject : public CIteratorProxyObject {
public:
    // Takes the iterator (null: an empty iteration).
    explicit CRemoteDirectoryIteratorProxyObject(CRemoteFileIterator* iterator) : fIterator(iterator) {}
    bool GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending, CScriptError& error) override;

private:
    std::unique_ptr<CRemoteFileIterator> fIterator;
};

// The connection templates as they were when the loop began: templates added meanwhile are not
// visited, deleted ones are skipped.
class CConnectionTemplateIteratorProxyObject : public CIteratorProxyObject {
public:
    ~CConnectionTemplateIteratorProxyObject() override;
    bool GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending, CScriptError& error) override;

private:
    bool fStarted = false;
    std::vector<CScriptProxyObject*> fTemplates;   // one reference each
    size_t fNext = 0;
};
