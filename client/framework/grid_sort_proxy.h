#pragma once
// TGridSortProxy: the grid window's sort proxy over its TMemTableModel, with
// one group column. Grouping keeps the rows of one value of the group column
// together: rows are ordered by the group column first and by the sorted
// column inside each group (by the group column alone when no column is
// sorted). The group column is what the stored layout keeps as GrpIdx.
//
// Owned by its window; main thread only.

#include <QSortFilterProxyModel>

namespace client {

class TGridSortProxy final : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit TGridSortProxy(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

    // The source column grouped by, -1 when none.
    int GroupColumn() const { return m_groupColumn; }
    // Groups by that source column (-1 or a column out of range: none) and
    // orders the rows again.
    void SetGroupColumn(int column);

  signals:
    void groupColumnChanged(int column);

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    int m_groupColumn = -1;
};

}  // namespace client
