#pragma once
// TGridSortProxy: the grid window's sort proxy over its TMemTableModel, with
// group columns in levels (first the outer groups, then the groups inside
// them). Grouping keeps the rows of one group together: rows are ordered by
// the group columns level by level and by the sorted column inside the
// innermost group (by the group columns alone when no column is sorted). A
// column's level is what the stored layout keeps as GrpIdx.
//
// Owned by its window; main thread only.

#include <QList>
#include <QSortFilterProxyModel>

namespace client {

class TGridSortProxy final : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit TGridSortProxy(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

    // The source columns grouped by, outermost first (empty: none).
    const QList<int>& GroupColumns() const { return m_groups; }
    // The outermost group column, -1 when none.
    int GroupColumn() const { return m_groups.isEmpty() ? -1 : m_groups.first(); }
    // The level of a grouped column (0 outermost), -1 when not grouped.
    int GroupLevelOf(int column) const { return static_cast<int>(m_groups.indexOf(column)); }
    // Groups by the columns in that order (columns out of range and repeats
    // are dropped) and orders the rows again.
    void SetGroupColumns(QList<int> columns);
    // One level only (-1 or a column out of range: none).
    void SetGroupColumn(int column) { SetGroupColumns(column < 0 ? QList<int>{} : QList{column}); }
    // Whether two proxy rows hold the same values in the group columns of
    // levels 0 to `level`.
    bool SameGroup(int rowA, int rowB, int level) const;

  signals:
    // The outermost group column (-1: none), after every change of the groups.
    void groupColumnChanged(int column);

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    QList<int> m_groups;
};

}  // namespace client
