// The driver catalogue: the drivers named in the settings file's "Driver Catalog" section, each a
// display name and a library path stored relative to the program's folder. Changes are written
// through to the file at once.
#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QTreeWidget;

class TFrmDriverList : public QDialog {
public:
    static constexpr const char* Section = "Driver Catalog";

    explicit TFrmDriverList(QWidget* parent = nullptr);

    // Selects the first row whose stored path is the given library's.
    void SelectDriver(const std::string& path);
    // The selected driver's library as a full path; empty when none is selected.
    std::string GetSelectedPath() const;
    // The stored (relative) path of the first row of that name; empty when there is none.
    std::string PathOfDriver(const std::string& name) const;

    QTreeWidget* List() const { return ListView1; }

private:
    void SelectionChanged();
    void OkClicked();
    void AddClicked();
    void DeleteClicked();

    QTreeWidget* ListView1;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* Button1;
    QPushButton* Button2;
};

// The driver choice: true, with the chosen library's full path in path, when a driver was chosen;
// otherwise false and the path stays as it was.
bool ChooseDriver(std::string& path);
