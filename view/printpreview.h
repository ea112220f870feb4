// The print preview window of a document: its pages as they would print, one at a time, with
// the next and previous page, two steps of zoom, Print and Close.
#pragma once

#include "documents/docprint.h"

#include <QImage>

#include <memory>
#include <vector>

class CTarnvaleDoc;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
struct TPreviewPages;
class TPreviewFrame;
class TPreviewPage;

class CPrintPreviewWnd : public CDocumentPreview {
public:
    // Button texts, in their order on the bar.
    enum Button { kPrint, kNextPage, kPrevPage, kZoomIn, kZoomOut, kClose, kButtonCount };

    CPrintPreviewWnd(CTarnvaleDoc* document, std::shared_ptr<TPreviewPages> pages);
    ~CPrintPreviewWnd() override;
    CPrintPreviewWnd(const CPrintPreviewWnd&) = delete;
    CPrintPreviewWnd& operator=(const CPrintPreviewWnd&) = delete;

    void Show() override;
    // More pages came, or the last one: the page shown, the page count and the buttons follow.
    void Refresh() override;

    // The page shown (from 0) and the pages there are so far.
    int GetPage() const { return fPage; }
    int GetPageCount() const;
    // Whether every page is drawn.
    bool IsComplete() const;
    int GetZoom() const { return fZoom; }
    // The text beside the buttons ("Page 2 of 3").
    QString GetStatusText() const;

    void NextPage();
    void PrevPage();
    void ZoomIn();
    void ZoomOut();

    QWidget* GetWidget() const;
    QPushButton* GetButton(Button button) const { return fButtons[button]; }
    // One page drawn on white paper width pixels wide (a null image for no such page).
    QImage RenderPage(int page, int width) const;

private:
    void ShowPage();

    CTarnvaleDoc* fDocument;
    std::shared_ptr<TPreviewPages> fPages;
    TPreviewFrame* fFrame = nullptr;   // deleted later when the window goes
    TPreviewPage* fPageView = nullptr;
    QScrollArea* fScroller = nullptr;
    QLabel* fStatus = nullptr;
    QPushButton* fButtons[kButtonCount] = {};
    int fPage = 0;
    int fZoom = 0;   // 0: the whole page fits; 1 and 2: larger
};
