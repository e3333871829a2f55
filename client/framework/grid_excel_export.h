#pragma once
// The Excel export of a grid's dataset: row 0 holds the columns' captions,
// then one row per dataset row from the first, one cell per column by field
// kind: text and record status as text; boolean true when the value is "T";
// date, date-time, time, integer, float, percent, currency and receipt
// number as number cells, each kind with a number format of its own; memo,
// picture, colour and password cells stay empty (no secret leaves the grid).
// Written with libxlsxwriter as an .xlsx workbook; texts go from the
// dataset's ISO-8859-1 to the workbook's UTF-8.
//
// The dataset's cursor is restored. Any thread, one dataset at a time.

#include <QString>

#include "client/framework/grid_output.h"
#include "protocol/mem_table.h"

namespace client {

// The number format of each numeric kind ("" for the others).
const char* ExcelNumberFormat(TFieldKind kind);

// Writes the workbook with one sheet named `sheetName` (cut to what Excel
// allows; "Hoja1" when empty); false (and the reason in `error`) when it
// could not be written.
bool ExportTableToExcel(protocol::MemTable& table, const OutputColumns& columns,
                        const QString& fileName, QString* error = nullptr,
                        const QString& sheetName = {});

// The name with ".xlsx" added unless it already ends in ".xlsx" or ".xls".
QString ExcelFileName(const QString& fileName);

// A sheet name Excel accepts: without []:*?/\ and at most 31 characters.
QString ExcelSheetName(const QString& caption);

}  // namespace client
