#pragma once
// The window settings a grid window keeps beside its column layouts, per
// user under SettingsKey + "/Default" of the controller's settings cache:
//   GroupBoxVisible  the group-by bar shown (mnuShowGroupBox pressed)
//   GridCustomizing  the column chooser open (mnuConfigurarGrilla pressed)
//   DetailNoVisible  the frame panel hidden (TBTDETAIL up)
//   GridNoVisible    the grid panel hidden (TBTGRID up)
//   FindColumn       the index chosen in the search-column box
// (the grouped column travels in the column layouts as GrpIdx).
//
// The panel states are written only by the browse window: a select window
// always opens with its frame hidden, and that is no choice of the user's
// that the browse window should take over.
//
// Main thread only.

namespace client {

class TControlObject;

// Presses mnuShowGroupBox and mnuConfigurarGrilla as stored.
void RestoreGridTools(TControlObject& co);
// Hides the frame panel and then the grid panel as stored (the panel rules
// apply: they are never both hidden) and sets TBTDETAIL, TBTGRID,
// DetailVisible and GridVisible to match. Needs the frame placed.
void RestoreGridPanels(TControlObject& co);
// Writes the settings above into the cache (the caller posts it).
void SaveGridWindowSettings(TControlObject& co);

}  // namespace client
