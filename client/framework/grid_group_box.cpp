#include "client/framework/grid_group_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>

#include "client/framework/grid_sort_proxy.h"

namespace client {

namespace {

// The group column's cells: the caption of a group on its first row.
class TGroupCaptionDelegate final : public QStyledItemDelegate {
  public:
    explicit TGroupCaptionDelegate(TGridGroupBox* box) : QStyledItemDelegate(box), m_box(box) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString caption = GroupCaptionOf(index);
        option->text = caption.isEmpty() ? caption
                       : m_box->IsClosed(index.data(Qt::DisplayRole).toString())
                           ? QStringLiteral("▸ ") + caption
                           : QStringLiteral("▾ ") + caption;
        option->font.setBold(true);
    }

  private:
    TGridGroupBox* m_box;
};

}  // namespace

QString GroupCaptionOf(const QModelIndex& index) {
    const QAbstractItemModel* model = index.model();
    if (!model) return {};
    const QVariant value = index.data(Qt::DisplayRole);
    auto same = [&](int row) {
        return model->index(row, index.column()).data(Qt::DisplayRole) == value;
    };
    if (index.row() > 0 && same(index.row() - 1)) return {};
    int count = 1;
    while (index.row() + count < model->rowCount() && same(index.row() + count)) ++count;
    return QStringLiteral("%1 (%2)").arg(value.toString()).arg(count);
}

TGridGroupBox::TGridGroupBox(TGridSortProxy* proxy, QTableView* grid, QWidget* parent)
    : QWidget(parent),
      m_proxy(proxy),
      m_grid(grid),
      m_groupDelegate(new TGroupCaptionDelegate(this)) {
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
        const QSignalBlocker quiet(m_columns);
        m_columns->setCurrentIndex(column + 1);
        m_closed.clear();
        paintGroups(column);
        applyClosedGroups();
    });
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == m_proxy->GroupColumn() && !GroupCaptionOf(index).isEmpty())
            ToggleGroup(index.data(Qt::DisplayRole).toString());
    });
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::headerDataChanged, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsInserted, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsRemoved, this, &TGridGroupBox::fillColumns);
}

void TGridGroupBox::ToggleGroup(const QString& value) {
    if (!m_closed.remove(value)) m_closed.insert(value);
    applyClosedGroups();
    m_grid->viewport()->update();
}

void TGridGroupBox::applyClosedGroups() {
    const int column = m_proxy->GroupColumn();
    QString previous;
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        if (column < 0) {
            m_grid->setRowHidden(row, false);
            continue;
        }
        const QString value = m_proxy->index(row, column).data(Qt::DisplayRole).toString();
        const bool first = row == 0 || value != previous;
        m_grid->setRowHidden(row, !first && m_closed.contains(value));
        previous = value;
    }
}

void TGridGroupBox::paintGroups(int column) {
    if (m_paintedColumn >= 0) m_grid->setItemDelegateForColumn(m_paintedColumn, m_replacedDelegate);
    m_paintedColumn = column;
    m_replacedDelegate = nullptr;
    if (column >= 0) {
        m_replacedDelegate = m_grid->itemDelegateForColumn(column);
        m_grid->setItemDelegateForColumn(column, m_groupDelegate);
    }
    m_grid->viewport()->update();
}

void TGridGroupBox::fillColumns() {
    const QSignalBlocker quiet(m_columns);
    m_columns->clear();
    m_columns->addItem(QString::fromLatin1(kNoGroupText));
    for (int c = 0; c < m_proxy->columnCount(); ++c)
        m_columns->addItem(m_proxy->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    m_columns->setCurrentIndex(m_proxy->GroupColumn() + 1);
}

}  // namespace client
