#pragma once
// TGridColumnChooser: the panel beside a grid window's grid that lists the
// grid's columns with check boxes ("Mostrar/Ocultar columnas"): unchecking
// a column hides it in the grid, checking shows it again. The list is read
// from the grid each time the window shows. Hiding is the header's own
// hidden state, which the stored layout keeps as Vis:0.
//
// A child of the grid's panel, hidden until asked for; its close button
// hides it again. Main thread only.

#include <QWidget>

class QListWidget;
class QTableView;

namespace client {

class TGridColumnChooser final : public QWidget {
    Q_OBJECT

  public:
    TGridColumnChooser(QTableView* grid, QWidget* parent);

    QListWidget* Columns() const { return m_list; }

  signals:
    // The user closed the window.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void fillColumns();

    QTableView* m_grid;
    QListWidget* m_list;
};

}  // namespace client
