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

#include <QList>
#include <QModelIndex>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QHeaderView;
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

// Selects "<settingsKey>/Default" and writes every named column's text;
// a column marked in `programWidths` is stored without its width (W:0:
// the program chose it, so the next window fits its own rows).
void SaveGridColumns(const QTableView& view, const std::vector<std::string>& fieldNames,
                     TSysConfigCache& cache, const std::string& settingsKey,
                     const std::vector<bool>& programWidths = {});
// Selects "<settingsKey>/Default" and applies the stored texts: widths,
// hidden columns, the order of positions and the sorted column. Columns
// without a stored text keep theirs. Per logical column: whether a stored
// width was applied.
std::vector<bool> RestoreGridColumns(QTableView& view, const std::vector<std::string>& fieldNames,
                                     TSysConfigCache& cache, const std::string& settingsKey);

// The width a column needs for its caption in the grid's header: the
// caption in the header's font made bold (the header draws the captions of
// the current row's sections bold) and the margins around it.
int CaptionWidth(const QHeaderView& header, const QString& caption);

// Each logical column marked in `toFit` (and shown) as wide as its caption
// and its rows need (at most 600 px); the last shown column then takes
// whatever width the view has left.
void FitGridColumns(QTableView& view, const std::vector<bool>& toFit);

// Which columns of one grid the program sizes to their rows: all of them
// at first, less those with a stored width (the person's) and those the
// person resizes by hand afterwards. Every set of rows loaded fits them
// again, and rows pushed in widen them where they are wider. Widths the
// program sets itself go through Programmed, so they are not taken for
// the person's. Main thread; lives as long as its owner.
class TGridColumnFit {
  public:
    // Follows the view's header from now on (once per view); the owner
    // ends the following when it goes.
    void Watch(QTableView& view, QObject* owner);
    // `count` columns, all fitted to their rows.
    void Reset(size_t count);
    // The columns marked in `stored` keep their width.
    void KeepStored(const std::vector<bool>& stored);
    // Runs `resize`; the sizes it sets are the program's.
    template <class Resize>
    void Programmed(Resize&& resize) {
        const bool was = m_programmed;
        m_programmed = true;
        resize();
        m_programmed = was;
    }
    // The marked columns as wide as their caption and rows need.
    void Fit(QTableView& view);
    // The marked columns at least as wide as the given rows (indexes of the
    // view's model) need.
    void Widen(QTableView& view, const QList<QModelIndex>& rows);
    // Per logical column: whether the program sizes it.
    const std::vector<bool>& Columns() const { return m_toFit; }

  private:
    std::vector<bool> m_toFit;
    bool m_programmed = false;
    const QTableView* m_watched = nullptr;
};

// "<settingsKey>/Default".
std::string GridLayoutKey(const std::string& settingsKey);

}  // namespace client
