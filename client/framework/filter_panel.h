#pragma once
// The grid window's filter panel: labelled editors for the conditions of the
// chosen saved filter, and reading them back into the filter's items.
// Main thread only; the editors belong to the panel.

namespace client {

class TControlObjectFilters;
class TControlObjectFilter;

// Rebuilds the panel for filter `filterIndex`: true when at least one row
// was made (the panel's parent then gets rows * 25 pixels); a filter
// without items hides the panel (its parent 25 pixels high).
bool BuildPanel(TControlObjectFilters& filters, int filterIndex);
// Removes the labels and editors of the previous build.
void ClearPanel(TControlObjectFilters& filters);
// Takes the editors' values into the items; a changed value marks the item
// dirty and the filter changed.
void ReadEditors(TControlObjectFilter& filter);

}  // namespace client
