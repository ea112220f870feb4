// The host document's open and create, the open reply, and the attribute and column updates
// with their replies.
#include "documents/tarnedoc.h"
#include "documents/hostdoc/tarnedocparts.h"
#include "resources/strings.h"

#include "documents/docsheet.h"
#include "documents/docprint.h"
#include "documents/pagesetup.h"
#include "documents/pastemgr.h"
#include "documents/finddlg.h"
#include "documents/gotodlg.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/cmdqueue.h"
#include "documents/cmdtyping.h"
#include "text/colmunge.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/docscripts.h"
#include "documents/docservices.h"
#include "foundation/charset.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/hostdialogs.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cdc.h"
#include "platform/ui/msgbox.h"
#include "protocol/taggedpacket.h"
#include "documents/decorator.h"
#include "syntax/langmgr.h"
#include "documents/language.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// --- Open -----------------------------------------------------------------------------------------

BOOL CTarnvaleDoc::OnOpenDocument(const char* name, int readOnly, int openCopy, int forceUnnumbered, int extraFlag,
                                  long recordLength)
{
    // A null name becomes empty, has no colon and is refused below.
    const CString full = name ? name : "";
    // The name has the form connection:path and is split at the first colon, so the path itself
    // may contain more of them.
    const int colon = full.Find(':');
    if (colon < 0)
        return FALSE;
    const CString connectionName = full.Left(colon);
    const CString path = full.Mid(colon + 1);
    CEditorApp& app = GetEditorApp();
    CKServerConnection* connection = app.FindConnection(connectionName);
    if (!connection)
        return FALSE;
    // The limit is tested before anything is attached or sent. The message is posted as a command,
    // so this call returns without waiting for the user.
    if (connection->fOpenFileCount >= connection->GetMaxOpenFiles()) {
        app.PostCommand(new TEditorInteractCommand(LoadResourceText(kStrTooManyFiles)));
        return FALSE;
    }
    AttachToConnection(connection);
    // The options are set before the flags are gathered, because fConvertTabsToSpaces is one of
    // the values sent.
    InitializeDocOptions();

    int32_t flags = 0;
    if (readOnly)
        flags |= kOpenReadOnly;
    if (openCopy)
        flags |= kOpenCopy;
    if (forceUnnumbered)
        flags |= kOpenForceUnnumbered;
    if (extraFlag)
        flags |= 0x11;
    if (fConvertTabsToSpaces)
        flags |= kOpenConvertTabs;
    // The capacity grows with the path, counted in words of four bytes and rounded up: a path of
    // 10 characters needs 3 words.
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity + (path.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagOpenFlags, flags);
    packet.AddTaggedValue(tagPathName, path);
    // The record length is sent only when one was given, so the host can tell "not stated" from a
    // value.
    if (recordLength != 0)
        packet.AddTaggedValue(tagRecordLength, static_cast<int32_t>(recordLength));
    // The requested path and the two settings are kept for the reply: the path appears in the
    // error messages, the settings go into the file's database record.
    fRequestedPath = path;
    fReadOnly = readOnly ? TRUE : FALSE;
    fForceUnnumbered = forceUnnumbered ? TRUE : FALSE;
    fOpenedForScript = !app.IsInteractive();
    // When nothing was sent no reply will come, so the document must not enter the opening state.
    if (!SendPacket(packet, fTracker))
        return FALSE;
    // From here the open is completed by ProcessTaggedOpenResponse; until then the title and the
    // activity text show that the document is waiting.
    fDocState = kdsOpening;
    CString title;
    WKFormatMessage(title, kStrOpeningTitle, full);
    SetTitle(title);
    fActivityString = LoadResourceText(kStrOpening);
    fBusy = TRUE;
    return TRUE;
}

BOOL CTarnvaleDoc::OnNewDocument(const char* name, long languageCode, long recordLength, bool newFileOption)
{
    const CString full = name ? name : "";
    const int colon = full.Find(':');
    // Only the connection part of the name is used. What follows the colon is not sent, as the
    // file has no name on the host yet.
    CKServerConnection* connection = colon >= 0 ? GetEditorApp().FindConnection(full.Left(colon)) : nullptr;
    if (!connection)
        return FALSE;
    AttachToConnection(connection);
    InitializeDocOptions();
    // A new file gets its record in the document database when it is saved under a name.
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity);
    // The create flag is sent in place of a path, and the host answers it with the same reply as
    // an ordinary open.
    packet.AddTaggedValue(tagOpenFlags, fConvertTabsToSpaces ? (kOpenCreate | kOpenConvertTabs) : kOpenCreate);
    packet.AddTaggedValue(tagLanguageType, static_cast<int32_t>(languageCode));
    // The record length becomes the document width, except for the COBX language, where a
    // requested length is left out.
    if (recordLength > 0 && languageCode != kLanguageCOBX)
        packet.AddTaggedValue(tagDocumentWidth, static_cast<int32_t>(recordLength));
    fNewFileOption = newFileOption ? 1 : 0;
    // Set before sending, because the reply handler reads it to choose the save time and to decide
    // whether lines will be fetched.
    fNewFile = 1;
    fReadOnly = FALSE;
    if (!SendPacket(packet, fTracker))
        return FALSE;
    fDocState = kdsOpening;
    fActivityString = LoadResourceText(kStrCreating);
    return TRUE;
}

BOOL CTarnvaleDoc::OpenAsTemporary(CKServerConnection* connection, TTXTracker* tracker, const char* path, int readOnly)
{
    if (!connection)
        return FALSE;
    fConnection = connection;
    if (connection->fOpenFileCount >= connection->GetMaxOpenFiles())
        return FALSE;
    AttachToConnection(connection);
    InitializeDocOptions();
    // Marks the document for the reply handler, which then skips the search for a document already
    // open, the database record, the language and the tab settings.
    fTemporary = 1;
    const CString text = path ? path : "";
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity + (text.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagOpenFlags, readOnly ? kOpenReadOnly : 0);
    packet.AddTaggedValue(tagPathName, text);
    fRequestedPath = text;
    fReadOnly = readOnly ? TRUE : FALSE;
    fForceUnnumbered = FALSE;
    // The caller may have the reply delivered to its own tracker; otherwise the document's first
    // tracker takes it.
    if (!SendPacket(packet, tracker ? tracker : fTracker))
        return FALSE;
    fDocState = kdsOpening;
    return TRUE;
}

// Completes an open or a create. A refused or unusable reply ends with an error and a closed
// document; a good one fills in the state of the file, then its settings, and finally tells the
// application. Each path calls FinishDocOpen once, so whoever waits for the open always gets an
// answer.
int CTarnvaleDoc::ProcessTaggedOpenResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    // Tells the application which of the document's two trackers received the reply.
    const bool second = tracker == fSecondTracker;
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    const int32_t flags = IntTag(reply, tagOpenFlags, 0);
    CString hostText;
    const bool hasText = reply.RetrieveValue(tagErrorText, &hostText);
    // Read before the checks because the width is tested against it. Both failure paths set it
    // back to the default, so an unusable limit from the host is not kept.
    fMaximumDocumentWidth = IntTag(reply, tagMaxDocumentWidth, kMaxDocumentWidth);
    const CString connectionName = ConnectionName();

    // The message is chosen by what is known: the host's own text first, then a text for a known
    // error number, and last a general one that shows the number.
    if (error != 0) {
        CString text;
        if (hasText)
            WKFormatMessage(text, kStrErrorOpening, fRequestedPath, hostText, connectionName);
        else if (error > 1 && error <= kLastServerErrorString)   // the text of 1 needs the host's reason
            text = ServerErrorText(error);
        else
            WKFormatMessage(text, kStrUnableToOpen, fRequestedPath, connectionName, Decimal(error));
        fMaximumDocumentWidth = kMaxDocumentWidth;
        GetEditorApp().FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text, &hostText), nullptr, second, TRUE);
        // The base class closes the document directly, as the host gave no file to close. Nothing
        // touches the document after this call.
        CDocument::OnCloseDocument();
        return 0;
    }

    // Handle and width are required; the handle is exactly 4 bytes, and widths and the line
    // count must be ones the document can hold.
    unsigned char handle[4] = {0, 0, 0, 0};
    int32_t handleLength = 0;
    const bool hasHandle = reply.RetrieveValue(tagFileHandle, handle, 4, &handleLength) && handleLength == 4;
    int32_t width = 0;
    const bool hasWidth = reply.RetrieveValue(tagDocumentWidth, &width);
    const int32_t lineCount = IntTag(reply, tagTotalLines, 0);
    // The checks come before any of these values is stored. A width of 0, a width above the limit
    // or a negative line count would upset later work on columns and lines.
    if (!hasHandle || !hasWidth || fMaximumDocumentWidth <= 0 || fMaximumDocumentWidth > kMaxDocumentWidth ||
        width <= 0 || width > fMaximumDocumentWidth || lineCount < 0) {
        // Separates a reply that lacks a field from one whose value is wrong: a handle of the
        // wrong length is present but invalid.
        const bool missing = !reply.HasTag(tagFileHandle) || !hasWidth;
        CString text = missing ? CString(kOpenResponseMissingField) : LoadResourceText(kStrOpenReplyInvalid);
        fMaximumDocumentWidth = kMaxDocumentWidth;
        if (hasHandle && !fTemporary) {
            // The host did open the file: give its handle back.
            std::memcpy(fFileHandle, handle, 4);
            TTaggedYarloPacket close(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
            close.AddTaggedValue(tagCloseFlags, kCloseDiscard);
            close.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            SendPacket(close, fTracker);
            // The handle has been given back, so it is cleared and cannot be used again.
            std::memset(fFileHandle, 0, 4);
        }
        GetEditorApp().FinishDocOpen(CEditError(yeOpenReplyIncomplete, 0, scoAbort, &text), nullptr, second, TRUE);
        CDocument::OnCloseDocument();
        return 0;
    }

    std::memcpy(fFileHandle, handle, 4);
    fDocumentWidth = width;
    fFileOpened = TRUE;
    CKServerConnection* connection = LiveConnection();
    // Counted as soon as the file is open, because later opens compare this number with the
    // connection's limit.
    if (connection)
        ++connection->fOpenFileCount;
    fDocState = kdsOpenOnRemote;
    // The line replies of an earlier handle are meaningless now.
    InvalidateOutstandingRequests();

    CString path;
    reply.RetrieveValue(tagPathName, &path);
    if (!path.IsEmpty() && !fTemporary) {
        // The test uses the path in the reply, because the host's name for the file can differ
        // from the one requested. Finding this same document does not count as a duplicate.
        if (CTarnvaleDoc* existing = GetEditorApp().DocAlreadyOpen(connectionName, path);
            existing && existing != this) {
            ActivateDocument(existing);
            // The waiting caller receives the document that was already open, and so the open
            // succeeds for it.
            GetEditorApp().FinishDocOpen(CEditError(), existing->GetProxy(), second, TRUE);
            // The host opened the file a second time: give that handle back.
            TTaggedYarloPacket close(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
            close.AddTaggedValue(tagCloseFlags, kCloseDiscard);
            close.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            SendPacket(close, fTracker);
            OnCloseDocument();
            return 0;
        }
    }

    fActualFilename = path;
    fDocumentLineCount = lineCount;
    // An empty document is noted here, since there is no line yet for the first typed text to go
    // into.
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    fLanguageCode = NormalLanguageCode(IntTag(reply, tagLanguageType, 0));
    fHostCurrentLine = IntTag(reply, tagCurrentLine, 0);
    fMaximumDocumentWidth = IntTag(reply, tagMaxDocumentWidth, kMaxDocumentWidth);
    // Emptied first, so that a reply without the tag leaves no earlier name behind.
    fWorkfileName.Empty();
    reply.RetrieveValue(tagWorkfileName, &fWorkfileName);
    fLive = (flags & kOpenLive) != 0;
    fNumberedFile = (flags & kOpenNumbered) != 0;
    fNoNewlines = (flags & kOpenNoNewlines) != 0;
    // The host can report a file as new even when it was requested by name. It is then treated
    // like a created one.
    if (flags & kOpenNewFile) {
        fNewFile = 1;
        fDiscardOnClose = TRUE;
    }

    TitleFromHost(connectionName, connection);
    // Clears the flag for the new content; it is set again further down when the host says the
    // file had already been changed.
    SetModifiedFlag(FALSE);
    fModifiedTick = GetTickCount();
    // A new file has not been saved, which is recorded as 0.
    fLastSaveTick = fNewFile ? 0 : fModifiedTick;

    if (!fTemporary) {
        // The file's record in the document database: its remembered settings come back below.
        if (!fActualFilename.IsEmpty())
            if (CDocArchiveList* list = GetEditorApp().GetDocArchiveList()) {
                // The present record is handed in and replaced by the one returned, which the
                // settings, language and favorites code uses from here on.
                fDocArchive = list->Add(connectionName, fActualFilename, fDocArchive,
                                        fMRUInhibit ? kShuffleKeep : kShuffleToHead);
                fDocArchive->SetReadOnly(fReadOnly);
                fDocArchive->SetForceUnnumbered(fForceUnnumbered);
            }
        // Comes before the language is made, since a later change of these settings makes the
        // language anew. It may also send an update, which the busy state below takes into
        // account.
        if (fLanguageCode == kLanguageCOBX)
            TakeCOBXTagSettings(reply, connection);
        // A language the user chose for this file wins over the one its code or name suggests.
        const CLanguageAnalyzer* chosen = fDocArchive && !fDocArchive->GetLanguageName().IsEmpty()
                                              ? gLanguageManager.LanguageByName(fDocArchive->GetLanguageName())
                                              : nullptr;
        if (chosen)
            ReplaceLanguage(new CLanguage(this, chosen));
        else
            MakeLanguage();
        // Needs the original template, which names the translator the user chose. Without one the
        // document keeps its present translator.
        if (gTranslatorManager && connection && connection->GetOriginalTemplate()) {
            delete fTranslator;
            fTranslator =
                gTranslatorManager->CreateTranslatorFromUserName(connection->GetOriginalTemplate()->GetTranslator());
        }
        // No lines will be fetched: only an attribute update sent above keeps the document busy.
        if (fNewFile || fDocumentLineCount == 0)
            fBusy = fAttributeRepliesDue > 0;
        else
            fBusyUntilLines = true;
        SetTabsFromConnection();
        // The remembered settings are applied after the connection's tabs, so that they have the
        // last word.
        GetDocArchiveSettings();
        // The host's line is used only if it exists. In an empty document no line passes the test
        // and the selection is left alone.
        if (fHostCurrentLine >= 0 && fHostCurrentLine < fDocumentLineCount)
            SetSelectionTo(TRCAddress{static_cast<int32_t>(fHostCurrentLine), 0});

        unsigned char compressed[kTabBitmapBytes];
        const int compressedLength = CompressTabs(compressed, fTabBitmap, kTabBitmapBytes);
        // The tabs are sent only when the compressed form has a length. The host's answer is
        // counted like that of any other attribute update, so the document stays busy until it
        // arrives.
        if (compressedLength > 0) {
            TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kTabUpdateCapacity);
            update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            update.AddTaggedValue(tagCompressedTabs, compressed, compressedLength);
            if (SendPacket(update, fSecondTracker)) {
                fActivityString = LoadResourceText(kStrSetting);
                fBusy = TRUE;
                ++fAttributeRepliesDue;
            }
        }

        ReportServerWarning(body, bytes);
        if (IntTag(reply, tagOpenModified, 0) != 0) {
            // Changed before this open: no undo here takes the document back to the file.
            SetModifiedFlag(TRUE);
            ForgetCleanPoint();
        }
        if (CDocArchiveList* archive = GetEditorApp().GetDocArchiveList())
            archive->Save();
        UpdateAllViews(nullptr, kHintLayout, nullptr);
    } else {
        // A temporary document sends no updates and waits for no lines here, so it is ready at
        // once.
        fBusy = FALSE;
    }
    // Called last, so the application receives a document whose settings are complete.
    GetEditorApp().FinishDocOpen(CEditError(), GetProxy(), second, TRUE);
    return 0;
}

void CTarnvaleDoc::TakeCOBXTagSettings(const TTaggedYarloPacket& reply, CKServerConnection* connection)
{
    // Settings the user changed for this file (kept in its database record) win over the
    // host's, when the host has change tags at all; the host is told them.
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    // Whether the host has change tags decides if the user's values may be used. The host's own
    // values are taken either way.
    const bool supported = globals && globals->fCOBXTagsSupported;
    TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kStandardCapacity);
    bool added = false;
    int32_t display = 0;
    // The display setting is looked for in the user's record, then in the reply, then in the
    // host's general settings. If none has it, the present value stays. The tag's format and texts
    // below follow the same order but are decided separately.
    if (fDocArchive && supported && fDocArchive->GetCOBXDisplayTagsChanged()) {
        fDisplayCOBXTags = fDocArchive->GetCOBXDisplayTags() != 0;
        update.AddTaggedValue(tagCOBXDisplayTags, static_cast<int32_t>(fDisplayCOBXTags ? 1 : 0));
        added = true;
    } else if (reply.RetrieveValue(tagCOBXDisplayTags, &display)) {
        fDisplayCOBXTags = display != 0;
    } else if (globals) {
        fDisplayCOBXTags = globals->fShowCOBXTags;
    }
    if (fDocArchive && supported && fDocArchive->GetCOBXTagsChanged()) {
        fCOBXDateFormat = fDocArchive->GetCOBXTagDateFormat();
        fCOBXTagPrefix = fDocArchive->GetCOBXTagPrefix();
        fCOBXTagSuffix = fDocArchive->GetCOBXTagSuffix();
        // The user's record holds the parts of the tag, so the full text is built from them. The
        // host receives the parts.
        fCOBXTagText = FormatCOBXTag(static_cast<int>(fCOBXDateFormat), fCOBXTagPrefix, fCOBXTagSuffix);
        update.AddTaggedValue(tagCOBXDateFormat, static_cast<int32_t>(fCOBXDateFormat));
        update.AddTaggedValue(tagCOBXTagPrefix, fCOBXTagPrefix);
        update.AddTaggedValue(tagCOBXTagSuffix, fCOBXTagSuffix);
        added = true;
    } else if (reply.HasTag(tagCOBXTag)) {
        reply.RetrieveValue(tagCOBXTag, &fCOBXTagText);
        fCOBXDateFormat = IntTag(reply, tagCOBXDateFormat, 0);
        reply.RetrieveValue(tagCOBXTagPrefix, &fCOBXTagPrefix);
        reply.RetrieveValue(tagCOBXTagSuffix, &fCOBXTagSuffix);
    } else if (globals) {
        fCOBXTagText = globals->fCOBXTag;
        fCOBXDateFormat = globals->fCOBXDateFormat;
        fCOBXTagPrefix = globals->fCOBXTagPrefix;
        fCOBXTagSuffix = globals->fCOBXTagSuffix;
    }
    // Without a setting from the user's record the host already has the values in use, and an
    // empty update would only cost a reply.
    if (!added)
        return;
    update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (SendPacket(update, fSecondTracker)) {
        fActivityString = LoadResourceText(kStrSetting);
        fBusy = TRUE;
        // Each update sent raises this count and each reply lowers it, which tells the document
        // when it may stop being busy.
        ++fAttributeRepliesDue;
    } else {
        fDocState = kdsSendFailed;
    }
}

void CTarnvaleDoc::MakeLanguage()
{
    CString name;
    // The file name is asked only when the host's code says plain text or data, which tells little
    // about the content. A more specific code from the host stands, as does the general one when
    // no definition fits the name.
    if ((fLanguageCode == kLanguageText || fLanguageCode == kLanguageData) &&
        HasNameWithExtension(fActualFilename, &name)) {
        if (const CLanguageAnalyzer* definition = gLanguageManager.LanguageForFilename(name)) {
            ReplaceLanguage(new CLanguage(this, definition));
            return;
        }
    }
    ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
}

// --- Attribute updates ---------------------------------------------------------------------------

void CTarnvaleDoc::SendUpdateAttribute(etYarloTag tag, long value)
{
    // The reply may flush the cache, where typed lines exist only: they go to the host first.
    if (fCurrentTypingCommand)
        EndTyping();
    TTaggedYarloPacket packet(txUpdateAttribute, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tag, static_cast<int32_t>(value));
    // Only an update that was really sent has a reply to wait for.
    if (SendPacket(packet, fTracker))
        ++fAttributeRepliesDue;
    fActivityString = LoadResourceText(kStrSetting);
    fBusy = TRUE;
}

int CTarnvaleDoc::ProcessUpdateAttributeResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    bool changed = false;
    int32_t width = 0;
    // A width the document cannot hold is not taken.
    const bool widthUsable = reply.RetrieveValue(tagDocumentWidth, &width) && width > 0 &&
                             width <= fMaximumDocumentWidth;
    if (reply.HasTag(tagDocumentWidth) && !widthUsable)
        ICC_Check(2, "%s: width %ld refused in %s.\n", "CTarnvaleDoc::ProcessUpdateAttributeResponse",
                  static_cast<long>(width), GetTitle().GetString());
    if (error != 0) {
        // The host can report its width along with an error. It is taken over so that both sides
        // agree, and then the resync brings the rest into line.
        if (widthUsable && width != fDocumentWidth) {
            fDocumentWidth = width;
            changed = true;
        }
        GetEditorApp().ReportHostFault(ServerErrorText(error));
        ResyncWithServer();
    } else {
        if (widthUsable && width != fDocumentWidth) {
            fDocumentWidth = width;
            changed = true;
        }
        int32_t language = 0;
        // Codes are compared in their normal form, so another code for the same language does not
        // count as a change.
        if (reply.RetrieveValue(tagLanguageType, &language) && NormalLanguageCode(language) != fLanguageCode) {
            fLanguageCode = NormalLanguageCode(language);
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            // The cached lines belong to the old language and are dropped, so they are fetched
            // again when needed.
            if (fLineCache)
                fLineCache->FlushCache();
            changed = true;
        }
        int32_t display = 0;
        // Both sides are reduced to true or false before comparing, as the host may send any
        // number other than 0 for true.
        if (reply.RetrieveValue(tagCOBXDisplayTags, &display) && (display != 0) != (fDisplayCOBXTags != 0)) {
            fDisplayCOBXTags = display != 0;
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            ResetLineCache();
            changed = true;
        }
        CString tagText;
        if (reply.RetrieveValue(tagCOBXTag, &tagText) && !SameChangeTag(tagText, fCOBXTagText)) {
            fCOBXTagText = tagText;
            // The present date format is the default, so a reply that carries only the new tag
            // does not reset it.
            fCOBXDateFormat = IntTag(reply, tagCOBXDateFormat, fCOBXDateFormat);
            reply.RetrieveValue(tagCOBXTagPrefix, &fCOBXTagPrefix);
            reply.RetrieveValue(tagCOBXTagSuffix, &fCOBXTagSuffix);
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            changed = true;
        }
    }
    // An earlier update answered while later ones are still out leaves the document waiting.
    if (fAttributeRepliesDue > 0)
        --fAttributeRepliesDue;
    // With two updates out, the first reply lowers the count to 1 and the document stays busy; the
    // second brings it to 0 and releases it.
    if (fAttributeRepliesDue == 0) {
        fBusy = FALSE;
        fBusyUntilLines = false;
    }
    if (changed) {
        // The change did not come from a command in the undo history, so undoing cannot lead back
        // to the saved state; the clean point is given up with it.
        SetModifiedFlag(TRUE);
        ForgetCleanPoint();
        UpdateAllViews(nullptr, kHintEverything, nullptr);
    }
    // Done on failure too, because a script may be waiting for this reply.
    FinishScriptMethod(tracker);
    return 0;
}

// Handles the replies to the column operations, which differ in how they name the changed lines.
// With deleteForm the host sends a first line and a count, otherwise a first and a last line. The
// operation string is the resource of the verb used in the error message.
int CTarnvaleDoc::ProcessColumnReply(long* body, long bytes, TTXTracker* tracker, long operationString,
                                     bool deleteForm)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    // The operation is over whatever follows: changed lines off screen are never asked for again.
    fBusy = FALSE;
    // The host answers in order: this reply is the oldest request's.
    long request = 0;
    // The number is removed from the queue on success as well as on failure. Otherwise the next
    // reply would be matched with the wrong command.
    if (!fColumnRequestsOut.empty()) {
        request = fColumnRequestsOut.front();
        fColumnRequestsOut.pop_front();
    }
    if (error == 0) {
        int32_t a = 0, b = 0;
        const bool hasA = reply.RetrieveValue(deleteForm ? tagFirstLine : tagChangedFirstLine, &a);
        const bool hasB = reply.RetrieveValue(deleteForm ? tagLineCount : tagChangedLastLine, &b);
        if (hasA && hasB && fLineCache) {
            const long first = a;
            const long count = deleteForm ? b : static_cast<long>(b) - a + 1;
            if (first >= 0 && count > 0 && first < fDocumentLineCount) {
                // The host's range is cut at the end of the document: ten lines from 95 in a
                // document of 100 leave five.
                const long dropped = std::min(count, fDocumentLineCount - first);
                // The old lines must leave the cache before the views are told, or they would draw
                // the former text again.
                fLineCache->PrepareToReplaceRange(first, dropped);
                // The views draw the changed rows again, which asks the host for their lines.
                CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(dropped));
                UpdateAllViews(nullptr, kHintLinesChanged, &hint);
            }
        }
        // The operation changed the file on the host even when the reply did not say which lines,
        // so the document is modified either way.
        SetModifiedFlag(TRUE);
        // Done: the changed lines are fetched again when they are wanted.
        fBusy = FALSE;
    } else {
        int32_t stopLine = 0, modified = 0;
        // With a stop line and a count the host tells how far it got, and the message can say so.
        // Without both, only the text of the error number is left.
        if (reply.RetrieveValue(tagStopLine, &stopLine) && reply.RetrieveValue(tagLineCount, &modified)) {
            const CString verb = operationString ? LoadResourceText(static_cast<UINT>(operationString)) : CString("entab/detab");
            // The host counts lines from 0; the message names the line as the user counts them.
            const CString line = Decimal(static_cast<long>(stopLine) + 1);
            CString text;
            if (modified == 0)
                WKFormatMessage(text, kStrColumnNoneModified, verb, line);
            else if (modified == 1)
                WKFormatMessage(text, kStrColumnOneModified, verb, line);
            else
                WKFormatMessage(text, kStrColumnSomeModified, verb, line, Decimal(modified));
            // A script is told its column edit failed (the lines named changed on the host).
            GetEditorApp().ReportHostFault(text);
            // The lines the host changed before it stopped are changes to save.
            if (modified > 0)
                SetModifiedFlag(TRUE);
            // A request number of 0 means that no request was waiting, so there is no command to
            // look for.
            if (modified == 0 && request > 0) {
                // Nothing changed on the host, which dropped the undo unit: the command that sent
                // this request leaves the history too (later commands stay).
                for (CObList* stack : {&fUndoStack, &fRedoStack}) {
                    for (POSITION pos = stack->GetHeadPosition(); pos;) {
                        // The position is kept before GetNext moves on, because removal needs the
                        // place of the command just read.
                        const POSITION at = pos;
                        auto* command = static_cast<TEditorCommand*>(stack->GetNext(pos));
                        if (command->GetSentRequest() != request)
                            continue;
                        stack->RemoveAt(at);
                        // With a command gone, the steps in the history no longer add up to the
                        // saved state.
                        ForgetCleanPoint();
                        // References to the command are cleared while it still exists; deleting it
                        // first would leave them pointing at freed memory.
                        RemoveCommandReferences(command);
                        delete command;
                        break;
                    }
                }
            }
            // The host stopped partway, so the document asks for its state again and does not work
            // out the result itself.
            ResyncWithServer();
        } else {
            GetEditorApp().ReportHostFault(ServerErrorText(error));
            ResyncWithServer();
        }
    }
    FinishScriptMethod(tracker);
    return 0;
}

int CTarnvaleDoc::ProcessDeleteColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    // The delete reply is the one that names its lines by first line and count, hence the true.
    return ProcessColumnReply(body, bytes, tracker, 465, true);
}

int CTarnvaleDoc::ProcessInsertColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessColumnReply(body, bytes, tracker, 466, false);
}

int CTarnvaleDoc::ProcessShiftColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessColumnReply(body, bytes, tracker, 467, false);
}

int CTarnvaleDoc::ProcessTabLineResponse(long* body, long bytes, TTXTracker* tracker)
{
    // Without a string resource the message falls back on the fixed words for both tab operations.
    return ProcessColumnReply(body, bytes, tracker, 0, false);
}

int CTarnvaleDoc::ProcessResyncResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    int32_t lines = 0;
    // A negative count is treated like a missing one, so the document never takes it as its
    // length.
    const bool hasCount = reply.RetrieveValue(tagLineCount, &lines) && lines >= 0;
    if (fKeepingRefusedLines) {
        // The document keeps its lines; the host gets the ones it refused again.
        if (fDocState == kdsResyncing)
            fDocState = kdsOpenOnRemote;
        // The count goes along for the comparison with the document's own lines; -1 says that the
        // host gave none. The document's line count is not overwritten in this case, because its
        // own lines are the ones to keep.
        SendKeptLines(hasCount ? lines : -1);
    } else if (hasCount) {
        fDocumentLineCount = lines;
    }
    fPasteAppliedLocally = FALSE;
    // Only the resyncing state is lifted. A document that has meanwhile gone into another state,
    // such as a failed send, keeps it.
    if (fDocState == kdsResyncing)
        fDocState = kdsOpenOnRemote;
    fBusy = FALSE;
    fBusyUntilLines = false;
    // The resync ends the waiting for earlier attribute updates, so their count starts again from
    // 0.
    fAttributeRepliesDue = 0;
    // The host answers in order: every request sent before the resync has been answered.
    fColumnRequestsOut.clear();
    // The line count may have changed: the views lay themselves out again.
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    FinishScriptMethod(tracker);
    return 0;
}
