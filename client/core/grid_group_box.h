#pragma once
// TGridGroupBox: the group-by bar shown above a grid window's grid
// ("Mostrar/Ocultar barra de agrupación"). The user picks the column to
// group by in its box "GroupColumn" (first item: no grouping); the choice
// goes to the grid's TGridSortProxy, and a group set elsewhere (a restored
// layout) shows in the box. The captions are the grid's column headers,
// read again whenever the columns change.
//
// A child of the window; main thread only.

#include <QWidget>

class QComboBox;

namespace client {

class TGridSortProxy;

inline constexpr char kNoGroupText[] = "(sin agrupar)";

class TGridGroupBox final : public QWidget {
    Q_OBJECT

  public:
    TGridGroupBox(TGridSortProxy* proxy, QWidget* parent);

    QComboBox* GroupColumnBox() const { return m_columns; }

  private:
    void fillColumns();

    TGridSortProxy* m_proxy;
    QComboBox* m_columns;
};

}  // namespace client
