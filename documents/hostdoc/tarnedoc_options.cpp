// The document's properties sheet (Options, COBX, Tabs and Guides pages) and applying what the
// pages changed: the document's own settings, its database record and, for a host document, one
// attribute update with what the host keeps.
#include "documents/tarnedoc.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/docarch.h"
#include "documents/docpages.h"
#include "documents/docservices.h"
#include "documents/docsheet.h"
#include "foundation/tabbitmap.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cmdui.h"
#include "protocol/taggedpacket.h"
#include "resources/strings.h"
#include "documents/decorator.h"
#include "documents/language.h"
#include "documents/updatehint.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr UINT kStrTabs = 352;
constexpr UINT kStrGuides = 353;
constexpr UINT kStrSetting = 273;           // "Setting..."
constexpr UINT kStrFontFailed = 181;        // "Unable to create the new font. ..."
constexpr long kOptionsHelp = 210;
constexpr long kStopColumns = 8176;
constexpr int32_t kTabUpdateCapacity = 1122;

// Callback for fLineCache->Apply, used by ApplyNewOptions. A null line is passed over and still
// returns true, the same result as for a line that was cleared.
bool ClearColoring(long, TCoreRorudLine* line, void*)
{
    if (line)
        line->SetRunInformation(nullptr);
    return true;
}

// A stop map the page owns, holding a copy of the document's bitmap.
unsigned char* CopyOfBitmap(const unsigned char* bitmap)
{
    // Edits go into this separate array, so the document's own bitmap stays as it was until
    // ApplyNewOptions compares the two with memcmp and finds the difference.
    auto* copy = new unsigned char[kTabBitmapBytes];
    std::memcpy(copy, bitmap, kTabBitmapBytes);
    return copy;
}

// The sheets open now (a modal sheet may open another document's sheet only after it ends, but
// a script or a second window can nest them).
struct TOpenSheet {
    // Set to null by DocumentGoneFromSheet; OnEditOptions tests it after DoModal to learn whether
    // it may still touch its own members.
    CTarnvaleDoc* document;
    CPropertySheet* sheet;
    CDocOptionsPageBase* options;
    CCOBXPageBase* cobx;
    CDocInfoPageBase* info;
    CTabsPageBase* tabs;
    CTabsPageBase* guides;
};
// Holds pointers to locals of running OnEditOptions calls. An entry is valid from just before
// DoModal until it is erased just after, so nothing may keep one longer.
std::vector<TOpenSheet*> gOpenSheets;

} // namespace

// Cuts each open sheet of this document loose from it and then closes the sheet. The whole list is
// walked because one document can have more than one entry.
void DocumentGoneFromSheet(CTarnvaleDoc* document)
{
    for (TOpenSheet* open : gOpenSheets) {
        if (open->document != document)
            continue;
        // This is the signal OnEditOptions reads once its modal loop returns; without it the code
        // after DoModal would write to a document that no longer exists.
        open->document = nullptr;
        open->options->fApplyTarget = nullptr;
        open->cobx->fDocument = nullptr;
        open->info->fDocument = nullptr;
        for (CTabsPageBase* page : {open->tabs, open->guides}) {
            page->fDocument = nullptr;
            page->fSettingRuler = nullptr;   // it went with the document's view
        }
        // Ends the sheet only if it has a window and is not already ending. The entry itself stays
        // in gOpenSheets, since OnEditOptions erases it when DoModal returns.
        if (open->sheet->m_hWnd && !open->sheet->IsEnded())
            open->sheet->EndDialog(IDCANCEL);
    }
}

void CTarnvaleDoc::OnUpdateEditOptions(CCmdUI* cmdUI)
{
    // ApplyNewOptions and ApplyCOBXOptions set fBusy after sending an update, so the command stays
    // disabled for as long as that flag is set.
    if (cmdUI)
        cmdUI->Enable(!fBusy && !fDisconnected);
}

void CTarnvaleDoc::OnEditOptions()
{
    // Typing in progress is closed first, before the pages take their copies of the document's
    // settings.
    EndTyping();
    TDocSheetPages pages = GetDocumentServices().MakeDocSheetPages();
    // All five pages are needed, because they are dereferenced just below. Leaving here is
    // harmless to the ruler, as neither substitute bitmap has been set yet.
    if (!pages.options || !pages.cobx || !pages.info || !pages.tabs || !pages.guides)
        return;
    CDocOptionsPageBase& options = *pages.options;
    CCOBXPageBase& cobx = *pages.cobx;
    CDocInfoPageBase& info = *pages.info;
    CTabsPageBase& tabs = *pages.tabs;
    CTabsPageBase& guides = *pages.guides;
    tabs.SetStopMap(CopyOfBitmap(fTabBitmap), kStopColumns, TRUE);
    tabs.fTitleId = kStrTabs;
    tabs.fTitle = LoadResourceText(kStrTabs);
    tabs.SetCaption(tabs.fTitle);
    tabs.fDocument = this;
    guides.SetStopMap(CopyOfBitmap(fGuideBitmap), kStopColumns, TRUE);
    guides.fTitleId = kStrGuides;
    guides.fTitle = LoadResourceText(kStrGuides);
    guides.SetCaption(guides.fTitle);
    guides.fDocument = this;
    // While the sheet is open the ruler shows the stops being edited.
    fTabBitmapSubstitute = tabs.fStopMap;
    // Both substitutes point straight at the pages' maps, not at copies, so edits show at once.
    // They must be cleared before the pages go away.
    fGuideBitmapSubstitute = guides.fStopMap;

    CopyCOBXOptionsToCOBXPage(&cobx);
    // The page needs COBX as the language, and a host document also needs a live connection whose
    // globals report support for the tags. A missing connection or missing globals disables the
    // page, and ApplyCOBXOptions then ignores it.
    bool cobxAllowed = fLanguageCode == kLanguageCOBX;
    if (cobxAllowed && IsServerDocument()) {
        CKServerConnection* connection = LiveConnection();
        CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
        cobxAllowed = globals && globals->fCOBXTagsSupported;
    }
    cobx.Enable(cobxAllowed);

    options.fApplyTarget = this;
    options.fHelpSelector = kOptionsHelp;
    // The options page carries pointers to its sibling pages because the copy and apply methods
    // reach the stop maps through it. They are set before CopyDocOptionsToOptionsPage runs, which
    // skips a page pointer that is null.
    options.fTabsPage = &tabs;
    options.fGuidesPage = &guides;
    options.fCOBXPage = &cobx;
    CopyDocOptionsToOptionsPage(&options);

    CPropertySheet sheet("");
    sheet.SetTitle(GetUIName(), PSH_PROPTITLE);
    sheet.AddPage(&options);
    sheet.AddPage(&cobx);
    info.InitDocInfo(this);
    sheet.AddPage(&info);
    sheet.AddPage(&tabs);
    sheet.AddPage(&guides);
    TOpenSheet open{this, &sheet, &options, &cobx, &info, &tabs, &guides};
    // Registered before DoModal so that DocumentGoneFromSheet can find this sheet while the modal
    // loop is running.
    gOpenSheets.push_back(&open);
    sheet.DoModal();
    // The entry is looked up by address instead of being taken off the end, so the right one goes
    // whatever else the list holds.
    gOpenSheets.erase(std::find(gOpenSheets.begin(), gOpenSheets.end(), &open));
    // The document may have gone while the sheet was open (its connection was lost): nothing of
    // it is touched then.
    if (!open.document)
        return;
    // The page maps are about to go out of use with this call, so the ruler returns to the
    // document's own bitmaps before the views are refreshed.
    fTabBitmapSubstitute = nullptr;
    fGuideBitmapSubstitute = nullptr;
    UpdateAllViews(nullptr, kHintLayout, nullptr);
}

// Runs when the sheet opens and again at the end of ApplyNewOptions, so the page's values and its
// initial values both match the document after each apply.
void CTarnvaleDoc::CopyDocOptionsToOptionsPage(CDocOptionsPageBase* page)
{
    if (!page)
        return;
    page->fRecordLength = fDocumentWidth;
    // This is the document's own font object, not a copy. ApplyNewOptions may delete that object,
    // and its closing call to this method replaces the pointer.
    page->fFont = fDocumentFont;
    page->fFontDescription = fFontDescription;
    page->fFontChanged = FALSE;
    page->fUseSpacesForTabs = fConvertTabsToSpaces ? 1 : 0;
    page->fAutoindent = fAutoindent ? 1 : 0;
    page->fDisplayDetabbedColumn = fDisplayDetabbedColumn ? 1 : 0;
    page->fPreserveTrailingBlanks = fTrailingBlanksSignificant ? 1 : 0;
    page->fLanguageMode = IsServerDocument() ? TRUE : FALSE;
    page->fLanguage = fLanguageCode;
    page->fMaximumRecordLength = fMaximumDocumentWidth;
    // The initial values are taken from the page fields just filled, so right after this call no
    // setting counts as edited.
    page->fInitialRecordLength = page->fRecordLength;
    page->fInitialUseSpacesForTabs = page->fUseSpacesForTabs;
    page->fInitialAutoindent = page->fAutoindent;
    page->fInitialDisplayDetabbedColumn = page->fDisplayDetabbedColumn;
    page->fInitialPreserveTrailingBlanks = page->fPreserveTrailingBlanks;
    page->fInitialLanguage = page->fLanguage;
    if (fDecorator)
        page->SetColorScheme(*fDecorator);
    page->fLineTermination = GetLineTermType();
    page->fInitialLineTermination = page->fLineTermination;
    // The bytes are copied into the existing map and the pointer is kept, because
    // fGuideBitmapSubstitute may point at that same map while the sheet is open. The tabs below
    // work the same way.
    if (page->fGuidesPage && page->fGuidesPage->fStopMap)
        std::memcpy(page->fGuidesPage->fStopMap, fGuideBitmap, kTabBitmapBytes);
    if (page->fTabsPage && page->fTabsPage->fStopMap)
        std::memcpy(page->fTabsPage->fStopMap, fTabBitmap, kTabBitmapBytes);
}

// Differences are worked out before anything is assigned, since the later steps overwrite the very
// fields being compared. Changes take effect locally as the steps run, while those for the host
// collect in one packet that is sent last.
void CTarnvaleDoc::ApplyNewOptions(CDocOptionsPageBase* page)
{
    if (!page)
        return;
    CEditorApp& app = GetEditorApp();
    const bool host = IsServerDocument() != 0;
    // A document whose connection is gone keeps its settings locally.
    const bool canSend = host && fDocState == kdsOpenOnRemote && !fDisconnected;
    if (fCurrentTypingCommand)
        EndTyping();
    TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kTabUpdateCapacity);
    update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    // The packet already holds the file handle, so this flag, not the packet's content, tells
    // whether there is anything worth sending.
    bool attributes = false;
    bool visible = false;
    bool relayout = false;

    // 1. What differs.
    const bool convertChanged = (page->fUseSpacesForTabs != 0) != (fConvertTabsToSpaces != 0);
    // Both sides are reduced to true or false first, so two different nonzero values count as the
    // same setting.
    const bool autoindentChanged = (page->fAutoindent != 0) != (fAutoindent != 0);
    const bool detabbedChanged = (page->fDisplayDetabbedColumn != 0) != (fDisplayDetabbedColumn != 0);
    const bool trailingChanged = (page->fPreserveTrailingBlanks != 0) != (fTrailingBlanksSignificant != 0);
    // Schemes are compared by their string form. The result is false if either one is missing,
    // which lets the later steps dereference both without testing again.
    const bool schemeChanged =
        page->fColorScheme && fDecorator && page->fColorScheme->MakeString() != fDecorator->MakeString();
    // 2. Line termination (local files).
    if (page->fLineTermination != GetLineTermType())
        SetLineTermType(page->fLineTermination);
    // 3. The record, and the host's own switch.
    if (fDocArchive) {
        // The changed mark is set only for a setting that differs, so applying the sheet does not
        // mark untouched settings in the record.
        if (convertChanged) {
            fDocArchive->SetConvertTabsToSpacesChanged(TRUE);
            fDocArchive->SetConvertTabsToSpaces(page->fUseSpacesForTabs != 0);
        }
        if (autoindentChanged) {
            fDocArchive->SetAutoindentChanged(TRUE);
            fDocArchive->SetAutoindent(page->fAutoindent != 0);
        }
        if (detabbedChanged) {
            fDocArchive->SetDisplayDetabbedColumnChanged(TRUE);
            fDocArchive->SetDisplayDetabbedColumn(page->fDisplayDetabbedColumn != 0);
        }
        if (trailingChanged) {
            fDocArchive->SetTrailingBlanksSignificantChanged(TRUE);
            fDocArchive->SetTrailingBlanksSignificant(page->fPreserveTrailingBlanks != 0);
        }
        if (schemeChanged)
            fDocArchive->SetColorScheme(page->fColorScheme->MakeString());
    }
    // Of the four switches compared above, this is the only one sent to the host; the other three
    // go to the record and the document alone.
    if (convertChanged && canSend) {
        update.AddTaggedValue(tagConvertTabsToSpaces, static_cast<int32_t>(page->fUseSpacesForTabs != 0));
        attributes = true;
    }
    // 4. The document's own values.
    fConvertTabsToSpaces = page->fUseSpacesForTabs != 0;
    fAutoindent = page->fAutoindent != 0;
    fDisplayDetabbedColumn = page->fDisplayDetabbedColumn != 0;
    fTrailingBlanksSignificant = page->fPreserveTrailingBlanks != 0;
    visible = convertChanged || autoindentChanged || detabbedChanged || trailingChanged;
    // The scheme is assigned into the existing decorator, so fDecorator keeps pointing at the same
    // object.
    if (schemeChanged) {
        *fDecorator = *page->fColorScheme;
        visible = true;
    }
    // 5. Language: the host's reply brings a host document's new code.
    if (page->fLanguage != fLanguageCode) {
        if (host) {
            if (canSend) {
                update.AddTaggedValue(tagLanguageType, static_cast<int32_t>(page->fLanguage));
                attributes = true;
            }
        } else {
            fLanguageCode = page->fLanguage;
        }
        // For a local document fLanguageCode was assigned just above, so the new language object
        // is built from the code chosen on the page. Moving this line up would build it from the
        // former code.
        ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
        // A language without an analyzer has nothing to recolour the text, so run information left
        // on the cached lines is cleared here.
        if (fLanguage && !fLanguage->HasAnalyzer() && fLineCache)
            fLineCache->Apply(ClearColoring, nullptr);
        // A host document that is live does not get its language name written to the record; a
        // local one, or a host document that is not live, does.
        if (fDocArchive && fLanguage && !(host && fLive))
            fDocArchive->SetLanguageName(fLanguage->GetLanguageName());
        visible = true;
    }
    // 6. Width, unless a fixed-width language decides it.
    if (page->fRecordLength != fDocumentWidth && page->fRecordLength >= 1 && page->fRecordLength <= kMaxDocumentWidth &&
        fLanguageCode != kLanguageCobol && fLanguageCode != kLanguageCOBX && page->fLanguage != kLanguageCOBX) {
        // A width outside 1 to kMaxDocumentWidth never gets here. A host document still has its
        // former code in fLanguageCode, so the separate test of page->fLanguage is what catches a
        // switch to COBX made in this same apply.
        if (canSend) {
            update.AddTaggedValue(tagDocumentWidth, static_cast<int32_t>(page->fRecordLength));
            attributes = true;
        }
        fDocumentWidth = page->fRecordLength;
        visible = true;
    }
    // 7. Font.
    if (page->fFontChanged) {
        // The new font is created before the old one is deleted, so a failure leaves the document
        // with its current font and description.
        auto font = std::make_unique<CFont>();
        if (font->CreateFontIndirect(&page->fFontDescription)) {
            delete fDocumentFont;
            fDocumentFont = font.release();
            fFontDescription = page->fFontDescription;
            // Clearing this makes ChangeNonDefaultFont return at once, so it will not replace the
            // font chosen here.
            fFontSet = FALSE;
            if (fDocArchive) {
                fDocArchive->SetFontChanged(TRUE);
                fDocArchive->SetFontInfo(fFontDescription);
            }
            visible = relayout = true;
        } else {
            app.ReportEditError(CEditError(yeFontFailed, kStrFontFailed), mdoShowNow);
        }
    }
    // 8. Tab stops (the host keeps them) and guides (the host never sees them).
    if (page->fTabsPage && page->fTabsPage->fStopMap &&
        std::memcmp(page->fTabsPage->fStopMap, fTabBitmap, kTabBitmapBytes) != 0) {
        std::memcpy(fTabBitmap, page->fTabsPage->fStopMap, kTabBitmapBytes);
        if (fDocArchive) {
            fDocArchive->SetTabsChanged(TRUE);
            fDocArchive->SetTabs(fTabBitmap, kTabBitmapBytes);
        }
        if (canSend) {
            unsigned char compressed[kTabBitmapBytes];
            const int length = CompressTabs(compressed, fTabBitmap, kTabBitmapBytes);
            // With a length of zero or less no tabs go into the packet, but the document and its
            // record keep the new stops.
            if (length > 0) {
                update.AddTaggedValue(tagCompressedTabs, compressed, length);
                attributes = true;
            }
        }
        visible = relayout = true;
    }
    if (page->fGuidesPage && page->fGuidesPage->fStopMap &&
        std::memcmp(page->fGuidesPage->fStopMap, fGuideBitmap, kTabBitmapBytes) != 0) {
        std::memcpy(fGuideBitmap, page->fGuidesPage->fStopMap, kTabBitmapBytes);
        if (fDocArchive) {
            fDocArchive->SetGuidesChanged(TRUE);
            fDocArchive->SetGuides(fGuideBitmap, kTabBitmapBytes);
        }
        // Guides add nothing to the packet, so a change to them alone leaves attributes false and
        // sends nothing.
        visible = relayout = true;
    }
    // 9. The views.
    if (schemeChanged)
        if (CView* front = GetFrontmostView())
            if (CFrameWnd* frame = front->GetParentFrame())
                if (QWidget* widget = frame->GetWidget())
                    widget->update();
    // The views are told once for all steps. Changing only autoindent gives kHintLayout, while
    // moving one tab stop also sets relayout and gives kHintFontChanged.
    if (visible)
        UpdateAllViews(nullptr, relayout ? kHintFontChanged : kHintLayout, nullptr);
    // 10. One update with what the host keeps.
    if (attributes && SendPacket(update, fTracker)) {
        // Reached only if something was added and SendPacket succeeded. After a failed send the
        // document does not become busy, and the values applied above stay.
        fActivityString = LoadResourceText(kStrSetting);
        fBusy = TRUE;
    }
    // Reloads the page from the document, so a refused entry disappears: a record length of 0
    // fails the range test above and is replaced by the current fDocumentWidth.
    CopyDocOptionsToOptionsPage(page);
    page->SetModified(FALSE);
    app.OnIdle(0);
}

void CTarnvaleDoc::CopyCOBXOptionsToCOBXPage(CCOBXPageBase* page)
{
    if (!page)
        return;
    page->fDateFormat = page->fInitialDateFormat = fCOBXDateFormat;
    page->fPrefix = page->fInitialPrefix = fCOBXTagPrefix;
    page->fSuffix = page->fInitialSuffix = fCOBXTagSuffix;
    page->fDisplayTags = page->fInitialDisplayTags = fDisplayCOBXTags ? 1 : 0;
    // DocumentGoneFromSheet sets this pointer back to null if the document goes while the sheet is
    // open.
    page->fDocument = this;
}

// A host document's COBX fields are not assigned here; the new values are only sent. A local
// document takes them at once and marks them in its record.
void CTarnvaleDoc::ApplyCOBXOptions(CCOBXPageBase* page)
{
    if (!page || !page->IsEnabled())
        return;
    const bool host = IsServerDocument() != 0;
    const bool canSend = host && fDocState == kdsOpenOnRemote && !fDisconnected;
    TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kTabUpdateCapacity);
    update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    bool attributes = false;
    // Differs from attributes: a host document that cannot send still counts as changed and
    // refreshes its views, but has no packet to send.
    bool changed = false;
    if ((page->fDisplayTags != 0) != (fDisplayCOBXTags != 0)) {
        changed = true;
        if (host) {
            if (canSend) {
                update.AddTaggedValue(tagCOBXDisplayTags, static_cast<int32_t>(page->fDisplayTags != 0));
                attributes = true;
            }
        } else {
            fDisplayCOBXTags = page->fDisplayTags != 0;
            if (fDocArchive) {
                fDocArchive->SetCOBXDisplayTagsChanged(TRUE);
                fDocArchive->SetCOBXDisplayTags(fDisplayCOBXTags);
            }
        }
    }
    // Date format, prefix and suffix travel as a group. Editing just the prefix sends, or records,
    // all three.
    if (page->fDateFormat != fCOBXDateFormat || page->fPrefix != fCOBXTagPrefix || page->fSuffix != fCOBXTagSuffix) {
        changed = true;
        if (host) {
            if (canSend) {
                update.AddTaggedValue(tagCOBXDateFormat, static_cast<int32_t>(page->fDateFormat));
                update.AddTaggedValue(tagCOBXTagPrefix, page->fPrefix);
                update.AddTaggedValue(tagCOBXTagSuffix, page->fSuffix);
                attributes = true;
            }
        } else {
            fCOBXDateFormat = page->fDateFormat;
            fCOBXTagPrefix = page->fPrefix;
            fCOBXTagSuffix = page->fSuffix;
            if (fDocArchive) {
                fDocArchive->SetCOBXTagsChanged(TRUE);
                fDocArchive->SetCOBXTagDateFormat(fCOBXDateFormat);
                fDocArchive->SetCOBXTagPrefix(fCOBXTagPrefix);
                fDocArchive->SetCOBXTagSuffix(fCOBXTagSuffix);
            }
        }
    }
    if (!changed)
        return;
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    if (attributes && SendPacket(update, fTracker)) {
        fActivityString = LoadResourceText(kStrSetting);
        fBusy = TRUE;
    }
}

// Acts only while fFontSet is nonzero, which a font applied from the options page clears. Unlike
// that path, it leaves the document's record alone.
void CTarnvaleDoc::ChangeNonDefaultFont(const LOGFONT& font)
{
    if (!fFontSet)
        return;
    auto made = std::make_unique<CFont>();
    if (!made->CreateFontIndirect(&font)) {
        GetEditorApp().ReportEditError(CEditError(yeFontFailed, kStrFontFailed), mdoShowNow);
        return;
    }
    // The old font is deleted only now that its replacement exists; the early return above keeps
    // it in use when creation fails.
    delete fDocumentFont;
    fDocumentFont = made.release();
    fFontDescription = font;
    UpdateAllViews(nullptr, kHintFontChanged, nullptr);
}
