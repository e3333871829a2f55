// The security-item catalogue against a real Server: items added, renamed
// (children follow the new key, on the server too), renumbered in tree
// order, a duplicate key refused with "YA EXISTE", a deletion shown as done
// only once the server accepted the save (the server keeps the item), and
// an item of a kind the combo does not offer keeping its stored kind.

#include "client/security/security_items.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/net/message_tools.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::security;
using namespace client::testing;

namespace {

// What stored() keeps of one server row. The strings arrive trimmed, so the tests compare them
// directly with plain literals. The order of the members matters: stored() fills them by position.
struct StoredItem {
    std::string parent;
    std::string kind;
    std::string description;
};

}  // namespace

// One server world serves the whole run, so what one test saves is still there for the tests after
// it. That is why the tests that save use keys of their own. Within a test the steps build on each
// other and cannot be reordered freely.
class SecurityItemsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    // Filled by the sink set in initTestCase() and emptied by init(). Comparing the whole vector
    // therefore also proves that nothing else was reported since the test began, while back()
    // looks at the latest message alone.
    std::vector<QString> m_messages;

    // The stored items by key, read through a second road (SECURITY_INFO).
    std::map<std::string, StoredItem> stored() {
        // A failed login or query returns this map empty, which looks the same as an empty
        // catalogue. A check that a key is absent therefore needs a check beside it that another
        // key is present.
        std::map<std::string, StoredItem> items;
        auto c = LoggedInClient(*m_world, kAdminUser, kAdminPassword);
        if (!c) return items;
        c->RequestMessage().Clear();
        c->RequestMessage().SetAsBoolean("NO_FILTER", true);
        if (!c->QueryServerSync("SECURITY_INFO", 10)) return items;
        protocol::MemTable& rows = c->ReplyMessage().Dataset(1);
        // Columns are found by name in the current row, so their order in the reply does not
        // matter. The result follows the cursor that the loop below moves.
        auto text = [&](const char* name) {
            return protocol::trimWhitespace(rows.asString(rows.fieldIndex(name)));
        };
        for (rows.first(); !rows.eof(); rows.next())
            items[text("UUID")] = {text("DEPENDS_ON_ITEM_UUID"), text("KIND_UUID"),
                                   text("DESCRIPTION")};
        return items;
    }
    // Stores one new item through the administrator's own connection.
    bool storeDirectly(const char* key, const char* description, const char* kind) {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        // The fields must be defined before open(), and a row appended before any value is set.
        protocol::MemTable& items = r.Dataset(0);
        // The order here fixes the indices used below: UUID 0, OLD_UUID 1, DESCRIPTION 2,
        // DEPENDS_ON_ITEM_UUID 3, KIND_UUID 4, ON_SYSTEM 5, and ID 6 after the loop. Indices 1 and
        // 3 are left unset, as the item has neither a former key nor a parent.
        for (const char* name :
             {"UUID", "OLD_UUID", "DESCRIPTION", "DEPENDS_ON_ITEM_UUID", "KIND_UUID", "ON_SYSTEM"})
            items.addFieldDef({name, protocol::FieldType::String, 50});
        items.addFieldDef({"ID", protocol::FieldType::Integer, 0});
        items.open();
        items.append();
        items.setString(0, key);
        items.setString(2, description);
        items.setString(4, kind);
        items.setString(5, "P");
        items.setInteger(6, 999);
        return m_admin->QueryServerSync("SECURITY_ITEMS_UPDATE", 10);
    }
    // Returns once the list has been applied, so callers can use Rows() at once; nullptr means the
    // wrong form class or no list in time. The spy is attached after OpenForm() returns, so this
    // relies on listApplied() coming later, from the event loop.
    TControlObjectSECURITY_ITEMS* open() {
        auto* c = qobject_cast<TControlObjectSECURITY_ITEMS*>(TControlObject::OpenForm(
            ClassOf<TControlObjectSECURITY_ITEMS>(), nullptr, -1, true, false));
        if (!c) return nullptr;
        QSignalSpy loaded(c, SIGNAL(listApplied()));
        if (!WaitFor([&] { return loaded.count() > 0; })) return nullptr;
        return c;
    }
    static TFrmSECURITY_ITEMS* form(TControlObjectSECURITY_ITEMS* c) {
        return qobject_cast<TFrmSECURITY_ITEMS*>(c->Form);
    }
    // Fills the editor only; the rows change when a button is clicked afterwards. The kind is an
    // index into the combo. Each letter in systems ticks its box and the remaining boxes are
    // unticked: "FP" leaves just the boxes for F and P ticked, whatever the editor held before.
    static void edit(TControlObjectSECURITY_ITEMS* c, const char* key, const char* description,
                     const char* parent, int kind, const char* systems) {
        TFrmSECURITY_ITEMS* f = form(c);
        f->ItemUUID()->setText(QString::fromLatin1(key));
        f->ItemDescription()->setText(QString::fromLatin1(description));
        f->ItemParent()->setText(QString::fromLatin1(parent));
        f->ItemType()->setCurrentIndex(kind);
        for (int i = 0; i < 8; ++i)
            f->SystemBox(i)->setChecked(std::string_view(systems).find(kSystemLetters[i]) !=
                                        std::string_view::npos);
    }
    // Finds the button by its object name, which must exist in the form. QPushButton::click() does
    // nothing on a disabled button, so a step that seems to have no effect may have met one.
    static void click(TControlObjectSECURITY_ITEMS* c, const char* name) {
        form(c)->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // Both spies exist before the action is triggered, so an answer that comes at once is not
    // missed. A refusal and a timeout both give false.
    bool save(TControlObjectSECURITY_ITEMS* c) {
        QSignalSpy saved(c, SIGNAL(saved()));
        QSignalSpy failed(c, SIGNAL(requestFailed(int)));
        form(c)->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        WaitFor([&] { return saved.count() + failed.count() > 0; });
        return saved.count() == 1;
    }
    // The pointer leads into the list that Rows() hands out, so the tests look the row up again
    // after each click or save instead of keeping it.
    const TSecurityItemRow* row(TControlObjectSECURITY_ITEMS* c, const std::string& key) {
        for (const TSecurityItemRow& r : c->Rows())
            if (r.UUID == key) return &r;
        return nullptr;
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    // QtTest calls this before each data row too, so every row of the long-text test starts with
    // no messages.
    void init() { m_messages.clear(); }

    void addRenameAndRenumber() {
        // Declared outside the block so that the window can still be closed once the control
        // pointer has gone out of scope.
        QPointer<TFrmSECURITY_ITEMS> window;
        {
            TControlObjectSECURITY_ITEMS* c = open();
            QVERIFY(c);
            window = form(c);
            QVERIFY(!c->Rows().empty());
            edit(c, "SI_TEST_PARENT", "PADRE DE PRUEBA", "", 0, "FP");
            click(c, "BTADD");
            edit(c, "SI_TEST_CHILD", "HIJO DE PRUEBA", "SI_TEST_PARENT", 3, "P");
            click(c, "BTADD");
            // A key already present is refused.
            edit(c, "SI_TEST_CHILD", "OTRO", "", 1, "P");
            click(c, "BTADD");
            // Exactly one message: the two accepted additions before it reported nothing.
            QCOMPARE(m_messages, std::vector<QString>{QStringLiteral("YA EXISTE")});
            QVERIFY(save(c));
            QCOMPARE(m_messages.back(),
                     QStringLiteral("La información se ha guardado correctamente!"));
            auto items = stored();
            // operator[] gives an empty item for a missing key, so a lost row fails the comparison
            // instead of throwing.
            QCOMPARE(items["SI_TEST_CHILD"].parent, std::string("SI_TEST_PARENT"));
            // Combo index 3, chosen when the child was added, is stored as this kind.
            QCOMPARE(items["SI_TEST_CHILD"].kind, std::string("SK_ACTION"));

            // The parent renamed: its child follows, here and on the server.
            QVERIFY(c->Focus("SI_TEST_PARENT"));
            // Focus() has loaded the row into the editor, replacing the refused "OTRO". The fields
            // not retyped below keep the row's own values.
            QCOMPARE(form(c)->ItemDescription()->text(), QStringLiteral("PADRE DE PRUEBA"));
            form(c)->ItemUUID()->setText(QStringLiteral("SI_TEST_RENAMED"));
            form(c)->ItemDescription()->setText(QStringLiteral("PADRE RENOMBRADO"));
            click(c, "BTMODIFY");
            // Checked before saving, so the child was moved in the window's own rows and not by a
            // reload.
            QCOMPARE(row(c, "SI_TEST_CHILD")->DependsOn, std::string("SI_TEST_RENAMED"));
            // Renaming onto another row's key is refused and changes nothing.
            QVERIFY(c->Focus("SI_TEST_CHILD"));
            form(c)->ItemUUID()->setText(QStringLiteral("SI_TEST_RENAMED"));
            click(c, "BTMODIFY");
            QCOMPARE(m_messages.back(), QStringLiteral("YA EXISTE"));
            QVERIFY(row(c, "SI_TEST_CHILD"));
            QVERIFY(save(c));
            items = stored();
            // The old key is gone, so the rename replaced the stored item and did not add a second
            // one.
            QVERIFY(!items.count("SI_TEST_PARENT"));
            QCOMPARE(items["SI_TEST_RENAMED"].description, std::string("PADRE RENOMBRADO"));
            QCOMPARE(items["SI_TEST_CHILD"].parent, std::string("SI_TEST_RENAMED"));

            // "Organizar indices": tree order from 1, parents before children.
            click(c, "Button1");
            std::vector<int> ids;
            // Visits a node before its children and collects the ID of its row, found by the key
            // kept in the node's data. It is a std::function because the lambda has to call
            // itself.
            std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
                ids.push_back(row(c, node->data(0, Qt::UserRole + 1).toString().toStdString())->ID);
                for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
            };
            for (int i = 0; i < form(c)->Tree()->topLevelItemCount(); ++i)
                walk(form(c)->Tree()->topLevelItem(i));
            // Equal sizes show that no row is missing from the tree, so the numbering check below
            // covers the whole catalogue.
            QCOMPARE(ids.size(), c->Rows().size());
            // The first node visited must hold 1, the second 2, and so on, without gaps. The new
            // numbers are not saved: the window closes after these checks.
            for (size_t i = 0; i < ids.size(); ++i) QCOMPARE(ids[i], static_cast<int>(i) + 1);
            QVERIFY(row(c, "SI_TEST_RENAMED")->ID < row(c, "SI_TEST_CHILD")->ID);
        }
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    void deletionShowsOnlyAfterTheServerAccepted() {
        TControlObjectSECURITY_ITEMS* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY_ITEMS> window = form(c);
        edit(c, "SI_TEST_GONE", "A BORRAR", "", 0, "P");
        click(c, "BTADD");
        // Saved first, so that the deletion concerns an item the server really has.
        QVERIFY(save(c));
        QVERIFY(c->Focus("SI_TEST_GONE"));
        click(c, "BTDELETE");
        // Marked, still listed until the server answers.
        QVERIFY(row(c, "SI_TEST_GONE") && row(c, "SI_TEST_GONE")->Deleted);
        QVERIFY(form(c)->Tree()->currentItem()->font(0).strikeOut());
        // A refused save keeps the mark: a key another client stored since
        // this window loaded cannot be inserted again.
        QVERIFY(storeDirectly("SI_TEST_CLASH", "OTRO CLIENTE", "SK_MODULE"));
        // The window loaded its list before this key was stored, so its own duplicate check cannot
        // see the clash and the refusal has to come from the server.
        edit(c, "SI_TEST_CLASH", "CHOQUE", "", 0, "P");
        click(c, "BTADD");
        QVERIFY(!save(c));
        QVERIFY(row(c, "SI_TEST_GONE") && row(c, "SI_TEST_GONE")->Deleted);
        // The clashing row dropped, the save goes through and the row goes.
        QVERIFY(c->Focus("SI_TEST_CLASH"));
        click(c, "BTDELETE");
        QVERIFY(save(c));
        QVERIFY(!row(c, "SI_TEST_GONE"));
        // The server keeps the item.
        QVERIFY(stored().count("SI_TEST_GONE"));
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A text longer than its column, typed or pasted through the field's
    // menu, stays whole in the editor; "Agregar" refuses it by name and
    // adds nothing until it fits.
    void aLongTextIsRefusedAtAddNotCut_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("pasted");
        // The caption and limit are what the refusal message must quote for that field.
        const struct {
            const char* field;
            const char* caption;
            int limit;
        } fields[] = {{"ITEM_UUID", "UUID", 22},
                      {"ITEM_DESCRIPTION", "Descripcion", 50},
                      {"ITEM_PARENT", "Padre", 22}};
        for (const auto& f : fields)
            for (bool pasted : {false, true})
                QTest::addRow("%s %s", f.field, pasted ? "menu Pegar" : "typed")
                    << QString::fromLatin1(f.field) << QString::fromLatin1(f.caption) << f.limit
                    << pasted;
    }
    void aLongTextIsRefusedAtAddNotCut() {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(int, limit);
        QFETCH(bool, pasted);
        TControlObjectSECURITY_ITEMS* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY_ITEMS> window = form(c);
        // Focus and simulated mouse and key events need a window that is really on screen; the
        // other tests do without it.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Short enough for the key column: "SI_LARGO_22T" has 12 characters against a limit of 22.
        // The UUID and parent cases share it without clashing, because this test never saves.
        const std::string key = "SI_LARGO_" + std::to_string(limit) + (pasted ? "P" : "T");
        // The other fields get values that fit, so a refusal can only concern the field under
        // test.
        edit(c, key.c_str(), "LARGO", "", 0, "P");
        auto* target = window->findChild<QLineEdit*>(field);
        QVERIFY(target);
        // One character too many: for a limit of 22, the 13 characters of key and underscore are
        // padded with ten X to 23.
        const QString text = QString::fromLatin1(key + "_").leftJustified(limit + 1, 'X');
        target->clear();
        QVERIFY(EnterText(target, text, pasted));
        QCOMPARE(target->text(), text);
        const size_t rows = c->Rows().size();
        auto* add = window->findChild<QPushButton*>(QStringLiteral("BTADD"));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8("El campo %1 admite hasta %2 "
                                                                    "caracteres: el texto escrito "
                                                                    "es más largo.")
                                                      .arg(caption)
                                                      .arg(limit)});
        // The cursor is back in the field at fault, ready for the correction.
        QCOMPARE(window->focusWidget(), target);
        QCOMPARE(c->Rows().size(), rows);
        QCOMPARE(target->text(), text);

        // End puts the cursor after the last character, so Backspace removes just one X and leaves
        // the text exactly at the limit, which must be accepted.
        QTest::keyClick(target, Qt::Key_End);
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(c->Rows().size(), rows + 1);
        const std::string fitted = text.left(limit).toStdString();
        // When the UUID is the field under test, the row is listed under the fitted text;
        // otherwise it is under the short key.
        const TSecurityItemRow* added = row(c, field == QStringLiteral("ITEM_UUID") ? fitted : key);
        QVERIFY(added);
        QCOMPARE(field == QStringLiteral("ITEM_DESCRIPTION") ? added->Description
                 : field == QStringLiteral("ITEM_PARENT")    ? added->DependsOn
                                                             : added->UUID,
                 fitted);
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    void anUnofferedKindIsKept() {
        // An item of another kind, stored by an earlier version of the table.
        QVERIFY(storeDirectly("SI_TEST_ODD", "OTRO TIPO", "SK_ODD"));

        TControlObjectSECURITY_ITEMS* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY_ITEMS> window = form(c);
        QVERIFY(c->Focus("SI_TEST_ODD"));
        // The row records that its kind is not among those offered. The combo cannot show this,
        // since it displays its first entry.
        QVERIFY(!row(c, "SI_TEST_ODD")->KindID);
        QCOMPARE(form(c)->ItemType()->currentIndex(), 0);  // the first kind shown
        // Only the description changes. Were the displayed combo entry copied into the row, the
        // save would replace SK_ODD.
        form(c)->ItemDescription()->setText(QStringLiteral("OTRO TIPO CAMBIADO"));
        click(c, "BTMODIFY");
        QVERIFY(save(c));
        QCOMPARE(stored()["SI_TEST_ODD"].kind, std::string("SK_ODD"));
        QCOMPARE(stored()["SI_TEST_ODD"].description, std::string("OTRO TIPO CAMBIADO"));
        // Picking a kind stores it.
        form(c)->ItemType()->setCurrentIndex(2);
        // The combo moves from index 0 to 2, a real choice, so this time the kind is replaced.
        // Focus() is not called again: the row is still the one being edited after the save.
        click(c, "BTMODIFY");
        QVERIFY(save(c));
        QCOMPARE(stored()["SI_TEST_ODD"].kind, std::string("SK_REPORT"));
        window->CloseWindow();
        QCoreApplication::processEvents();
    }
};

// The temporary settings are in place before the application object is built. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    SecurityItemsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "security_items_test.moc"
