// Loads arbitrary bytes as an archive of object records (with nested objects, strings, counts
// and numbers) until the first archive or file error. Every record object enters a set when made
// and leaves it when deleted, so whatever the load leaves behind is freed exactly once.
#include "fuzz/fuzzfile.h"
#include "platform/core/carchive.h"
#include "platform/core/collections.h"

#include <cstdint>
#include <set>
#include <string>

namespace {

std::set<CObject*>* gMade = nullptr;

class CFuzzRecord : public CObject {
    DECLARE_SERIAL(CFuzzRecord)
public:
    CFuzzRecord() { gMade->insert(this); }
    ~CFuzzRecord() override { gMade->erase(this); }
    void Serialize(CArchive& ar) override
    {
        ar >> fName >> fValue;
        fChild = ar.ReadObject(RUNTIME_CLASS(CFuzzRecord));
        fOptions.Serialize(ar);
    }
    CString fName;
    LONG fValue = 0;
    CObject* fChild = nullptr;
    CMapStringToString fOptions;
};
IMPLEMENT_SERIAL(CFuzzRecord, CObject, 1)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput("archive_fuzz", data, size);
    if (path.empty()) return 0;

    std::set<CObject*> made;
    gMade = &made;
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return 0;
    CArchive ar(&file, CArchive::load, 64);
    try {
        for (int i = 0; i < 10000; ++i) ar.ReadObject(RUNTIME_CLASS(CFuzzRecord));
    } catch (const CArchiveException&) {
    } catch (const CFileException&) {
    }
    while (!made.empty()) delete *made.begin();
    gMade = nullptr;
    return 0;
}
