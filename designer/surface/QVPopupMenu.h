// The designer's context menu: z-order, copy, paste, select all, the tool windows, the three
// band pairs and the property window. Shown over the band clients, the report client and the
// ruler corner; which items are enabled and checked is decided afresh each time it pops up.
// Its commands run after the menu and the event that chose them have returned, since a
// band-pair command frees the band client the menu was shown over.
#pragma once

#include <string>

#include <QMenu>

#include "designer/surface/QVReportClient.h"

class TQVReport;

class QV_SURFACE_EXPORT TQVPopupMenu : public QMenu {
public:
    enum TItem {
        miBringToFront,
        miSendToBack,
        miCopy,
        miPaste,
        miSelectAll,
        miFieldList,
        miGroupEditor,
        miPageHeaderFooter,
        miReportHeaderFooter,
        miDetailHeaderFooter,
        miProperties,
        miCount
    };

    explicit TQVPopupMenu(TQVReport* report, QWidget* parent = nullptr);

    QAction* Item(TItem item) const { return FItems[item]; }
    // Right-clicks on the widget (and on its children that leave them) show the menu.
    void ShowOver(QWidget* widget);
    // Ctrl+C and Ctrl+V anywhere inside the widget copy and paste.
    void AddShortcuts(QWidget* widget);
    // Enabled and checked items for the document as it is now; runs before every showing.
    void DoPopup();

    // The commands of the items.
    void BringToFront();
    void SendToBack();
    void Copy();
    void Paste();
    void SelectAll();
    void FieldList();
    void GroupEditor();
    void PageHeaderFooter();
    void ReportHeaderFooter();
    void DetailHeaderFooter();
    void Properties();

    // The clipboard's text: its raw bytes, decoded by the legacy rule (bytes that are not UTF-8
    // are GB2312 text). Written as UTF-8.
    static std::string ClipboardText();
    static void SetClipboardText(const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BandPair(int pair);

    TQVReport* FReport;
    QAction* FItems[miCount] = {};
    bool FPairOn[3] = {}; // both bands of the pair existed when the menu last popped up
};
