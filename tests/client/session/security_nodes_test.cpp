// The permission editor's model: loading the datasets of the rights
// vocabulary, the rows written back for each kind of change, propagation,
// the denied-above walk and the item that overrules a value through the
// groups, the members a group's value does not reach, and one change
// written through a real Server.

#include "client/session/security_nodes.h"

#include <QtTest>

#include "tests/client/support/client_test_world.h"

using namespace client;
using namespace client::testing;

namespace {

using Row = std::vector<std::string>;

void fill(protocol::MemTable& t, std::vector<std::string> names, std::vector<Row> rows) {
    t.clearFieldDefs();
    for (auto& n : names) t.addFieldDef({n, protocol::FieldType::String, 50});
    t.open();
    for (auto& r : rows) {
        t.append();
        for (size_t i = 0; i < r.size(); ++i) t.setString(static_cast<int>(i), r[i]);
    }
    t.first();
}

// Two kinds; ROOT > CHILD, ROOT > LATER; ORPHAN names LATER as parent before
// LATER arrives, so it and its child GRAND are dropped. Some keys come
// blank-padded, as fixed-width key columns do.
void vocabulary(protocol::TClientServerMessage& m) {
    fill(m.Dataset(0), {"SK", "SKD", "SKDD", "SBKD", "TYPE", "ID", "SBK"},
         {{"K_MOD", "MODULO", "D_MOD_BROWSE", "CONSULTA", "ACCESS ", "1", "SK_BROWSE"},
          {"K_MOD", "MODULO", "D_MOD_NEW", "ALTA", "ACCESS", "2", "SK_NEWITEM"},
          {"K_ITEM", "ITEM", "D_ITEM_BROWSE", "CONSULTA", "ACCESS", "1", "SK_BROWSE"},
          {"K_ITEM", "ITEM", "D_ITEM_LIMIT", "LIMITE", "AMOUNT", "7", "SK_LIMIT"}});
    fill(m.Dataset(1), {"UUID", "DESCRIPTION", "PARENT", "KIND"},
         {{"ROOT", "Raiz", "      ", "K_MOD"},
          {"CHILD", "Hijo", "ROOT    ", "K_ITEM"},
          {"ORPHAN", "Huerfano", "LATER", "K_ITEM"},
          {"GRAND", "Nieto", "ORPHAN", "K_ITEM"},
          {"LATER", "Tardio", "ROOT", "K_MOD"}});
    fill(m.Dataset(2), {"UUID", "NAME", "KIND"}, {{"U1", "ANA", "U"}, {"G1", "ADMINS", "G"}});
    fill(m.Dataset(3), {"UUID", "ITEM", "USER", "KIND", "LEVEL"},
         {{"R1", "ROOT  ", "U1    ", "D_MOD_BROWSE", "G"},
          {"R2", "ROOT", "U1", "D_MOD_NEW", "I"},
          {"R3", "CHILD", "U1", "D_ITEM_BROWSE", "D"},
          {"R4", "ORPHAN", "U1", "D_ITEM_BROWSE", "G"},
          {"R5", "CHILD", "NOBODY", "D_ITEM_BROWSE", "G"},
          {"R6", "CHILD", "U1", "D_UNKNOWN", "G"}});
}

void load(TSSecurityNodes& model) {
    protocol::TClientServerMessage reply;
    vocabulary(reply);
    model.LoadFromMessage(reply);
}

// The rows SaveToMessage writes, as "ITEM USER KIND LEVEL ACTION ROW".
QStringList changes(const TSSecurityNodes& model) {
    protocol::TClientServerMessage request;
    model.SaveToMessage(request);
    protocol::MemTable& t = request.Dataset(0);
    QStringList out;
    for (t.first(); !t.eof(); t.next())
        out << QString::fromStdString(t.asString(1) + " " + t.asString(4) + t.asString(3) + " " +
                                      t.asString(2) + " " + t.asString(5) + " " + t.asString(6) +
                                      " " + t.asString(0));
    return out;
}

}  // namespace

class SecurityNodesTest : public QObject {
    Q_OBJECT

  private slots:
    void loadBuildsTheTreeAndSkipsWhatItCannotPlace() {
        TSSecurityNodes model;
        load(model);
        QCOMPARE(model.NodeKindCount(), 2);
        QCOMPARE(model.NodeKinds(0)->AccessDefCount(), 2);
        QCOMPARE(model.NodeKinds(0)->AccessDefs(0)->AccessType, SecurityAccessType::Access);
        QCOMPARE(model.NodeKinds(0)->AccessDefs(0)->ValueText(), std::string("I"));
        QCOMPARE(model.NodeKinds(1)->AccessDefs(1)->AccessType, SecurityAccessType::Amount);
        QCOMPARE(model.NodeKinds(1)->AccessDefs(1)->BasicKindId, 7);

        QCOMPARE(model.NodeCount(), 1);
        TSSecurityNode* root = model.Nodes(0);
        QCOMPARE(root->ChildCount(), 2);
        QCOMPARE(root->Children(1)->UUID, std::string("LATER"));
        QVERIFY(!model.FindNode("ORPHAN"));
        QVERIFY(!model.FindNode("GRAND"));
        QVERIFY(!model.Nodes(1));
        QVERIFY(!root->Children(-1));

        QVERIFY(!model.FindPerson("U1")->IsGroup);
        QVERIFY(model.FindPerson("G1")->IsGroup);
        // ROOT: one entry of U1 with both values loaded; CHILD: the unknown
        // person and kind detail change nothing.
        QCOMPARE(root->UserCount(), 1);
        TSSecurityUser* rootEntry = root->FindUserByUUID("U1");
        QCOMPARE(rootEntry->Accesses(0)->ValueText(), std::string("G"));
        QCOMPARE(rootEntry->Accesses(0)->RowUUID, std::string("R1"));
        TSSecurityNode* child = model.FindNode("CHILD");
        QCOMPARE(child->UserCount(), 1);
        QCOMPARE(child->Users(0)->Accesses(0)->ValueText(), std::string("D"));
        QCOMPARE(child->Users(0)->Accesses(1)->ValueText(), std::string());
        QCOMPARE(model.FindPerson("U1")->Entries.size(), size_t(2));

        QCOMPARE(TSSecurityNodes::AccessTypeOf("ACCESS"), SecurityAccessType::Access);
        QCOMPARE(TSSecurityNodes::AccessTypeOf("access"), SecurityAccessType::Other);
        QCOMPARE(TSSecurityNodes::AccessTypeOf("PERCENT"), SecurityAccessType::Percent);

        // A reload starts from nothing.
        load(model);
        QCOMPARE(model.NodeKindCount(), 2);
        QCOMPARE(model.FindPerson("U1")->Entries.size(), size_t(2));
    }

    void savesOnlyWhatChanged_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("untouched") << 0 << QStringList();
        QTest::newRow("stored value changed") << 1 << QStringList{"ROOT U1U D_MOD_NEW G U R2"};
        QTest::newRow("stored value back to inherited")
            << 2 << QStringList{"CHILD U1U D_ITEM_BROWSE I U R3"};
        QTest::newRow("stored inherited deleted after an earlier row")
            << 3 << QStringList{"ROOT U1U D_MOD_BROWSE D U R1", "ROOT U1U D_MOD_NEW  D R2"};
        QTest::newRow("new person with inherited values stored once")
            << 4 << QStringList{"LATER G1G D_MOD_BROWSE I I "};
        QTest::newRow("new person with a value") << 5 << QStringList{"LATER G1G D_MOD_BROWSE G I "};
        QTest::newRow("removed entry deletes its stored rows")
            << 6 << QStringList{"ROOT U1U D_MOD_BROWSE  D R1", "ROOT U1U D_MOD_NEW  D R2"};
        QTest::newRow("removed entry never stored") << 7 << QStringList();
    }
    void savesOnlyWhatChanged() {
        QFETCH(int, change);
        QFETCH(QStringList, rows);
        TSSecurityNodes model;
        load(model);
        TSSecurityUser* rootEntry = model.Nodes(0)->FindUserByUUID("U1");
        TSSecurityNode* later = model.FindNode("LATER");
        switch (change) {
            case 1:
                rootEntry->Accesses(1)->Value = std::string("G");
                break;
            case 2:
                model.FindNode("CHILD")->Users(0)->Accesses(0)->Value = std::string("I");
                break;
            case 3:
                rootEntry->Accesses(0)->Value = std::string("D");
                break;
            case 4:
                later->AddUserWithDefinitions(model.FindPerson("G1"));
                break;
            case 5:
                later->AddUserWithDefinitions(model.FindPerson("G1"))->Accesses(0)->Value =
                    std::string("G");
                break;
            case 6:
                rootEntry->MarkRemoved(false);
                break;
            case 7:
                later->AddUserWithDefinitions(model.FindPerson("G1"))->MarkRemoved(false);
                break;
        }
        const QStringList written = changes(model);
        QVERIFY2(written == rows, qPrintable(written.join(QLatin1Char('|'))));
    }

    void propagationAndDeniedAbove() {
        TSSecurityNodes model;
        load(model);
        TSSecurityNode* root = model.Nodes(0);
        TSSecurityUser* rootEntry = root->FindUserByUUID("U1");
        TSSecurityNode* child = model.FindNode("CHILD");
        TSSecurityNode* later = model.FindNode("LATER");

        // Root item: never denied from above; no entry above: denied.
        QVERIFY(!rootEntry->Accesses(0)->DeniedAbove());
        TSSecurityUser* group = later->AddUserWithDefinitions(model.FindPerson("G1"));
        QVERIFY(group->Accesses(0)->DeniedAbove());
        QVERIFY(!child->Users(0)->Accesses(1)->DeniedAbove());  // an amount is never denied

        // Removed below, then propagated: back, with the browse value copied
        // and the amount (no counterpart on the root) left alone.
        rootEntry->MarkRemoved(true);
        QVERIFY(child->Users(0)->Removed);
        rootEntry->Removed = false;
        rootEntry->Accesses(0)->Value = std::string("D");
        rootEntry->PropagateDown();
        QVERIFY(!child->Users(0)->Removed);
        QCOMPARE(child->Users(0)->Accesses(0)->ValueText(), std::string("D"));
        QCOMPARE(child->Users(0)->Accesses(1)->ValueText(), std::string());
        TSSecurityUser* created = later->FindUserByUUID("U1");
        QVERIFY(created);
        QCOMPARE(created->Accesses(0)->ValueText(), std::string("D"));
        QCOMPARE(created->Accesses(1)->ValueText(), std::string("I"));
        QVERIFY(created->Accesses(0)->DeniedAbove());
        rootEntry->Accesses(0)->Value = std::string("G");
        QVERIFY(!created->Accesses(0)->DeniedAbove());
    }

    // The item above that overrules a value, resolved as the login resolves
    // rights: an "I" above with no group granting overrules (the case the
    // editor once showed as editable); a group that grants above lets it
    // through; a denying group overrules whatever another grants.
    void theOverrulingItemFollowsTheGroupsAbove() {
        protocol::TClientServerMessage reply;
        vocabulary(reply);
        fill(reply.Dataset(2), {"UUID", "NAME", "KIND"},
             {{"U1", "ANA", "U"},
              {"G1", "ADMINS", "G"},
              {"G2", "OTROS", "G"},
              {"G3", "TODOS", "G"}});
        fill(reply.Dataset(4), {"PARENT", "CHILD", "KIND"},
             {{"G1", "U1", "U"}, {"G3", "G2", "G"}, {"NOBODY", "U1", "U"}});
        TSSecurityNodes model;
        model.LoadFromMessage(reply);
        QCOMPARE(model.FindPerson("U1")->ParentGroups.size(), size_t(1));
        TSSecurityNode* root = model.FindNode("ROOT");
        TSSecurityNode* later = model.FindNode("LATER");
        // U1's own "I" for "ALTA" on ROOT, its group silent: ROOT overrules.
        TSSecurityUser* below = later->AddUserWithDefinitions(model.FindPerson("U1"));
        below->Accesses(1)->Value = std::string("G");
        QCOMPARE(below->Accesses(1)->OverrulingNode(), root);
        QVERIFY(below->Accesses(1)->DeniedAbove());
        // "CONSULTA" is granted on ROOT by U1's own "G".
        QVERIFY(!below->Accesses(0)->OverrulingNode());
        // The group grants "ALTA" on ROOT: U1's "I" there takes it.
        TSSecurityUser* groupAbove = root->AddUserWithDefinitions(model.FindPerson("G1"));
        groupAbove->Accesses(1)->Value = std::string("G");
        QVERIFY(!below->Accesses(1)->OverrulingNode());
        // ... unless U1 itself denies there.
        root->FindUserByUUID("U1")->Accesses(1)->Value = std::string("D");
        QCOMPARE(below->Accesses(1)->OverrulingNode(), root);
        root->FindUserByUUID("U1")->Accesses(1)->Value = std::string("I");
        // A removed entry above counts as none.
        groupAbove->Removed = true;
        QCOMPARE(below->Accesses(1)->OverrulingNode(), root);
        groupAbove->Removed = false;
        // A group with a parent group inherits through it: G2 below, the
        // parent G3 granting on ROOT.
        TSSecurityUser* g2 = later->AddUserWithDefinitions(model.FindPerson("G2"));
        QCOMPARE(g2->Accesses(1)->OverrulingNode(), root);
        root->AddUserWithDefinitions(model.FindPerson("G3"))->Accesses(1)->Value = std::string("G");
        QVERIFY(!g2->Accesses(1)->OverrulingNode());
    }

    // A group's value is applied by the server per member: the members it
    // does not reach are those an item above does not grant, their own
    // values counting, each named once with the first such item; members
    // reached through a member group count, and a user's value names none.
    void aGroupValueNamesTheMembersAnItemAboveStops() {
        protocol::TClientServerMessage reply;
        vocabulary(reply);
        fill(reply.Dataset(2), {"UUID", "NAME", "KIND"},
             {{"U1", "ANA", "U"}, {"U2", "LUIS", "U"}, {"G1", "ADMINS", "G"}, {"G2", "SUB", "G"}});
        fill(reply.Dataset(4), {"PARENT", "CHILD", "KIND"},
             {{"G1", "U1", "U"}, {"G1", "G2", "G"}, {"G2", "U2", "U"}, {"G2", "U1", "U"}});
        TSSecurityNodes model;
        model.LoadFromMessage(reply);
        TSSecurityNode* root = model.FindNode("ROOT");
        TSSecurityNode* later = model.FindNode("LATER");
        TSSecurityPerson* u1 = model.FindPerson("U1");
        TSSecurityPerson* u2 = model.FindPerson("U2");
        TSSecurityUser* below = later->AddUserWithDefinitions(model.FindPerson("G1"));
        using Overruled = std::vector<std::pair<const TSSecurityPerson*, const TSSecurityNode*>>;
        // "CONSULTA": U1 granted on ROOT by its own "G", U2 by nothing.
        QCOMPARE(below->Accesses(0)->OverruledMembers(), (Overruled{{u2, root}}));
        // "ALTA": U1's own "I" there and no group granting: both stopped.
        QCOMPARE(below->Accesses(1)->OverruledMembers(), (Overruled{{u1, root}, {u2, root}}));
        // The member group grants "ALTA" on ROOT: both reached.
        root->AddUserWithDefinitions(model.FindPerson("G2"))->Accesses(1)->Value = std::string("G");
        QVERIFY(below->Accesses(1)->OverruledMembers().empty());
        // A user's own value names nobody.
        QVERIFY(later->AddUserWithDefinitions(u2)->Accesses(0)->OverruledMembers().empty());
    }

    void oneChangeWrittenThroughTheServer() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        auto loadModel = [&](TSSecurityNodes& model) {
            c->RequestMessage().Clear();
            if (!c->QueryServerSync("SECURITY_INFO", 10)) return false;
            model.LoadFromMessage(c->ReplyMessage());
            return true;
        };
        TSSecurityNodes model;
        QVERIFY(loadModel(model));
        QVERIFY(model.NodeCount() > 0);
        QVERIFY(model.PersonCount() > 0);
        QVERIFY(changes(model).isEmpty());

        // The first item with an access definition gets a person it did not list.
        TSSecurityNode* node = model.Nodes(0);
        QVERIFY(node && node->Kind && node->Kind->AccessDefCount() > 0);
        QCOMPARE(node->Kind->AccessDefs(0)->AccessType, SecurityAccessType::Access);
        TSSecurityPerson* person = nullptr;
        for (int i = 0; i < model.PersonCount() && !person; ++i)
            if (!node->FindUserOf(model.Persons(i))) person = model.Persons(i);
        QVERIFY(person);
        node->AddUserWithDefinitions(person)->Accesses(0)->Value = std::string("G");
        QCOMPARE(changes(model).size(), 1);
        c->RequestMessage().Clear();
        model.SaveToMessage(c->RequestMessage());
        QVERIFY(c->QueryServerSync("SECURITY_UPDATE", 10));

        TSSecurityNodes again;
        QVERIFY(loadModel(again));
        QVERIFY(changes(again).isEmpty());
        TSSecurityUser* stored = again.FindNode(node->UUID)->FindUserByUUID(person->UUID);
        QVERIFY(stored);
        QCOMPARE(stored->Accesses(0)->ValueText(), std::string("G"));
        QVERIFY(!stored->Accesses(0)->RowUUID.empty());

        // Changed once more: one update of that row, nothing else.
        stored->Accesses(0)->Value = std::string("D");
        QCOMPARE(
            changes(again),
            QStringList{QString::fromStdString(
                node->UUID + " " + person->UUID + (person->IsGroup ? "G" : "U") + " " +
                stored->Accesses(0)->KindDetailUUID + " D U " + stored->Accesses(0)->RowUUID)});
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QCoreApplication app(argc, argv);
    SecurityNodesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "security_nodes_test.moc"
