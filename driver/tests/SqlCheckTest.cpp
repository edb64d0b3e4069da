// Report SQL is checked where it is set, the table picker's OK, as a load would run it, on the
// embedded and the server database alike: a text a load refuses never becomes the data source.
#include "driver/tests/CatalogueFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace drivertest;

class SqlCheckTest : public CatalogueFixture {
protected:
    SqlCheckTest() : CatalogueFixture("sqlcheck") {}
};

TEST_P(SqlCheckTest, RefusedSqlKeepsThePickerOpenAndIsNotTaken) {
    Sql("CREATE TABLE items (id integer)");
    AnsweringUi ui;
    // Each text typed on the SQL page in turn; the dialog's result after each OK.
    std::vector<std::string> texts = {"SELECT id FROM nosuch", "DELETE FROM items", "SELECT id FROM items"};
    if (Pg())
        // On its own login first: free SQL needs a login of its own, and says so at once.
        texts.insert(texts.begin(), "SELECT id FROM items");
    std::vector<int> results;
    ui.onModal = [&](QDialog& dialog) {
        dialog.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (Pg() && i == 1)
                IniFile(config_->Path())
                    .WriteString(kIniSettingSection, "ReportConnectionString", ReaderConnection(connection_));
            dialog.findChild<QPlainTextEdit*>("edtSQL")->setPlainText(QString::fromStdString(texts[i]));
            dialog.findChild<QPushButton*>("btnOk")->click();
            results.push_back(dialog.result());
        }
        return dialog.result();
    };
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "items";
    ASSERT_EQ(driver_->SelectObject(&object), 1);
    EXPECT_EQ(object.Type, 3);
    EXPECT_EQ(object.Name, "SELECT id FROM items");
    std::vector<int> expected(texts.size(), QDialog::Rejected);
    expected.back() = QDialog::Accepted;
    EXPECT_EQ(results, expected);
    // Each refusal said why in the dialog's own box; nothing is left for a later operation.
    ASSERT_EQ(ui.messages.size(), texts.size() - 1);
    for (const std::string& message : ui.messages)
        EXPECT_EQ(message.rfind("这条SQL语句不能作为报表的数据源：", 0), 0u) << message;
    EXPECT_NE(ui.messages[Pg() ? 1 : 0].find("nosuch"), std::string::npos) << ui.messages[Pg() ? 1 : 0];
    if (Pg())
        EXPECT_NE(ui.messages[0].find("ReportConnectionString"), std::string::npos) << ui.messages[0];
    EXPECT_TRUE(TakeMessages().empty());

    // Cancelled after a refusal: the data source stays what it was.
    ui.onModal = [&](QDialog& dialog) {
        dialog.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        dialog.findChild<QPlainTextEdit*>("edtSQL")->setPlainText("SELECT nope FROM items");
        dialog.findChild<QPushButton*>("btnOk")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_EQ(driver_->SelectObject(&object), 0);
    EXPECT_EQ(object.Name, "SELECT id FROM items");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlCheckTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
