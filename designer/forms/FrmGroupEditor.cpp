/*
 * Builds and runs the sorting and grouping tool window: the report's groups in a list on top, and
 * a scrolling panel below with the settings of the chosen group. Each list item keeps its TQVGroup
 * pointer under kGroupRole, and FCurrentGroup together with IndexOfGroup ties the chosen group to
 * its row. SelectGroup is the single path for changing the chosen group: it moves the row, copies
 * the stored values into the controls through ShowGroup, and enables controls through
 * UpdateButtons. Edits to a group's definition go through SetGroup, which restores a copy when the
 * report refuses the change; deleting, moving and hiding a band call StartChange first and
 * Relayout last.
 */
#include "designer/forms/FrmGroupEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "designer/QVBand.h"
#include "designer/QVGroup.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/NVCursorHourGlass.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"
#include "utility/NVCompileExp.h"

namespace {

// Item data role under which each list entry keeps its TQVGroup pointer as a void*; IndexOfGroup
// and the click and delete handlers read it back.
constexpr int kGroupRole = Qt::UserRole + 1;
// The window's changes refused are shown under its name.
constexpr const char* kOperation = "排序与分组";
// Asked by ConfirmBandDelete both when a group is deleted and when a header or footer is unticked,
// and only when that band holds controls.
constexpr const char* kDeleteQuestion = "删除这些节也会删除它们包含的全部控件。\r\n\r\n您还想要删除这些节吗?";

// Converts a std::string through fromStdString, which reads it as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The entries of the type list for a field type.
QStringList TypeEntries(int fieldType) {
    // Field type 22 gets eight entries, types 11 and 13 get two ending in the interval entry, and
    // every other type gets two ending in the prefix entry; GetGroupType turns the chosen entry's
    // index into the stored type.
    if (fieldType == 22)
        return QString("每一个值\r\n年\r\n季\r\n月\r\n周\r\n日\r\n小时\r\n分钟").split("\r\n");
    if (fieldType == 11 || fieldType == 13)
        return QString("每一个值\r\n间隔").split("\r\n");
    return QString("每一个值\r\n前缀字符").split("\r\n");
}

// The list text of a group: its field or expression, or the NoField placeholder when it has none.
QString EntryText(const TQVGroup* group) {
    const std::string& field = group->GetModel()->Field;
    return field.empty() ? TFrmGroupEditor::NoField : Q(field);
}

} // namespace

// Builds the widgets and wires the handlers, then shows the defaults with every setting disabled,
// because no report or group is set yet.
TFrmGroupEditor::TFrmGroupEditor(QWidget* parent) : TQVToolForm(GroupEditor, parent) {
    setObjectName("FrmGroupEditor");
    setWindowTitle("排序与分组");
    // Short enough to go below the palette on a screen of 1024 x 768; the settings scroll.
    setMinimumSize(340, 300);

    auto* groupsBox = new QGroupBox("排序与分组", this);
    lstbGroups = new QListWidget(groupsBox);
    lstbGroups->setObjectName("lstbGroups");
    btnAddGroup = new QPushButton("增加", groupsBox);
    btnAddGroup->setObjectName("btnAddGroup");
    btnDelGroup = new QPushButton("删除", groupsBox);
    btnDelGroup->setObjectName("btnDelGroup");
    btnMovePrev = new QPushButton(groupsBox);
    btnMovePrev->setObjectName("btnMovePrev");
    btnMovePrev->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btnMovePrev->setToolTip("上移");
    btnMoveNext = new QPushButton(groupsBox);
    btnMoveNext->setObjectName("btnMoveNext");
    btnMoveNext->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    btnMoveNext->setToolTip("下移");
    auto* groupButtons = new QVBoxLayout;
    for (QPushButton* b : {btnAddGroup, btnDelGroup, btnMovePrev, btnMoveNext})
        groupButtons->addWidget(b);
    groupButtons->addStretch();
    auto* groupsLayout = new QHBoxLayout(groupsBox);
    groupsLayout->addWidget(lstbGroups, 1);
    groupsLayout->addLayout(groupButtons);

    auto* props = new QGroupBox("排序与分组属性", this);
    edtlstGroupField = new TQVEditorList(props);
    edtlstGroupField->setObjectName("edtlstGroupField");
    // The edit is read-only: a field comes only from the drop-down list or from the custom
    // button's expression editor, and both paths end in edtlstGroupFieldListCloseUp.
    edtlstGroupField->SetEditorStyle(qvesCustomPickList);
    edtlstGroupField->SetListStyle(qvlsOwnerDraw);
    edtlstGroupField->SetEditReadOnly(true);
    cbmGroupType = new QComboBox(props);
    cbmGroupType->setObjectName("cbmGroupType");
    edtGroupInterval = new QLineEdit("1", props);
    edtGroupInterval->setObjectName("edtGroupInterval");
    auto* fieldForm = new QFormLayout;
    fieldForm->addRow("字段/表达式：", edtlstGroupField);
    fieldForm->addRow("分组形式：", cbmGroupType);
    fieldForm->addRow("组间距：", edtGroupInterval);

    rdgOrderType = new QGroupBox("排序", props);
    rdgOrderType->setObjectName("rdgOrderType");
    // The button ids 0 and 1 are the stored SortOrder values: ShowGroup checks button(SortOrder)
    // and rdgOrderTypeClick stores the clicked id.
    OrderButtons = new QButtonGroup(this);
    auto* orderLayout = new QHBoxLayout(rdgOrderType);
    int id = 0;
    for (const char* text : {"升序", "降序"}) {
        auto* radio = new QRadioButton(text, rdgOrderType);
        OrderButtons->addButton(radio, id++);
        orderLayout->addWidget(radio);
    }
    auto* bandsBox = new QGroupBox("组标头和组页脚", props);
    ckbShowGroupHeader = new QCheckBox("显示组标头", bandsBox);
    ckbShowGroupHeader->setObjectName("ckbShowGroupHeader");
    ckbShowGroupFooter = new QCheckBox("显示组页脚", bandsBox);
    ckbShowGroupFooter->setObjectName("ckbShowGroupFooter");
    auto* bandsLayout = new QHBoxLayout(bandsBox);
    bandsLayout->addWidget(ckbShowGroupHeader);
    bandsLayout->addWidget(ckbShowGroupFooter);

    rdgKeepTogether = new QGroupBox("保持同页", props);
    rdgKeepTogether->setObjectName("rdgKeepTogether");
    // The ids 0 to 2 are the stored KeepTogether values, read and written the same way as the
    // order buttons.
    KeepTogetherButtons = new QButtonGroup(this);
    auto* keepLayout = new QVBoxLayout(rdgKeepTogether);
    id = 0;
    for (const char* text : {"不要求", "将组标头、主体节及组注脚打印在同一页上",
                             "只要能够打印第一个主体节则在同一页中打印组标头"}) {
        auto* radio = new QRadioButton(text, rdgKeepTogether);
        KeepTogetherButtons->addButton(radio, id++);
        keepLayout->addWidget(radio);
    }

    auto* propsLayout = new QVBoxLayout(props);
    propsLayout->addLayout(fieldForm);
    propsLayout->addWidget(rdgOrderType);
    propsLayout->addWidget(bandsBox);
    propsLayout->addWidget(rdgKeepTogether);

    lstbGroups->setMinimumHeight(80);
    // The settings scroll where the window is made shorter than they are (on a small screen it
    // is placed below the palette, where they do not fit whole).
    auto* propsScroll = new QScrollArea(this);
    propsScroll->setObjectName("scrProps");
    propsScroll->setFrameShape(QFrame::NoFrame);
    propsScroll->setWidgetResizable(true);
    propsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propsScroll->setWidget(props);
    propsScroll->setMinimumHeight(120);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupsBox, 1);
    layout->addWidget(propsScroll);
    // The window starts at its designed size, or larger where the fonts need it: the settings
    // whole, and no wider than they are.
    propsScroll->setMinimumWidth(props->minimumSizeHint().width());
    // The width comes from the layout's hint; for the height the scroll area's hint is swapped for
    // the full hint of the settings, so they show without scrolling. The result is at least 340 x
    // 360.
    resize(QSize(sizeHint().width(),
                 sizeHint().height() - propsScroll->sizeHint().height() + props->sizeHint().height())
               .expandedTo(QSize(340, 360)));

    // Only the user's own actions run the handlers: showing a group runs none.
    connect(lstbGroups, &QListWidget::itemClicked, this, [this] { lstbGroupsClick(); });
    connect(btnAddGroup, &QPushButton::clicked, this, [this] { btnAddGroupClick(); });
    connect(btnDelGroup, &QPushButton::clicked, this, [this] { btnDelGroupClick(); });
    connect(btnMovePrev, &QPushButton::clicked, this, [this] { btnMoveClick(-1); });
    connect(btnMoveNext, &QPushButton::clicked, this, [this] { btnMoveClick(1); });
    connect(cbmGroupType, &QComboBox::activated, this, [this] { cbmGroupTypeChange(); });
    connect(edtGroupInterval, &QLineEdit::textEdited, this, [this] { edtGroupIntervalChange(); });
    // Leaving the edit shows the stored interval again, replacing any text that
    // edtGroupIntervalChange refused.
    connect(edtGroupInterval, &QLineEdit::editingFinished, this, [this] { ShowInterval(); });
    connect(OrderButtons, &QButtonGroup::idClicked, this, [this](int i) { rdgOrderTypeClick(i); });
    connect(KeepTogetherButtons, &QButtonGroup::idClicked, this, [this](int i) { rdgKeepTogetherClick(i); });
    connect(ckbShowGroupHeader, &QCheckBox::clicked, this, [this] { ckbShowBandClick(true); });
    connect(ckbShowGroupFooter, &QCheckBox::clicked, this, [this] { ckbShowBandClick(false); });
    // The editor list's callbacks capture this and route to the handlers below; the destructor
    // clears them.
    edtlstGroupField->OnGetItems = [this](TQVEditorList*, TQVEditorItems& items) {
        edtlstGroupFieldGetItems(items);
    };
    edtlstGroupField->OnCustomClick = [this](TQVEditorList*) { edtlstGroupFieldCustomClick(); };
    edtlstGroupField->OnListCloseUp = [this](TQVEditorList*) { edtlstGroupFieldListCloseUp(); };

    // FCurrentGroup and FReport are both null here, so every setting starts disabled and only the
    // defaults show.
    ClearControls();
    UpdateButtons();
}

// The callbacks capture this; clearing them means the editor list, which as a child is destroyed
// after this body, holds none that point into the dying window.
TFrmGroupEditor::~TFrmGroupEditor() {
    edtlstGroupField->OnGetItems = nullptr;
    edtlstGroupField->OnCustomClick = nullptr;
    edtlstGroupField->OnListCloseUp = nullptr;
}

// Only the document shown here matters. For it the current group is dropped along with the report,
// because that group belongs to it, and the list and controls are emptied.
void TFrmGroupEditor::ReportDestroyed(TQVReport* report) {
    if (report != FReport)
        return;
    FReport = nullptr;
    FCurrentGroup = nullptr;
    lstbGroups->clear();
    ClearControls();
    UpdateButtons();
}

void TFrmGroupEditor::StartChange() {
    FReport->ChangeWithoutUndo();
}

// The whole definition is copied first so the restore step given to ChangeAccounted can put it
// back. On refusal the error is reported under the window's name, and the caller shows the stored
// values again.
bool TFrmGroupEditor::SetGroup(const std::function<void(TKTGroup&)>& set) {
    TKTGroup& group = *FCurrentGroup->GetModel();
    const TKTGroup before = group;
    if (FReport->ChangeAccounted([&] { set(group); }, [&] { group = before; }, __LINE__))
        return true;
    NVManageError(kOperation);
    return false;
}

// Linear search by the pointer stored in each item; -1 when no item holds it.
int TFrmGroupEditor::IndexOfGroup(const TQVGroup* group) const {
    for (int i = 0; i < lstbGroups->count(); ++i)
        if (lstbGroups->item(i)->data(kGroupRole).value<void*>() == group)
            return i;
    return -1;
}

// Rebuilds the list in the report's group order. The current group stays chosen only if it is one
// of the new report's groups, otherwise the first group is chosen; with no report or no groups
// nothing is chosen and the controls clear.
void TFrmGroupEditor::SetReport(TQVReport* report) {
    FReport = report;
    lstbGroups->clear();
    TQVGroup* select = nullptr;
    if (report) {
        TNVList<TQVGroup>& groups = report->Groups();
        for (int i = 0; i < groups.Count(); ++i)
            AddGroupItem(groups.Get(i));
        if (groups.Count() > 0)
            select = groups.IndexOf(FCurrentGroup) >= 0 ? FCurrentGroup : groups.Get(0);
    }
    SelectGroup(select);
}

// The item carries the group pointer, so a click finds its group without a second index.
void TFrmGroupEditor::AddGroupItem(TQVGroup* group) {
    auto* item = new QListWidgetItem(EntryText(group));
    item->setData(kGroupRole, QVariant::fromValue<void*>(group));
    lstbGroups->addItem(item);
}

// Null is allowed: when the group has no item, setCurrentRow(-1) clears the row, ShowGroup shows
// the defaults, and UpdateButtons disables the settings.
void TFrmGroupEditor::SelectGroup(TQVGroup* group) {
    FCurrentGroup = group;
    lstbGroups->setCurrentRow(IndexOfGroup(group));
    ShowGroup(group);
    UpdateButtons();
}

// The defaults shown when no group is chosen. FFieldType is reset to 24 together with the type
// list, so GetGroupType maps the combo's entries for the same type.
void TFrmGroupEditor::ClearControls() {
    edtlstGroupField->SetEditText("");
    FFieldType = 24;
    cbmGroupType->clear();
    cbmGroupType->addItems(TypeEntries(24));
    cbmGroupType->setCurrentIndex(0);
    edtGroupInterval->setText("1");
    OrderButtons->button(0)->setChecked(true);
    KeepTogetherButtons->button(0)->setChecked(true);
    ckbShowGroupHeader->setChecked(false);
    ckbShowGroupFooter->setChecked(false);
}

// Entry 0 always gives type 0. For field type 22, entries 1 to 7 give 2 to 8 (entry 3 gives 4);
// types 11 and 13 give 9; type 21 gives 1; any other type gives 0, even for entry 1.
int TFrmGroupEditor::GetGroupType(int fieldType, int entry) {
    if (entry <= 0)
        return 0;
    if (fieldType == 22)
        return entry + 1;
    if (fieldType == 11 || fieldType == 13)
        return 9;
    if (fieldType == 21)
        return 1;
    return 0;
}

// The reverse of GetGroupType. It returns -1 when the stored type does not belong to the field
// type, for example type 9 under field type 22, and setCurrentIndex(-1) then leaves the combo with
// no entry chosen.
int TFrmGroupEditor::EntryOf(int fieldType, int groupType) {
    if (groupType == 0)
        return 0;
    if (fieldType == 22)
        return groupType >= 2 && groupType <= 8 ? groupType - 1 : -1;
    if (fieldType == 11 || fieldType == 13)
        return groupType == 9 ? 1 : -1;
    if (fieldType == 21)
        return groupType == 1 ? 1 : -1;
    return groupType == 1 ? 1 : -1;
}

// With no current group the edit keeps whatever text it has.
void TFrmGroupEditor::ShowInterval() {
    if (FCurrentGroup)
        edtGroupInterval->setText(QString::number(FCurrentGroup->GetModel()->GroupInterval));
}

// FFieldType is worked out from the stored field before the type list is refilled, because both
// the list's entries and EntryOf depend on it. A stored order or keep-together value that matches
// no button id leaves those radios as they were.
void TFrmGroupEditor::ShowGroup(TQVGroup* group) {
    if (!group) {
        ClearControls();
        return;
    }
    const TKTGroup* model = group->GetModel();
    edtlstGroupField->SetEditText(model->Field);
    FFieldType = FieldType(model->Field);
    cbmGroupType->clear();
    cbmGroupType->addItems(TypeEntries(FFieldType));
    cbmGroupType->setCurrentIndex(EntryOf(FFieldType, model->GroupType));
    ShowInterval();
    if (QAbstractButton* order = OrderButtons->button(model->SortOrder))
        order->setChecked(true);
    if (QAbstractButton* keep = KeepTogetherButtons->button(model->KeepTogether))
        keep->setChecked(true);
    ckbShowGroupHeader->setChecked(group->HasHeader());
    ckbShowGroupFooter->setChecked(group->HasFooter());
}

// Empty text or no report gives 24, the same default that ClearControls uses; otherwise the
// parser's type, where -1 means the text is invalid, as CheckField treats it.
int TFrmGroupEditor::FieldType(const std::string& text) const {
    if (text.empty() || !FReport)
        return 24;
    TQVExpresstion parser(FReport->GetModel()->ExpManager.get());
    return parser.CheckExpression(text).Type;
}

// Moving up needs a row above and moving down a row below; adding needs only a report. Every
// setting needs a chosen group.
void TFrmGroupEditor::UpdateButtons() {
    const bool has = FCurrentGroup != nullptr;
    const int index = IndexOfGroup(FCurrentGroup);
    btnMovePrev->setEnabled(has && index > 0);
    btnMoveNext->setEnabled(has && index >= 0 && index < lstbGroups->count() - 1);
    btnDelGroup->setEnabled(has);
    btnAddGroup->setEnabled(FReport != nullptr);
    for (QWidget* w : {static_cast<QWidget*>(edtlstGroupField), static_cast<QWidget*>(cbmGroupType),
                       static_cast<QWidget*>(rdgOrderType), static_cast<QWidget*>(rdgKeepTogether),
                       static_cast<QWidget*>(ckbShowGroupHeader), static_cast<QWidget*>(ckbShowGroupFooter)})
        w->setEnabled(has);
    // The interval only applies to a nonzero group type, which the first entry never gives; the &&
    // stops before a null group is dereferenced.
    edtGroupInterval->setEnabled(has && FCurrentGroup->GetModel()->GroupType != 0);
}

// Uses the current item after the click; an item-less click selects nothing.
void TFrmGroupEditor::lstbGroupsClick() {
    QListWidgetItem* item = lstbGroups->currentItem();
    SelectGroup(item ? static_cast<TQVGroup*>(item->data(kGroupRole).value<void*>()) : nullptr);
}

// AddGroupAccounted returns null when the change is refused; then the error is shown and the list
// is left as it is. Otherwise the new group's item is appended and chosen.
void TFrmGroupEditor::btnAddGroupClick() {
    if (!FReport)
        return;
    TQVGroup* group = FReport->AddGroupAccounted();
    if (!group) {
        NVManageError(kOperation);
        return;
    }
    AddGroupItem(group);
    SelectGroup(group);
}

// Reads the current group's header or footer; a group without that band counts as having no
// controls.
bool TFrmGroupEditor::BandHasControls(bool header) const {
    if (!FCurrentGroup)
        return false;
    TQVBand* band = header ? static_cast<TQVBand*>(FCurrentGroup->GetHeader())
                           : static_cast<TQVBand*>(FCurrentGroup->GetFooter());
    return band && band->ControlCount() > 0;
}

bool TFrmGroupEditor::ConfirmBandDelete() const {
    return uiService().MessageBox(kDeleteQuestion, "删除节", UiService::mbYesNo, UiService::iconQuestion) ==
           UiService::idYes;
}

// Asks only when a ticked band holds controls. The item is removed and the choice cleared before
// RemoveGroup, so no widget keeps the removed group. Afterwards the row at the same index, or the
// last row, is chosen: deleting index 2 of three rows leaves two and chooses index min(2, 1) = 1.
void TFrmGroupEditor::btnDelGroupClick() {
    if (!FCurrentGroup || !FReport)
        return;
    StartChange();
    const bool asks = (ckbShowGroupHeader->isChecked() && BandHasControls(true)) ||
                      (ckbShowGroupFooter->isChecked() && BandHasControls(false));
    if (asks && !ConfirmBandDelete())
        return;
    const int index = IndexOfGroup(FCurrentGroup);
    delete lstbGroups->takeItem(index);
    TQVGroup* group = FCurrentGroup;
    SelectGroup(nullptr);
    FReport->RemoveGroup(group);
    FReport->Relayout();
    const int count = lstbGroups->count();
    if (count > 0) {
        QListWidgetItem* next = lstbGroups->item(std::min(index, count - 1));
        SelectGroup(static_cast<TQVGroup*>(next->data(kGroupRole).value<void*>()));
    }
}

// step is -1 or +1. The group's index in the report and its list row move together, so rows and
// report order stay in step; a move out of range changes nothing but still refreshes the buttons.
void TFrmGroupEditor::btnMoveClick(int step) {
    if (FCurrentGroup && FReport) {
        const int index = IndexOfGroup(FCurrentGroup);
        const int target = index + step;
        if (index >= 0 && target >= 0 && target < lstbGroups->count()) {
            StartChange();
            FCurrentGroup->SetIndex(FCurrentGroup->GetIndex() + step);
            QListWidgetItem* item = lstbGroups->takeItem(index);
            lstbGroups->insertItem(target, item);
            lstbGroups->setCurrentRow(target);
            FReport->Relayout();
        }
    }
    UpdateButtons();
}

// Fields are loaded under an hourglass cursor, and each is offered in brackets, so a field named
// Qty becomes [Qty]; null entries are skipped.
void TFrmGroupEditor::edtlstGroupFieldGetItems(TQVEditorItems& items) {
    if (!FCurrentGroup || !FReport)
        return;
    TNVCursorHourGlass busy;
    TKTReport* model = FReport->GetModel();
    model->LoadFields();
    for (int i = 0; i < model->Fields->Count(); ++i)
        if (const _QVFieldXch* field = model->Fields->Get(i))
            items.push_back({"[" + field->Name + "]", nullptr});
}

// The current text goes to the report's expression editor. If the editor accepts it, the result
// goes through the same checking and storing as a choice from the list.
void TFrmGroupEditor::edtlstGroupFieldCustomClick() {
    if (!FCurrentGroup || !FReport)
        return;
    std::string text = edtlstGroupField->GetEditText();
    if (!FReport->GetModel()->EditExpression(text))
        return;
    edtlstGroupField->SetEditText(text);
    edtlstGroupFieldListCloseUp();
}

// Callers must check FReport first. Empty text is valid and means no field. A parser type of -1
// rejects the text and the stored field stays as it was; otherwise the edit takes the parser's
// returned text, and that text is what gets stored.
bool TFrmGroupEditor::CheckField() {
    const std::string text = edtlstGroupField->GetEditText();
    if (text.empty()) {
        FFieldType = 24;
        return true;
    }
    TQVExpresstion parser(FReport->GetModel()->ExpManager.get());
    const ELEMENT_STRUNCT checked = parser.CheckExpression(text);
    FFieldType = checked.Type;
    if (checked.Type == -1)
        return false;
    edtlstGroupField->SetEditText(checked.Text);
    return true;
}

// After the field is stored, the list item and the titles of the existing header and footer follow
// it. model is the group's own definition, so it already holds the new field when the titles are
// built. A refused change shows the stored field again.
void TFrmGroupEditor::edtlstGroupFieldListCloseUp() {
    if (!FCurrentGroup || !FReport)
        return;
    if (!CheckField())
        return;
    TKTGroup* model = FCurrentGroup->GetModel();
    if (!SetGroup([&](TKTGroup& group) { group.Field = edtlstGroupField->GetEditText(); })) {
        ShowGroup(FCurrentGroup);
        return;
    }
    if (QListWidgetItem* item = lstbGroups->item(IndexOfGroup(FCurrentGroup)))
        item->setText(EntryText(FCurrentGroup));
    if (FCurrentGroup->GetHeader())
        FCurrentGroup->GetHeader()->SetTitle(QVGroupBandTitle(model->Field, true));
    if (FCurrentGroup->GetFooter())
        FCurrentGroup->GetFooter()->SetTitle(QVGroupBandTitle(model->Field, false));
    ShowGroup(FCurrentGroup);
    UpdateButtons();
}

// The combo index is mapped through FFieldType. UpdateButtons follows because the interval edit is
// enabled only for a nonzero type.
void TFrmGroupEditor::cbmGroupTypeChange() {
    if (!FCurrentGroup || !FReport)
        return;
    const auto type = static_cast<uint8_t>(GetGroupType(FFieldType, cbmGroupType->currentIndex()));
    if (!SetGroup([&](TKTGroup& group) { group.GroupType = type; }))
        ShowGroup(FCurrentGroup);
    UpdateButtons();
}

// strtoll with errno and the int32 range check refuses overflow; for example 3000000000 is not
// stored, and the edit shows the stored value when it loses focus.
void TFrmGroupEditor::edtGroupIntervalChange() {
    if (!FCurrentGroup || !FReport)
        return;
    // A text that is not a whole number is not stored; leaving the edit shows the stored value.
    const std::string text = edtGroupInterval->text().toStdString();
    if (!NVIsInt(text))
        return;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return;
    if (!SetGroup([&](TKTGroup& group) { group.GroupInterval = static_cast<int>(value); }))
        ShowInterval();
}

// index is the clicked button's id, 0 or 1, and is stored as it is.
void TFrmGroupEditor::rdgOrderTypeClick(int index) {
    if (!FCurrentGroup || !FReport)
        return;
    if (!SetGroup([&](TKTGroup& group) { group.SortOrder = static_cast<uint8_t>(index); }))
        ShowGroup(FCurrentGroup);
}

// index is the clicked id, 0 to 2, and is stored as it is.
void TFrmGroupEditor::rdgKeepTogetherClick(int index) {
    if (!FCurrentGroup || !FReport)
        return;
    if (!SetGroup([&](TKTGroup& group) { group.KeepTogether = static_cast<uint8_t>(index); }))
        ShowGroup(FCurrentGroup);
}

// The checkbox already shows its new state when this runs. Unticking a band with controls asks
// first and ticks the box again on No. Ticking adds the band through AddBand. Unticking only hides
// the band, after StartChange. Ticking a band that already exists, or unticking one that is
// absent, only relayouts.
void TFrmGroupEditor::ckbShowBandClick(bool header) {
    if (!FCurrentGroup || !FReport)
        return;
    QCheckBox* box = header ? ckbShowGroupHeader : ckbShowGroupFooter;
    const bool has = header ? FCurrentGroup->HasHeader() : FCurrentGroup->HasFooter();
    if (has && !box->isChecked() && BandHasControls(header) && !ConfirmBandDelete()) {
        box->setChecked(true);
        return;
    }
    if (box->isChecked() && !has) {
        if (!FCurrentGroup->AddBand(header)) {
            box->setChecked(false);
            NVManageError(kOperation);
            return;
        }
    } else if (!box->isChecked() && has) {
        StartChange();
        if (header)
            FCurrentGroup->SetHeaderVisible(false);
        else
            FCurrentGroup->SetFooterVisible(false);
    }
    FReport->Relayout();
}
