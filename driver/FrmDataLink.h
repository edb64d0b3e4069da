// The connection dialog: database kind, file or host and port, database, user and password
// (masked), with a button that tries the connection. It edits a connection string; keys it has
// no field for are carried through unchanged. As the catalogue's dialog it also shows and sets
// the report connection (the login report SQL runs on), its password masked; moving the
// catalogue to another database clears a report connection set for the old one, and says so.
#pragma once

#include "platform/ConnectionString.h"

#include <QDialog>

#include <string>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmDataLink : public QDialog {
    Q_OBJECT
public:
    // The catalogue's dialog, with the report connection; or the report connection's own.
    enum class Role { Catalogue, Report };
    explicit TFrmDataLink(QWidget* parent = nullptr, Role role = Role::Catalogue);

    void SetConnectionString(const std::string& text);
    std::string GetConnectionString() const;
    // The report connection; empty: report SQL runs on the catalogue's.
    void SetReportConnectionString(const std::string& text);
    const std::string& GetReportConnectionString() const { return FReport; }

    // Runs the dialog modally on text and reportText through the UI service: true and the
    // confirmed strings in them, false with both unchanged when cancelled (or when the program
    // has no windows).
    static bool Prompt(std::string& text, std::string& reportText, QWidget* parent);
    // A connection string as it may be shown: its password masked.
    static std::string Masked(const std::string& text);

private:
    void KindChanged();
    // The report connection after a change of the catalogue's fields or of its own.
    void UpdateReport();
    // Takes the height the shown rows need, keeping the width.
    void FitHeight();
    void ReportSetClick();
    void ReportClearClick();
    void BrowseClick();
    void TestClick();
    void OkClick();
    void UpdatePasswordNote();

    Role FRole;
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

    std::string FCatalogue;        // the catalogue's string as the dialog was opened with
    std::string FReportGiven;      // the report connection as the dialog was opened with
    std::string FReport;           // the report connection as it stands
    bool FReportChosen = false;    // set or cleared here: kept whatever the catalogue becomes
    QGroupBox* gbReport = nullptr; // the report connection: shown, set, cleared
    QLineEdit* edReport = nullptr;
    QPushButton* btReportClear = nullptr;
    QLabel* lbReportNote = nullptr; // what becomes of it when the catalogue moves
};
