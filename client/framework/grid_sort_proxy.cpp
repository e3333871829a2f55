#include "client/framework/grid_sort_proxy.h"

namespace client {

void TGridSortProxy::SetGroupColumn(int column) {
    if (!sourceModel() || column < 0 || column >= sourceModel()->columnCount()) column = -1;
    if (column == m_groupColumn) return;
    m_groupColumn = column;
    if (column >= 0 && sortColumn() < 0)
        sort(column, Qt::AscendingOrder);
    else
        invalidate();
    emit groupColumnChanged(column);
}

bool TGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (m_groupColumn >= 0 && left.column() != m_groupColumn) {
        const QModelIndex a = left.siblingAtColumn(m_groupColumn);
        const QModelIndex b = right.siblingAtColumn(m_groupColumn);
        if (QSortFilterProxyModel::lessThan(a, b)) return true;
        if (QSortFilterProxyModel::lessThan(b, a)) return false;
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

}  // namespace client
