#pragma once
// TControlObjectBASE_REPORT: the controller of every grid report. A report
// sends one request (InfoCommand, asynchronous, 2 seconds, this object as
// owner) with the parameters of its panel and shows the reply's dataset 0
// in its window's grid (TFrmBaseReport). The base adds printing (with the
// report's title), the Excel export of the visible columns in their shown
// order, the user's column layout under "<settings key>/Default", and the
// "Status" bar: the progress of the pending request, and "Detener", which
// cancels it (a late reply then reaches nothing). A report shows the
// answer to the parameters asked last (TLatestRequest): one request on its
// way, whatever is asked meanwhile (a date stepped with the keys, a push)
// asked once it answers, so the grid never shows another state than its
// panel's, however quickly they change.
//
// A report subclass declares its columns (SetReportColumns), fills the
// request in RunReport before calling the base; the base's ReportReceived
// puts the reply's rows in the grid, and a subclass's adds what is its own
// after calling it. Owned by its window; main thread only.

#include <QString>
#include <string>
#include <vector>

#include "client/framework/control_object.h"
#include "client/framework/grid_output.h"
#include "client/framework/mem_table_model.h"
#include "client/reports/latest_request.h"

namespace client::reports {

class TFrmBaseReport;

inline constexpr char kNotAllowedText[] = "No tiene permitido esta operación.";
inline constexpr char kExportDoneText[] = "La exportación ha terminado correctamente.";

class TControlObjectBASE_REPORT : public TControlObject {
    Q_OBJECT

  public:
    explicit TControlObjectBASE_REPORT(std::string className);

    // The report's window (nullptr before it exists).
    TFrmBaseReport* ReportForm() const;
    // The grid's columns, in order (BuildGrid restores the user's layout).
    void SetReportColumns(std::vector<TGridColumn> columns);
    // The order the grid opens in when the user's layout gives none (after
    // SetReportColumns); without one the rows keep the server's order.
    void SetDefaultSort(const std::string& field, Qt::SortOrder order);

    // --- Operations of every report
    virtual void RunReport();
    virtual void ReportReceived(protocol::TClientServerMessage& reply);
    virtual void ReportFailed(protocol::TClientServerMessage& reply);
    virtual void StopReport();
    virtual QString GetReportTitle() const;
    // The same as pressing "Generar Reporte".
    void RerunReport();
    // The preview of the printed grid; PrintToPdf writes the same document
    // (the page count; 0 when refused or failed).
    void PrintPreview();
    int PrintToPdf(const QString& fileName);
    // Asks for the file and exports; ExportToExcel writes without dialogs
    // (false when refused or failed, the reason shown).
    void ExportGridToExcel();
    bool ExportToExcel(const QString& fileName);
    // True while this report's request is pending.
    bool Running() const;

    void BuildGrid() override;
    void SaveLayout() override;
    void FrameCreated() override;
    void PrepareForm() override;
    void ShowProgress(const std::string& text, double percent) override;

  signals:
    // The reply's rows are in the grid.
    void reportApplied();

  protected:
    // Replaces the grid's rows by reply dataset 0, keeping the focused row
    // index where it still exists.
    void ReplaceRows(protocol::TClientServerMessage& reply);
    // The panel no longer asks for what was asked last (nothing to ask):
    // the reply on its way, if any, is not shown.
    void DropPendingReport() { m_latest.Drop(); }

  private:
    TLatestRequest m_latest;
    std::vector<TGridColumn> m_columns;
    int m_defaultSortColumn = -1;
    Qt::SortOrder m_defaultSortOrder = Qt::AscendingOrder;
};

// True while the controller has a request pending.
bool HasPendingRequests(const TControlObject& controller);

// Makes closing the controller's window cancel its pending requests at
// once, so that a reply arriving before the window is freed reaches nothing.
void CancelRequestsOnClose(TControlObject& controller);

// The visible columns of a grid in their shown order, as output columns of
// its model (forModel) or of the table behind it.
OutputColumns VisibleColumns(const QTableView& view, const TMemTableModel& model, bool forModel);

}  // namespace client::reports
