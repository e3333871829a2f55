/*
 * Runs a grid report from request to screen, print and file. FrameCreated takes the model, proxy
 * and grid from the window and PrepareForm builds the columns on them, so the two must run in that
 * order, with the columns declared before. RunReport hands the filled request message to m_latest,
 * whose answer comes back as ReportReceived or ReportFailed; a good reply goes through ReplaceRows
 * into GridDataSet, which owns the rows that Model only points to. Printing reads those rows
 * through Proxy, while the Excel export reads GridDataSet directly. SaveLayout writes back the
 * layout that BuildGrid restores.
 */
#include "client/reports/base_report.h"

#include <QAction>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QToolBar>

#include "client/framework/client_helpers.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_excel_export.h"
#include "client/framework/grid_printer.h"
#include "client/framework/grid_sort_proxy.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/reports/report_form.h"
#include "client/session/sys_config.h"
#include "client/session/sys_config_cache.h"

namespace client::reports {

namespace {

constexpr char kGroupBoxVisible[] = "GroupBoxVisible";

}  // namespace

// Walks the header by visual position and maps each to its logical section, so columns the user
// dragged come out as shown: with section 2 moved to the front, the first entry is column 2. With
// forModel the index is the model's own; without it TableField translates it, and a column with no
// field in the table (negative) is left out.
OutputColumns VisibleColumns(const QTableView& view, const TMemTableModel& model, bool forModel) {
    OutputColumns columns;
    const QHeaderView* header = view.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical)) continue;
        if (logical >= static_cast<int>(model.Columns().size())) continue;
        const TGridColumn& c = model.Columns()[logical];
        const int column = forModel ? logical : model.TableField(logical);
        if (column < 0) continue;
        columns.push_back({column, c.Caption, c.Kind});
    }
    return columns;
}

// The handler takes the controller from its argument, so it captures nothing. It returns true
// whether or not there is a client: cancelling never holds back the close.
void CancelRequestsOnClose(TControlObject& controller) {
    controller.OnCanClose = [](TControlObject& closing) {
        if (TBaseClient* client = CurrentClient()) client->CancelQueries(&closing);
        return true;
    };
}

// The answer handler goes through the virtual ReportReceived and ReportFailed, so a subclass's
// override gets the reply. It runs only for the request asked last, as TLatestRequest drops
// answers that were overtaken.
TControlObjectBASE_REPORT::TControlObjectBASE_REPORT(std::string className)
    : TControlObject(std::move(className)),
      m_latest(*this, [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply,
                             bool ok) {
          if (ok)
              ReportReceived(reply);
          else
              ReportFailed(reply);
      }) {
    ButtonMask = button_mask::kClose;
    CancelRequestsOnClose(*this);
}

TFrmBaseReport* TControlObjectBASE_REPORT::ReportForm() const {
    return qobject_cast<TFrmBaseReport*>(Form);
}

void TControlObjectBASE_REPORT::SetReportColumns(std::vector<TGridColumn> columns) {
    m_columns = std::move(columns);
}

// Finds the field's position in m_columns as it stands now; called before SetReportColumns, or
// with an unknown field, it leaves -1, which means no sort column. The position is also the grid
// section, since BuildGrid gives the model the same list in the same order.
void TControlObjectBASE_REPORT::SetDefaultSort(const std::string& field, Qt::SortOrder order) {
    m_defaultSortColumn = -1;
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].Field == field) m_defaultSortColumn = static_cast<int>(i);
    m_defaultSortOrder = order;
}

// The queue is asked by owner, not by command, so whatever request the controller has waiting
// counts. Without a client the result is false.
bool HasPendingRequests(const TControlObject& controller) {
    TBaseClient* client = CurrentClient();
    return client && !client->Queue().IdsOf(QueryOwner(&controller)).empty();
}

bool TControlObjectBASE_REPORT::Running() const {
    return HasPendingRequests(*this);
}

void TControlObjectBASE_REPORT::FrameCreated() {
    TControlObject::FrameCreated();
    TFrmBaseReport* form = ReportForm();
    // With another kind of window Model, Proxy and GridView are not set here, which is why the
    // methods below test them before use.
    if (!form) return;
    Model = form->Model();
    Proxy = form->Proxy();
    GridView = form->ReportGrid();
    // Gives BuildGrid a table to attach before the first reply has come.
    if (!GridDataSet) GridDataSet = std::make_unique<protocol::MemTable>();
    connect(form->Action("TBTRUN"), &QAction::triggered, this, [this] { RunReport(); });
    connect(form->Action("TBTREPORTPRINT"), &QAction::triggered, this, [this] { PrintPreview(); });
    connect(form->Action("TBTREPORTEXCEL"), &QAction::triggered, this,
            [this] { ExportGridToExcel(); });
    connect(form->Action("mnuStop"), &QAction::triggered, this, [this] { StopReport(); });
}

void TControlObjectBASE_REPORT::PrepareForm() {
    TControlObject::PrepareForm();
    ShowProgress({}, 0);
    if (GridView) {
        // The layout is restored before sorting is enabled, because enabling it sorts at once by
        // the column the header indicates.
        BuildGrid();
        QHeaderView* header = GridView->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        GridView->setSortingEnabled(true);
        // Without an order of the user's layout, the report's own (else the
        // server's order).
        if (header->sortIndicatorSection() < 0)
            GridView->sortByColumn(m_defaultSortColumn, m_defaultSortOrder);
    } else if (TFrmBaseReport* form = ReportForm()) {
        form->Action("TBTGROUP")->setEnabled(false);
        form->Action("TBTCOLUMNS")->setEnabled(false);
    }
}

void TControlObjectBASE_REPORT::BuildGrid() {
    if (!Model || !GridView) return;
    QHeaderView* header = GridView->horizontalHeader();
    // The columns without a stored width fit the rows of every reply, until
    // the user sizes them; the widths set here are the layout's, not the
    // user's.
    m_columnFit.Watch(*GridView, this);
    m_columnFit.Reset(m_columns.size());
    m_columnFit.Programmed([&] {
        Model->SetColumns(m_columns);
        Model->SetTable(GridDataSet.get());
        std::vector<std::string> names;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const int section = static_cast<int>(i);
            GridView->setColumnHidden(section, !m_columns[i].Visible);
            // Without a stored width a column fits its caption and content.
            GridView->resizeColumnToContents(section);
            // The wider of content and caption wins: content of 60 pixels under a caption needing
            // 80 gives 80.
            header->resizeSection(section, std::max(header->sectionSize(section),
                                                    CaptionWidth(*header, m_columns[i].Caption)));
            names.push_back(m_columns[i].Field);
        }
        // Comes after the fitting above, so that stored widths replace the fitted ones. KeepStored
        // is told the result, so that later replies do not refit those columns.
        if (Settings)
            m_columnFit.KeepStored(RestoreGridColumns(*GridView, names, *Settings, SettingsKey));
        // A date or a time is never cut, whatever width was stored.
        const QFontMetrics cells(GridView->font());
        // Runs last, over both fitted and stored widths, and only ever widens. If the sample text
        // takes 70 pixels, the least width is 86: a stored 50 becomes 86 and a stored 120 stays.
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const TFieldKind kind = m_columns[i].Kind;
            const char* widest = kind == TFieldKind::Time       ? "00:00:00"
                                 : kind == TFieldKind::Date     ? "00/00/0000"
                                 : kind == TFieldKind::DateTime ? "00/00/0000 00:00:00"
                                                                : nullptr;
            if (!widest) continue;
            const int section = static_cast<int>(i);
            header->resizeSection(
                section, std::max(header->sectionSize(section),
                                  cells.horizontalAdvance(QString::fromLatin1(widest)) + 16));
        }
    });
    if (!Settings) return;
    Settings->SelectKey(GridLayoutKey(SettingsKey));
    const bool groupBox = Settings->ReadBool(kGroupBoxVisible);
    if (TFrmBaseReport* form = ReportForm()) form->Action("TBTGROUP")->setChecked(groupBox);
}

// The names are taken in the model's column order, the order BuildGrid used when restoring.
// DoSaveLayout runs even without a grid, and Post comes last so that it follows every write made
// here.
void TControlObjectBASE_REPORT::SaveLayout() {
    if (GridView && Model && Settings) {
        std::vector<std::string> names;
        for (const TGridColumn& c : Model->Columns()) names.push_back(c.Field);
        // A width the report chose for its rows is not the user's: the next
        // window fits its own rows again.
        SaveGridColumns(*GridView, names, *Settings, SettingsKey, m_columnFit.Columns());
        Settings->SelectKey(GridLayoutKey(SettingsKey));
        if (TFrmBaseReport* form = ReportForm())
            Settings->WriteBool(kGroupBoxVisible, form->Action("TBTGROUP")->isChecked());
    }
    DoSaveLayout();
    if (Settings) Settings->Post();
}

// Calls the virtual RunReport, so a subclass fills its request again from the panel as it is now.
void TControlObjectBASE_REPORT::RerunReport() {
    RunReport();
}

// Expects the request message already filled; Ask takes it and leaves it cleared, so each run must
// fill it anew. The progress text goes up before asking, because a request that cannot be written
// answers at once: in the other order its answer would clear the bar first and the text would
// stay.
void TControlObjectBASE_REPORT::RunReport() {
    ShowProgress("Generando reporte...", 0);
    m_latest.Ask(InfoCommand, kFrameworkTimeout);
}

void TControlObjectBASE_REPORT::ReportReceived(protocol::TClientServerMessage& reply) {
    ShowProgress({}, 0);
    ReplaceRows(reply);
}

// The rows are not touched, so the grid keeps those of the last good reply under the error.
void TControlObjectBASE_REPORT::ReportFailed(protocol::TClientServerMessage& reply) {
    ShowProgress({}, 0);
    ShowError(fromWire(reply.GetAsString("ERROR_MSG")), Form);
    emit requestFailed(reply.Code);
}

// Cancelled queries never call back, so m_latest has to be told. Otherwise it would still count a
// request as on its way, and the next Ask would be kept waiting for an answer that never comes.
void TControlObjectBASE_REPORT::StopReport() {
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    m_latest.Cancelled();
    ShowProgress({}, 0);
}

QString TControlObjectBASE_REPORT::GetReportTitle() const {
    return BrowseCaption;
}

void TControlObjectBASE_REPORT::ShowProgress(const std::string& text, double percent) {
    ShowStatus(Form, fromWire(text), percent);
}

// A reply without datasets leaves the rows as they are and emits nothing. Dataset 0 is moved out
// of the reply, so a subclass must read the rows from GridDataSet after this, not from the reply.
void TControlObjectBASE_REPORT::ReplaceRows(protocol::TClientServerMessage& reply) {
    if (!Model || !GridView || reply.DatasetCount() == 0) return;
    const int focused = GridView->currentIndex().isValid() ? GridView->currentIndex().row() : 0;
    auto table = std::make_unique<protocol::MemTable>();
    *table = std::move(reply.Dataset(0));
    GridView->setUpdatesEnabled(false);
    // The model is switched to the new table before GridDataSet releases the old one; in the other
    // order it would point at freed rows in between.
    Model->SetTable(table.get());
    GridDataSet = std::move(table);
    // Every new set of rows refits the columns the user has not sized, so
    // a text longer than the first rows' is not cut.
    if (GridDataSet->rowCount() > 0) m_columnFit.Fit(*GridView);
    // The focus keeps its position in the shown order, not its record, and is held to the last
    // row: row 9 with 4 new rows becomes min(9, 3) = 3.
    if (Proxy && Proxy->rowCount() > 0)
        GridView->setCurrentIndex(Proxy->index(std::min(focused, Proxy->rowCount() - 1), 0));
    GridView->setUpdatesEnabled(true);
    emit reportApplied();
}

void TControlObjectBASE_REPORT::PrintPreview() {
    if (!HasRight(kSkPrint)) {
        ShowError(QString::fromUtf8(kNotAllowedText), Form);
        return;
    }
    if (!Model || !GridView || !Proxy) return;
    // The printer reads through Proxy, so it gets the rows as the grid orders them, and its
    // columns must be model indexes (forModel true).
    TGridPrinter printer(*Proxy, VisibleColumns(*GridView, *Model, true));
    printer.ReportTitle = GetReportTitle().isEmpty() ? GetCaption() : GetReportTitle();
    printer.Preview(Form, printer.ReportTitle);
}

int TControlObjectBASE_REPORT::PrintToPdf(const QString& fileName) {
    if (!HasRight(kSkPrint)) {
        ShowError(QString::fromUtf8(kNotAllowedText), Form);
        return 0;
    }
    if (!Model || !GridView || !Proxy) return 0;
    TGridPrinter printer(*Proxy, VisibleColumns(*GridView, *Model, true));
    printer.ReportTitle = GetReportTitle().isEmpty() ? GetCaption() : GetReportTitle();
    return printer.PrintToPdf(fileName);
}

// The table is read directly here, so the columns are asked as table fields (forModel false), not
// as model indexes.
bool TControlObjectBASE_REPORT::ExportToExcel(const QString& fileName) {
    if (!HasRight(kSkExport)) {
        ShowError(QString::fromUtf8(kNotAllowedText), Form);
        return false;
    }
    if (!Model || !GridView || !GridDataSet) return false;
    QString error;
    if (!ExportTableToExcel(*GridDataSet, VisibleColumns(*GridView, *Model, false), fileName,
                            &error)) {
        ShowError(error, Form);
        return false;
    }
    return true;
}

void TControlObjectBASE_REPORT::ExportGridToExcel() {
    // Checked before the dialog so that a user without the right is not asked for a file name;
    // ExportToExcel checks again because it can be called on its own.
    if (!HasRight(kSkExport)) {
        ShowError(QString::fromUtf8(kNotAllowedText), Form);
        return;
    }
    // The dialog runs an event loop in which the window, and this controller with it, can be
    // destroyed. The local QPointer then turns null and can be tested without touching a member.
    const QPointer<TBaseForm> form = Form;
    QString fileName;
    {
        NestedLoop loop;
        fileName = QFileDialog::getSaveFileName(
            Form, QStringLiteral("Exportar a Excel"), QString(),
            QStringLiteral("Archivos de Excel (*.xlsx);;Todos los Archivos (*)"));
    }
    // A window released while the dialog was up writes nothing.
    if (fileName.isEmpty() || !form || form->IsGoing()) return;
    if (!fileName.contains(QLatin1Char('.'))) fileName += QStringLiteral(".xlsx");
    if (ExportToExcel(fileName)) ShowInformation(QString::fromUtf8(kExportDoneText), Form);
}

}  // namespace client::reports
