/*
 * Lets the user group the grid's rows by several columns and fold the groups. The proxy holds the
 * grouping: the combos send it their choice, and its change signal brings combos, cell painting
 * and row hiding back in line. No heading rows exist; the first row of a group carries the caption
 * in its group column, and closing a group hides its other rows. Closed groups are remembered by
 * level and displayed values, not by row number, so they can be found again after the rows move.
 * Captions and hiding compare neighbouring rows, so they count on the proxy keeping a group's rows
 * together.
 */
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

// The group columns' cells: the caption of a group on its first row.
class TGroupCaptionDelegate final : public QStyledItemDelegate {
  public:
    // The box is both the parent, which deletes the delegate, and the source of the open or closed
    // mark.
    explicit TGroupCaptionDelegate(TGridGroupBox* box) : QStyledItemDelegate(box), m_box(box) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in text and font from the model, so it has to run before both are
        // replaced. Rows after a group's first get an empty text, which shows the value once per
        // group.
        QStyledItemDelegate::initStyleOption(option, index);
        const QString caption = GroupCaptionOf(index);
        option->text = caption.isEmpty()          ? caption
                       : m_box->IsClosedAt(index) ? QStringLiteral("▸ ") + caption
                                                  : QStringLiteral("▾ ") + caption;
        option->font.setBold(true);
    }

  private:
    TGridGroupBox* m_box;
};

// The level of the index's column among the groups (0 when the model is not
// a grouping proxy: the column alone makes the groups).
int levelOf(const QModelIndex& index, const TGridSortProxy** proxy) {
    *proxy = qobject_cast<const TGridSortProxy*>(index.model());
    return *proxy ? (*proxy)->GroupLevelOf(index.column()) : 0;
}

}  // namespace

// With displayed values A, A, B the rows give "A (2)", an empty string and "B (1)". The count
// walks the model's rows, so rows hidden in the grid are included and a closed group keeps its
// number. A group of blank values still yields text such as " (3)", so callers can take an empty
// result to mean that no group starts here.
QString GroupCaptionOf(const QModelIndex& index) {
    const QAbstractItemModel* model = index.model();
    if (!model) return {};
    const TGridSortProxy* proxy = nullptr;
    const int level = levelOf(index, &proxy);
    if (level < 0) return {};
    auto same = [&](int row) {
        if (proxy) return proxy->SameGroup(index.row(), row, level);
        return model->index(row, index.column()).data(Qt::DisplayRole) ==
               index.data(Qt::DisplayRole);
    };
    if (index.row() > 0 && same(index.row() - 1)) return {};
    int count = 1;
    while (index.row() + count < model->rowCount() && same(index.row() + count)) ++count;
    return QStringLiteral("%1 (%2)").arg(index.data(Qt::DisplayRole).toString()).arg(count);
}

TGridGroupBox::TGridGroupBox(TGridSortProxy* proxy, QTableView* grid, QWidget* parent)
    : QWidget(parent),
      m_proxy(proxy),
      m_grid(grid),
      m_groupDelegate(new TGroupCaptionDelegate(this)) {
    setObjectName(QStringLiteral("GroupByBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    for (int level = 0; level < kLevels; ++level) {
        auto* label = new QLabel(
            level == 0 ? QStringLiteral("&Agrupar por:") : QStringLiteral("luego por:"), this);
        layout->addWidget(label);
        m_columns[level] = new QComboBox(this);
        // The first box has no number and the next is GroupColumn2, since level counts from 0.
        m_columns[level]->setObjectName(level == 0
                                            ? QStringLiteral("GroupColumn")
                                            : QStringLiteral("GroupColumn%1").arg(level + 1));
        m_columns[level]->setMinimumWidth(150);
        label->setBuddy(m_columns[level]);
        layout->addWidget(m_columns[level]);
        // This signal also fires when code changes the index, which is why fillColumns and
        // showGroups block it.
        connect(m_columns[level], &QComboBox::currentIndexChanged, this, [this] { boxChosen(); });
    }
    layout->addStretch(1);
    fillColumns();
    // The keys belong to the former columns, so they are dropped before the rows are hidden anew;
    // otherwise a leftover key could match a group of the new columns.
    connect(m_proxy, &TGridSortProxy::groupColumnChanged, this, [this] {
        m_closed.clear();
        showGroups();
        applyClosedGroups();
    });
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_proxy->GroupLevelOf(index.column()) >= 0 && !GroupCaptionOf(index).isEmpty())
            ToggleGroupAt(index);
    });
    // The view hides by row while groups are closed by value, so hiding is worked out again when
    // rows are sorted, reloaded, added or removed.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &TGridGroupBox::applyClosedGroups);
    connect(m_proxy, &QAbstractItemModel::headerDataChanged, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsInserted, this, &TGridGroupBox::fillColumns);
    connect(m_proxy, &QAbstractItemModel::columnsRemoved, this, &TGridGroupBox::fillColumns);
}

// The boxes in order, up to the first left without grouping.
void TGridGroupBox::boxChosen() {
    QList<int> columns;
    for (QComboBox* box : m_columns) {
        if (box->currentIndex() <= 0) break;
        // Entry 0 means no grouping, so entry n is column n - 1: boxes standing at 3 and 0 give
        // the list {2}.
        columns.push_back(box->currentIndex() - 1);
    }
    m_proxy->SetGroupColumns(columns);
    showGroups();  // boxes past a cleared one are cleared too
}

// The key is the level followed by the values of the levels down to it: A over X at level 1 gives
// 1, A, X. Including the outer value keeps X under A apart from X under B, and the separator keeps
// AB, C from reading like A, BC.
QString TGridGroupBox::groupKey(int row, int level) const {
    QString key = QString::number(level);
    const QList<int>& groups = m_proxy->GroupColumns();
    for (int l = 0; l <= level && l < groups.size(); ++l)
        key += QChar(0x1f) + m_proxy->index(row, groups[l]).data(Qt::DisplayRole).toString();
    return key;
}

void TGridGroupBox::ToggleGroup(const QString& value) {
    // Must be built exactly as groupKey does for level 0, as in IsClosed; value is the text
    // displayed in the first group column.
    const QString key = QStringLiteral("0") + QChar(0x1f) + value;
    // remove returns true if the key was there, so the group is now open; otherwise it is added
    // and closed.
    if (!m_closed.remove(key)) m_closed.insert(key);
    applyClosedGroups();
    m_grid->viewport()->update();
}

void TGridGroupBox::ToggleGroupAt(const QModelIndex& index) {
    const int level = m_proxy->GroupLevelOf(index.column());
    if (level < 0) return;
    const QString key = groupKey(index.row(), level);
    if (!m_closed.remove(key)) m_closed.insert(key);
    applyClosedGroups();
    // Only the mark in the caption changed, not the model's data, so the repaint has to be
    // requested.
    m_grid->viewport()->update();
}

bool TGridGroupBox::IsClosed(const QString& value) const {
    return m_closed.contains(QStringLiteral("0") + QChar(0x1f) + value);
}

bool TGridGroupBox::IsClosedAt(const QModelIndex& index) const {
    const int level = m_proxy->GroupLevelOf(index.column());
    return level >= 0 && m_closed.contains(groupKey(index.row(), level));
}

// Sets the flag of each row both ways, so rows of a reopened group come back. For rows A/X, A/X,
// A/Y, closing A hides the second and third; closing only X under A hides the second, since the
// third has another key.
void TGridGroupBox::applyClosedGroups() {
    const int levels = static_cast<int>(m_proxy->GroupColumns().size());
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        bool hidden = false;
        // Hidden inside a closed group of any level, unless it is that
        // group's first row.
        for (int level = 0; level < levels && !hidden && !m_closed.isEmpty(); ++level)
            hidden = row > 0 && m_proxy->SameGroup(row - 1, row, level) &&
                     m_closed.contains(groupKey(row, level));
        m_grid->setRowHidden(row, hidden);
    }
}

void TGridGroupBox::showGroups() {
    const QList<int>& groups = m_proxy->GroupColumns();
    for (int level = 0; level < kLevels; ++level) {
        // Without the blocker, setting the index would run boxChosen and send half-updated boxes
        // to the proxy.
        const QSignalBlocker quiet(m_columns[level]);
        m_columns[level]->setCurrentIndex(level < groups.size() ? groups[level] + 1 : 0);
        // A level is offered once the one above it is chosen.
        m_columns[level]->setEnabled(level <= groups.size());
    }
    // The columns' own delegates go back first, so that the loop below saves those and not the
    // group delegate as a column's own.
    for (const auto& [column, own] : m_painted) m_grid->setItemDelegateForColumn(column, own);
    m_painted.clear();
    for (int column : groups) {
        m_painted.push_back({column, m_grid->itemDelegateForColumn(column)});
        m_grid->setItemDelegateForColumn(column, m_groupDelegate);
    }
    m_grid->viewport()->update();
}

void TGridGroupBox::fillColumns() {
    for (QComboBox* box : m_columns) {
        // clear would otherwise fire boxChosen and wipe the grouping. The lost selection is
        // restored by showGroups from the proxy's columns.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(QString::fromLatin1(kNoGroupText));
        for (int c = 0; c < m_proxy->columnCount(); ++c)
            box->addItem(m_proxy->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    showGroups();
}

}  // namespace client
