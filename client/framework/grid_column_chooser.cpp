#include "client/framework/grid_column_chooser.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace client {

TGridColumnChooser::TGridColumnChooser(QTableView* grid, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_grid(grid) {
    setObjectName(QStringLiteral("ColumnChooser"));
    setWindowTitle(QStringLiteral("Mostrar/Ocultar columnas"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ColumnList"));
    layout->addWidget(m_list);
    resize(220, 300);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int column = item->data(Qt::UserRole).toInt();
        m_grid->setColumnHidden(column, item->checkState() != Qt::Checked);
    });
}

void TGridColumnChooser::fillColumns() {
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const QHeaderView& header = *m_grid->horizontalHeader();
    // In the order the grid shows them.
    for (int visual = 0; visual < header.count(); ++visual) {
        const int column = header.logicalIndex(visual);
        auto* item = new QListWidgetItem(
            m_grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
            m_list);
        item->setData(Qt::UserRole, column);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(header.isSectionHidden(column) ? Qt::Unchecked : Qt::Checked);
    }
}

void TGridColumnChooser::showEvent(QShowEvent* event) {
    fillColumns();
    QWidget::showEvent(event);
}

void TGridColumnChooser::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace client
