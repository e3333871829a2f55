/*
 * Builds the attendance window and drives it: pickers of employees, groups and sectors on the
 * left, the focused employee's days, totals and observations on the right. The pickers' reply, a
 * changed date or option, a newly focused row or a matching push leads to RequestCurrentEmployee,
 * and its answer fills the grids in reportReceived. A ticked group or sector goes through a short
 * timer to another request, whose reply sets the employees' ticks anew. Printing and both exports
 * have the chosen employees computed in one blocking request and pass the rows on. These paths
 * share m_listLocked and m_busy, which keep changes made by the code from being taken as the
 * user's.
 */
#include "client/reports/attendance_report.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/framework/image_icons.h"
#include "client/framework/lookup_records.h"
#include "client/framework/window_openers.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/reports/attendance_excel.h"
#include "client/reports/attendance_print.h"
#include "client/reports/attendance_rows.h"
#include "client/reports/attendance_rows_model.h"
#include "client/reports/base_report.h"
#include "client/reports/payroll_database.h"
#include "client/reports/report_form.h"
#include "client/staff/punch_card.h"
#include "protocol/ascii.h"

namespace client::reports {

namespace {

using Kind = TAttendanceRowsModel::Kind;

// The pickers and the group members wait the first of these, one employee's report the second, and
// the blocking request for all the chosen employees the third, the longest because it covers a
// whole list at once.
constexpr int kInfoTimeout = 2;
constexpr int kReportTimeout = 120;
constexpr int kListTimeout = 360;
constexpr char kDoneText[] = "Proceso completado.";
constexpr char kPayrollErrorText[] = "Error al pasar información:";

// Pushes that tell of a new or changed punch. ServerNotification puts the incoming name in upper
// case before it searches here, so an entry with a lower-case letter would not match.
constexpr std::array<const char*, 3> kPunchPushes = {
    "EMPLOYEE_ACCESSES_ADD", "EMPLOYEE_ACCESSES_UPDATE", "MULTI_CLOCK_POST_EVENT"};

// The day grid's columns: the model 0 hour columns and "Excedente" are
// shown by the reply's report model.
std::vector<TAttendanceRowsModel::Column> dayColumns() {
    // The day grid and its footer are both made from this list, and widths and hidden columns are
    // carried from one to the other by position, so the two must keep the same order. The field
    // names matter too: showModelColumns, updateFooter and editPunch find their columns by them.
    std::vector<TAttendanceRowsModel::Column> c{
        {"DAY_DATE", QStringLiteral("Fecha"), Kind::DayDate}};
    // Gives ENTS_1, EXITS_1 and so on up to ENTS_4, EXITS_4. editPunch takes the last character of
    // the name as the number of the pair, so the numbers have to stay at one digit.
    for (int n = 1; n <= 4; ++n) {
        const std::string i = std::to_string(n);
        c.push_back({"ENTS_" + i, QStringLiteral("Entrada"), Kind::Centered});
        c.push_back({"EXITS_" + i, QStringLiteral("Salida"), Kind::Centered});
    }
    c.push_back({"TOTAL", QStringLiteral("Normal"), Kind::Clock});
    c.push_back({"TOTAL_PREENTHORA", QStringLiteral("Extra Prehora"), Kind::Clock});
    c.push_back({"TOTAL_POSSALHORA", QStringLiteral("Extra Poshora"), Kind::Clock});
    c.push_back({"TOTAL_POSENTHORA", QStringLiteral("Entrada Tarde"), Kind::Clock});
    c.push_back({"TOTAL_PRESALHORA", QStringLiteral("Salida Temprano"), Kind::Clock});
    c.push_back({"TOTAL_EXCEDENTES", QStringLiteral("Excedente"), Kind::Clock});
    c.push_back({"TOTAL_TOTAL", QStringLiteral("TOTAL"), Kind::Clock});
    c.push_back({"MISSES", QStringLiteral("AUSENTE"), Kind::Centered});
    return c;
}

// Shown for report model 0 and hidden for any other. TOTAL_EXCEDENTES is handled apart, as it
// shows for model 1 alone; a model that is neither 0 nor 1 hides all five columns.
constexpr std::array<const char*, 4> kModel0Fields = {"TOTAL_PREENTHORA", "TOTAL_POSSALHORA",
                                                      "TOTAL_POSENTHORA", "TOTAL_PRESALHORA"};

// The model is set here, before anyone connects to the grid: setModel gives the view a new
// selection model, and FrameCreated connects to the one it finds. NoEditTriggers stops text
// editors only; a click on a check box still reaches the delegate and ticks the row.
QTableView* makeGrid(QWidget* parent, const char* name, TAttendanceRowsModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// Adding the content to this layout makes it a child of the box. A grid that was created with a
// splitter as parent leaves the splitter that way, and the captioned box takes its place as the
// pane.
QWidget* captioned(const QString& caption, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(caption, box);
    // The buddy makes the letter after "&" in the caption a shortcut: Alt with that letter moves
    // the focus to the grid.
    label->setBuddy(content);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return box;
}

// The object name is the only link between the button and its work: FrameCreated finds the action
// by it and connects the handler. A name changed here must be changed there too.
QAction* namedAction(QToolBar* bar, const char* name, const QString& text, const char* icon,
                     const QString& tip) {
    QAction* action = bar->addAction(ThemeIcon(QString::fromLatin1(icon)), text);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(tip);
    return action;
}

// Space ticks or unticks the focused row of a picker, whichever cell of
// the row has the focus.
class TickOnSpace final : public QObject {
  public:
    // The grid is the parent, so the filter is deleted with it and nobody has to keep the pointer
    // returned by new. It also means that m_grid is valid for as long as events arrive.
    explicit TickOnSpace(QTableView* grid) : QObject(grid), m_grid(grid) {
        grid->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Whatever is not a press of Space on the grid itself goes on to the grid, so arrows,
        // typing and the mouse work as usual.
        if (watched != m_grid || event->type() != QEvent::KeyPress ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space)
            return false;
        const int row = m_grid->currentIndex().row();
        if (row < 0) return false;
        QAbstractItemModel* model = m_grid->model();
        // The check is in column 0 of each picker, so the row of the focused cell is all that is
        // needed. The write goes through setData with the check role, the same way a delegate does
        // it.
        const QModelIndex check = model->index(row, 0);
        const bool ticked = model->data(check, Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(check, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        // True swallows the key. If it went on while column 0 had the focus, the view's own
        // delegate would flip the same box again and the tick would end as it began.
        return true;
    }

  private:
    QTableView* m_grid;
};

TBaseForm* createWindow(QWidget* parent) {
    return new TFrmATTENDANCE_REPORT(parent);
}

// Reads the server's bytes as Latin-1, one byte for each character, and passes the size, so the
// text does not end at a zero byte.
QString wire(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The day of a pushed punch, its card and (when the push names him) the
// employee who held the card then, from push dataset 0 or the message's own
// fields; false when the push carries neither.
bool pushedPunch(protocol::TClientServerMessage& message, int64_t& card, QDate& day,
                 QString& employee) {
    // Only the first row of the dataset is looked at. When it has a card the answer is settled
    // here, and a row with a card but no readable date gives false without trying the message's
    // fields; when it has none, the fields below are tried.
    if (message.DatasetCount() > 0) {
        protocol::MemTable& rows = message.Dataset(0);
        const int cardField = rows.fieldIndex("CARD_NUMBER");
        const int date = rows.fieldIndex("ACCESS_DATETIME_DATE");
        const int full = rows.fieldIndex("ACCESS_DATETIME");
        const int holder = rows.fieldIndex("EMPLOYEE_UUID");
        if (rows.rowCount() > 0 && HasCell(rows, 0, cardField)) {
            card = rows.cellAsInteger(0, cardField);
            // The separate date field comes first, and the full date and time serves when that
            // cell is empty. The employee is filled only if the row names one, so the caller's
            // string otherwise stays as it was.
            day = HasCell(rows, 0, date) ? CellDate(rows, 0, date) : CellDate(rows, 0, full);
            if (HasCell(rows, 0, holder)) employee = CellText(rows, 0, holder).trimmed();
            return day.isValid();
        }
    }
    // This form of the push names no employee, so the caller can match it by card alone.
    if (!message.HasParam("CARD_NUMBER")) return false;
    card = message.GetAsInteger("CARD_NUMBER");
    if (message.HasParam("ACCESS_DATETIME_DATE"))
        day = FromWireDate(message.GetAsDateTime("ACCESS_DATETIME_DATE"));
    else if (message.HasParam("ACCESS_DATETIME"))
        day = FromWireDate(message.GetAsDateTime("ACCESS_DATETIME"));
    return day.isValid();
}

// The active cards of each employee of the pickers' list, which gives an
// employee once per active card.
QHash<QString, QSet<qint64>> cardsByEmployee(const protocol::MemTable& rows) {
    // Rows (A, 10), (A, 11), (B, 12) give A the cards 10 and 11 and B the card 12. A table that is
    // not open, or lacks one of the two columns, gives an empty map; a punch push then refreshes
    // the report only when it names the employee.
    QHash<QString, QSet<qint64>> cards;
    const int uuid = rows.fieldIndex("UUID");
    const int card = rows.fieldIndex("CARD_NUMBER");
    if (!rows.active() || uuid < 0 || card < 0) return cards;
    for (size_t row = 0; row < rows.rowCount(); ++row)
        if (HasCell(rows, row, card))
            cards[CellText(rows, row, uuid).trimmed()].insert(rows.cellAsInteger(row, card));
    return cards;
}

// The employees by name, then by key: one order at every load, whatever
// order the server's rows come in (a tick placed by position stays on its
// person).
protocol::MemTable sortedByName(protocol::MemTable rows) {
    // The table comes by value, so the caller can move it in. It goes back unchanged when it is
    // not open or has no name or key column to sort by.
    const int name = rows.fieldIndex("NAME");
    const int uuid = rows.fieldIndex("UUID");
    if (!rows.active() || name < 0 || uuid < 0) return rows;
    std::vector<size_t> order(rows.rowCount());
    std::iota(order.begin(), order.end(), size_t(0));
    // Row numbers are sorted, not rows. Names are compared without regard to case and equal names
    // by key: "perez" with key k2, "Alba" with k3 and "Perez" with k1, in that order, give 1, 2,
    // 0. Rows with both equal keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int byName = CellText(rows, a, name)
                               .trimmed()
                               .compare(CellText(rows, b, name).trimmed(), Qt::CaseInsensitive);
        if (byName != 0) return byName < 0;
        return CellText(rows, a, uuid).trimmed() < CellText(rows, b, uuid).trimmed();
    });
    // The rows are copied in the new order into a table with the same fields, so field positions
    // stay valid. Null cells are left unset, so that an employee without a file number, for
    // instance, is not given a value by the copy.
    protocol::MemTable sorted;
    for (const protocol::FieldDef& def : rows.fieldDefs()) sorted.addFieldDef(def);
    sorted.open();
    sorted.reserveRows(rows.rowCount());
    for (const size_t from : order) {
        sorted.append();
        for (int f = 0; f < rows.fieldCount(); ++f)
            if (!rows.isNull(from, f)) sorted.setCell(sorted.recNo(), f, rows.cell(from, f));
    }
    // The appends left the cursor on the last row; this puts it back at the start for whoever
    // receives the table.
    sorted.first();
    return sorted;
}

}  // namespace

// The controller's constructor puts this object in FormClass, which is how the shared window code
// comes to create this window through createWindow.
const TFormClass TFrmATTENDANCE_REPORT_CLASS{"TFrmATTENDANCE_REPORT", &createWindow};

// --- the window

TFrmATTENDANCE_REPORT::TFrmATTENDANCE_REPORT(QWidget* parent) : TBaseForm(parent) {
    // Only the widgets and the links between them are made here; nothing is asked of the server.
    // The controller connects the rest in FrameCreated, and several widgets are found again by the
    // object names given below.
    setObjectName(QStringLiteral("TFrmATTENDANCE_REPORT"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(22, 22));
    QAction* print =
        namedAction(bar, "TBTATTPRINT", QStringLiteral("Imprimir Reporte"), "document-print",
                    QStringLiteral("Imprime los empleados marcados (Ctrl+P)"));
    print->setShortcut(QKeySequence::Print);
    QAction* excel =
        namedAction(bar, "TBTATTEXCEL", QStringLiteral("Exportar a Excel"), "x-office-spreadsheet",
                    QStringLiteral("Exporta los empleados marcados a un libro de Excel"));
    excel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    namedAction(bar, "TBTATTPAYROLL", QStringLiteral("Exportar a Sueldos"), "document-send",
                QStringLiteral("Pasa los totales del período a la liquidación de Sueldos"));
    bar->addSeparator();
    QAction* close = namedAction(bar, "TBTATTCLOSE", QStringLiteral("Cerrar"), "window-close",
                                 QStringLiteral("Cierra la ventana (Esc)"));
    connect(close, &QAction::triggered, this, &TBaseForm::CloseWindow);
    layout->addWidget(bar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("MainSplitter"));
    layout->addWidget(split, 1);

    // Left: parameters and pickers.
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    auto* params = new QGroupBox(QStringLiteral("Parámetros"), left);
    params->setObjectName(QStringLiteral("ParamPanel"));
    auto* form = new QFormLayout(params);
    m_start = new TDateEdit(params);
    m_start->setObjectName(QStringLiteral("START_DATE"));
    m_end = new TDateEdit(params);
    m_end->setObjectName(QStringLiteral("END_DATE"));
    for (QDateEdit* d : {m_start, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    form->addRow(QStringLiteral("Fecha &Inicial:"), m_start);
    form->addRow(QStringLiteral("Fecha &Final:"), m_end);
    m_showClock = new QCheckBox(QStringLiteral("Mostrar &Reloj"), params);
    m_showClock->setObjectName(QStringLiteral("SHOW_CLOCK"));
    m_showRegistered = new QCheckBox(QStringLiteral("Mostrar &Horarios Registrados"), params);
    m_showRegistered->setObjectName(QStringLiteral("SHOW_REGISTERED_TIME"));
    form->addRow(m_showClock);
    form->addRow(m_showRegistered);
    // A double spin box without decimals, because numbers up to 999,999,999,999 do not fit the int
    // of a QSpinBox. A double holds whole numbers of that size exactly, so the cast to int64_t in
    // ExportPayroll loses nothing.
    m_settlement = new QDoubleSpinBox(params);
    m_settlement->setObjectName(QStringLiteral("LIQ_NUMBER"));
    m_settlement->setDecimals(0);
    m_settlement->setRange(0, 999'999'999'999.0);
    m_settlement->setGroupSeparatorShown(false);
    m_settlement->setValue(1);
    form->addRow(QStringLiteral("&Liquidación:"), m_settlement);
    leftLayout->addWidget(params);

    auto* pickers = new QSplitter(Qt::Vertical, left);
    m_employees = new TAttendanceRowsModel(this);
    m_employees->SetColumns({{"SELECTED", QString(), Kind::Check},
                             {"NAME", QStringLiteral("Nombre"), Kind::Text},
                             {"EMPLOYEE_FILE", QStringLiteral("Legajo"), Kind::Centered}});
    m_groups = new TAttendanceRowsModel(this);
    m_groups->SetColumns({{"SELECTED", QString(), Kind::Check},
                          {"DESCRIPTION", QStringLiteral("Descripcion"), Kind::Text}});
    m_sectors = new TAttendanceRowsModel(this);
    m_sectors->SetColumns({{"SELECTED", QString(), Kind::Check},
                           {"DESCRIPTION", QStringLiteral("Descripcion"), Kind::Text}});
    m_employeeGrid = makeGrid(pickers, "EmployeeGrid", m_employees);
    m_groupGrid = makeGrid(pickers, "GroupGrid", m_groups);
    m_sectorGrid = makeGrid(pickers, "SectorGrid", m_sectors);
    for (QTableView* g : {m_employeeGrid, m_groupGrid, m_sectorGrid}) {
        new TickOnSpace(g);
        g->setColumnWidth(0, 28);
        g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    }
    m_employeeGrid->setColumnWidth(1, 160);
    pickers->addWidget(captioned(QStringLiteral("&Empleados:"), m_employeeGrid, pickers));
    pickers->addWidget(captioned(QStringLiteral("&Grupos:"), m_groupGrid, pickers));
    pickers->addWidget(captioned(QStringLiteral("&Sectores:"), m_sectorGrid, pickers));
    // Extra height is shared 2 : 1 : 1, so the employees, usually the longest list, get half of
    // it.
    pickers->setStretchFactor(0, 2);
    pickers->setStretchFactor(1, 1);
    pickers->setStretchFactor(2, 1);
    leftLayout->addWidget(pickers, 1);
    split->addWidget(left);

    // Right: the employee's header, days with their footer, observations.
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(2, 2, 2, 2);
    auto* header = new QGroupBox(QStringLiteral("Empleado"), right);
    header->setObjectName(QStringLiteral("HeaderPanel"));
    auto* headerLayout = new QGridLayout(header);
    const std::array<std::pair<const char*, const char*>, 4> kHeader = {
        {{"Nombre:", "NAME"},
         {"Legajo:", "EMPLOYEE_FILE"},
         {"Tipo Horario:", "HOUR_KIND_DESC"},
         {"Sector:", "SECTOR_DESC"}}};
    // Two pairs on a line: i = 1 gives row 0 with the caption in column 2 and the value in column
    // 3, and i = 2 gives row 1 with columns 0 and 1. The field name goes into the label's object
    // name, by which HeaderValue finds it.
    for (size_t i = 0; i < kHeader.size(); ++i) {
        auto* caption = new QLabel(QString::fromUtf8(kHeader[i].first), header);
        auto* value = new QLabel(header);
        value->setObjectName(QStringLiteral("Header_") + QString::fromLatin1(kHeader[i].second));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        const int row = int(i) / 2, col = (int(i) % 2) * 2;
        headerLayout->addWidget(caption, row, col);
        headerLayout->addWidget(value, row, col + 1);
    }
    headerLayout->setColumnStretch(1, 1);
    headerLayout->setColumnStretch(3, 1);
    rightLayout->addWidget(header);

    auto* dataSplit = new QSplitter(Qt::Vertical, right);
    auto* daysBox = new QWidget(dataSplit);
    auto* daysLayout = new QVBoxLayout(daysBox);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    daysLayout->setSpacing(0);
    m_days = new TAttendanceRowsModel(this);
    m_days->SetColumns(dayColumns());
    m_dayGrid = makeGrid(daysBox, "DayGrid", m_days);
    // A stretched last column would take its width from the space left over, not from its values,
    // and could differ between the two grids. It is off in both so that the totals stay under
    // their columns.
    m_dayGrid->horizontalHeader()->setStretchLastSection(false);
    // The footer follows by column position, so a column dragged elsewhere in the day grid would
    // stand over another column's total.
    m_dayGrid->horizontalHeader()->setSectionsMovable(false);
    m_footer = new TAttendanceRowsModel(this);
    std::vector<TAttendanceRowsModel::Column> footerColumns = dayColumns();
    // The footer's cells hold finished texts from TotalText, so its columns show them as they are
    // instead of formatting them again as times or dates.
    for (auto& c : footerColumns) c.kind = Kind::Centered;
    m_footer->SetColumns(std::move(footerColumns));
    m_footerGrid = makeGrid(daysBox, "FooterGrid", m_footer);
    m_footerGrid->horizontalHeader()->hide();
    m_footerGrid->horizontalHeader()->setStretchLastSection(false);
    m_footerGrid->setFocusPolicy(Qt::NoFocus);
    m_footerGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // A hidden scroll bar still has a position. The day grid's bar sets it through the connection
    // below, which is how the footer moves sideways with the days.
    m_footerGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerGrid->setFixedHeight(26);
    QFont footerFont = m_footerGrid->font();
    footerFont.setBold(true);
    m_footerGrid->setFont(footerFont);
    m_footerGrid->setStyleSheet(QStringLiteral("QTableView { background: palette(window); }"));
    daysLayout->addWidget(m_dayGrid, 1);
    daysLayout->addWidget(m_footerGrid);
    // Captions wrap over two lines, so a column is as wide as its values.
    m_dayGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter |
                                                       Qt::Alignment(Qt::TextWordWrap));
    m_dayGrid->horizontalHeader()->setMinimumHeight(
        2 * m_dayGrid->horizontalHeader()->fontMetrics().lineSpacing() + 8);
    // Runs before the connection that follows, so these first widths do not reach the footer by
    // themselves; updateFooter compares and copies them when the form is prepared.
    FitDayColumns(m_dayGrid);
    connect(m_dayGrid->horizontalHeader(), &QHeaderView::sectionResized, m_footerGrid,
            [this](int section, int, int size) { m_footerGrid->setColumnWidth(section, size); });
    connect(m_dayGrid->horizontalScrollBar(), &QScrollBar::valueChanged,
            m_footerGrid->horizontalScrollBar(), &QScrollBar::setValue);
    dataSplit->addWidget(daysBox);

    m_observations = new TAttendanceRowsModel(this);
    m_observations->SetColumns(
        {{"OBSERVATION_DATE", QStringLiteral("Fecha"), Kind::Date},
         {"EMPLOYEE_OBSERVATIONS_KIND_DESC", QStringLiteral("Tipo"), Kind::Text},
         {"OBSERVATION", QStringLiteral("Observacion"), Kind::Text}});
    m_observations->SetColourField("COLOR");
    m_observationGrid = makeGrid(dataSplit, "ObservationGrid", m_observations);
    // Rows here can take a colour from their COLOR field, and alternating shades would mix with
    // it.
    m_observationGrid->setAlternatingRowColors(false);
    m_observationGrid->setColumnWidth(0, 90);
    m_observationGrid->setColumnWidth(1, 180);
    dataSplit->addWidget(
        captioned(QStringLiteral("&Observaciones:"), m_observationGrid, dataSplit));
    dataSplit->setStretchFactor(0, 4);
    dataSplit->setStretchFactor(1, 1);
    rightLayout->addWidget(dataSplit, 1);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({250, 1100});

    auto* status = BuildStatusBar(this);
    layout->addWidget(status);
    resize(1280, 680);
}

// A column is as wide as the widest of "00:00:00", its cell texts and the longest single word of
// its caption, plus 10 pixels. "Salida Temprano" therefore counts as its wider word only, which
// works because the header wraps. A grid with another kind of model is left as it is.
void FitDayColumns(QTableView* grid) {
    auto* model = qobject_cast<TAttendanceRowsModel*>(grid->model());
    if (!model) return;
    const QFontMetrics header(grid->horizontalHeader()->font());
    const QFontMetrics cells(grid->font());
    const QString sample = QStringLiteral("00:00:00");
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = cells.horizontalAdvance(sample);
        for (int row = 0; row < model->rowCount(); ++row)
            width = std::max(width, cells.horizontalAdvance(model->CellText(row, c)));
        for (const QString& word : model->Columns()[size_t(c)].caption.split(QLatin1Char(' ')))
            width = std::max(width, header.horizontalAdvance(word));
        grid->setColumnWidth(c, width + 10);
    }
    // The day column also carries the weekday, so it gets room for a full date with it even while
    // the grid is empty.
    grid->setColumnWidth(0,
                         std::max(grid->columnWidth(0),
                                  cells.horizontalAdvance(QStringLiteral("00/00/0000 mié")) + 14));
}

// Null for a name that no button has. FrameCreated connects the result without testing it, so the
// name must be one given to namedAction.
QAction* TFrmATTENDANCE_REPORT::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

// Takes the bare field name and adds the prefix itself. showHeader uses the result at once, so the
// name must be one of the four in the constructor's header list.
QLabel* TFrmATTENDANCE_REPORT::HeaderValue(const char* name) const {
    return findChild<QLabel*>(QStringLiteral("Header_") + QString::fromLatin1(name));
}

// --- the controller

TControlObjectATTENDANCE_REPORT::TControlObjectATTENDANCE_REPORT()
    : TControlObject(kClassName),
      m_latest(*this, [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply,
                             bool ok) { reportAnswered(reply, ok); }) {
    // These fields describe the window to the base class; InfoCommand is also what PrepareForm
    // sends to get the pickers.
    SecurityKey = "SIR_ATTENDANCE";
    BrowseCaption = QStringLiteral("Asistencia de empleados");
    InfoCommand = "ATTENDANCE_REPORT_INFO";
    HelpContext = 1430;
    ImageIndex = 30;
    FormClass = &TFrmATTENDANCE_REPORT_CLASS;
    ButtonMask = button_mask::kClose;
    CancelRequestsOnClose(*this);
    // Starting a single-shot timer that is already running begins its 5 ms again, so a burst of
    // ticks or pushes ends in one deferredUpdate and one request.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(5);
    connect(m_timer, &QTimer::timeout, this, [this] { deferredUpdate(); });
}

// Null while there is no window or when Form is of another class. Replies, pushes and timers can
// come at such a time, so the methods test the result before they use it.
TFrmATTENDANCE_REPORT* TControlObjectATTENDANCE_REPORT::ReportForm() const {
    return qobject_cast<TFrmATTENDANCE_REPORT*>(Form);
}

QDate TControlObjectATTENDANCE_REPORT::firstDate() const {
    return ReportForm() ? ReportForm()->StartDate()->date() : QDate();
}

QDate TControlObjectATTENDANCE_REPORT::lastDate() const {
    return ReportForm() ? ReportForm()->EndDate()->date() : QDate();
}

// A period of one day is in order, since equal dates pass. Used when a date field is left and
// again before each printing or export, where a wrong period stops the work before anything is
// sent.
bool TControlObjectATTENDANCE_REPORT::periodInOrder() {
    if (lastDate() >= firstDate()) return true;
    // Noted before the box opens: the box takes the focus, the date field may then report the end
    // of editing once more, and periodEdited has to recognise the pair it has already refused.
    m_refusedPeriod = {firstDate(), lastDate()};
    ShowError(QString::fromUtf8(kPeriodOutOfOrderText), Form);
    return false;
}

void TControlObjectATTENDANCE_REPORT::periodEdited() {
    // A refused pair of dates is told once. From 10 May to 5 May shows the box; leaving the field
    // again with the same dates does not, while changing the end to 4 May makes a new pair and
    // shows it again.
    if (lastDate() >= firstDate() || m_refusedPeriod == std::pair(firstDate(), lastDate())) return;
    periodInOrder();
}

void TControlObjectATTENDANCE_REPORT::FrameCreated() {
    TControlObject::FrameCreated();
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    connect(f->Action("TBTATTPRINT"), &QAction::triggered, this, [this] { PrintReport(); });
    connect(f->Action("TBTATTEXCEL"), &QAction::triggered, this, [this] { ExportExcel(); });
    connect(f->Action("TBTATTPAYROLL"), &QAction::triggered, this, [this] { ExportPayroll(); });
    auto request = [this] { RequestCurrentEmployee(); };
    connect(f->StartDate(), &QDateEdit::dateChanged, this, request);
    connect(f->EndDate(), &QDateEdit::dateChanged, this, request);
    // The order of the dates is complained about only when the field is left. dateChanged fires
    // during typing, when the period may be wrong for a moment, and there RequestCurrentEmployee
    // just empties the grids.
    connect(f->StartDate(), &QDateEdit::editingFinished, this, [this] { periodEdited(); });
    connect(f->EndDate(), &QDateEdit::editingFinished, this, [this] { periodEdited(); });
    connect(f->ShowClock(), &QCheckBox::toggled, this, request);
    connect(f->ShowRegisteredTime(), &QCheckBox::toggled, this, request);
    // Only a move by the user asks for a report. When the code moves the row, either lock keeps
    // this quiet, and the code asks once itself if a report is needed.
    connect(f->EmployeeGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] {
                if (!m_listLocked && !m_busy) RequestCurrentEmployee();
            });
    // The flag tells which picker was ticked: true for groups, false for sectors.
    connect(f->Groups(), &TAttendanceRowsModel::checkToggled, this, [this] { groupTicked(true); });
    connect(f->Sectors(), &TAttendanceRowsModel::checkToggled, this,
            [this] { groupTicked(false); });
    connect(f->DayGrid(), &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { editPunch(index); });
    m_reloadPending = false;
}

void TControlObjectATTENDANCE_REPORT::PrepareForm() {
    TControlObject::PrepareForm();
    m_listLocked = false;
    m_busy = false;
    if (TFrmATTENDANCE_REPORT* f = ReportForm()) {
        // Without the blockers each setDate would emit dateChanged and run RequestCurrentEmployee
        // before there is any employee. The default period goes from 30 days ago to today, 31 days
        // with both ends counted.
        const QSignalBlocker a(f->StartDate()), b(f->EndDate());
        f->StartDate()->setDate(QDate::currentDate().addDays(-30));
        f->EndDate()->setDate(QDate::currentDate());
        if (QMdiSubWindow* sub = f->SubWindow()) sub->showMaximized();
        f->EmployeeGrid()->setFocus();
    }
    // Model 0 holds until a reply names its own. The columns are settled first, as updateFooter
    // copies their hidden state to the footer, whose single row it also makes on this first call.
    showModelColumns(0);
    updateFooter();
    RequestMessage().Clear();
    // The first function handles a failed request, the second a good reply. pickersReceived then
    // starts the first report.
    Send(
        InfoCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(wire(reply.GetAsString("ERROR_MSG")), Form);
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            pickersReceived(reply);
        },
        kInfoTimeout);
}

void TControlObjectATTENDANCE_REPORT::ApplyArguments(const QVariantMap& arguments) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    {
        // Blocked so that two new dates do not ask for two reports; one request follows below or
        // after the pickers arrive. A date that is missing or not valid leaves the field as it
        // was.
        const QSignalBlocker a(f->StartDate()), b(f->EndDate());
        const QDate start = arguments.value(QStringLiteral("START_DATE")).toDate();
        const QDate end = arguments.value(QStringLiteral("END_DATE")).toDate();
        if (start.isValid()) f->StartDate()->setDate(start);
        if (end.isValid()) f->EndDate()->setDate(end);
    }
    const QString employee = arguments.value(QStringLiteral("EMPLOYEE_UUID")).toString();
    // Kept in members because the pickers may still be on their way. pickersReceived then uses
    // them; when the pickers are already here, the code below does.
    m_presetEmployee = employee.toLatin1().toStdString();
    m_presetTicks = arguments.value(QStringLiteral("EMPLOYEE_UUIDS")).toStringList();
    // Pickers already here: move to the employee at once.
    if (f->Employees()->rowCount() > 0) {
        const int row = f->Employees()->FindRow("UUID", employee);
        for (const QString& uuid : m_presetTicks)
            f->Employees()->SetChecked(f->Employees()->FindRow("UUID", uuid), true);
        if (row >= 0) {
            // The lock keeps this move from asking by itself. The timer below asks once, also when
            // the employee is already the focused one and no move takes place.
            m_listLocked = true;
            f->EmployeeGrid()->setCurrentIndex(f->Employees()->index(row, 1));
            m_listLocked = false;
        }
        m_presetEmployee.clear();
        armTimer(true);
    }
}

void TControlObjectATTENDANCE_REPORT::pickersReceived(protocol::TClientServerMessage& reply) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    // Filling the tables and placing the focus can change the current row several times. Both
    // flags are held until everything is in place, and the timer at the end asks for the one
    // report that counts.
    m_listLocked = true;
    m_busy = true;
    // Moves a table out of the reply, so each index can be taken once. A reply with fewer datasets
    // gives an empty table for the missing ones.
    auto take = [&reply](int index) {
        return index < reply.DatasetCount() ? std::move(reply.Dataset(index))
                                            : protocol::MemTable();
    };
    // One row per employee, whatever number of cards he carries: he is
    // listed, ticked, computed, printed and exported once. His cards stay
    // known for the pushes of his punches.
    protocol::MemTable employees = take(0);
    // Has to come before KeepOneRowPerRecord, which leaves one row for each employee and with it
    // one card; the others would be lost to the map.
    m_cards = cardsByEmployee(employees);
    KeepOneRowPerRecord(employees);
    f->Employees()->SetTable(sortedByName(std::move(employees)));
    // The order of the datasets is fixed: 0 the employees, 1 the sectors, 2 the groups.
    f->Sectors()->SetTable(take(1));
    f->Groups()->SetTable(take(2));
    // The first employee gets the focus unless the caller asked for one who is in the list; -1
    // means that the list is empty.
    int row = f->Employees()->rowCount() > 0 ? 0 : -1;
    if (!m_presetEmployee.empty()) {
        const int found = f->Employees()->FindRow("UUID", wire(m_presetEmployee));
        if (found >= 0) row = found;
    }
    for (const QString& uuid : m_presetTicks)
        f->Employees()->SetChecked(f->Employees()->FindRow("UUID", uuid), true);
    if (row >= 0) f->EmployeeGrid()->setCurrentIndex(f->Employees()->index(row, 1));
    f->EmployeeGrid()->resizeColumnToContents(2);
    m_listLocked = false;
    m_busy = false;
    RequestMessage().Clear();
    const TAttendanceRowsModel& e = *f->Employees();
    // The header is filled from the list at once, so the name is there while the report is
    // computed. The report's reply later rewrites it with the invalid kind or sector marked.
    m_name = e.Value(row, "NAME");
    m_file = e.Value(row, "EMPLOYEE_FILE");
    m_kind = e.Value(row, "HOUR_KIND_DESC");
    m_sector = e.Value(row, "SECTOR_DESC");
    showHeader(m_kind, m_sector);
    emit pickersLoaded();
    armTimer(true);
}

// There is one timer and one pending job: the latest call decides whether it reloads the report
// (true) or sends the ticked groups or sectors (false).
void TControlObjectATTENDANCE_REPORT::armTimer(bool reload) {
    m_reloadPending = reload;
    m_timer->start();
}

void TControlObjectATTENDANCE_REPORT::deferredUpdate() {
    m_timer->stop();
    // The preset employee serves the first placing of the focus. Once the timer fires it is
    // dropped, so a later load of the pickers would not jump back to him.
    m_presetEmployee.clear();
    if (m_reloadPending) {
        RequestCurrentEmployee();
        return;
    }
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    m_listLocked = true;
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsBoolean("EMPLOYEE_GROUPS", m_groupsPending);
    // The whole table of the picker is sent, not just the row that changed, and EMPLOYEE_GROUPS
    // tells the server which of the two it is. Groups and sectors are not combined: the one ticked
    // last is sent alone.
    request.Dataset(0).copyFrom((m_groupsPending ? f->Groups() : f->Sectors())->Table(), true);
    Send(
        "ATTENDANCE_REPORT_EMPLOYEES_GROUPS",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(wire(reply.GetAsString("ERROR_MSG")), Form);
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            groupsReceived(reply);
        },
        kInfoTimeout);
    m_listLocked = false;
}

void TControlObjectATTENDANCE_REPORT::groupTicked(bool groups) {
    // Ticks set while the code itself is filling or changing the lists are not the user's and must
    // start no request.
    if (m_listLocked) return;
    RequestMessage().Clear();
    m_groupsPending = groups;
    armTimer(false);
}

void TControlObjectATTENDANCE_REPORT::groupsReceived(protocol::TClientServerMessage& reply) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f || reply.DatasetCount() == 0) return;
    m_listLocked = true;
    const protocol::MemTable& members = reply.Dataset(0);
    QSet<QString> chosen;
    const int uuid = members.fieldIndex("UUID");
    for (size_t row = 0; row < members.rowCount(); ++row)
        chosen.insert(CellText(members, row, uuid).trimmed());
    TAttendanceRowsModel& employees = *f->Employees();
    // The ticks are replaced, not added to: an employee missing from the reply loses his tick,
    // even one set by hand. An empty reply table therefore unticks everybody.
    for (int row = 0; row < employees.rowCount(); ++row)
        employees.SetChecked(row, chosen.contains(employees.Value(row, "UUID").trimmed()));
    m_listLocked = false;
    emit selectionApplied();
}

void TControlObjectATTENDANCE_REPORT::RequestCurrentEmployee() {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    RequestMessage().Clear();
    // Without a focused row the key comes out empty and nothing is asked. What the grids show then
    // stays.
    const int row = f->EmployeeGrid()->currentIndex().row();
    const TAttendanceRowsModel& e = *f->Employees();
    const QString uuid = e.Value(row, "UUID").trimmed();
    if (uuid.isEmpty()) return;
    if (lastDate() < firstDate()) {
        // No report for a period that ends before it starts: nothing is
        // shown (the box comes when the date field is left), and a reply
        // still on its way is not taken.
        m_lastEmployee.clear();
        m_latest.Drop();
        f->Days()->SetTable(protocol::MemTable());
        f->Observations()->SetTable(protocol::MemTable());
        m_cardRows = protocol::MemTable();
        updateFooter();
        return;
    }
    // Name, file and sector are kept because the reply does not bring them: it carries the hour
    // kind, the flags for an invalid kind or sector and the report model. They are taken from the
    // row now, as the focus can move before the answer comes.
    m_lastEmployee = toWire(uuid);
    m_name = e.Value(row, "NAME");
    m_file = e.Value(row, "EMPLOYEE_FILE");
    m_kind = e.Value(row, "HOUR_KIND_DESC");
    m_sector = e.Value(row, "SECTOR_DESC");
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("EMPLOYEE_UUID", m_lastEmployee);
    request.SetAsDate("START_DATE", ToWireDate(firstDate()));
    request.SetAsDate("END_DATE", ToWireDate(lastDate()));
    request.SetAsBoolean("SHOW_CLOCK", f->ShowClock()->isChecked());
    request.SetAsBoolean("SHOW_REGISTERED_TIME", f->ShowRegisteredTime()->isChecked());
    // m_latest sends the request just filled and hands its answer to reportAnswered, as set up in
    // the constructor.
    m_latest.Ask("ATTENDANCE_REPORT_EMPLOYEE", kReportTimeout);
}

// The single entry for both outcomes. A failure shows the server's text and leaves the grids as
// they are; only a good reply reaches reportReceived.
void TControlObjectATTENDANCE_REPORT::reportAnswered(protocol::TClientServerMessage& reply,
                                                     bool ok) {
    if (!ok) {
        ShowError(wire(reply.GetAsString("ERROR_MSG")), Form);
        emit requestFailed(reply.Code);
        return;
    }
    reportReceived(reply);
}

void TControlObjectATTENDANCE_REPORT::reportReceived(protocol::TClientServerMessage& reply) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    showHeader(MarkInvalid(wire(reply.GetAsString("HOUR_KIND_DESC")),
                           reply.GetAsBoolean("TIPO_HORARIO_INVALIDO")),
               MarkInvalid(m_sector, reply.GetAsBoolean("SECTOR_INVALIDO")));
    QTableView* grid = f->DayGrid();
    // The focused cell is noted before the new table replaces the old, so a refresh after a push
    // or an edited punch does not throw the user back to the top.
    const int focused = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
    const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : 0;
    grid->setUpdatesEnabled(false);
    f->Days()->SetTable(reply.DatasetCount() > 0 ? std::move(reply.Dataset(0))
                                                 : protocol::MemTable());
    // The old row is cut to the new length: with row 30 focused and only 28 days in the new table,
    // row 27, the last, gets the focus. An empty table gets none.
    if (f->Days()->rowCount() > 0)
        grid->setCurrentIndex(
            f->Days()->index(std::min(focused, f->Days()->rowCount() - 1), column));
    grid->setUpdatesEnabled(true);
    f->Observations()->SetTable(reply.DatasetCount() > 1 ? std::move(reply.Dataset(1))
                                                         : protocol::MemTable());
    // The third dataset holds his cards with their validity. editPunch picks the card for a new
    // punch from it, and takes the list's card when the table is not active.
    m_cardRows = reply.DatasetCount() > 2 ? std::move(reply.Dataset(2)) : protocol::MemTable();
    // The new observations have replaced the rows that pushes had added, so the keys of those rows
    // are forgotten with them.
    m_pushedObservations.clear();
    // Comes before updateFooter, which copies the day grid's hidden columns and widths to the
    // footer.
    showModelColumns(reply.GetAsInteger("MODELO_REPORTE"));
    updateFooter();
    emit reportApplied();
}

// Kind and sector come as arguments because they may carry the mark for invalid data; name and
// file are shown as they stand in the members.
void TControlObjectATTENDANCE_REPORT::showHeader(const QString& kind, const QString& sector) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    f->HeaderValue("NAME")->setText(m_name);
    f->HeaderValue("EMPLOYEE_FILE")->setText(m_file);
    f->HeaderValue("HOUR_KIND_DESC")->setText(kind);
    f->HeaderValue("SECTOR_DESC")->setText(sector);
}

void TControlObjectATTENDANCE_REPORT::showModelColumns(int model) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    m_model = model;
    // The column is looked up by field in the day model and the same number is used for the
    // footer, which works because both are built from dayColumns. Model 0 shows these four and
    // hides the excess; model 1 does the reverse.
    for (const char* field : kModel0Fields) {
        const int c = f->Days()->ColumnOf(field);
        f->DayGrid()->setColumnHidden(c, model != 0);
        f->FooterGrid()->setColumnHidden(c, model != 0);
    }
    const int excess = f->Days()->ColumnOf("TOTAL_EXCEDENTES");
    f->DayGrid()->setColumnHidden(excess, model != 1);
    f->FooterGrid()->setColumnHidden(excess, model != 1);
}

void TControlObjectATTENDANCE_REPORT::updateFooter() {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return;
    // The totals are summed here from the rows on show, not taken from the reply, so an empty day
    // table gives the footer of an empty sum.
    const TAttendanceTotals t = SumDayRows(f->Days()->Table());
    TAttendanceRowsModel& footer = *f->Footer();
    if (footer.rowCount() == 0) {
        // One row of texts, made once: later sums change its cells only.
        protocol::MemTable table;
        for (const auto& c : footer.Columns())
            table.addFieldDef({c.field, protocol::FieldType::String, 20});
        table.open();
        table.append();
        table.setCellString(0, table.fieldIndex("DAY_DATE"), "Totales");
        footer.SetTable(std::move(table));
    }
    footer.SetCellTexts(0, {{"TOTAL", TotalText(t.normal)},
                            {"TOTAL_PREENTHORA", TotalText(t.preEntry)},
                            {"TOTAL_POSSALHORA", TotalText(t.postExit)},
                            {"TOTAL_POSENTHORA", TotalText(t.lateEntry)},
                            {"TOTAL_PRESALHORA", TotalText(t.earlyExit)},
                            {"TOTAL_EXCEDENTES", TotalText(t.excess)},
                            {"TOTAL_TOTAL", TotalText(t.worked)},
                            {"MISSES", QString::number(t.absences)}});
    // The footer's cells under their columns.
    FitDayColumns(f->DayGrid());
    // QHeaderView signals only a real change of width, so a footer column that differs for another
    // reason would stay off after the fit. This loop compares each pair and corrects it, hidden
    // state included.
    for (int c = 0; c < f->Days()->columnCount(); ++c) {
        if (f->FooterGrid()->columnWidth(c) != f->DayGrid()->columnWidth(c))
            f->FooterGrid()->setColumnWidth(c, f->DayGrid()->columnWidth(c));
        f->FooterGrid()->setColumnHidden(c, f->DayGrid()->isColumnHidden(c));
    }
}

void TControlObjectATTENDANCE_REPORT::editPunch(const QModelIndex& index) {
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f || !index.isValid()) return;
    // Only the entry and exit columns open a punch; a double click on a date or a total does
    // nothing.
    const std::string field = f->Days()->Columns()[size_t(index.column())].field;
    const bool entry = field.rfind("ENTS_", 0) == 0;
    if (!entry && field.rfind("EXITS_", 0) != 0) return;
    // For "EXITS_3" this gives n = "3" and side = "EXIT", so the punch's key is read from
    // "EXITU_3"; for "ENTS_1" it is "ENTU_1".
    const std::string n = field.substr(field.size() - 1);
    const std::string side = entry ? "ENT" : "EXIT";
    const TAttendanceRowsModel& e = *f->Employees();
    const int current = f->EmployeeGrid()->currentIndex().row();
    const QDate day = CellDate(f->Days()->Table(), size_t(index.row()),
                               f->Days()->Table().fieldIndex("DAY_DATE"));
    // The time is read once, so the moment tested against the cards below is the same one the
    // punch window opens with.
    const QTime now = QTime::currentTime();
    QVariantMap args;
    args.insert(QStringLiteral("EMPLOYEE_UUID"), e.Value(current, "UUID"));
    args.insert(QStringLiteral("NAME"), e.Value(current, "NAME"));
    args.insert(QStringLiteral("ACCESS_DATETIME_DATE"), day);
    args.insert(QStringLiteral("ACCESS_DATETIME_TIME"), now);
    // A punch at midnight arrives without its time: its key tells it is there.
    const QString punch = f->Days()->Value(index.row(), side + "U_" + n).trimmed();
    // An existing punch is opened by its key and needs no card. The two branches after it are for
    // an empty cell, where a new punch is made.
    if (!punch.isEmpty()) {
        args.insert(QStringLiteral("UUID"), punch);
    } else if (!m_cardRows.active()) {
        // A server that sends no card rows: the card listed with him.
        args.insert(QStringLiteral("CARD_NUMBER"), e.Value(current, "CARD_NUMBER"));
    } else {
        // A new punch is his only on the card that holds that day at the
        // time it opens with: on another it would belong to nobody (or to
        // the card's holder then) and never show here.
        const std::optional<qint64> card =
            staff::EmployeeCardAt(m_cardRows, ToWireDateTime(QDateTime(day, now)));
        if (!card) {
            ShowError(staff::NoValidCardText(e.Value(current, "NAME"), day), Form);
            return;
        }
        args.insert(QStringLiteral("CARD_NUMBER"), QString::number(*card));
    }
    // When the punch window reports success the whole report is asked again, since one punch can
    // change the day's hours, the absence and the totals.
    if (OpenRegisteredWindow(QStringLiteral("EMPLOYEE_ACCESS"), args)) RequestCurrentEmployee();
}

void TControlObjectATTENDANCE_REPORT::ServerNotification(protocol::TClientServerMessage& message) {
    const std::string server = protocol::upperAscii(message.GetAsString("Server"));
    TFrmATTENDANCE_REPORT* f = ReportForm();
    // Before the pickers are here there is nobody to compare a push with, so it only goes on to
    // the base class.
    if (f && f->Employees()->rowCount() > 0) {
        const int row = f->EmployeeGrid()->currentIndex().row();
        const TAttendanceRowsModel& e = *f->Employees();
        if (std::find(kPunchPushes.begin(), kPunchPushes.end(), server) != kPunchPushes.end()) {
            int64_t card = 0;
            QDate day;
            QString holder;
            const QString shown = e.Value(row, "UUID").trimmed();
            // The punch counts when the push names the employee on show or when its card is one of
            // his known ones, and its day lies in the period, both ends included. The timer then
            // turns a run of punches into one request.
            if (pushedPunch(message, card, day, holder) &&
                (holder == shown || m_cards.value(shown).contains(card)) && day >= firstDate() &&
                day <= lastDate())
                armTimer(true);
        } else if (server.rfind("EMPLOYEE_CARDS_", 0) == 0) {
            cardPushed(server, message);
        } else if (server == "EMPLOYEE_OBSERVATIONS_ADD" && message.DatasetCount() > 0) {
            protocol::MemTable& rows = message.Dataset(0);
            const int employee = rows.fieldIndex("EMPLOYEE_UUID");
            const int date = rows.fieldIndex("OBSERVATION_DATE");
            for (size_t r = 0; r < rows.rowCount(); ++r) {
                const QDate day = CellDate(rows, r, date);
                // Rows of other employees, without a valid date or outside the period are passed
                // over one by one, as one push may carry several.
                if (CellText(rows, r, employee).trimmed() != e.Value(row, "UUID").trimmed() ||
                    !day.isValid() || day < firstDate() || day > lastDate())
                    continue;
                // A push that comes again adds nothing.
                const QString key = CellText(rows, r, rows.fieldIndex("UUID")).trimmed();
                // A row without a key cannot be recognised, so it is added each time it comes.
                if (!key.isEmpty() && m_pushedObservations.contains(key)) continue;
                m_pushedObservations.insert(key);
                f->Observations()->InsertRowByDate(rows, r, "OBSERVATION_DATE");
            }
        }
    }
    // The base class gets every message, including those handled above.
    TControlObject::ServerNotification(message);
}

void TControlObjectATTENDANCE_REPORT::cardPushed(const std::string& server,
                                                 protocol::TClientServerMessage& message) {
    // A card given to an employee while the window is open: his punches on
    // it refresh his report as those of the cards listed with him do. A
    // card that leaves him stays known (a punch on it asks once more).
    if ((server != "EMPLOYEE_CARDS_ADD" && server != "EMPLOYEE_CARDS_UPDATE") ||
        message.DatasetCount() == 0)
        return;
    const protocol::MemTable& rows = message.Dataset(0);
    const int employee = rows.fieldIndex("EMPLOYEE_UUID");
    const int card = rows.fieldIndex("CARD_NUMBER");
    const int status = rows.fieldIndex("STATUS");
    if (!rows.active() || employee < 0 || card < 0) return;
    for (size_t row = 0; row < rows.rowCount(); ++row) {
        if (!HasCell(rows, row, card)) continue;
        // A row with status "D" adds no card. Without a STATUS column all rows that have a card
        // count.
        if (status >= 0 && CellText(rows, row, status).trimmed() == QLatin1String("D")) continue;
        const QString uuid = CellText(rows, row, employee).trimmed();
        // The index operator makes the set when the employee had no card so far, and a card
        // already in it changes nothing.
        if (!uuid.isEmpty()) m_cards[uuid].insert(rows.cellAsInteger(row, card));
    }
}

// --- printing and exports

QStringList TControlObjectATTENDANCE_REPORT::tickedEmployees(bool withFile) const {
    // The keys come in the order of the list, which is also the order they are sent in. With
    // withFile the employees whose file number is blank are left out; printing and Excel ask for
    // all the ticked ones.
    QStringList out;
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return out;
    const TAttendanceRowsModel& e = *f->Employees();
    for (int row = 0; row < e.rowCount(); ++row)
        if (e.Checked(row) && (!withFile || !e.Value(row, "EMPLOYEE_FILE").trimmed().isEmpty()))
            out << e.Value(row, "UUID").trimmed();
    // Each employee once: the server answers one summary row per UUID sent.
    out.removeDuplicates();
    return out;
}

QStringList TControlObjectATTENDANCE_REPORT::chosenEmployees() const {
    QStringList out = tickedEmployees(false);
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!f) return out;
    const TAttendanceRowsModel& e = *f->Employees();
    // Ticks win: the focused employee is taken only when nobody is ticked, so a report on screen
    // can be printed without ticking him. With no focus either the result is empty and the callers
    // stop.
    if (out.isEmpty()) {
        const QString current = e.Value(f->EmployeeGrid()->currentIndex().row(), "UUID").trimmed();
        if (!current.isEmpty()) out << current;
    }
    return out;
}

// The common step of printing, Excel and payroll. It blocks until the answer is here, and every
// false means that the caller writes nothing; a wrong period or a failed request has by then been
// shown to the user.
bool TControlObjectATTENDANCE_REPORT::computeEmployees(const QStringList& uuids,
                                                       protocol::TClientServerMessage& reply) {
    TBaseClient* client = CurrentClient();
    TFrmATTENDANCE_REPORT* f = ReportForm();
    if (!client || !f || !periodInOrder()) return false;
    protocol::TClientServerMessage& request = client->RequestMessage();
    request.Clear();
    request.SetAsDate("START_DATE", ToWireDate(firstDate()));
    request.SetAsDate("END_DATE", ToWireDate(lastDate()));
    request.SetAsBoolean("SHOW_CLOCK", f->ShowClock()->isChecked());
    request.SetAsBoolean("SHOW_REGISTERED_TIME", f->ShowRegisteredTime()->isChecked());
    // The keys travel in stream 0, one on each line. The period and the two options are the same
    // as for a single report, so the printed hours match those on screen.
    request.Stream(0).write(toWire(uuids.join(QLatin1Char('\n'))));
    const bool ok = client->QueryServerSync("ATTENDANCE_REPORT_EMPLOYEES", kListTimeout);
    // The reply is moved to the caller. EmployeesOfReply gives rows that point into its tables, so
    // the caller must keep it alive for as long as it uses them.
    reply = std::move(client->ReplyMessage());
    if (!ok) {
        ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")), Form);
        return false;
    }
    return true;
}

namespace {

// Busy and the list locked while an output runs; the focused row kept.
class BusyScope {
  public:
    // Takes references to the controller's flags, so the controller has to outlive the scope. The
    // row is kept as a persistent index, which follows its employee if rows are moved.
    BusyScope(bool& busy, bool& locked, QTableView* list)
        : m_busy(busy), m_locked(locked), m_list(list), m_row(list->currentIndex()) {
        m_busy = m_locked = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyScope() {
        QApplication::restoreOverrideCursor();
        // The row goes back while both flags are still set; otherwise the move would count as the
        // user's and ask for a report. The QPointer is null if the list was destroyed in the
        // meantime.
        if (m_list && m_row.isValid()) m_list->setCurrentIndex(m_row);
        // Both flags are set to false, not to what they were before, so two of these scopes must
        // not be nested: the inner one would unlock the list for the outer.
        m_busy = m_locked = false;
    }

  private:
    bool& m_busy;
    bool& m_locked;
    QPointer<QTableView> m_list;
    QPersistentModelIndex m_row;
};

}  // namespace

// Returns the number of pages; 0 stands for a missing right, nobody chosen, a failed computation
// or a file that could not be written. An empty file name opens the preview instead.
int TControlObjectATTENDANCE_REPORT::PrintToPdf(const QString& fileName) {
    if (!HasRight(kSkPrint)) {
        ShowError(QString::fromUtf8(kNoRightsText), Form);
        return 0;
    }
    TFrmATTENDANCE_REPORT* f = ReportForm();
    const QStringList uuids = chosenEmployees();
    if (!f || uuids.isEmpty()) return 0;
    TTextPageDocument document;
    {
        // The scope ends before the preview opens, so the wait cursor is gone and the list works
        // again. The reply ends with it too, which is why the document has to be finished inside.
        BusyScope busy(m_busy, m_listLocked, f->EmployeeGrid());
        protocol::TClientServerMessage reply;
        if (!computeEmployees(uuids, reply)) return 0;
        const int model = reply.GetAsInteger("MODELO_REPORTE");
        // The summary pages depend on how many employees were asked for, not on how many came
        // back.
        document = BuildAttendanceDocument(EmployeesOfReply(reply),
                                           {firstDate(), lastDate(), model}, uuids.size() > 1);
    }
    if (fileName.isEmpty()) {
        document.Preview(Form, BrowseCaption);
        return document.PageCount();
    }
    const int pages = document.PrintToPdf(fileName);
    if (pages == 0) ShowError(QStringLiteral("No se pudo escribir el archivo ") + fileName, Form);
    return pages;
}

void TControlObjectATTENDANCE_REPORT::PrintReport() {
    PrintToPdf(QString());
}

bool TControlObjectATTENDANCE_REPORT::ExportToExcel(const QString& fileName) {
    if (!HasRight(kSkExport)) {
        ShowError(QString::fromUtf8(kNoRightsText), Form);
        return false;
    }
    TFrmATTENDANCE_REPORT* f = ReportForm();
    const QStringList uuids = chosenEmployees();
    if (!f || uuids.isEmpty()) return false;
    BusyScope busy(m_busy, m_listLocked, f->EmployeeGrid());
    // The null text for the cancel button leaves the button out, so the export cannot be stopped
    // halfway from here. The dialog appears only when the work is expected to last longer than
    // half a second.
    QProgressDialog progress(QStringLiteral("Exportando empleados..."), QString(), 0, 100, Form);
    progress.setWindowTitle(QStringLiteral("Exportación"));
    progress.setMinimumDuration(500);
    progress.setValue(0);
    // Declared before the employees, whose rows point into its tables, so it is destroyed after
    // them.
    protocol::TClientServerMessage reply;
    if (!computeEmployees(uuids, reply)) return false;
    const std::vector<TAttendanceEmployee> employees = EmployeesOfReply(reply);
    QString error;
    // The writer reports its progress through the function at the end and the reason of a failure
    // through error, which is shown only when it returns false.
    const bool ok = WriteAttendanceWorkbook(
        fileName, employees, {firstDate(), lastDate(), reply.GetAsInteger("MODELO_REPORTE")},
        uuids.size() > 1, &error, [&progress](int percent) { progress.setValue(percent); });
    if (!ok) ShowError(error, Form);
    return ok;
}

void TControlObjectATTENDANCE_REPORT::ExportExcel() {
    // Tested before the dialog, so that nobody picks a file in vain; ExportToExcel tests it again
    // because it can be called with a file name directly.
    if (!HasRight(kSkExport)) {
        ShowError(QString::fromUtf8(kNoRightsText), Form);
        return;
    }
    if (chosenEmployees().isEmpty()) return;
    QFileDialog dialog(Form, QStringLiteral("Exportar a Excel"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Archivos de Excel (*.xlsx)"), QStringLiteral("Todos los Archivos (*)")});
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // The dialog runs its own event loop, in which the window can be closed and deleted. The
    // QPointer becomes null then, which the test after the dialog relies on.
    const QPointer<TBaseForm> form = Form;
    bool accepted = false;
    {
        // The dialog is the window's child, and this code holds the window.
        NestedLoop loop;
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // A window released while the dialog was up (which closes it) writes
    // nothing, whatever the dialog answered.
    if (!accepted || dialog.selectedFiles().isEmpty() || !form || form->IsGoing()) return;
    const QString fileName = dialog.selectedFiles().constFirst();
    if (!ExportToExcel(fileName)) return;
    if (AskConfirmation(QString::fromUtf8(kExportDoneText) + QStringLiteral("\n") +
                            QStringLiteral("¿Desea abrir el archivo generado?"),
                        false, Form))
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void TControlObjectATTENDANCE_REPORT::ExportPayroll() {
    // Writing another system's database is an export: it needs the right.
    if (!HasRight(kSkExport)) {
        ShowError(QString::fromUtf8(kNoRightsText), Form);
        return;
    }
    TFrmATTENDANCE_REPORT* f = ReportForm();
    TBaseClient* client = CurrentClient();
    if (!f || !client || f->Employees()->rowCount() == 0) return;
    // The address first: no connection is opened before it is known.
    client->RequestMessage().Clear();
    // Asked afresh at each export, so a changed address is used without opening the window again.
    if (!client->QueryServerSync("SUELDOS_CONFIG_INFO", 10)) {
        const protocol::TClientServerMessage& r = client->ReplyMessage();
        ShowError(RequestErrorText(r.Code, r.GetAsString("ERROR_MSG")), Form);
        return;
    }
    std::string address;
    if (client->ReplyMessage().DatasetCount() > 0) {
        const protocol::MemTable& config = client->ReplyMessage().Dataset(0);
        const int base = config.fieldIndex("BASE");
        const int status = config.fieldIndex("STATUS");
        // Takes the first row with status "A" whose BASE is not blank; a row with a blank one is
        // passed over. Without a STATUS column any row will do.
        for (size_t row = 0; row < config.rowCount() && address.empty(); ++row)
            if (status < 0 || CellText(config, row, status) == QLatin1String("A"))
                address = toWire(CellText(config, row, base).trimmed());
    }
    if (address.empty()) {
        ShowError(QStringLiteral("No está configurada la base de datos de Sueldos."), Form);
        return;
    }
    // The ticked employees, each once: those without a file number are
    // not exported, and the closing box says so.
    const TAttendanceRowsModel& list = *f->Employees();
    QStringList uuids;
    std::vector<std::pair<QString, QString>> skipped;  // name, why
    QHash<QString, QString> names;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QString uuid = list.Value(row, "UUID").trimmed();
        // names also serves as the list of keys already seen, so a second ticked row of the same
        // employee is dropped. Unlike printing, payroll never falls back to the focused employee:
        // with no ticks nothing is written.
        if (!list.Checked(row) || uuid.isEmpty() || names.contains(uuid)) continue;
        names.insert(uuid, list.Value(row, "NAME").trimmed());
        if (list.Value(row, "EMPLOYEE_FILE").trimmed().isEmpty())
            skipped.emplace_back(names.value(uuid), QStringLiteral("no tiene legajo"));
        else
            uuids << uuid;
    }
    const QString reportFailed = QStringLiteral("falló su informe de asistencia");
    const QString databaseFailed = QStringLiteral("error de base de datos");
    const QString noConnection = QStringLiteral("sin conexión con la base de Sueldos");
    const QString where = QString::fromLatin1(address.data(), qsizetype(address.size()));
    int written = 0;
    bool unreachable = false;  // the database could not be reached at all
    bool lost = false;         // reached at first, then no more
    QString detail;            // the engine's text of either
    const int64_t settlement = int64_t(f->Settlement()->value());
    {
        // The block ends before the closing boxes, so by then the wait cursor is gone, the
        // progress dialog is closed and the list is unlocked.
        BusyScope busy(m_busy, m_listLocked, f->EmployeeGrid());
        QProgressDialog progress(QStringLiteral("Exportando empleados..."), QString(), 0, 100,
                                 Form);
        progress.setWindowTitle(QStringLiteral("Exportación"));
        progress.setMinimumDuration(500);
        progress.setValue(0);
        // One connection for the whole export, opened before anything is
        // computed: a database that cannot be reached is told once, and
        // no employee is tried.
        TPayrollDatabase database;
        protocol::TClientServerMessage reply;
        // With no employee left to export neither the database nor the server is troubled: both
        // conditions fail and the last branch loops over nothing. The closing box then lists only
        // those without a file number.
        if (!uuids.isEmpty() && !database.Open(address, ReadPayrollAccount(), &detail)) {
            unreachable = true;
        } else if (!uuids.isEmpty() && computeEmployees(uuids, reply)) {
            // Those the server did not compute are not written; a key it
            // holds no employee for comes back nameless.
            std::vector<TAttendanceEmployee> employees = EmployeesOfReply(reply);
            employees.erase(
                std::remove_if(employees.begin(), employees.end(),
                               [](const TAttendanceEmployee& emp) { return emp.name.isEmpty(); }),
                employees.end());
            // Whoever was asked for and is not in this set had no usable answer, and goes to the
            // skipped ones under the name he has in the list.
            QSet<QString> answered;
            for (const TAttendanceEmployee& emp : employees) answered.insert(emp.uuid);
            for (const QString& uuid : std::as_const(uuids))
                if (!answered.contains(uuid)) skipped.emplace_back(names.value(uuid), reportFailed);
            for (size_t i = 0; i < employees.size(); ++i) {
                const TAttendanceEmployee& emp = employees[i];
                // Once the connection is lost, the remaining employees are only noted as not
                // exported, without an attempt for each.
                if (lost) {
                    skipped.emplace_back(emp.name, noConnection);
                    continue;
                }
                progress.setLabelText(QStringLiteral("Exportando legajo ") + emp.file);
                bool fileOk = false;
                // The file is text in the list but a number in the payroll row: " 0123 " gives
                // 123, while "12-A" leaves fileOk false and the employee is skipped with a box of
                // his own.
                const qlonglong file = emp.file.trimmed().toLongLong(&fileOk);
                QString error;
                if (!fileOk) {
                    error = QStringLiteral("El legajo \"%1\" de %2 no es un número.")
                                .arg(emp.file, emp.name);
                } else {
                    const TAttendanceTotals t =
                        emp.days ? SumDayRows(*emp.days) : TAttendanceTotals{};
                    // An hour in milliseconds. The totals are divided after the whole period is
                    // summed and the rest is dropped: 7 h 50 min is 28,200,000 ms and gives 7.
                    // Dividing each day first would lose a part of an hour every day.
                    constexpr int64_t kHour = 3'600'000;
                    TPayrollTotals row;
                    row.settlement = settlement;
                    row.file = file;
                    row.normal = t.normal / kHour;
                    row.preEntry = t.preEntry / kHour;
                    row.postExit = t.postExit / kHour;
                    row.lateEntry = t.lateEntry / kHour;
                    row.earlyExit = t.earlyExit / kHour;
                    row.absences = t.absences;
                    row.presences = t.presences;
                    row.total = t.worked / kHour;
                    // Two kinds of failure part here. If the database can no longer be reached,
                    // the loop stops trying; if it can, only this row was refused, its error is
                    // shown below and the next employee is tried.
                    if (!database.WriteTotals(row, &error) && !database.Reachable()) {
                        // The connection went: said once at the end, and
                        // the others are not tried.
                        lost = true;
                        detail = error;
                        skipped.emplace_back(emp.name, noConnection);
                        continue;
                    }
                }
                // error is still empty only when the file was a number and no write error was
                // reported, so written counts just those.
                if (error.isEmpty()) {
                    ++written;
                } else {
                    ShowError(QString::fromUtf8(kPayrollErrorText) + QStringLiteral("\n\n") +
                                  emp.name + QStringLiteral(": ") + error,
                              Form);
                    skipped.emplace_back(emp.name, fileOk ? databaseFailed
                                                          : QStringLiteral("su legajo no es un "
                                                                           "número"));
                }
                // The share of employees dealt with, rounded: the third of eight is 37.5 and shows
                // as 38.
                progress.setValue(int(std::lround(double(i + 1) * 100.0 / employees.size())));
            }
        } else {
            // No report at all (the server's refusal was shown): none written.
            for (const QString& uuid : std::as_const(uuids))
                skipped.emplace_back(names.value(uuid), reportFailed);
        }
        progress.setValue(100);
    }
    // Nothing was written and no employee tried, so this one message replaces the closing box with
    // its list.
    if (unreachable) {
        ShowWarning(QStringLiteral("No se pudo conectar con la base de datos de Sueldos (%1): no "
                                   "se exportó ningún empleado.\n\nDetalle: %2")
                        .arg(where, detail),
                    Form);
        return;
    }
    // The process ends, and says what it did: how many were written and
    // which were not, and why; a warning when some were not.
    QString done = (lost ? QStringLiteral("Se perdió la conexión con la base de datos de Sueldos "
                                          "(%1): no se intentó con los demás empleados.")
                               .arg(where)
                         : QString::fromUtf8(kDoneText)) +
                   QStringLiteral("\n") +
                   (written == 1 ? QStringLiteral("Se exportó 1 empleado.")
                                 : QStringLiteral("Se exportaron %1 empleados.").arg(written));
    if (!skipped.empty()) {
        done += QStringLiteral("\nNo se exportaron:");
        // One line for each employee with his reason. arg with both texts fills the two places in
        // one pass, so a "%2" inside a name would not be replaced.
        for (const auto& [name, why] : skipped)
            done += QStringLiteral("\n- %1: %2.").arg(name, why);
    }
    if (lost) done += QStringLiteral("\n\nDetalle: ") + detail;
    if (skipped.empty())
        ShowInformation(done, Form);
    else
        ShowWarning(done, Form);
}

// --- opening by name

TControlObjectATTENDANCE_REPORT* OpenAttendanceReport(const QVariantMap& arguments) {
    // Null when no such window could be opened, and the arguments are then dropped. ApplyArguments
    // works both for a window whose pickers are loaded and for one still waiting for them.
    auto* report = dynamic_cast<TControlObjectATTENDANCE_REPORT*>(TControlObject::OpenForm(
        ClassOf<TControlObjectATTENDANCE_REPORT>(), nullptr, -1, true, false));
    if (report) report->ApplyArguments(arguments);
    return report;
}

void RegisterAttendanceReportOpener() {
    // Lets other windows open the report by its name, without knowing this class. The opener gives
    // no result, so a caller that needs the controller uses OpenAttendanceReport.
    RegisterWindowOpener(QStringLiteral("ATTENDANCE_REPORT"),
                         [](const QVariantMap& arguments) { OpenAttendanceReport(arguments); });
}

}  // namespace client::reports
