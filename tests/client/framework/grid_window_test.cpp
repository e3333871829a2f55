// The grid window's navigation bar, its window settings, the column chooser
// and the group-by bar, offscreen against a real Server with the phone
// kinds and countries catalogues: the navigation items run what their buttons run and hide
// with them, the "Contextual" group shows only when the controller offers
// something there, and the window comes back as the user left it.

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include "client/framework/grid_column_chooser.h"
#include "client/framework/grid_form.h"
#include "client/framework/grid_group_box.h"
#include "client/framework/grid_sort_proxy.h"
#include "client/framework/grid_window_settings.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/nav_bar.h"
#include "client/session/sys_config_cache.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/table_declaration.h"
#include "tests/client/support/client_test_session.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

class NamedAction : public TcustomContextualAction {
  public:
    explicit NamedAction(TControlObject* owner) : TcustomContextualAction(owner) {
        OnExecute = [this](QObject*) { ++runs; };
    }
    int runs = 0;
};

// The phone kinds under a settings key of their own, with no add button and
// two contextual actions.
class TControlObjectPHONE_KINDS_ACTIONS final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectPHONE_KINDS_ACTIONS";
    TControlObjectPHONE_KINDS_ACTIONS() : TControlObject(kClassName) {
        DeclareTable(*this, {"PHONE_KINDS", "SI_PHONE_TYPES", "Tipos de telefonos", "Modificar",
                             "Agregar", 1370, &TFrmDetallePHONE_KINDS});
        AddTextField("DESCRIPTION", "Descripción");
        ButtonMask &= static_cast<TButtonMask>(~button_mask::kAdd);
        Actions.Add<NamedAction>(this).Caption = QStringLiteral("Crear feriados");
        Actions.Add<NamedAction>(this).Caption = QStringLiteral("Descargar eventos");
    }
};

TControlObject* browsePhoneKinds() {
    return TControlObject::Browse(ClassOf<TControlObjectPHONE_KINDS>(), &TFrmDetallePHONE_KINDS, -1,
                                  false);
}

// The countries: a grid of four columns.
TControlObject* browseCountries() {
    return TControlObject::Browse(ClassOf<TControlObjectADDRESS_COUNTRY>(),
                                  &TFrmDetalleADDRESS_COUNTRY, -1, false);
}

QAction* action(const TControlObject* co, const char* name) {
    return co->Form->findChild<QAction*>(QString::fromLatin1(name));
}

TNavBarGroup* group(const TControlObject* co, const char* name) {
    return co->Form->findChild<TNavBarGroup*>(QString::fromLatin1(name));
}

// Closes the window (which saves its layout) and waits until it is gone.
bool closed(TControlObject* co) {
    QPointer<QWidget> form = co->Form;
    co->Form->CloseWindow();
    return WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
    });
}

}  // namespace

class GridWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<Session> m_session;

  private slots:
    void initTestCase() {
        SetMessageSink([](const QString&, const QString&) {});
        SetConfirmationSink([](const QString&) { return true; });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_session = std::make_unique<Session>(*m_world);
        QVERIFY(m_session->loggedIn);
        for (const char* kind : {"Celular", "Fijo", "Fax"})
            QVERIFY(!m_session->add("PHONE_KINDS_ADD", {{"DESCRIPTION", kind}}).empty());
    }
    void cleanupTestCase() {
        m_session.reset();
        m_world.reset();
    }

    void navigationItemsRunWhatTheirButtonsRun() {
        TControlObject* co = browsePhoneKinds();
        QVERIFY(co);
        QVERIFY(WaitFor([&] { return co->GridDataSet && co->Model->rowCount() >= 3; }));
        const struct {
            const char* name;
            const char* caption;
        } items[] = {{"ACTADD", "Agregar"},       {"ACTMODIFY", "Modificar"},
                     {"ACTDELETE", "Borrar"},     {"ACTFIRST", "Primero"},
                     {"ACTPREVIOUS", "Anterior"}, {"ACTNEXT", "Siguiente"},
                     {"ACTLAST", "Ultimo"},       {"ACTPRINTPREVIEW", "Imprimir"},
                     {"ACTREFRESH", "Refrescar"}, {"ACTCLOSE", "Cerrar"}};
        TNavBarGroup* standard = group(co, kNavStandardGroupName);
        QVERIFY(standard);
        QCOMPARE(standard->Caption(), QStringLiteral("Estandar"));
        for (const auto& item : items) {
            QAction* a = action(co, item.name);
            QVERIFY2(a && standard->actions().contains(a), item.name);
            QCOMPARE(a->text(), QString::fromUtf8(item.caption));
            QVERIFY2(a->isVisible() && a->isEnabled(), item.name);
        }

        // Shown, the grid keeps its room above the frame beside the bar.
        m_session->main->resize(1000, 640);
        m_session->main->show();
        QVERIFY(WaitFor([&] { return co->GridView->isVisible(); }));
        QVERIFY(WaitFor([&] { return co->GridView->height() >= 150; }, 3000));
        QVERIFY(group(co, kNavStandardGroupName)->isVisible());

        QSignalSpy lists(co, &TControlObject::listApplied);
        action(co, "ACTREFRESH")->trigger();
        QVERIFY(WaitFor([&] { return lists.count() == 1; }));
        action(co, "ACTLAST")->trigger();
        QCOMPARE(co->GridView->currentIndex().row(), co->Model->rowCount() - 1);
        action(co, "ACTFIRST")->trigger();
        QCOMPARE(co->GridView->currentIndex().row(), 0);
        action(co, "ACTADD")->trigger();
        QVERIFY(WaitFor([&] { return m_session->editWindow() != nullptr; }));
        m_session->editWindow()->CloseWindow();
        QVERIFY(WaitFor([&] { return m_session->editWindow() == nullptr; }));

        // Nothing contextual for a catalogue: the group is not shown.
        QVERIFY(group(co, kNavContextualGroupName)->isHidden());
        QVERIFY(closed(co));
    }

    void maskAndActionsShapeTheBar() {
        TControlObject* co = TControlObject::Browse(ClassOf<TControlObjectPHONE_KINDS_ACTIONS>(),
                                                    &TFrmDetallePHONE_KINDS, -1, false);
        QVERIFY(co);
        QVERIFY(WaitFor([&] { return co->GridDataSet != nullptr; }));
        QVERIFY(!action(co, "ACTADD")->isVisible());
        QVERIFY(!action(co, "TBTADD")->isVisible());
        QVERIFY(action(co, "ACTMODIFY")->isVisible());

        TNavBarGroup* contextual = group(co, kNavContextualGroupName);
        QVERIFY(!contextual->isHidden());
        QCOMPARE(contextual->Caption(), QStringLiteral("Contextual"));
        QStringList shown;
        for (QAction* a : contextual->actions())
            if (a->isVisible()) shown << a->text();
        // The slots stay hidden for behaviour 2; the two actions show.
        QCOMPARE(shown, (QStringList{"Crear feriados", "Descargar eventos"}));
        contextual->actions().last()->trigger();
        QCOMPARE(static_cast<NamedAction*>(co->Actions.Items(1))->runs, 1);
        QCOMPARE(static_cast<NamedAction*>(co->Actions.Items(0))->runs, 0);
        QVERIFY(closed(co));
    }

    void windowComesBackAsLeft() {
        TControlObject* co = browseCountries();
        QVERIFY(WaitFor([&] { return co->GridDataSet != nullptr; }));
        auto* form = qobject_cast<TFrmGrilla*>(co->Form);
        QVERIFY(!form->FramePanel()->isHidden());
        QVERIFY(form->GroupBox()->isHidden());

        action(co, "TBTDETAIL")->trigger();  // the frame panel goes
        QVERIFY(form->FramePanel()->isHidden());
        action(co, "TBTGRID")->trigger();  // refused: never both hidden, the button stays down
        QVERIFY(!form->PanelGrilla()->isHidden());
        QVERIFY(action(co, "TBTGRID")->isChecked() && co->GridVisible);
        form->FindColumn()->setCurrentIndex(1);
        action(co, "mnuShowGroupBox")->trigger();
        action(co, "mnuConfigurarGrilla")->trigger();
        QVERIFY(!form->ColumnChooser()->isHidden());
        QListWidget* list = form->ColumnChooser()->Columns();
        QCOMPARE(list->count(), 4);
        const int hidden = list->item(1)->data(Qt::UserRole).toInt();
        list->item(1)->setCheckState(Qt::Unchecked);
        QVERIFY(co->GridView->isColumnHidden(hidden));
        const int grouped = 0;
        form->GroupBox()->GroupColumnBox()->setCurrentIndex(grouped + 1);
        QCOMPARE(form->SortProxy()->GroupColumn(), grouped);
        QVERIFY(co->GridView->itemDelegateForColumn(grouped));  // captions painted there
        const std::string groupedField = co->Model->Columns()[grouped].Field;
        const std::string hiddenField = co->Model->Columns()[hidden].Field;
        QVERIFY(closed(co));

        co = browseCountries();
        QVERIFY(WaitFor([&] { return co->GridDataSet != nullptr; }));
        form = qobject_cast<TFrmGrilla*>(co->Form);
        QVERIFY(form->FramePanel()->isHidden());
        QVERIFY(!co->DetailVisible);
        QVERIFY(!action(co, "TBTDETAIL")->isChecked());
        QCOMPARE(form->FindColumn()->currentIndex(), 1);
        QVERIFY(!form->GroupBox()->isHidden());
        QVERIFY(action(co, "mnuShowGroupBox")->isChecked());
        QVERIFY(!form->ColumnChooser()->isHidden());
        QVERIFY(co->GridView->isColumnHidden(hidden));
        QCOMPARE(form->SortProxy()->GroupColumn(), grouped);
        QCOMPARE(form->GroupBox()->GroupColumnBox()->currentIndex(), grouped + 1);
        co->Settings->SelectKey(co->SettingsKey + "/Default");
        QVERIFY(QString::fromStdString(co->Settings->ReadString(hiddenField)).contains("Vis:0;"));
        QVERIFY(
            QString::fromStdString(co->Settings->ReadString(groupedField)).contains("GrpIdx:0;"));

        // A select window's panels are not the browse window's choice.
        co->Mode = TControlObjectMode::Select;
        co->DetailVisible = true;
        SaveGridWindowSettings(*co);
        QVERIFY(co->Settings->ReadBool("DetailNoVisible"));
        co->Mode = TControlObjectMode::Browse;
        co->DetailVisible = false;

        // The other way round: the frame back, the grid away.
        action(co, "TBTDETAIL")->trigger();
        action(co, "TBTGRID")->trigger();
        QVERIFY(form->PanelGrilla()->isHidden() && !form->FramePanel()->isHidden());
        action(co, "mnuShowGroupBox")->trigger();
        form->ColumnChooser()->close();  // closing the tool window releases its button
        QVERIFY(!action(co, "mnuConfigurarGrilla")->isChecked());
        QVERIFY(closed(co));

        co = browseCountries();
        QVERIFY(WaitFor([&] { return co->GridDataSet != nullptr; }));
        form = qobject_cast<TFrmGrilla*>(co->Form);
        QVERIFY(form->PanelGrilla()->isHidden());
        QVERIFY(!form->FramePanel()->isHidden());
        QVERIFY(!co->GridVisible && co->DetailVisible);
        QVERIFY(form->GroupBox()->isHidden());
        QVERIFY(form->ColumnChooser()->isHidden());
        QVERIFY(closed(co));
    }

    void aFrameShownAgainAsksForItsRecord() {
        TControlObject* co = browsePhoneKinds();
        QVERIFY(WaitFor([&] { return co->GridDataSet && co->Model->rowCount() >= 3; }));
        QVERIFY(!co->CurrentUUID.empty());
        action(co, "TBTDETAIL")->trigger();  // away
        QSignalSpy records(co, &TControlObject::recordApplied);
        action(co, "TBTDETAIL")->trigger();  // back: the row may have changed meanwhile
        QVERIFY(WaitFor([&] { return records.count() == 1; }));
        QVERIFY(closed(co));
    }

    void groupingKeepsGroupsTogether() {
        // Rows come out ordered by the group column first, the sorted
        // column inside each group.
        TMemTableModel model;
        TGridSortProxy proxy;
        proxy.setSourceModel(&model);
        proxy.setSortRole(TMemTableModel::kSortRole);
        protocol::MemTable table;
        table.addFieldDef({"KIND", protocol::FieldType::String, 10});
        table.addFieldDef({"NAME", protocol::FieldType::String, 10});
        table.open();
        const std::pair<const char*, const char*> rows[] = {
            {"B", "x"}, {"A", "z"}, {"B", "a"}, {"A", "b"}};
        for (const auto& [kind, name] : rows) {
            table.append();
            table.setString(0, kind);
            table.setString(1, name);
        }
        TGridColumn kind;
        kind.Field = "KIND";
        kind.Caption = "Tipo";
        TGridColumn name;
        name.Field = "NAME";
        name.Caption = "Nombre";
        model.SetColumns({kind, name});
        model.SetTable(&table);
        proxy.SetGroupColumn(0);
        proxy.sort(1, Qt::AscendingOrder);
        QStringList order;
        for (int r = 0; r < proxy.rowCount(); ++r)
            order << proxy.index(r, 0).data().toString() + proxy.index(r, 1).data().toString();
        QCOMPARE(order, (QStringList{"Ab", "Az", "Ba", "Bx"}));
        QStringList captions;
        for (int r = 0; r < proxy.rowCount(); ++r) captions << GroupCaptionOf(proxy.index(r, 0));
        QCOMPARE(captions, (QStringList{"A (2)", "", "B (2)", ""}));
        proxy.SetGroupColumn(5);  // out of range: no grouping
        QCOMPARE(proxy.GroupColumn(), -1);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    GridWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_window_test.moc"
