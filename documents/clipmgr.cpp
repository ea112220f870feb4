/*
 * Keeps the lines of the last copy, gives them to pastes one at a time and turns them into plain
 * text for the system clipboard. A document copy stores its lines and offers the text for later
 * rendering, while a list of strings within the line limit is rendered and handed over at once.
 * While fPublic is set, asking for the line count or size reads the system clipboard again, so
 * that call has to come before lines are fetched. fReentrant is raised around the manager's own
 * clipboard changes, so that the change handler does not wipe what was just stored. A non-null
 * fHoldConnection blocks the import.
 */
#include "documents/clipmgr.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "platform/ui/clipboard.h"

CClipboardManager* gClipboardManager = nullptr;

namespace {

bool Tracing()
{
    return IsTraceFileOpen() && GetEditorApp().fTraceWindowControl;
}

} // namespace

CClipboardManager::CClipboardManager() = default;

CClipboardManager::~CClipboardManager()
{
    // The handler set in Initialize captures this, so it has to be removed before the object goes.
    // After OnMainWndDestroy the flag is already FALSE.
    if (fInViewerChain)
        sysclip::SetChangeHandler(nullptr);
    DestroySavedLines();
}

// Falls back to the public state: fPublic becomes TRUE, so a copy has to set its own value after
// this call. fHoldConnection stays as it was; callers change it themselves.
void CClipboardManager::DestroySavedLines()
{
    if (Tracing())
        DebugMessage("%s: destroying %ld-line clipboard.\n", "CClipboardManager::DestroySavedLines", fLineCount);
    fSavedLines.clear();
    fLineCount = 0;
    fCharCount = 0;
    // The end lines are separate copies, not pointers into fSavedLines, so they are freed apart
    // from the vector. Nulling the pointers makes a repeated call harmless.
    delete fFirstLine;
    delete fLastLine;
    delete fTranslator;
    fFirstLine = fLastLine = nullptr;
    fTranslator = nullptr;
    fPublic = TRUE;
    fTextAvailableLocally = FALSE;
}

BOOL CClipboardManager::Initialize(CWnd* /*mainWindow*/)
{
    sysclip::SetChangeHandler([this] { OnClipboardChanged(); });
    fInViewerChain = TRUE;
    return TRUE;
}

BOOL CClipboardManager::CanPaste()
{
    // The count is also nonzero when a host alone holds the lines and fSavedLines is empty.
    return fLineCount != 0 || sysclip::HasText();
}

void CClipboardManager::ConnectionClosed(CKServerConnection* connection)
{
    // A local copy leaves fHoldConnection null. Without the null test, a null argument would match
    // it and wipe that copy.
    if (!connection || connection != fHoldConnection)
        return;
    fHoldConnection = nullptr;
    fLineCount = 0;
    DestroySavedLines();
    if (sysclip::OwnsContent()) {
        fReentrant = TRUE;
        sysclip::Empty();
        fReentrant = FALSE;
    }
}

void CClipboardManager::Offer()
{
    fReentrant = TRUE;
    // The callback reads the saved lines when it runs, so it renders what is held then, not what
    // was held at the time of the offer.
    sysclip::OfferText([this] { return RenderText(); });
    fReentrant = FALSE;
}

int CClipboardManager::CopyTextToClipboard(CTarnvaleDoc* document, CSelectionDescriptor selection,
                                           etCutCopyOption /*cutCopy*/, etDocExpandTabsOption expandTabs,
                                           etDocFillWithSpacesOption /*fill*/)
{
    const char* op = "CClipboardManager::CopyTextToClipboard";
    // Both end lines count: rows 3 to 5 make 3 lines.
    const long lines = selection.fEnd.line - selection.fStart.line + 1;
    long chars = 0;
    if (Tracing())
        DebugMessage("%s: paste from %s.\n", op, document->GetUIName().GetString());
    fReentrant = TRUE;
    DestroySavedLines();
    TCharsetTranslator* source = document->GetTranslator();
    // The manager keeps its own clone, so the saved lines can still be converted after the
    // document and its translator are gone.
    fTranslator = source ? source->Clone() : nullptr;

    const TCoreRorudLine* first = document->GetLineReference(selection.fStart.line);
    const TCoreRorudLine* last = document->GetLineReference(selection.fEnd.line);
    if (!first || !last) {
        // The caller brings both end lines in first; without them nothing can be copied.
        ICC_Check(kICCLogOnly, "Assertion failure in file %s on line %ld.", "clipmgr",
                  static_cast<long>(first ? selection.fEnd.line : selection.fStart.line));
        fReentrant = FALSE;
        return 0;
    }
    // A stream selection is cut to the text, so column 50 on a line of 12 becomes 12. A rectangle
    // keeps its columns, which may lie beyond a short line.
    const bool rectangle = selection.fLeftBound > 0 || selection.fRightBound > 0;
    if (!rectangle) {
        selection.fStart.column = std::min<int32_t>(selection.fStart.column, first->GetLength());
        selection.fEnd.column = std::min<int32_t>(selection.fEnd.column, last->GetLength());
    }
    // These copies are made before the cache is checked: when a host holds the lines, they are
    // what a paste can still get from here.
    fFirstLine = new TCoreRorudLine(*first);
    fLastLine = new TCoreRorudLine(*last);
    selection.FilterLine(fFirstLine, selection.fStart.line, document, expandTabs);
    selection.FilterLine(fLastLine, selection.fEnd.line, document, expandTabs);

    int result = 0;
    if (document->SelectionInCache(selection)) {
        if (Tracing())
            DebugMessage("%s: Preparing to copy %ld lines.\n", op, lines);
        bool complete = true;
        fSavedLines.reserve(static_cast<size_t>(lines));
        for (long row = selection.fStart.line; row <= selection.fEnd.line; ++row) {
            const TCoreRorudLine* line = document->GetLineReference(row);
            if (!line) {
                ICC_Check(kICCLogOnly, "aLine != NULL in file %s on line %ld.", "clipmgr", row);
                complete = false;
                break;
            }
            auto copy = std::make_unique<TCoreRorudLine>(*line);
            if (rectangle) {
                copy->SetTag("");
                copy->SetExtra(0);
            }
            selection.FilterLine(copy.get(), row, document, expandTabs);
            // Counted after filtering, so the total covers the selected bytes without line breaks:
            // lines of 5 and 3 give 8.
            chars += copy->GetLength();
            fSavedLines.push_back(std::move(copy));
        }
        if (complete) {
            // Both counts must be in place before Offer, because RenderText reads them.
            fCharCount = chars;
            fLineCount = lines;
            if (Tracing())
                DebugMessage("%s: Copy done; fCharCount = %ld; fLineCount = %ld.\n", op, fCharCount, fLineCount);
            Offer();
            fTextAvailableLocally = TRUE;
            result = 1;
        } else {
            fSavedLines.clear();
        }
    }
    if (!result) {
        if (Tracing())
            DebugMessage("%s: Copy failed; emptying clipboard. (Connection = 0x%8.8lx).\n", op,
                         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(document->GetConnection())));
        // For a connected document the end lines and the translator survive the failure, since a
        // paste still needs them.
        if (!document->GetConnection()) {
            DestroySavedLines();
        }
        sysclip::Empty();
        fTextAvailableLocally = FALSE;
    }
    if (CKServerConnection* connection = document->GetConnection()) {
        // A count above zero with no saved lines is the sign by which GetPasteData knows that just
        // the two end lines are here.
        fLineCount = lines;
        fHoldConnection = connection;
    } else {
        fHoldConnection = nullptr;
    }
    // Has to follow DestroySavedLines, which sets it to TRUE. FALSE keeps the paste calls from
    // importing over this copy.
    fPublic = FALSE;
    if (Tracing())
        DebugMessage("%s: Done: fWindowsClipboard = %ld; fLineCount = %ld; fCharCount = %ld; fHoldConnection = 0x%8.8lx.\n",
                     op, 0L, fLineCount, fCharCount, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fHoldConnection)));
    fReentrant = FALSE;
    return result;
}

void CClipboardManager::CopyStringToClipboard(const char* text)
{
    CStringList items;
    items.AddTail(CString(text ? text : ""));
    CopyListToClipboard(items);
}

void CClipboardManager::CopyListToClipboard(const CStringList& items)
{
    // An empty list leaves the present clipboard alone; front() and back() below need at least one
    // line.
    if (items.IsEmpty())
        return;
    fReentrant = TRUE;
    DestroySavedLines();
    long chars = 0;
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const CString& item = items.GetNext(pos);
        fSavedLines.push_back(std::make_unique<TCoreRorudLine>(item.GetLength(), item.GetString()));
        chars += item.GetLength();
    }
    fFirstLine = new TCoreRorudLine(*fSavedLines.front());
    fLastLine = new TCoreRorudLine(*fSavedLines.back());
    fLineCount = static_cast<long>(fSavedLines.size());
    fCharCount = chars;
    fHoldConnection = nullptr;
    // With the limit at 4200, a list of 4200 lines still goes out as text and one of 4201 stays
    // here. RenderText applies the same limit.
    if (fLineCount > GetCacheMaxFullLines()) {
        // Too many lines for other programs: the lines stay here, offered as a copy's are.
        Offer();
        fPublic = FALSE;
    } else {
        // The text goes out at once: the next paste takes it back from the system clipboard.
        sysclip::SetText(RenderText());
        fPublic = TRUE;
    }
    fTextAvailableLocally = TRUE;
    fReentrant = FALSE;
}

long CClipboardManager::GetPasteDataLines()
{
    // The import leaves fPublic TRUE, so each call here reads the system clipboard anew. Line
    // pointers obtained from GetPasteData earlier are then no longer valid.
    if (fPublic)
        ImportPublicClipboard();
    return fLineCount;
}

long CClipboardManager::GetPasteDataSize()
{
    if (fPublic)
        ImportPublicClipboard();
    return fCharCount;
}

const TCoreRorudLine* CClipboardManager::GetPasteData(long index, const TCharsetTranslator* target)
{
    const TCoreRorudLine* chosen = nullptr;
    bool endLine = false;
    // With 10 lines held by a host, index 0 gives the first line, 9 the last, and 1 to 8 find
    // nothing here.
    if (fLineCount > 0 && fSavedLines.empty()) {
        endLine = true;
        if (index == 0)
            chosen = fFirstLine;
        else if (index == fLineCount - 1)
            chosen = fLastLine;
    } else if (index >= 0 && index < static_cast<long>(fSavedLines.size())) {
        chosen = fSavedLines[static_cast<size_t>(index)].get();
    }
    // Without conversion the stored line itself is returned. It still belongs to the manager and
    // lasts until the saved lines are replaced.
    if (TCharsetTranslator::EquivalentTranslators(fTranslator, target))
        return chosen;
    if (!chosen && !endLine)
        return nullptr;
    if (endLine) {
        CString out;
        TCharsetTranslator::TranslateBetween(fTranslator, target, chosen ? chosen->GetText() : CString(), out);
        fConverted = out;
    } else {
        TCharsetTranslator::TranslateBetween(fTranslator, target, *chosen, fConverted);
    }
    return &fConverted;
}

std::string CClipboardManager::RenderText()
{
    if (Tracing())
        DebugMessage("%s: formatType = %ld; reentrant flag = %ld.\n", "CClipboardManager::OnRenderFormat", 1L,
                     static_cast<long>(fReentrant));
    std::string text;
    if (fCharCount < 0 || fSavedLines.empty())
        return text;
    // A clipboard of more lines than a document keeps in full is not handed to other programs.
    if (fLineCount > GetCacheMaxFullLines())
        return text;
    // One extra byte per line leaves room for the breaks: lines of 5 and 3 reserve 10, of which 9
    // are used. Conversion may change the lengths, so this is just a first size.
    text.reserve(static_cast<size_t>(fCharCount + static_cast<long>(fSavedLines.size())));
    bool firstLine = true;
    for (const auto& line : fSavedLines) {
        if (!firstLine)
            text += '\n';
        firstLine = false;
        if (fTranslator) {
            const CString windows = fTranslator->ToWindows(line->GetBytes(), line->GetLength());
            text.append(windows.GetString(), static_cast<size_t>(windows.GetLength()));
        } else {
            text.append(line->GetBytes(), static_cast<size_t>(line->GetLength()));
        }
    }
    return text;
}

void CClipboardManager::ImportPublicClipboard()
{
    const char* op = "CClipboardManager::ImportPublicClipboard";
    if (Tracing())
        DebugMessage("%s: fHoldConnection = 0x%8.8lx.\n", op,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fHoldConnection)));
    if (fHoldConnection)
        return;
    std::string text;
    if (!sysclip::GetText(text))
        return;
    // This also drops the translator, so the imported bytes count as Windows ANSI.
    DestroySavedLines();
    if (Tracing())
        DebugMessage("%s: importing %ld-character clipboard.\n", op, static_cast<long>(text.size()));
    // Text from another program: a 0 byte ends it, and a line ends at a carriage return with its
    // line feed, a carriage return alone or a line feed alone.
    const size_t end = std::min(text.size(), text.find('\0'));
    size_t at = 0;
    bool endedByBreak = false;
    while (at < end) {
        // For "ab\r\ncd" the first pass takes 0 to 2 and moves on to 4, and the second takes 4 to
        // 6, which gives two lines.
        size_t stop = at;
        while (stop < end && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        auto line = std::make_unique<TCoreRorudLine>(static_cast<int>(stop - at), text.data() + at);
        fCharCount += line->GetLength();
        // Copied before the move below leaves the pointer null.
        if (fSavedLines.empty())
            fFirstLine = new TCoreRorudLine(*line);
        fSavedLines.push_back(std::move(line));
        endedByBreak = false;
        if (stop < end) {
            if (text[stop] == '\r' && stop + 1 < end && text[stop + 1] == '\n')
                ++stop;
            ++stop;
            endedByBreak = true;
        }
        at = stop;
    }
    // A break at the very end opens one more, empty line: "ab\r\n" becomes "ab" and "", so that
    // the paste keeps the final break.
    if (endedByBreak)
        fSavedLines.push_back(std::make_unique<TCoreRorudLine>());
    fLineCount = static_cast<long>(fSavedLines.size());
    if (!fSavedLines.empty()) {
        if (!fFirstLine)
            fFirstLine = new TCoreRorudLine(*fSavedLines.front());
        fLastLine = new TCoreRorudLine(*fSavedLines.back());
    }
    fTextAvailableLocally = TRUE;
}

void CClipboardManager::OnClipboardChanged()
{
    // The flag covers a change this manager is making at the moment; the ownership test covers a
    // notice that arrives afterwards about its own content.
    if (fReentrant || sysclip::OwnsContent())
        return;
    OnDestroyClipboard();
}

void CClipboardManager::OnDestroyClipboard()
{
    if (Tracing())
        DebugMessage("%s: reentrant call flag = %ld.\n", "CClipboardManager::OnDestroyClipboard", static_cast<long>(fReentrant));
    if (fReentrant)
        return;
    fLineCount = 0;
    fCharCount = 0;
    fHoldConnection = nullptr;
    DestroySavedLines();
    fPublic = TRUE;
    fTextAvailableLocally = FALSE;
}

void CClipboardManager::OnMainWndDestroy()
{
    if (fInViewerChain) {
        sysclip::SetChangeHandler(nullptr);
        fInViewerChain = FALSE;
    }
}

BOOL CClipboardManager::IsMyClipboard(CTarnvaleDoc* document)
{
    // A local document has a null connection, so it matches whenever no connection holds the
    // clipboard.
    return document && document->GetConnection() == fHoldConnection;
}
