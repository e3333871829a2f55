/*
 * Builds a fixed-width panel with a title row, a close button and a checkable list, and ties that
 * list to a table view's horizontal header. Showing the panel refills the list from the header, so
 * the panel keeps no column state of its own. A change to an item goes straight back to the view
 * through the logical column number stored in the item.
 */
#include "client/framework/grid_column_chooser.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace client {

TGridColumnChooser::TGridColumnChooser(QTableView* grid, QWidget* parent)
    : QWidget(parent), m_grid(grid) {
    setObjectName(QStringLiteral("ColumnChooser"));
    setWindowTitle(QStringLiteral("Mostrar/Ocultar columnas"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    // A title row with its own close button, as the panel sits beside the grid.
    auto* title = new QHBoxLayout();
    auto* caption = new QLabel(windowTitle(), this);
    caption->setObjectName(QStringLiteral("ColumnChooserCaption"));
    title->addWidget(caption, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("ColumnChooserClose"));
    close->setAutoRaise(true);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("Cerrar"));
    title->addWidget(close);
    layout->addLayout(title);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ColumnList"));
    layout->addWidget(m_list);
    // At least 200 px, more for a long caption: a caption of 210 and a button of 20 give 210 + 20
    // + 16 = 246.
    setFixedWidth(std::max(200, caption->sizeHint().width() + close->sizeHint().width() + 16));
    hide();
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int column = item->data(Qt::UserRole).toInt();
        m_grid->setColumnHidden(column, item->checkState() != Qt::Checked);
    });
}

void TGridColumnChooser::fillColumns() {
    // Each item joins the list when it is constructed, still without a check state. Unblocked, the
    // setData below would fire itemChanged, the handler would read the item as unchecked and hide
    // the column, and the check state set last would then record it as hidden.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const QHeaderView& header = *m_grid->horizontalHeader();
    // In the order the grid shows them.
    for (int visual = 0; visual < header.count(); ++visual) {
        const int column = header.logicalIndex(visual);
        const QString caption =
            m_grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // A hidden column without a caption (a row's colour, say) is not the
        // user's; a shown one is listed by position.
        if (caption.isEmpty() && header.isSectionHidden(column)) continue;
        auto* item = new QListWidgetItem(
            caption.isEmpty() ? QStringLiteral("(columna %1)").arg(visual + 1) : caption, m_list);
        // The logical index stays valid when the user drags columns around; the visual one would
        // not.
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
    // An event that was ignored leaves the panel open, so nothing is announced then.
    if (event->isAccepted()) emit closed();
}

}  // namespace client
