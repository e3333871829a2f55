/*
 * Keeps a combo box and the sort proxy's group column in step, in both directions. Item 0 is no
 * grouping, so item n means column n - 1 and a group column of -1 maps back to item 0. A choice in
 * the box goes to the proxy, the proxy's own signal moves the box, and header or column changes
 * rebuild the list.
 */
#include "client/core/grid_group_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "client/core/grid_sort_proxy.h"

namespace client {

TGridGroupBox::TGridGroupBox(TGridSortProxy* proxy, QWidget* parent)
    : QWidget(parent), m_proxy(proxy) {
    setObjectName(QStringLiteral("GroupByBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Agrupar por:"), this));
    m_columns = new QComboBox(this);
    m_columns->setObjectName(QStringLiteral("GroupColumn"));
    m_columns->setMinimumWidth(160);
    layout->addWidget(m_columns);
    layout->addStretch(1);
    fillColumns();
    connect(m_columns, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_proxy->SetGroupColumn(index - 1); });
    connect(m_proxy, &TGridSortProxy::groupColumnChanged, this, [this](int column) {
        // Without the blocker, showing the proxy's column would send it straight back through
        // SetGroupColumn.
        const QSignalBlocker quiet(m_columns);
        m_columns->setCurrentIndex(column + 1);
    });
    connect(m_proxy, &QAbstractItemModel::headerDataChanged, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsInserted, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsRemoved, this, &TGridGroupBox::fillColumns);
}

void TGridGroupBox::fillColumns() {
    // Clearing and refilling move the current index; unblocked, that would overwrite the proxy's
    // group column before the last line reads it back.
    const QSignalBlocker quiet(m_columns);
    m_columns->clear();
    m_columns->addItem(QString::fromLatin1(kNoGroupText));
    for (int c = 0; c < m_proxy->columnCount(); ++c)
        m_columns->addItem(m_proxy->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    m_columns->setCurrentIndex(m_proxy->GroupColumn() + 1);
}

}  // namespace client
