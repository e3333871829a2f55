#pragma once
// GridColumnLayout: how the user left one grid column (position, width,
// sorting, visibility), kept per user as one text per column under the
// column's field name in the key SettingsKey + "/Default" of the user's
// settings cache, in the exact form
//   "Idx:0;GrpIdx:-1;W:120;SOrd:1;Vis:1;SoIdx:0;"
// (index = visual position; group index -1 when not grouped; SOrd 0 none,
// 1 ascending, 2 descending; sort index written, never read back).
//
// SaveGridColumns/RestoreGridColumns carry it between a QTableView and the
// cache: the header's visual order, section sizes, hidden sections and the
// sort indicator, and the group columns when the view's model is a
// TGridSortProxy (GrpIdx the column's group level, -1 when not grouped). The
// field names are given per logical column ("" for a column not stored).
// Writing only changes the cache; the caller posts it.
//
// Main thread only (widgets).

#include <string>
#include <string_view>
#include <vector>

class QTableView;

namespace client {

class TSysConfigCache;

struct GridColumnLayout {
    int Index = 0;
    int GroupIndex = -1;
    int Width = 0;
    int SortOrder = 0;  // 0 none, 1 ascending, 2 descending
    bool Visible = true;
    int SortIndex = -1;

    bool operator==(const GridColumnLayout&) const = default;
};

std::string ColumnLayoutText(const GridColumnLayout& layout);
// Reads the tagged values back; a missing or unreadable tag keeps the
// default (Index 0, GrpIdx -1, W 0, SOrd 0, Vis 1). SoIdx is not read.
GridColumnLayout ParseColumnLayout(std::string_view text);

// The layout of one logical column of the view.
GridColumnLayout ColumnLayoutOf(const QTableView& view, int logicalColumn);

// Selects "<settingsKey>/Default" and writes every named column's text.
void SaveGridColumns(const QTableView& view, const std::vector<std::string>& fieldNames,
                     TSysConfigCache& cache, const std::string& settingsKey);
// Selects "<settingsKey>/Default" and applies the stored texts: widths,
// hidden columns, the order of positions and the sorted column. Columns
// without a stored text keep theirs. Per logical column: whether a stored
// width was applied.
std::vector<bool> RestoreGridColumns(QTableView& view, const std::vector<std::string>& fieldNames,
                                     TSysConfigCache& cache, const std::string& settingsKey);

// Each logical column marked in `toFit` (and shown) as wide as its caption
// and its rows need (at most 600 px); the last shown column then takes
// whatever width the view has left.
void FitGridColumns(QTableView& view, const std::vector<bool>& toFit);

// "<settingsKey>/Default".
std::string GridLayoutKey(const std::string& settingsKey);

}  // namespace client
