// The editor line: an optional caption on the left, a borderless edit part, up to two small
// buttons (a drop-down arrow and "...") and a drop-down list that opens below the row. The
// list is a tool window that never takes the keyboard focus: while it shows, the edit part
// keeps the focus and hands it the keys it does not keep for itself.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editors/DravikExport.h"
#include "platform/Canvas.h"

enum TQVEditorStyle : int { qvesEdit = 0, qvesPickList = 1, qvesCustom = 2, qvesCustomPickList = 3 };
enum TQVListStyle : int { qvlsStandard = 0, qvlsOwnerDraw = 1 };

// One entry of the drop-down list: its text and the object it stands for (not owned).
struct TQVEditorItem {
    std::string Text;
    void* Object = nullptr;
};
using TQVEditorItems = std::vector<TQVEditorItem>;

class TQVEditorList;

// The edit part.
class DRAVIK_EXPORT TQVEditorEditBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TQVEditorEditBox(TQVEditorList* editor);
    // The editor is going: nothing is reported to it from here on.
    void Detach() { FEditor = nullptr; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TQVEditorList* FEditor;
};

// The list part: a tool window without focus; it searches typed prefixes on a clock.
class DRAVIK_EXPORT TQVEditorListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TQVEditorListBox(TQVEditorList* editor);

    // Milliseconds of a monotonic clock; tests set their own.
    std::function<int64_t()> Clock;
    const QString& SearchText() const { return FSearchText; }
    int ItemHeight() const;
    void Detach() { FEditor = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TQVEditorList* FEditor;
    QString FSearchText;
    int64_t FLastKeyTime = 0;
};

class DRAVIK_EXPORT TQVEditorList : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int EditorStyle READ GetEditorStyle WRITE SetEditorStyle)
    Q_PROPERTY(int ListStyle READ GetListStyle WRITE SetListStyle)
    Q_PROPERTY(int LabelWidth READ GetLabelWidth WRITE SetLabelWidth)
    Q_PROPERTY(int DropDownRows READ GetDropDownRows WRITE SetDropDownRows)
    Q_PROPERTY(bool EditReadOnly READ GetEditReadOnly WRITE SetEditReadOnly)
    Q_PROPERTY(QString Caption READ GetCaptionQ WRITE SetCaptionQ)
public:
    static constexpr int RowHeight = 21;
    static constexpr int ButtonWidth = 16;

    explicit TQVEditorList(QWidget* parent = nullptr);
    ~TQVEditorList() override;

    // ---- properties ----
    TQVEditorStyle GetEditorStyle() const { return FEditorStyle; }
    void SetEditorStyle(int style);
    TQVListStyle GetListStyle() const { return FListStyle; }
    void SetListStyle(int style);
    TColor GetEditColor() const { return FEditColor; }
    void SetEditColor(TColor color);
    std::string GetEditText() const;
    void SetEditText(const std::string& text); // clears ModifyFlag
    int GetLabelWidth() const { return FLabelWidth; }
    void SetLabelWidth(int width);
    int GetDropDownRows() const { return FDropDownRows; }
    void SetDropDownRows(int rows) { FDropDownRows = rows; }
    bool GetEditReadOnly() const;
    void SetEditReadOnly(bool readOnly);
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    void SetEditorCursor(const QCursor& cursor); // the editor, the edit part and the list

    void* GetObject() const { return FObject; }
    void SetObject(void* object) { FObject = object; }
    bool GetModifyFlag() const { return FModifyFlag; }
    void SetModifyFlag(bool flag) { FModifyFlag = flag; }
    int GetCaretPos() const;
    void SetCaretPos(int pos);
    int GetSelStart() const;
    int GetSelLength() const;
    std::string GetSelText() const;
    void SetSelection(int start, int length);
    bool Dropped() const { return FDropped; }

    TQVEditorEditBox* EditPart() const { return FEdit; }
    TQVEditorListBox* ListPart() const { return FList; }
    // The items of the last drop-down or double-click step.
    const TQVEditorItems& ListItems() const { return FItems; }

    void DropDown();
    void CloseUp(bool accept);

    // Where the buttons lie on the editor (empty when not shown).
    QRect ArrowRect() const;
    QRect CustomRect() const;
    QRect EditRect() const;

    // ---- events; every sender is the editor ----
    std::function<void(TQVEditorList*, TQVEditorItems&)> OnGetItems;
    std::function<void(TQVEditorList*)> OnListCloseUp;
    std::function<void(TQVEditorList*)> OnCustomClick;
    // Draws one entry of an owner-drawn list: index, text, rectangle and the selected state.
    std::function<void(TQVEditorList*, Canvas&, int, const std::string&, const TRect&, bool)> OnDrawItem;
    // A key-down of the edit part; setting the key to 0 stops it.
    std::function<void(TQVEditorList*, int&, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(TQVEditorList*, int, Qt::KeyboardModifiers)> OnKeyUp;
    std::function<void(TQVEditorList*, const std::string&)> OnKeyPress;
    std::function<void(TQVEditorList*)> OnExit;

    // Used by the parts.
    bool EditKeyDown(QKeyEvent* event); // true when the key was consumed
    void EditDoubleClick();
    void EditFocusLost();
    void ListReleased(bool inside);
    void FireKeyUp(QKeyEvent* event);
    bool OwnsWidget(const QWidget* widget) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString GetCaptionQ() const { return QString::fromStdString(FCaption); }
    void SetCaptionQ(const QString& caption) { SetCaption(caption.toStdString()); }
    void Relayout();
    void FillItems();
    void TakeItem(int index);
    int CurrentIndex() const;

    TQVEditorEditBox* FEdit;
    TQVEditorListBox* FList;
    TQVEditorItems FItems;
    TQVEditorStyle FEditorStyle = qvesEdit;
    TQVListStyle FListStyle = qvlsStandard;
    TColor FEditColor = 0;
    int FLabelWidth = 0;
    int FDropDownRows = 8;
    std::string FCaption;
    void* FObject = nullptr;
    bool FModifyFlag = false;
    bool FDropped = false;
};
