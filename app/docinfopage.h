// CDocInfoPropertyPage: facts about a document, its connection and its traffic, the host server's
// settings and the line cache, listed once when the page is first shown; Copy puts the list on the
// clipboard and Print on a printer.
#pragma once

#include "documents/docpages.h"

#include <string>
#include <vector>

class CKServerConnection;

class CDocInfoPropertyPage : public CDocInfoPageBase {
public:
    CDocInfoPropertyPage();

    // The rows as listed (a heading has no tab).
    std::vector<std::string> GetRows() const;
    // The text Copy puts on the clipboard: name and version first, the file under "Document:".
    std::string CopyText() const;
    // The lines Print puts on the page: the date, the program's name and version, the file, then
    // the rows, each heading after a blank line.
    std::vector<CString> PrintLines() const;
    // Print: asks for a printer and prints PrintLines as the job "<file> info".
    void PrintInfo();

    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void AddRows();
    void AddTrafficRows(CKServerConnection* connection);
    void Row(UINT id, const CString& value = CString());
};
