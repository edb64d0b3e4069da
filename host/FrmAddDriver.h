// The dialog that adds a driver to the catalogue: a display name and the library's location.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TFrmAddDriver : public QDialog {
public:
    explicit TFrmAddDriver(QWidget* parent = nullptr);

    std::string DriverName() const;
    std::string DriverPath() const;

private:
    void EditChanged();
    void BrowseClicked();
    void OkClicked();

    QLineEdit* edName;
    QLineEdit* edPos;
    QPushButton* btOpen;
    QPushButton* btOK;
    QPushButton* btCancel;
};
