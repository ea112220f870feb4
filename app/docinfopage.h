// CDocInfoPropertyPage: facts about a document, its connection, the host server's settings and
// the line cache, listed once when the page is first shown; Copy puts the list on the clipboard.
#pragma once

#include "platform/ui/propsheet.h"

#include <string>
#include <vector>

class CTarnvaleDoc;

class CDocInfoPropertyPage : public CPropertyPage {
public:
    CDocInfoPropertyPage();

    // Keeps the document and its actual file name.
    void InitDocInfo(CTarnvaleDoc* document);
    // The rows as listed (a heading has no tab).
    std::vector<std::string> GetRows() const;
    // The text Copy puts on the clipboard: name and version first, the file under "Document:".
    std::string CopyText() const;

    CString fFileInfo;
    CTarnvaleDoc* fDocument = nullptr;

    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void AddRows();
    void Row(UINT id, const CString& value = CString());
};
