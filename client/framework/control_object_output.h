#pragma once
// What a grid window does with its rows beyond browsing: print preview
// (TBTPRINT), Excel export (TBTEXPORTEXCEL) and the audit panel (TBTAUDIT),
// each refused with the missing-right box unless the session holds the
// table's SK_PRINT, SK_EXPORT or SK_AUDIT. Columns are the descriptors
// shown in the grid (flag 0x02), in descriptor order; password columns
// print as the placeholder and export as empty cells.
//
// BindOutputActions connects the window's three actions to these
// operations and refreshes the audit panel when the grid's row changes.
// Main thread only.

#include <QString>

#include "client/framework/grid_output.h"

namespace client {

class TControlObject;

// The shown descriptors as columns of the grid's model (forModel) or of the
// grid's dataset.
OutputColumns GridOutputColumns(const TControlObject& controlObject, bool forModel);

// Print: the preview dialog (PrintPreview) or a PDF file (PrintGridToPdf:
// the page count, 0 when refused or failed). Only the selected rows when
// multi-select is on.
void PrintPreview(TControlObject& controlObject);
int PrintGridToPdf(TControlObject& controlObject, const QString& fileName);

// Export: asks for the file, writes it, offers to open it (ExportExcel);
// ExportGridToExcel writes the file without dialogs, ".xlsx" added to a name
// without it, one sheet named after the window's caption (false when refused
// or failed; the reason is shown).
void ExportExcel(TControlObject& controlObject);
bool ExportGridToExcel(TControlObject& controlObject, const QString& fileName);

// Shows or hides the audit panel; shown, it is filled for the current row.
void ShowAuditPanel(TControlObject& controlObject, bool shown);
// Fills the shown audit panel for the current row (nothing when hidden or
// without an audit table or a current row).
void RefreshAudit(TControlObject& controlObject);

void BindOutputActions(TControlObject& controlObject);

}  // namespace client
