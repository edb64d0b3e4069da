#include "editors/QVWidgetUiService.h"
#include "editors/tests/WidgetTestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QPrinter>
#include <QTimer>

namespace {

// Closes the modal dialog as soon as it shows, accepting or rejecting it.
void CloseNextDialog(bool accept) {
    QTimer::singleShot(0, [accept] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            accept ? dialog->accept() : dialog->reject();
    });
}

TEST(WidgetUiService, PrintDialogAnswersItsRangeOrCancels) {
    TQVWidgetUiService ui;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    int kind = -1, first = 0, last = 0;
    CloseNextDialog(true);
    ASSERT_TRUE(ui.PrintDialog(&printer, 1, 5, kind, first, last));
    EXPECT_EQ(kind, 0); // all pages, as the dialog opens

    CloseNextDialog(false);
    EXPECT_FALSE(ui.PrintDialog(&printer, 1, 5, kind, first, last));
}

} // namespace
