// The table and view picker: the data object of a report is a table or view of the connected
// database, picked from a list, or a free SQL text typed on the second page.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QWidget;

class TFrmTableList : public QDialog {
    Q_OBJECT
public:
    // Makes sure of a connection (running the connection dialog when there is none) and fills
    // the list.
    explicit TFrmTableList(QWidget* parent = nullptr);
    ~TFrmTableList() override;

    int ObjectType = 0;     // in and out: 3 an SQL text, anything else a table or view
    std::string ObjectName; // in and out

    // Shows the object given in ObjectName and ObjectType: the SQL page with the text, or the
    // list with that object selected.
    void FormShow();
    void FillTableList();

private:
    void OkClick();

    QTabWidget* PageControl;
    QWidget* tbsTables;
    QWidget* tbsSQL;
    QCheckBox* tablechecek;
    QCheckBox* viewcheck;
    QCheckBox* systemcheck;
    QTreeWidget* lstvTableList;
    QPlainTextEdit* edtSQL;
};

// The picker, modal through the UI service: true and the choice in name and type when closed
// with OK; false with both unchanged otherwise.
bool ShowTableList(std::string& name, int& type);
