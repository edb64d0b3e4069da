// The sorting and grouping window "排序与分组": the report's groups in order, and the settings
// of the chosen one (field or expression, kind of grouping, interval, order, header and footer,
// keeping together). Its changes are not undoable: each first clears the undo history. Showing a
// group only shows its stored values; only the user's own actions run the handlers.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "designer/forms/QVToolForm.h"
#include "editors/QVEditorList.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TKTGroup;
class TQVGroup;
class TQVReport;

class TFrmGroupEditor : public TQVToolForm {
    Q_OBJECT
public:
    static constexpr const char* NoField = "[没有指定分组字段或表达式]";

    explicit TFrmGroupEditor(QWidget* parent = nullptr);
    ~TFrmGroupEditor() override;

    // TQVToolWindow
    void SetReport(TQVReport* report) override;
    TQVReport* GetReport() const override { return FReport; }
    void ReportDestroyed(TQVReport* report) override;

    TQVGroup* GetCurrentGroup() const { return FCurrentGroup; }
    int FieldTypeTag() const { return FFieldType; }

    void SelectGroup(TQVGroup* group);
    void ShowGroup(TQVGroup* group);
    void ClearControls();
    void AddGroupItem(TQVGroup* group);
    int FieldType(const std::string& text) const;
    bool CheckField();
    void UpdateButtons();
    // The stored group type for an entry of the type list, and the entry that shows a stored type.
    static int GetGroupType(int fieldType, int entry);
    static int EntryOf(int fieldType, int groupType);

    // Handlers of the window.
    void lstbGroupsClick();
    void btnAddGroupClick();
    void btnDelGroupClick();
    void btnMoveClick(int step);
    void edtlstGroupFieldGetItems(TQVEditorItems& items);
    void edtlstGroupFieldCustomClick();
    void edtlstGroupFieldListCloseUp();
    void cbmGroupTypeChange();
    void edtGroupIntervalChange();
    void rdgOrderTypeClick(int index);
    void rdgKeepTogetherClick(int index);
    void ckbShowBandClick(bool header);

    QListWidget* lstbGroups;
    QPushButton* btnAddGroup;
    QPushButton* btnDelGroup;
    QPushButton* btnMovePrev;
    QPushButton* btnMoveNext;
    TQVEditorList* edtlstGroupField;
    QComboBox* cbmGroupType;
    QLineEdit* edtGroupInterval;
    QGroupBox* rdgOrderType;
    QButtonGroup* OrderButtons;
    QCheckBox* ckbShowGroupHeader;
    QCheckBox* ckbShowGroupFooter;
    QGroupBox* rdgKeepTogether;
    QButtonGroup* KeepTogetherButtons;

private:
    // Clears the undo history and marks the report modified: every change here starts so.
    void StartChange();
    // Changes the current group's definition through the document's account; false when refused,
    // the definition as it was.
    bool SetGroup(const std::function<void(TKTGroup&)>& set);
    bool BandHasControls(bool header) const;
    bool ConfirmBandDelete() const;
    int IndexOfGroup(const TQVGroup* group) const;
    void ShowInterval();

    TQVReport* FReport = nullptr; // not owned; forgotten when the document dies
    TQVGroup* FCurrentGroup = nullptr;
    int FFieldType = 24;
};
