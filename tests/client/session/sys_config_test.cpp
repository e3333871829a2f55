// The session: the permission check, typed setting values and their change
// lines, the grid filters' dataset and value lines, and settings per scope
// through a real Server.

#include <QtTest>

#include "client/session/sys_config_cache.h"
#include "tests/client/support/client_test_world.h"

using namespace client;
using namespace client::testing;

namespace {

// Takes the rows by value and returns a table the caller owns, with the task in column 0 and its
// rights, separated by semicolons, in column 1. SetPermissions receives it by ownership, so each
// test builds its own.
std::unique_ptr<protocol::MemTable> permissionTable(
    std::vector<std::pair<std::string, std::string>> rows) {
    auto t = std::make_unique<protocol::MemTable>();
    t->addFieldDef({"TASK_UUID", protocol::FieldType::String, 22});
    t->addFieldDef({"PERMISSIONS", protocol::FieldType::String, 100});
    t->open();
    for (auto& [task, rights] : rows) {
        t->append();
        t->setString(0, task);
        t->setString(1, rights);
    }
    return t;
}

// True when the server has the configuration store's commands.
bool hasConfigStore(TBaseClient& c) {
    c.RequestMessage().Clear();
    c.RequestMessage().SetAsString("Command", "CURRENT_USER");
    c.QueryServerSync("SYSCONFIG_LOAD", 10);
    // Only code 2 counts as a missing store. Any other reply, an error included, gives true, so
    // the round trip then runs and fails on its own checks instead of being skipped.
    return c.ReplyMessage().Code != 2;
}

}  // namespace

class SysConfigTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs hasAccess once per row added here. The column names and types must match the
    // QFETCH lines there.
    void hasAccess_data() {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("access");
        QTest::addColumn<bool>("granted");
        QTest::newRow("listed") << "P1"
                                << "SI_A"
                                << "SK_FIND" << true;
        // SK_FIN is the start of the granted SK_FIND; the whole entry has to match, so a plain
        // substring search would fail this row.
        QTest::newRow("prefix") << "P1"
                                << "SI_A"
                                << "SK_FIN" << false;
        QTest::newRow("case") << "P1"
                              << "SI_A"
                              << "sk_find" << false;
        // SI_B holds "SK_NEWITEM=1", and asking for the bare name is refused: an entry with a
        // value is not the same right as the name alone.
        QTest::newRow("valued kind") << "P1"
                                     << "SI_B"
                                     << "SK_NEWITEM" << false;
        // An item made of blanks is granted although no row lists it or SK_DELITEM.
        QTest::newRow("blank item") << "P1"
                                    << "  "
                                    << "SK_DELITEM" << true;
        QTest::newRow("unknown item") << "P1"
                                      << "SI_C"
                                      << "SK_BROWSE" << false;
        // Same item and access as the row above, which P1 is refused. The blank after the ID must
        // not keep the administrator from being recognised.
        QTest::newRow("administrator") << "USR_ADMIN "
                                       << "SI_C"
                                       << "SK_BROWSE" << true;
    }
    void hasAccess() {
        QFETCH(QString, person);
        QFETCH(QString, item);
        QFETCH(QString, access);
        QFETCH(bool, granted);
        TSysConfig config(nullptr);
        config.PersonID = person.toStdString();
        config.SetPermissions(
            permissionTable({{"SI_A", "SK_BROWSE;SK_FIND"}, {"SI_B", "SK_NEWITEM=1"}}));
        QCOMPARE(config.HasAccess(item.toStdString(), access.toStdString()), granted);
    }

    // SetPermissions is not called here, so the first check runs with neither a table nor a
    // person, and the second with the person alone.
    void noTableDeniesAllButTheAdministrator() {
        TSysConfig config(nullptr);
        QVERIFY(!config.HasAccess("SI_A", "SK_BROWSE"));
        config.PersonID = "USR_ADMIN";
        QVERIFY(config.HasAccess("SI_A", "SK_BROWSE"));
    }

    void typedValues() {
        TSysConfigKey key("/T");
        // A whole number gets no decimal point and a fraction no padding zeros: 10 is stored as
        // "F10", not "F10.0".
        const std::pair<double, const char*> floats[] = {
            {10, "F10"}, {2.5, "F2.5"}, {0, "F0"}, {-1.25, "F-1.25"}};
        for (auto [value, text] : floats) {
            key.WriteFloat("f", value);
            QCOMPARE(key.Stored("f"), std::string(text));
        }
        // Seven digits follow the letter, one short of yyyymmdd, so the date comes back as zero
        // and not as a partly read day.
        QCOMPARE(TSysConfigKey::ParseDate("D2024013").milliseconds(), 0);
        auto c = TSysConfigKey::ParseTimestamp("T20240131235959999").civil();
        // Packs the parts into one number so that a single compare covers them: 2024 * 10000 + 1 *
        // 100 + 31 = 20240131. The time below is packed the same way, down to the millisecond.
        QCOMPARE(c.year * 10000 + c.month * 100 + c.day, 20240131);
        QCOMPARE(c.hour * 10000000 + c.minute * 100000 + c.second * 1000 + c.millisecond,
                 235959999);
        // The two halves tell the rounding rule: 2.5 gives 2 and 3.5 gives 4, so a half goes to
        // the even neighbour. Rounding up would give 3 for the first, cutting off 3 for the
        // second.
        key.SetStored("a", "F2.5");
        key.SetStored("b", "F3.5");
        // Only the capital Y reads as true; the lower-case one is false.
        key.SetStored("c", "SY");
        key.SetStored("d", "Sy");
        QCOMPARE(key.ReadInteger("a"), 2);
        QCOMPARE(key.ReadInteger("b"), 4);
        QVERIFY(key.ReadBool("c"));
        QVERIFY(!key.ReadBool("d"));
        QCOMPARE(key.ReadText("missing"), std::string());
        QCOMPARE(ValueTypeName("SABC"), std::string("String"));
        QCOMPARE(ValueTypeName("X1"), std::string("Unknown"));
    }

    void changeLines() {
        TSysConfigKey key("/EMPLOYEES");
        key.WriteInteger("Width", 10);
        key.WriteString("Gone", "x");
        // Makes the two values written so far the baseline, which is why the first AppendChanges
        // adds no line.
        key.TakeSnapshot();
        std::vector<std::string> lines;
        key.AppendChanges(lines);
        QVERIFY(lines.empty());
        key.WriteInteger("Width", 20);
        key.WriteInteger("Width", 10);  // changed back: no line
        key.Remove("Gone");
        key.WriteString("Note", "a=b\r\nc");
        key.AppendChanges(lines);
        // Gone was in the snapshot and yields DEL; Note is new and yields ADD. The line break in
        // the value travels as bytes 1 and 2, which keeps the change on one line, while its "="
        // stays as it is. The literal is split before "c" because the hex escape would otherwise
        // take that letter as a digit.
        QCOMPARE(lines, (std::vector<std::string>{"DEL:/EMPLOYEES/Gone=",
                                                  "ADD:/EMPLOYEES/Note=Sa=b\x01\x02"
                                                  "c"}));
    }

    void filterDatasetAndValueLines() {
        TControlObjectFilters filters;
        // A new set already holds the "Sin filtros" entry at index 0, so U1 becomes the second
        // filter.
        QCOMPARE(filters.Count(), 1);
        QCOMPARE(filters.Filter(0).Name, std::string("Sin filtros"));
        // Only FROM gets a column here. TO is left out on purpose, to show the fallback to the
        // plain name in row 2.
        filters.AddField("FROM", "E.DATE_FROM");
        auto& f = filters.AddFilter("U1", "Rango");
        f.AddItem("C", "FROM", "D", "4").Value = "D01012024";
        f.AddItem("E", "", "", "1");
        f.AddItem("C", "TO", "D", "6");
        protocol::MemTable data;
        f.FillDataset(data);
        QCOMPARE(data.rowCount(), size_t(3));
        QCOMPARE(data.cellAsString(0, 0), std::string("E.DATE_FROM"));
        QCOMPARE(data.cellAsInteger(1, 1), int64_t(0));
        QCOMPARE(data.cellAsString(1, 3), std::string("1"));
        QCOMPARE(data.cellAsString(2, 0), std::string("TO"));  // not registered: the name
        f.Item(2).Value = "D02022024";
        // Assigning Value marks nothing, so the test sets both the item's flag and the filter's.
        // ORDER:2 is the item's index from zero. The first item also has a value but no Dirty
        // flag, so it gives no line.
        f.Item(2).Dirty = true;
        f.Changed = true;
        QVERIFY(filters.HasChanges());
        QCOMPARE(filters.ChangeLines(), std::string("UUID:U1;ORDER:2;FLD:TO;VAL:D02022024;\r\n"));
        // The same text a second time: building the lines clears no flag. Only MarkSaved does, so
        // the lines can be built again after a send that failed.
        QCOMPARE(filters.ChangeLines(), std::string("UUID:U1;ORDER:2;FLD:TO;VAL:D02022024;\r\n"));
        filters.MarkSaved();
        QVERIFY(!filters.HasChanges());
        QCOMPARE(filters.ChangeLines(), std::string());
    }

    void postWithoutChangesSendsNothing() {
        TSysConfigCache cache(nullptr);  // no connection: a send would fail
        cache.SelectKey("/A");
        QVERIFY(cache.Post());
        cache.WriteInteger("x", 1);
        // One pending value makes Post try to send, and without a connection it reports false.
        QVERIFY(!cache.Post());
    }

    void settingsPerScopeRoundTrip() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        if (!hasConfigStore(*c)) QSKIP("this server has no configuration store yet");
        SysConfigOf(*c).PersonID = "USR_ADMIN";
        for (auto scope : {TSysConfigScope::CurrentUser, TSysConfigScope::CurrentComputer,
                           TSysConfigScope::System}) {
            auto cache = SysConfigOf(*c).LoadCache(scope, "/CLIENTTEST");
            cache->SelectKey("/CLIENTTEST/Grid");
            cache->WriteString("Note", "a=b\r\nline");
            cache->WriteInteger("Width", 120);
            QVERIFY(cache->Post());
            // Loads the scope a second time after the post, so the reads check what LoadCache
            // returns and not the object that was written to.
            auto again = SysConfigOf(*c).LoadCache(scope, "/CLIENTTEST");
            again->SelectKey("/CLIENTTEST/Grid");
            QCOMPARE(again->ReadString("Note"), std::string("a=b\r\nline"));
            QCOMPARE(again->ReadInteger("Width"), int64_t(120));
            // Values that came from the load are the baseline and must not count as changes.
            QVERIFY(again->ChangeLines().empty());
        }
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QCoreApplication app(argc, argv);
    SysConfigTest test;
    // The exit code is the number of failed tests, so zero means success.
    return QTest::qExec(&test, argc, argv);
}

#include "sys_config_test.moc"
