// CTabsPropertyPage: a set of column stops (tab stops or guide columns), one bit per column:
// column c (1-based) is bit 0x80 >> ((c - 1) % 8) of byte (c - 1) / 8. While the page is active
// the document's front view shows a setting ruler that the page has redrawn after each change.
#pragma once

#include "platform/ui/propsheet.h"

class CRulerBar;
class CTarnvaleDoc;

class CTabsPropertyPage : public CPropertyPage {
public:
    CTabsPropertyPage();
    ~CTabsPropertyPage() override;

    // Takes the map (and deletes it with the page when owns is set), of count columns.
    void SetStopMap(unsigned char* map, long count, BOOL owns);
    bool IsStopSet(long column) const;   // 1-based

    unsigned char* fStopMap = nullptr;
    BOOL fOwnsMap = FALSE;
    unsigned char* fSavedMap = nullptr;   // owned: the map as first shown, for Revert
    long fColumnCount = 0;
    long fInterval = 0;
    long fPosition = 0;                   // 1-based; 0: none chosen
    CString fTitle;
    UINT fTitleId = 0;                    // 352 tabs, 353 guides
    CRulerBar* fSettingRuler = nullptr;
    CTarnvaleDoc* fDocument = nullptr;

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
