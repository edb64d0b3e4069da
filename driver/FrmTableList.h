// The table and view picker: the data object of a report is a table or view of the database
// report SQL runs on (the report connection's), picked from a list, or a free SQL text typed on the second
// page.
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
    // Closes the dialog with the choice once its data loads (a blank SQL text: no data source);
    // else shows why and stays open, the choice not taken.
    void Choose(int type, const std::string& name);

    QTabWidget* PageControl;
    QWidget* tbsTables;
    QWidget* tbsSQL;
    QCheckBox* tablechecek;
    QCheckBox* viewcheck;
    QCheckBox* systemcheck;
    QTreeWidget* lstvTableList;
    QPlainTextEdit* edtSQL;
};

// Opens the data object (a table or view, or with type 3 an SQL text) for its columns on the
// report connection as a report's load would, and ends it: false, the reason recorded, when a
// load would be refused or fail.
bool CheckDataObject(const std::string& name, int type);

// The picker, modal through the UI service: true and the choice in name and type when closed
// with OK; false with both unchanged otherwise.
bool ShowTableList(std::string& name, int& type);
