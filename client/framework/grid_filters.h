#pragma once
// The saved-filter bar of the grid window and its images. The bar lives in
// the window's FilterPanel and holds, from left to right:
// - FilterSelect: the label "Filtro:" and the combo FilFilter (entry 0 is
//   "Sin filtros", the table's saved filters follow);
// - FilPanel: the rows of the chosen filter, labels and editors placed by
//   BuildPanel (filter_panel.h);
// - FilterApply: the toggle button FilStatus (down = filter applied).
// TBTFILTERS (an action of the exploration bar) shows and hides the bar.
//
// The controller's side (choosing, applying, clearing, the request's filter
// dataset, pushes re-checked by the server and the stored settings) is in
// grid_filters.cpp as TControlObject operations. The images are those of
// the main window's list, by number; FilStatus and TBTFILTERS keep theirs
// in the property "imageIndex".
//
// Main thread only; the widgets belong to the panel.

class QObject;
class QWidget;

namespace client {

inline constexpr int kFilterImageIdle = 114;  // a filter chosen, its values changed
inline constexpr int kFilterImageOn = 117;    // applied
inline constexpr int kFilterImageOff = 118;   // not applied
inline constexpr char kImageIndexProperty[] = "imageIndex";

// Builds the bar's widgets inside the (empty) filter panel.
void BuildFilterBar(QWidget* filterPanel);

// The "imageIndex" property of a button or action (-1 when unset).
int ImageIndexOf(const QObject* object);
void SetImageIndex(QObject* object, int image);

}  // namespace client
