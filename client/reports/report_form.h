#pragma once
// TFrmBaseReport: the window of every grid report, built in code. Its parts
// carry the names the report's controller binds by (objectName):
// - toolbar "Menu": actions TBTRUN "Generar Reporte" (F10), TBTREPORTPRINT
//   "Imprimir", TBTCOLUMNS "Mostrar/Ocultar Columnas", TBTGROUP "Mostrar
//   Agrupacion", TBTREPORTEXCEL "Exportar a Excel", TBTREPORTCLOSE "Cerrar" (Esc)
//   (names of their own: the table toolbar binding leaves them alone);
// - ParamPanel: the report's parameters (filled by the report's window);
// - ReportGrid: a QTableView over a sort proxy over a TMemTableModel;
// - toolbar "Status": action mnuStop "Detener", the label mnuStatusText and
//   the progress bar MnuStatusPercent ("Progreso").
//
// The window owns the model, the proxy and (through TBaseForm) the
// controller. Main thread only.

#include "client/framework/base_form.h"

class QLabel;
class QProgressBar;
class QTableView;
class QToolBar;
class QVBoxLayout;

namespace client {
class TGridSortProxy;
class TMemTableModel;
class TGridColumnChooser;
}  // namespace client

namespace client::reports {

// The "Status" bar of a long request: "Detener" (mnuStop), the text
// mnuStatusText and the progress MnuStatusPercent ("Progreso"), hidden.
QToolBar* BuildStatusBar(QWidget* parent);
// Shows the request's state in the window's "Status" bar: the text; the
// bar shown with a text or a percent, the progress only with a percent
// (rounded, "0 %"); both empty hide it.
void ShowStatus(QWidget* window, const QString& text, double percent);

class TFrmBaseReport : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmBaseReport(QWidget* parent = nullptr);

    QWidget* ParamPanel() const { return m_params; }
    QTableView* ReportGrid() const { return m_grid; }
    TMemTableModel* Model() const { return m_model; }
    TGridSortProxy* Proxy() const { return m_proxy; }
    QToolBar* StatusBar() const { return m_status; }
    QLabel* StatusText() const { return m_statusText; }
    QProgressBar* StatusPercent() const { return m_percent; }
    TGridColumnChooser* ColumnChooser() const { return m_chooser; }
    QAction* Action(const char* name) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* m_params;
    QTableView* m_grid;
    TMemTableModel* m_model;
    TGridSortProxy* m_proxy;
    QToolBar* m_status;
    QLabel* m_statusText;
    QProgressBar* m_percent;
    TGridColumnChooser* m_chooser = nullptr;
};

}  // namespace client::reports
