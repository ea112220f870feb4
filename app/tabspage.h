// CTabsPropertyPage: a set of column stops (tab stops or guide columns), one bit per column:
// column c (1-based) is bit 0x80 >> ((c - 1) % 8) of byte (c - 1) / 8. While the page is active
// the document's front view shows a setting ruler that the page has redrawn after each change.
#pragma once

#include "documents/docpages.h"

class CTabsPropertyPage : public CTabsPageBase {
public:
    CTabsPropertyPage();
    ~CTabsPropertyPage() override;

    bool IsStopSet(long column) const;   // 1-based

    unsigned char* fSavedMap = nullptr;   // owned: the map as first shown, for Revert
    long fInterval = 0;
    long fPosition = 0;                   // 1-based; 0: none chosen

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnDestroy() override;

private:
    long ColumnOffset() const;
    long MapBytes() const { return (fColumnCount + 7) / 8; }
    void SetStop(long column, bool on);
    bool AnyIntervalStopSet() const;
    bool MapDiffers() const;
    void UpdateControls();
    void StopsChanged();
    void AtColumnEdited();
    void Spin(int delta);
    void ReleaseRuler();

    CString fSetLabel, fClearLabel;
    bool fSettingPosition = false;
};
