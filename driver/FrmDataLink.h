// The connection dialog: database kind, file or host and port, database, user and password
// (masked), with a button that tries the connection. It edits a connection string; keys it has
// no field for are carried through unchanged.
#pragma once

#include "platform/ConnectionString.h"

#include <QDialog>

#include <string>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmDataLink : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDataLink(QWidget* parent = nullptr);

    void SetConnectionString(const std::string& text);
    std::string GetConnectionString() const;

    // Runs the dialog modally on text through the UI service: true and the confirmed string in
    // text, false with text unchanged when cancelled (or when the program has no windows).
    static bool Prompt(std::string& text, QWidget* parent);

private:
    void KindChanged();
    void BrowseClick();
    void TestClick();
    void OkClick();
    void UpdatePasswordNote();

    ConnectionString FOriginal; // the keys without a field here
    QComboBox* cbKind;
    QLineEdit* edFile;
    QPushButton* btBrowse;
    QLineEdit* edHost;
    QLineEdit* edPort;
    QLineEdit* edDatabase;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QFormLayout* FForm;
    QLabel* lbFile;
    QLabel* lbHost;
    QLabel* lbPort;
    QLabel* lbDatabase;
    QLabel* lbPasswordNote; // where a typed password will be kept, in one line
};
