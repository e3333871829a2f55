#pragma once
// The session's rights applied to an open table window: the buttons each
// right guards (add, modify, delete, print, export, audit), the fields that
// carry a security key of their own (hidden behind a disabled placeholder,
// disabled, or shown again), and the window released when its table right
// is gone. Used when a window opens and whenever the server sends new
// rights (SECURITY_UPDATE_CLIENT).
//
// Main thread only.

class QString;

namespace client {

class TControlObject;

// Enables each guarded toolbar action only with its right (and, for add,
// modify and delete, only when the table has the command).
void ApplyButtonRights(TControlObject& controlObject);

// The field rules of the window's mode (see the header).
void ApplyFieldRights(TControlObject& controlObject);

// The field rules when a window opens (no table check, nothing shown
// again): a grid window (mode 0) hides the controls of fields without
// SK_BROWSE; a new-row (1) or modify (2) window hides those too and
// disables the fields without SK_NEWITEM or SK_EDITITEM. Other modes: nothing.
void ApplyOpeningFieldRights(TControlObject& controlObject);

// Shows the error box with the reason, then closes the window without
// asking (its unsaved input is lost). The controller is in mode 3 (deleting)
// from before the box on, so a push or rights change that arrives before the
// window is freed does nothing more, and a window already going is left
// alone. The controller may be gone when this returns.
void ReleaseWindow(TControlObject& controlObject, const QString& reason);

}  // namespace client
