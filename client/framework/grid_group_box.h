#pragma once
// TGridGroupBox: the group-by bar shown above a grid window's grid
// ("Mostrar/Ocultar barra de agrupación"). The user picks the column to
// group by in its box "GroupColumn" (first item: no grouping) and, inside
// those groups, up to two more in "GroupColumn2" and "GroupColumn3" ("luego
// por"); the choice goes to the grid's TGridSortProxy, and groups set
// elsewhere (a restored layout) show in the boxes. The captions are the
// grid's column headers, read again whenever the columns change.
//
// In the grid each group column shows each of its groups once, on the
// group's first row, as the value followed by the group's row count
// ("Chile (3)"); its other rows leave that cell empty. This is painting
// only: the model's data (which printing and export read) is untouched. A
// click on a group's caption closes the group (only its first row stays,
// marked "▸") or opens it again ("▾"); the closed groups are forgotten when
// the group columns change.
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

// What a grouped column shows in the cell of that index: on the first row
// of a group (of its level, inside the groups of the levels above) the
// value and the group's row count, "" on the others.
QString GroupCaptionOf(const QModelIndex& index);

inline constexpr char kNoGroupText[] = "(sin agrupar)";

class TGridGroupBox final : public QWidget {
    Q_OBJECT

  public:
    TGridGroupBox(TGridSortProxy* proxy, QTableView* grid, QWidget* parent);

    static constexpr int kLevels = 3;
    QComboBox* GroupColumnBox(int level = 0) const { return m_columns[level]; }
    // Closes an open outermost group or opens a closed one, by its value.
    void ToggleGroup(const QString& value);
    // The same for the group of any level whose caption is at that index.
    void ToggleGroupAt(const QModelIndex& index);
    bool IsClosed(const QString& value) const;
    bool IsClosedAt(const QModelIndex& index) const;

  private:
    void fillColumns();
    void showGroups();
    void boxChosen();
    // Hides the rows of closed groups but their first.
    void applyClosedGroups();
    // The group of that level holding the row: its level and values.
    QString groupKey(int row, int level) const;

    TGridSortProxy* m_proxy;
    QTableView* m_grid;
    QComboBox* m_columns[kLevels];
    QStyledItemDelegate* m_groupDelegate;
    // The painted columns with the delegates they had before, if any.
    QList<std::pair<int, QPointer<QAbstractItemDelegate>>> m_painted;
    QSet<QString> m_closed;
};

}  // namespace client
