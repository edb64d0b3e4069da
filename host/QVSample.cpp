#include "host/QVSample.h"

#include "host/QVReportManager.h"
#include "platform/ConnectionString.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <unistd.h>

namespace {

const char* const kSource = "QVSample";

const char* const kRegions[] = {"华北", "华东", "华南", "西南"};
const char* const kProducts[] = {"绿茶", "红茶", "乌龙茶", "普洱茶", "茉莉花茶", "白茶"};

// Creates the table and its rows in one transaction on a connection of its own.
bool FillDatabase(const QString& file) {
    const QString name = QStringLiteral("quilvane-sample");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            NVError("无法创建示例数据库：" + db.lastError().text().toStdString(), kSource, __LINE__);
        } else {
            QSqlQuery q(db);
            db.transaction();
            ok = q.exec(QStringLiteral("CREATE TABLE sales (id INTEGER PRIMARY KEY, region VARCHAR(20), "
                                       "product VARCHAR(40), sale_date DATE, amount NUMERIC(12,2))"));
            ok = ok && q.prepare(QStringLiteral("INSERT INTO sales VALUES (?, ?, ?, ?, ?)"));
            // Rows go in by region, as the report groups them.
            int id = 0;
            const QDate first(2026, 1, 1);
            for (int r = 0; ok && r < 4; ++r) {
                for (int i = 0; ok && i < 75; ++i) {
                    const int n = r * 75 + i;
                    q.addBindValue(++id);
                    q.addBindValue(QString::fromUtf8(kRegions[r]));
                    q.addBindValue(QString::fromUtf8(kProducts[(n * 7 + r) % 6]));
                    q.addBindValue(first.addDays((n * 37) % 360).toString(Qt::ISODate));
                    q.addBindValue(static_cast<double>((n * 7919) % 90000 + 1000) / 100.0);
                    ok = q.exec();
                }
            }
            if (ok)
                ok = db.commit();
            if (!ok) {
                NVError("无法创建示例数据：" + q.lastError().text().toStdString(), kSource, __LINE__);
                db.rollback();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

const std::string& QVSampleReportText() {
    // Sizes in mm; A4 with 15 mm margins.
    static const std::string text = R"QV(<ReportProperty=<ObjectSource=<Name='sales'/><Type='1'/>/><PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='210000'/><PapeSize_cy='297000'/><PapeGap_Left='15000'/><PapeGap_Right='15000'/><PapeGap_Top='15000'/><PapeGap_Bottom='15000'/>/><PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=<TQVPageHeader=<BandPropertys=<Name='PageHeader1'/><Height='20'/>/><Controls=<TKTLabel=<Name='Title'/><Left='60'/><Top='1'/><Width='60'/><Height='8'/><Font='黑体;0;-20;1;'/><Alignment='2'/><Caption='茶叶销售明细表'/>/><TKTLabel=<Name='HeadId'/><Left='0'/><Top='13'/><Width='20'/><Height='6'/><Caption='编号'/>/><TKTLabel=<Name='HeadProduct'/><Left='25'/><Top='13'/><Width='40'/><Height='6'/><Caption='品名'/>/><TKTLabel=<Name='HeadDate'/><Left='70'/><Top='13'/><Width='40'/><Height='6'/><Caption='日期'/>/><TKTLabel=<Name='HeadAmount'/><Left='130'/><Top='13'/><Width='40'/><Height='6'/><Alignment='1'/><Caption='金额'/>/><TKTLine=<Name='HeadLine'/><Left='0'/><Top='19'/><Width='180'/><Height='1'/>/>/>/><TQVDetail=<BandPropertys=<Name='Detail1'/><Height='6'/>/><Controls=<TKTEdit=<Name='Id'/><Left='0'/><Top='0'/><Width='20'/><Height='6'/><Field='[id]'/>/><TKTEdit=<Name='Product'/><Left='25'/><Top='0'/><Width='40'/><Height='6'/><Field='[product]'/>/><TKTEdit=<Name='SaleDate'/><Left='70'/><Top='0'/><Width='40'/><Height='6'/><Field='[sale_date]'/>/><TKTEdit=<Name='Amount'/><Left='130'/><Top='0'/><Width='40'/><Height='6'/><Alignment='1'/><Field='[amount]'/>/>/>/><TQVReportFooter=<BandPropertys=<Name='ReportFooter1'/><Height='10'/>/><Controls=<TKTLabel=<Name='TotalLabel'/><Left='70'/><Top='2'/><Width='40'/><Height='6'/><Caption='合计'/>/><TKTEdit=<Name='Total'/><Left='130'/><Top='2'/><Width='40'/><Height='6'/><Alignment='1'/><Field='Sum([amount])'/>/>/>/><TQVPageFooter=<BandPropertys=<Name='PageFooter1'/><Height='8'/>/><Controls=<TKTEdit=<Name='PageNo'/><Left='60'/><Top='1'/><Width='60'/><Height='6'/><Alignment='2'/><Field='"第 " & Page & " 页，共 " & Pages & " 页"'/>/>/>/><TQVGroup=<Field='[region]'/><GroupHeader=<BandPropertys=<Name='GroupHeader1'/><Height='8'/>/><Controls=<TKTLabel=<Name='RegionLabel'/><Left='0'/><Top='1'/><Width='20'/><Height='6'/><Caption='地区：'/>/><TKTEdit=<Name='Region'/><Left='20'/><Top='1'/><Width='40'/><Height='6'/><Field='[region]'/>/>/>/><GroupFooter=<BandPropertys=<Name='GroupFooter1'/><Height='8'/>/><Controls=<TKTLabel=<Name='SubtotalLabel'/><Left='70'/><Top='1'/><Width='40'/><Height='6'/><Caption='小计'/>/><TKTEdit=<Name='Subtotal'/><Left='130'/><Top='1'/><Width='40'/><Height='6'/><Alignment='1'/><Field='Sum([amount])'/>/>/>/>/>/>)QV";
    return text;
}

bool QVPrepareSettings() {
    try {
        const bool firstStart = access(OptionIniPath().c_str(), F_OK) != 0;
        EnsureOptionIni();
        if (!firstStart)
            return false;
        IniFile ini(OptionIniPath());
        const auto connection =
            ConnectionString::Parse(ini.ReadString(kIniSettingSection, kIniConnectionStringKey, ""));
        const std::string file = connection.Get("Database");
        if (connection.Get("Driver") != "QSQLITE" || file.empty() || access(file.c_str(), F_OK) == 0)
            return false;
        return FillDatabase(QString::fromStdString(file));
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool QVSaveSampleReport(TQVReportManager& manager) {
    auto* item = new _QVReportItem(manager.Seams());
    manager.Add(item);
    item->Data->Name = "Sample1";
    item->Data->Caption = "示例报表";
    item->Data->Description = "茶叶销售明细：按地区分组，小计、合计和页码";
    item->Data->ReportStruct = QVSampleReportText();
    if (manager.SaveReport(item))
        return true;
    manager.Remove(item);
    delete item;
    return false;
}
