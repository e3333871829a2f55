#pragma once
// TGridGroupBox: the group-by bar shown above a grid window's grid
// ("Mostrar/Ocultar barra de agrupación"). The user picks the column to
// group by in its box "GroupColumn" (first item: no grouping); the choice
// goes to the grid's TGridSortProxy, and a group set elsewhere (a restored
// layout) shows in the box. The captions are the grid's column headers,
// read again whenever the columns change.
//
// In the grid the group column shows each group once, on its first row, as
// the value followed by the group's row count ("Chile (3)"); its other rows
// leave that cell empty. This is painting only: the model's data (which
// printing and export read) is untouched. A click on a group's caption
// closes the group (only its first row stays, marked "▸") or opens it
// again ("▾"); the closed groups are forgotten when the group column
// changes.
//
// A child of the window; main thread only.

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QComboBox;
class QStyledItemDelegate;
class QTableView;

namespace client {

class TGridSortProxy;

// What the grouped column shows in the cell of that index: on the first row
// of a group the value and the group's row count, "" on the others.
QString GroupCaptionOf(const QModelIndex& index);

inline constexpr char kNoGroupText[] = "(sin agrupar)";

class TGridGroupBox final : public QWidget {
    Q_OBJECT

  public:
    TGridGroupBox(TGridSortProxy* proxy, QTableView* grid, QWidget* parent);

    QComboBox* GroupColumnBox() const { return m_columns; }
    // Closes an open group or opens a closed one, by its shown value.
    void ToggleGroup(const QString& value);
    bool IsClosed(const QString& value) const { return m_closed.contains(value); }

  private:
    void fillColumns();
    void paintGroups(int column);
    // Hides the rows of closed groups but their first.
    void applyClosedGroups();

    TGridSortProxy* m_proxy;
    QTableView* m_grid;
    QComboBox* m_columns;
    QStyledItemDelegate* m_groupDelegate;
    int m_paintedColumn = -1;
    QPointer<QAbstractItemDelegate> m_replacedDelegate;  // the column's own, if any
    QSet<QString> m_closed;
};

}  // namespace client
