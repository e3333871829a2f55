/*
 * Turns the state of a table view's header into one tagged text per column and back, and sizes
 * columns to their content. Saving reads each named column from the header and writes its text
 * under the grid's layout key; restoring parses those texts, sets sizes and visibility column by
 * column, and only then positions, sorting and groups, which need all columns known.
 * TGridColumnFit holds one flag per logical column: restored widths and resizes by hand clear it,
 * and fitting and widening touch only columns where it is still set.
 */
#include "client/framework/grid_column_layout.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <map>

#include "client/framework/grid_sort_proxy.h"
#include "client/session/sys_config_cache.h"
#include "protocol/mem_table.h"
#include "protocol/shared_routines.h"

namespace client {

namespace {

// The widest a column is made to fit its rows.
constexpr int kWidest = 600;

// An absent tag and a text that is no integer end the same way, in the fallback, so a damaged
// entry costs one value and not the whole layout.
int taggedInteger(std::string_view text, std::string_view name, int fallback) {
    int64_t value = 0;
    const std::string tagged = protocol::GetTaggedValue(text, name);
    return protocol::parseIntegerText(tagged, value) ? static_cast<int>(value) : fallback;
}

}  // namespace

std::string ColumnLayoutText(const GridColumnLayout& layout) {
    return "Idx:" + std::to_string(layout.Index) + ";GrpIdx:" + std::to_string(layout.GroupIndex) +
           ";W:" + std::to_string(layout.Width) + ";SOrd:" + std::to_string(layout.SortOrder) +
           ";Vis:" + (layout.Visible ? "1" : "0") + ";SoIdx:" + std::to_string(layout.SortIndex) +
           ";";
}

GridColumnLayout ParseColumnLayout(std::string_view text) {
    GridColumnLayout layout;
    layout.Index = taggedInteger(text, "Idx", layout.Index);
    layout.GroupIndex = taggedInteger(text, "GrpIdx", layout.GroupIndex);
    // A negative width becomes 0, which RestoreGridColumns takes as no stored width: the column
    // keeps its size and stays open to fitting.
    layout.Width = std::max(0, taggedInteger(text, "W", layout.Width));
    layout.SortOrder = taggedInteger(text, "SOrd", 0);
    // An unknown sort value counts as unsorted: SOrd:7 becomes 0.
    if (layout.SortOrder < 0 || layout.SortOrder > 2) layout.SortOrder = 0;
    layout.Visible = taggedInteger(text, "Vis", 1) != 0;
    return layout;
}

GridColumnLayout ColumnLayoutOf(const QTableView& view, int logicalColumn) {
    const QHeaderView& header = *view.horizontalHeader();
    GridColumnLayout layout;
    layout.Index = header.visualIndex(logicalColumn);
    layout.Visible = !header.isSectionHidden(logicalColumn);
    // A hidden section reports size 0, so a hidden column is written as W:0 and comes back without
    // a stored width.
    layout.Width = header.sectionSize(logicalColumn);
    if (header.isSortIndicatorShown() && header.sortIndicatorSection() == logicalColumn) {
        layout.SortOrder = header.sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
        layout.SortIndex = 0;
    }
    // With another kind of model the group index keeps its default of -1.
    if (const auto* proxy = qobject_cast<const TGridSortProxy*>(view.model()))
        layout.GroupIndex = proxy->GroupLevelOf(logicalColumn);
    return layout;
}

std::string GridLayoutKey(const std::string& settingsKey) {
    return settingsKey + "/Default";
}

void SaveGridColumns(const QTableView& view, const std::vector<std::string>& fieldNames,
                     TSysConfigCache& cache, const std::string& settingsKey,
                     const std::vector<bool>& programWidths) {
    cache.SelectKey(GridLayoutKey(settingsKey));
    // The names and the header may differ in length; only columns present in both are handled,
    // which keeps both lookups in range.
    const int count =
        std::min<int>(static_cast<int>(fieldNames.size()), view.horizontalHeader()->count());
    for (int column = 0; column < count; ++column) {
        if (fieldNames[column].empty()) continue;
        GridColumnLayout layout = ColumnLayoutOf(view, column);
        // A column past the end of programWidths counts as unmarked, so the empty default stores
        // all widths.
        if (static_cast<size_t>(column) < programWidths.size() &&
            programWidths[static_cast<size_t>(column)])
            layout.Width = 0;
        cache.WriteString(fieldNames[column], ColumnLayoutText(layout));
    }
}

std::vector<bool> RestoreGridColumns(QTableView& view, const std::vector<std::string>& fieldNames,
                                     TSysConfigCache& cache, const std::string& settingsKey) {
    cache.SelectKey(GridLayoutKey(settingsKey));
    QHeaderView& header = *view.horizontalHeader();
    std::vector<bool> stored(static_cast<size_t>(header.count()), false);
    const int count = std::min<int>(static_cast<int>(fieldNames.size()), header.count());
    // A multimap, because several texts may hold the same position or group level; equal keys keep
    // the logical order in which they were added.
    std::multimap<int, int> byPosition;  // stored position -> logical column
    int sorted = -1;
    std::multimap<int, int> grouped;  // group level -> logical column
    Qt::SortOrder order = Qt::AscendingOrder;
    for (int column = 0; column < count; ++column) {
        if (fieldNames[column].empty()) continue;
        const std::string text = cache.ReadString(fieldNames[column]);
        if (text.empty()) continue;
        const GridColumnLayout layout = ParseColumnLayout(text);
        if (layout.Width > 0) {
            header.resizeSection(column, layout.Width);
            stored[static_cast<size_t>(column)] = true;
        }
        header.setSectionHidden(column, !layout.Visible);
        byPosition.emplace(layout.Index, column);
        if (layout.GroupIndex >= 0) grouped.emplace(layout.GroupIndex, column);
        // One sorted column is applied; if several texts carry a sort, the one with the highest
        // logical number wins.
        if (layout.SortOrder != 0) {
            sorted = column;
            order = layout.SortOrder == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
        }
    }
    // Placing the columns from the lowest stored position up leaves each one
    // where it was stored (positions past the end go last).
    for (const auto& [position, column] : byPosition) {
        // For columns A, B, C stored at 2, 0, 1 the moves run B, C, A: ABC becomes BAC, then BCA,
        // and A is already at 2. Going upwards, a later move does not disturb the places already
        // filled. The visual index is looked up anew each time because earlier moves shift it.
        const int target = std::clamp(position, 0, header.count() - 1);
        header.moveSection(header.visualIndex(column), target);
    }
    if (sorted >= 0) view.sortByColumn(sorted, order);
    // The groups by their stored levels, outermost first.
    if (auto* proxy = qobject_cast<TGridSortProxy*>(view.model())) {
        QList<int> groups;
        for (const auto& [level, column] : grouped) groups.push_back(column);
        // Called with an empty list too when no column has a stored group level.
        proxy->SetGroupColumns(groups);
    }
    return stored;
}

int CaptionWidth(const QHeaderView& header, const QString& caption) {
    QFont bold = header.font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption) + 24;
}

void FitGridColumns(QTableView& view, const std::vector<bool>& toFit) {
    QHeaderView& header = *view.horizontalHeader();
    for (int column = 0; column < header.count(); ++column) {
        if (column >= static_cast<int>(toFit.size()) || !toFit[static_cast<size_t>(column)] ||
            header.isSectionHidden(column))
            continue;
        const QString caption =
            view.model() ? view.model()->headerData(column, Qt::Horizontal).toString() : QString();
        // QTableView declares sizeHintForColumn protected while the base class has it public,
        // hence the cast. A caption needing 90 and rows needing 700 give max(90, 708), cut to 600.
        const int wanted =
            std::max(CaptionWidth(header, caption),
                     static_cast<const QAbstractItemView&>(view).sizeHintForColumn(column) + 8);
        header.resizeSection(column, std::min(kWidest, wanted));
    }
    // The last visible column, when it was fitted, takes what is left of the
    // view once; a width the user gives it afterwards stays.
    int last = -1;
    // Searches from the right edge in visual order, since the user may have moved the columns.
    for (int visual = header.count() - 1; visual >= 0 && last < 0; --visual) {
        const int logical = header.logicalIndex(visual);
        if (!header.isSectionHidden(logical)) last = logical;
    }
    if (last < 0 || last >= static_cast<int>(toFit.size()) || !toFit[static_cast<size_t>(last)])
        return;
    // With 800 px of viewport and 700 px of columns the last one grows by 100, even beyond
    // kWidest. When the columns already overflow the view, nothing shrinks.
    const int rest = view.viewport()->width() - header.length();
    if (rest > 0) header.resizeSection(last, header.sectionSize(last) + rest);
}

void TGridColumnFit::Watch(QTableView& view, QObject* owner) {
    // A second call for the same view would otherwise connect the handler twice.
    if (m_watched == &view) return;
    m_watched = &view;
    QObject::connect(view.horizontalHeader(), &QHeaderView::sectionResized, owner,
                     [this](int section, int from, int to) {
                         // Hiding and showing a column (a size from or to 0)
                         // sizes nothing.
                         if (m_programmed || from == 0 || to == 0 || section < 0 ||
                             static_cast<size_t>(section) >= m_toFit.size())
                             return;
                         // A size change outside Programmed is taken as the user's, and the column
                         // is no longer fitted until Reset marks it again.
                         m_toFit[static_cast<size_t>(section)] = false;
                     });
}

void TGridColumnFit::Reset(size_t count) {
    m_toFit.assign(count, true);
}

void TGridColumnFit::KeepStored(const std::vector<bool>& stored) {
    // Flags are only cleared here, so this has to come after Reset, which would set them all
    // again.
    for (size_t i = 0; i < stored.size() && i < m_toFit.size(); ++i)
        if (stored[i]) m_toFit[i] = false;
}

void TGridColumnFit::Fit(QTableView& view) {
    // Without the Programmed guard the resizes made here would reach the sectionResized handler
    // and clear the very flags that asked for them.
    Programmed([&] { FitGridColumns(view, m_toFit); });
}

void TGridColumnFit::Widen(QTableView& view, const QList<QModelIndex>& rows) {
    QHeaderView& header = *view.horizontalHeader();
    // One more pixel for the grid line, which the cell's size hint leaves out.
    const int grid = view.showGrid() ? 1 : 0;
    Programmed([&] {
        for (int column = 0; column < header.count(); ++column) {
            if (static_cast<size_t>(column) >= m_toFit.size() ||
                !m_toFit[static_cast<size_t>(column)] || header.isSectionHidden(column))
                continue;
            int wanted = 0;
            for (const QModelIndex& row : rows) {
                const QModelIndex cell = row.siblingAtColumn(column);
                if (cell.isValid()) wanted = std::max(wanted, view.sizeHintForIndex(cell).width());
            }
            wanted = std::min(kWidest, wanted + grid + 8);
            // Columns only grow here: at 120 px, a hint of 100 with grid line gives 109 and
            // changes nothing, while 150 gives 159 and widens it. An invalid row index adds
            // nothing to the wanted width.
            if (wanted > header.sectionSize(column)) header.resizeSection(column, wanted);
        }
    });
}

}  // namespace client
