/*
 * Builds the common window of the grid reports and the status bar that other windows with long
 * requests share. The constructor stacks the toolbar, the parameter panel, the grouping box, the
 * grid with its column chooser and the status bar. Data passes from the model through the sort
 * proxy to the grid. Toolbar actions are found by object name, through Action, and ShowStatus
 * finds the status bar in the same way, so the names are part of the interface.
 */
#include "client/reports/report_form.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "client/framework/grid_column_chooser.h"
#include "client/framework/grid_group_box.h"
#include "client/framework/grid_sort_proxy.h"
#include "client/framework/image_icons.h"
#include "client/framework/mem_table_model.h"

namespace client::reports {

namespace {

QAction* namedAction(QToolBar* bar, const char* name, const QString& text) {
    QAction* action = bar->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}  // namespace

QToolBar* BuildStatusBar(QWidget* parent) {
    auto* status = new QToolBar(QStringLiteral("Status"), parent);
    status->setObjectName(QStringLiteral("Status"));
    status->setMovable(false);
    status->setFloatable(false);
    namedAction(status, "mnuStop", QStringLiteral("Detener"))
        ->setIcon(ThemeIcon(QStringLiteral("process-stop")));
    auto* text = new QLabel(status);
    text->setObjectName(QStringLiteral("mnuStatusText"));
    status->addWidget(text);
    auto* percent = new QProgressBar(status);
    percent->setObjectName(QStringLiteral("MnuStatusPercent"));
    percent->setToolTip(QStringLiteral("Progreso"));
    // The range makes the value and the percentage the same number. Qt replaces %p and leaves the
    // lone % after it, so 42 reads "42 %".
    percent->setRange(0, 100);
    percent->setFormat(QStringLiteral("%p %"));
    percent->setMaximumWidth(200);
    status->addWidget(percent);
    // Starts hidden; ShowStatus brings it up when there is a text or a percent.
    status->hide();
    return status;
}

void ShowStatus(QWidget* window, const QString& text, double percent) {
    // A null window or one without this bar is tolerated. The parts inside are then used
    // unchecked, so a toolbar named "Status" has to come from BuildStatusBar.
    auto* status = window ? window->findChild<QToolBar*>(QStringLiteral("Status")) : nullptr;
    if (!status) return;
    status->findChild<QLabel*>(QStringLiteral("mnuStatusText"))->setText(text);
    status->setVisible(percent != 0 || !text.isEmpty());
    auto* bar = status->findChild<QProgressBar*>(QStringLiteral("MnuStatusPercent"));
    bar->setVisible(percent != 0);
    // The tests use the unrounded value: 0.4 still counts as progress and is set as 0, while 42.5
    // is set as 43. With 0 the old value stays in the bar.
    if (percent != 0) bar->setValue(static_cast<int>(std::lround(percent)));
}

TFrmBaseReport::TFrmBaseReport(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TFrmBaseReport"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    namedAction(bar, "TBTRUN", QStringLiteral("Generar Reporte"))
        ->setIcon(ThemeIcon(QStringLiteral("system-run")));
    namedAction(bar, "TBTREPORTPRINT", QStringLiteral("Imprimir"))
        ->setIcon(ThemeIcon(QStringLiteral("document-print")));
    namedAction(bar, "TBTCOLUMNS", QStringLiteral("Mostrar/Ocultar Columnas"))->setCheckable(true);
    namedAction(bar, "TBTGROUP", QStringLiteral("Mostrar Agrupación"))->setCheckable(true);
    namedAction(bar, "TBTREPORTEXCEL", QStringLiteral("Exportar a Excel"))
        ->setIcon(ThemeIcon(QStringLiteral("x-office-spreadsheet")));
    QAction* close = namedAction(bar, "TBTREPORTCLOSE", QStringLiteral("Cerrar"));
    close->setIcon(ThemeIcon(QStringLiteral("window-close")));
    connect(close, &QAction::triggered, this, &TBaseForm::CloseWindow);
    layout->addWidget(bar);

    m_params = new QWidget(this);
    m_params->setObjectName(QStringLiteral("ParamPanel"));
    // Constructed with the panel as parent, the layout installs itself there, which is why
    // layout() is valid on the next line.
    new QVBoxLayout(m_params);
    m_params->layout()->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_params);

    m_model = new TMemTableModel(this);
    m_proxy = new TGridSortProxy(this);
    m_proxy->setSourceModel(m_model);
    // Makes the proxy compare what the model returns for kSortRole instead of the display text,
    // Qt's default.
    m_proxy->setSortRole(TMemTableModel::kSortRole);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("ReportGrid"));
    m_grid->setModel(m_proxy);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // QTableView sorts at once by the header's current indicator when this is enabled, so the
    // reset below has to come after it.
    m_grid->setSortingEnabled(true);
    // Unsorted until the report or the user's layout gives an order (the
    // header's own default would sort the first column descending).
    m_grid->sortByColumn(-1, Qt::AscendingOrder);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    auto* groupBox = new TGridGroupBox(m_proxy, m_grid, this);
    groupBox->setObjectName(QStringLiteral("GroupByBox"));
    groupBox->hide();
    layout->addWidget(groupBox);
    // The column chooser sits to the right of the grid, as in the table
    // windows.
    auto* gridRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(gridRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(m_grid, 1);
    m_chooser = new TGridColumnChooser(m_grid, gridRow);
    m_chooser->hide();
    rowLayout->addWidget(m_chooser);
    layout->addWidget(gridRow, 1);
    // The lookup finds these only because the toolbar was filled above. Both start unchecked,
    // matching the hidden group box and chooser.
    QAction* group = Action("TBTGROUP");
    QAction* columns = Action("TBTCOLUMNS");
    connect(group, &QAction::toggled, groupBox, &QWidget::setVisible);
    connect(columns, &QAction::toggled, m_chooser, &QWidget::setVisible);
    // Closing the chooser from its own side unchecks the button, whose toggled signal then hides
    // the chooser. Unchecking a button already unchecked emits nothing, so the two cannot loop.
    connect(m_chooser, &TGridColumnChooser::closed, columns,
            [columns] { columns->setChecked(false); });

    m_status = BuildStatusBar(this);
    m_statusText = m_status->findChild<QLabel*>(QStringLiteral("mnuStatusText"));
    m_percent = m_status->findChild<QProgressBar*>(QStringLiteral("MnuStatusPercent"));
    layout->addWidget(m_status);
    resize(1000, 600);
}

// Searches the whole window, so it also reaches mnuStop in the status bar. Null for an unknown
// name.
QAction* TFrmBaseReport::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void TFrmBaseReport::keyPressEvent(QKeyEvent* event) {
    // F10 is consumed here even if the action is not found; it goes through the action, so key and
    // button take the same path.
    if (event->key() == Qt::Key_F10) {
        if (QAction* run = Action("TBTRUN")) run->trigger();
        return;
    }
    TBaseForm::keyPressEvent(event);  // Esc closes
}

}  // namespace client::reports
