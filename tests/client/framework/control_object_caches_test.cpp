// Detail caches against a real Server: a person's phones and addresses
// asked when the grid moves to the person and shown in the frame's grids;
// kept, so that coming back asks nothing; a late reply for a row the user
// left dropped; an update pushed by another session for the current row
// asking again; F5 asking every row's children again; a modify window sending the children with its
// save, and refusing to save before they arrived.

#include "client/framework/control_object_caches.h"

#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/frame_controls.h"
#include "client/framework/mem_table_model.h"
#include "tests/client/support/client_test_accounts.h"

using namespace client;
using namespace client::testing;

namespace {

constexpr char kDetailInfo[] = "PERSONS_DETAIL_INFO";
constexpr char kPassword[] = "Clave123";

QWidget* buildFrame(QWidget* parent) {
    TFrameBuilder b(parent, "TFrmDetallePERSONS");
    b.AddEdit("NAME", QStringLiteral("Nombre"));
    b.AddDetailGrid("PHONES", QStringLiteral("Teléfonos"), {{"NUMBER", QStringLiteral("Número")}});
    b.AddDetailGrid("ADDRESSES", QStringLiteral("Direcciones"));
    return b.Frame();
}
const TFrameClass kFrame{"TFrmDetallePERSONS", &buildFrame};

// Persons with their phones (saved) and addresses (not saved) kept per row.
class TPersons final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectPERSONS";
    TPersons() : TControlObject(kClassName) {
        SecurityKey = "SI_PERSONAS";
        InfoCommand = "PERSONS_INFO";
        UpdateCommand = "USERS_UPDATE";
        BrowseCaption = QStringLiteral("Personas");
        FrameClass = &kFrame;
        AddKeyField("UUID");
        AddTextField("NAME", "Nombre");
        AddDetailCache("DETAILS", "PERSON_UUID", kDetailInfo);
        AddDetailCacheItem("PHONES", kDetailInfo, 0, "PHONES_DATA", 0, true);
        AddDetailCacheItem("ADDRESSES", kDetailInfo, cache_item_flags::kNotSaved, "ADDRESSES_DATA",
                           1, true);
    }
    TControlObjectCache& Cache() { return *DetailCaches.front(); }
    TControlObjectCacheItem& Phones() { return *Cache().Items()[0]; }
};

// The phone numbers a target table holds, sorted.
QStringList numbers(const protocol::MemTable& table) {
    QStringList list;
    const int field = table.fieldIndex("NUMBER");
    for (size_t r = 0; field >= 0 && r < table.rowCount(); ++r)
        list << QString::fromStdString(table.cellAsString(r, field));
    list.sort();
    return list;
}

// What the frame's phone grid shows, sorted.
QStringList shownPhones(TControlObject& c) {
    auto* view = c.Frame->findChild<QTableView*>(QStringLiteral("PHONES"));
    auto* model = view ? qobject_cast<TMemTableModel*>(view->model()) : nullptr;
    QStringList list;
    for (int r = 0; model && r < model->rowCount(); ++r) list << model->CellText(r, 0);
    list.sort();
    return list;
}

struct Pending {
    std::string key;
    int64_t mode;
};

// The detail requests waiting for their reply.
std::vector<Pending> pendingDetails(TBaseClient& c) {
    std::vector<Pending> list;
    for (int i = 0; i < c.Queue().Count(); ++i) {
        const protocol::TClientServerMessage& r = c.Queue().Items(i)->Request;
        if (r.GetAsString("Server") == kDetailInfo)
            list.push_back({r.GetAsString("PERSON_UUID"), r.GetAsInteger("CO_MODE")});
    }
    return list;
}

std::string addPerson(TBaseClient& admin, const std::string& name, const std::string& login,
                      const std::vector<std::string>& phones) {
    const std::string person = AddUser(admin, name, login, kPassword);
    for (const std::string& number : phones) {
        admin.RequestMessage().Clear();
        admin.RequestMessage().SetAsString("PERSON_UUID", person);
        admin.RequestMessage().SetAsString("NUMBER", number);
        admin.RequestMessage().SetAsString("PHONE_TYPE", "A");
        if (!admin.QueryServerSync("PERSON_PHONE_ADD", 10)) return {};
    }
    return person;
}

// Makes the connection current for one test and, however the test ends,
// closes the window it opened before the connection goes.
struct ClientScope {
    explicit ClientScope(TBaseClient* c) { SetCurrentClient(c); }
    ~ClientScope() {
        delete window.data();
        SetCurrentClient(nullptr);
    }
    QPointer<QWidget> window;
};

}  // namespace

class ControlObjectCachesTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }
    void init() { m_messages.clear(); }

    void childrenAreAskedOnceKeptAndFollowPushes() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto me = LoggedInClient(world, kAdminUser, kAdminPassword);
        auto other = LoggedInClient(world, kAdminUser, kAdminPassword);
        QVERIFY(me && other);
        const std::string ana = addPerson(*me, "Ana Lopez", "analop", {"111", "112"});
        const std::string beto = addPerson(*me, "Beto Diaz", "betodi", {"221"});
        const std::string carla = addPerson(*me, "Carla Paz", "carpaz", {"331"});
        QVERIFY(!ana.empty() && !beto.empty() && !carla.empty());
        ClientScope scope(me.get());

        auto* c =
            static_cast<TPersons*>(TControlObject::Browse(ClassOf<TPersons>(), nullptr, -1, true));
        QVERIFY(c);
        scope.window = c->Form;
        QVERIFY(WaitFor([&] { return c->GridDataSet && c->Model->FindRow("UUID", carla) >= 0; }));
        QVERIFY(WaitFor([&] { return pendingDetails(*me).empty(); }));
        const auto rowOf = [&](const std::string& key) { return c->Model->FindRow("UUID", key); };

        // Moving to a row asks for its children from the grid window (CO_MODE 0).
        for (const auto& [key, phones] :
             {std::pair{ana, QStringList{"111", "112"}}, std::pair{beto, QStringList{"221"}}}) {
            c->SelectRow(rowOf(key));
            const auto pending = pendingDetails(*me);
            QCOMPARE(pending.size(), size_t(1));
            QCOMPARE(pending[0].key, key);
            QCOMPARE(pending[0].mode, int64_t(0));
            QVERIFY(WaitFor([&] { return c->Cache().ShownKey() == key; }));
            QCOMPARE(numbers(c->Phones().Target), phones);
            QCOMPARE(shownPhones(*c), phones);
            // The second item: the addresses' structure, no rows.
            QVERIFY(c->Cache().Items()[1]->Target.fieldIndex("ZIP") >= 0);
            QCOMPARE(c->Cache().Items()[1]->Target.rowCount(), size_t(0));
        }

        // Coming back shows the kept children at once, without a request.
        c->SelectRow(rowOf(ana));
        QVERIFY(pendingDetails(*me).empty());
        QCOMPARE(c->Cache().ShownKey(), ana);
        QCOMPARE(shownPhones(*c), (QStringList{"111", "112"}));

        // Left before its reply came: Carla's reply is dropped, Beto stays shown;
        // coming back to her asks again.
        c->SelectRow(rowOf(carla));
        QCOMPARE(pendingDetails(*me).size(), size_t(1));
        c->SelectRow(rowOf(beto));
        QVERIFY(WaitFor([&] { return pendingDetails(*me).empty(); }));
        QCOMPARE(c->Cache().FindRow(carla), -1);
        QCOMPARE(c->Cache().ShownKey(), beto);
        QCOMPARE(shownPhones(*c), QStringList{"221"});
        c->SelectRow(rowOf(carla));
        QCOMPARE(pendingDetails(*me).size(), size_t(1));
        QVERIFY(WaitFor([&] { return c->Cache().ShownKey() == carla; }));
        QCOMPARE(shownPhones(*c), QStringList{"331"});

        // Another session changes Ana's phones while she is the current row:
        // the push asks for her children again; Beto's kept children stay.
        c->SelectRow(rowOf(ana));
        QCOMPARE(c->Cache().ShownKey(), ana);
        auto& r = other->RequestMessage();
        r.Clear();
        r.SetAsString("UUID", ana);
        r.SetAsString("NAME", "Ana Lopez");
        r.SetAsString("USERID", "analop");
        r.SetAsString("PASSWORD", "********************");
        r.SetAsString("ENABLED", "T");
        protocol::MemTable& phones = r.Dataset(1);
        for (const char* name : {"UUID", "PERSON_UUID", "NUMBER", "PHONE_TYPE"})
            phones.addFieldDef({name, protocol::FieldType::String, 40});
        phones.open();
        phones.append();
        phones.setString(phones.fieldIndex("NUMBER"), "113");
        phones.setString(phones.fieldIndex("PHONE_TYPE"), "A");
        QVERIFY2(other->QueryServerSync("USERS_UPDATE", 10),
                 other->ReplyMessage().GetAsString("ERROR_MSG").c_str());
        QVERIFY(WaitFor([&] { return shownPhones(*c) == QStringList{"113"}; }));
        QVERIFY(c->Cache().FindRow(beto) >= 0);
        QVERIFY(m_messages.empty());

        // A phone of Beto's added where no push of this window names him:
        // his kept children are stale until F5, which reads the list and
        // every row's children again.
        other->RequestMessage().Clear();
        other->RequestMessage().SetAsString("PERSON_UUID", beto);
        other->RequestMessage().SetAsString("NUMBER", "222");
        other->RequestMessage().SetAsString("PHONE_TYPE", "A");
        QVERIFY(other->QueryServerSync("PERSON_PHONE_ADD", 10));
        QSignalSpy lists(c, &TControlObject::listApplied);
        QTest::keyClick(c->Form, Qt::Key_F5);
        QVERIFY(WaitFor([&] { return lists.count() == 1 && pendingDetails(*me).empty(); }));
        QCOMPARE(c->Cache().ShownKey(), ana);
        QCOMPARE(c->Cache().FindRow(beto), -1);
        c->SelectRow(rowOf(beto));
        QVERIFY(WaitFor([&] { return shownPhones(*c) == (QStringList{"221", "222"}); }));

        // Closing the window while a request is pending: cancelled, nothing arrives.
        QCOMPARE(c->Cache().FindRow(carla), -1);  // not kept since F5
        c->SelectRow(rowOf(carla));
        QCOMPARE(pendingDetails(*me).size(), size_t(1));
        scope.window->close();
        QVERIFY(WaitFor([&] { return !scope.window; }));
        QVERIFY(pendingDetails(*me).empty());
        QTest::qWait(100);
    }

    void aModifyWindowSavesTheKeptChildrenOnceTheyArrived() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto me = LoggedInClient(world, kAdminUser, kAdminPassword);
        QVERIFY(me);
        const std::string ana = addPerson(*me, "Ana Lopez", "analop", {"111", "112"});
        QVERIFY(!ana.empty());
        ClientScope scope(me.get());
        auto* c = static_cast<TPersons*>(
            TControlObject::Edit(ClassOf<TPersons>(), nullptr, ana, nullptr, false));
        QVERIFY(c);
        scope.window = c->Form;
        const auto pendingSaves = [&] {
            int n = 0;
            for (int i = 0; i < me->Queue().Count(); ++i)
                n += me->Queue().Items(i)->Request.GetAsString("Server") == "USERS_UPDATE";
            return n;
        };

        // Before the children arrived a save would drop them: refused.
        c->Save();
        QCOMPARE(pendingSaves(), 0);
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages.back(), QString::fromUtf8(kDetailsNotLoadedText));

        QVERIFY(WaitFor([&] { return c->Cache().ShownKey() == ana; }));
        QCOMPARE(numbers(c->Phones().Target), (QStringList{"111", "112"}));
        // A modify window asks with CO_MODE 2.
        c->Cache().Forget(ana);
        c->LoadDetailCaches();
        const auto pending = pendingDetails(*me);
        QCOMPARE(pending.size(), size_t(1));
        QCOMPARE(pending[0].mode, int64_t(2));
        QVERIFY(WaitFor([&] { return pendingDetails(*me).empty(); }));

        // The user's new phone goes with the save as dataset 0; the
        // addresses (not saved) do not go at all.
        protocol::MemTable& target = c->Phones().Target;
        target.append();
        target.setString(target.fieldIndex("NUMBER"), "114");
        c->Save();
        QCOMPARE(pendingSaves(), 1);
        for (int i = 0; i < me->Queue().Count(); ++i) {
            protocol::TClientServerMessage& sent = me->Queue().Items(i)->Request;
            if (sent.GetAsString("Server") != "USERS_UPDATE") continue;
            QCOMPARE(sent.DatasetCount(), 1);
            QCOMPARE(numbers(sent.Dataset(0)), (QStringList{"111", "112", "114"}));
            QVERIFY(sent.Dataset(0).fieldIndex("PHONE_KIND_UUID") >= 0);
            QCOMPARE(sent.GetAsString("UUID"), ana);
        }
        me->CancelQueries(c);
        scope.window->close();
        QVERIFY(WaitFor([&] { return !scope.window; }));
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    ControlObjectCachesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "control_object_caches_test.moc"
