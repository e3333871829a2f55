// The audit panel against a real Server: who changed a row, and
// "Desconocido!" in every label when the request fails.

#include "client/framework/audit_panel.h"

#include <QFormLayout>
#include <QLabel>
#include <QtTest>

#include "tests/client/support/client_test_world.h"

using namespace client;
using namespace client::testing;

// Checks the panel in two ways: loaded through a live server connection, and built with no client
// to read its form layout. The first slot logs in and adds an address kind, because Load needs the
// UUID of a row that exists. The panel takes no connection argument, so the current client is set
// beforehand and cleared again while the connection object is still alive.
class AuditPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void showsWhoChangedTheRowOrUnknown() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        SetCurrentClient(c.get());
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        c->RequestMessage().Clear();
        c->RequestMessage().SetAsString("DESCRIPTION", "Oficina");
        QVERIFY(c->QueryServerSync("ADDRESS_KINDS_ADD", 10));
        const std::string uuid = c->ReplyMessage().GetAsString("UUID");
        QVERIFY(!uuid.empty());

        TAuditPanel panel;
        auto label = [&](const char* name) {
            return panel.findChild<QLabel*>(QStringLiteral("AUDIT_") + QLatin1String(name))->text();
        };
        QVERIFY(panel.Load("ADDRESS_KINDS", uuid));
        QVERIFY(!label("USER_NAME").isEmpty());
        QVERIFY(!label("DATETIME").isEmpty());
        QVERIFY(!label("START_DATETIME").isEmpty());
        // A value the answer lacks gives an empty label, which keeps it distinct from the text of
        // a failed request.
        QCOMPARE(label("NODE_NAME"), QString());  // not in the answer

        // The second name holds a double quote and a space, so a malformed table name has to fail
        // like an unknown one. The labels were filled by the successful load above, so the loop
        // also shows that a failure replaces old values.
        for (const char* table : {"NO_SUCH_TABLE", "ADDRESS_KINDS\" x"}) {
            QVERIFY(!panel.Load(table, uuid));
            for (const char* name : TAuditPanel::kValueNames)
                QCOMPARE(label(name), QStringLiteral("Desconocido!"));
        }
        SetCurrentClient(nullptr);
    }

    void captionsTopToBottom() {
        TAuditPanel panel;
        auto* form = qobject_cast<QFormLayout*>(panel.layout());
        QVERIFY(form);
        const std::pair<const char*, const char*> rows[] = {
            {"Usuario:", "USER_NAME"},         {"Fecha:", "DATETIME"},
            {"Computadora:", "COMPUTER_NAME"}, {"Inicio sesion:", "START_DATETIME"},
            {"Fin sesion:", "END_DATETIME"},   {"Servidor:", "NODE_NAME"},
            {"Sucursal:", "BRANCH_NAME"}};
        QCOMPARE(form->rowCount(), 7);
        for (int row = 0; row < 7; ++row) {
            auto* caption =
                qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            auto* value = form->itemAt(row, QFormLayout::FieldRole)->widget();
            QCOMPARE(caption->text(), QString::fromLatin1(rows[row].first));
            QCOMPARE(value->objectName(), QStringLiteral("AUDIT_") + rows[row].second);
        }
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    AuditPanelTest test;
    // qExec returns zero when the tests pass, and that becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "audit_panel_test.moc"
