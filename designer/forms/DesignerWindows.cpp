// The designer's windows, installed behind the document's seams.
#include <QApplication>

#include "designer/QVReport.h"
#include "designer/forms/FrmExpression.h"
#include "designer/forms/FrmFieldSelect.h"
#include "designer/forms/FrmGroupEditor.h"
#include "designer/forms/FrmPageSetup.h"
#include "designer/forms/FrmPropertys.h"

namespace {

// Page-setup provider that opens the page-setup form over the active window; the report argument
// is ignored.
class PageSetupDialog : public TQVPageSetupProvider {
public:
    bool Execute(TQVReport*, _KTPapeSet& settings) override {
        TFrmPageSetup dialog(QApplication::activeWindow());
        dialog.SetPapeSet(settings);
        // Only a result of 1 counts as accepted; any other result leaves settings untouched and
        // returns false.
        if (dialog.exec() != 1)
            return false;
        settings = dialog.GetPapeSet();
        return true;
    }
};

} // namespace

// Each registered factory makes a new form every time it is called.
void QVRegisterDesignerWindows() {
    TQVToolWindows::SetFactory(TQVToolWindow::PropertyWindow,
                               [] { return std::make_unique<TFrmPropertys>(); });
    TQVToolWindows::SetFactory(TQVToolWindow::FieldList, [] { return std::make_unique<TFrmFieldSelect>(); });
    TQVToolWindows::SetFactory(TQVToolWindow::GroupEditor,
                               [] { return std::make_unique<TFrmGroupEditor>(); });
    // Static, so the provider still exists after this call returns; only its address is handed
    // over.
    static PageSetupDialog pageSetup;
    SetPageSetupProvider(&pageSetup);
    QVRegisterExpressionBuilder();
}
