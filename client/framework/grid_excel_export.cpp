/*
 * Writes a dataset to an .xlsx workbook through libxlsxwriter. The formats are created first, one
 * per column kind that needs its own, then the captions go to row 0 and the dataset is walked with
 * its own cursor, each cell written by the kind of its output column. The helpers clean up file
 * and sheet names and turn Latin-1 text into the UTF-8 the library expects. The file itself is
 * produced when the workbook is closed, so that result decides success.
 */
#include "client/framework/grid_excel_export.h"

#include <xlsxwriter.h>

#include <map>
#include <string>

namespace client {

namespace {

std::string utf8(std::string_view latin1) {
    // Each Latin-1 byte is one character and may become two bytes: é goes from E9 to C3 A9.
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()))
        .toUtf8()
        .toStdString();
}

// A cell's number, or false when the cell is empty or holds no number.
bool numberOf(const protocol::MemTable& table, int field, double& out) {
    if (table.isNull(field)) return false;
    // A text field may still hold a number; it is parsed, and a text that does not parse leaves
    // the cell empty.
    if (table.fieldKind(field) != protocol::CellKind::Text) {
        out = table.asFloat(field);
        return true;
    }
    return protocol::parseFloatText(table.text(field), out);
}

}  // namespace

const char* ExcelNumberFormat(TFieldKind kind) {
    switch (kind) {
        case TFieldKind::Date:
            return "dd/mm/yyyy";
        case TFieldKind::DateTime:
            return "dd/mm/yyyy hh:mm:ss";
        case TFieldKind::Time:
            return "hh:mm:ss";
        case TFieldKind::Integer:
        case TFieldKind::Float:
            return "General";
        case TFieldKind::Percent:
            // Excel multiplies by 100 for a percent format, so 0.21 shows as 21.00 %.
            return "0.00 %";
        case TFieldKind::Currency:
            return "#,##0.00";
        case TFieldKind::ReceiptNumber:
            // The last eight digits follow the dash: 100001234 shows as 0001-00001234.
            return "0000-00000000";
        default:
            return "";
    }
}

QString ExcelFileName(const QString& fileName) {
    // An empty name is returned as it is and does not become a bare ".xlsx".
    if (fileName.isEmpty() || fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
        fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QLatin1String(".xlsx");
}

QString ExcelSheetName(const QString& caption) {
    QString name;
    for (QChar c : caption.trimmed())
        if (!QStringLiteral("[]:*?/\\").contains(c)) name += c;
    // Trimmed again after the cut, as character 31 may be a space. Excel also refuses a name that
    // begins with an apostrophe, so one is dropped below; a caption with nothing left becomes
    // "Hoja1".
    name = name.left(31).trimmed();
    if (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("Hoja1") : name;
}

bool ExportTableToExcel(protocol::MemTable& table, const OutputColumns& columns,
                        const QString& fileName, QString* error, const QString& sheetName) {
    lxw_workbook* book = workbook_new(fileName.toLocal8Bit().constData());
    if (!book) {
        if (error) *error = QStringLiteral("No se pudo crear el archivo ") + fileName;
        return false;
    }
    lxw_worksheet* sheet =
        workbook_add_worksheet(book, ExcelSheetName(sheetName).toUtf8().constData());
    // One format per numeric kind; "General" kinds share the default.
    std::map<TFieldKind, lxw_format*> formats;
    for (const OutputColumn& c : columns) {
        const std::string_view pattern = ExcelNumberFormat(c.kind);
        if (pattern.empty() || pattern == "General" || formats.count(c.kind)) continue;
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, std::string(pattern).c_str());
        // The workbook owns its formats and frees them when it is closed; the map only borrows the
        // pointers.
        formats[c.kind] = f;
    }

    for (size_t col = 0; col < columns.size(); ++col)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(col),
                               columns[col].caption.toUtf8().constData(), nullptr);

    const size_t position = table.recNo();
    lxw_row_t row = 1;
    for (table.first(); !table.eof(); table.next(), ++row) {
        for (size_t col = 0; col < columns.size(); ++col) {
            const OutputColumn& c = columns[col];
            const auto x = static_cast<lxw_col_t>(col);
            // A column without a matching field keeps its caption in row 0 and leaves its cells
            // empty.
            if (c.column < 0 || c.column >= table.fieldCount()) continue;
            const auto found = formats.find(c.kind);
            lxw_format* format = found == formats.end() ? nullptr : found->second;
            double number = 0;
            if (c.kind == TFieldKind::Text || c.kind == TFieldKind::Status) {
                if (!table.isNull(c.column))
                    worksheet_write_string(sheet, row, x, utf8(table.asString(c.column)).c_str(),
                                           nullptr);
            } else if (c.kind == TFieldKind::Boolean) {
                // A field not stored as a boolean is true only for exactly "T"; "t" or "1" gives
                // false.
                worksheet_write_boolean(sheet, row, x,
                                        table.fieldKind(c.column) == protocol::CellKind::Boolean
                                            ? table.asBoolean(c.column)
                                            : table.asString(c.column) == "T",
                                        nullptr);
            } else if (IsNumberKind(c.kind) && numberOf(table, c.column, number)) {
                worksheet_write_number(sheet, row, x, number, format);
            }
            // Memos, pictures, colours and secrets leave their cell empty.
        }
    }
    // Put back before the workbook is closed, so a failed write also leaves the cursor where the
    // caller had it.
    table.moveTo(position);

    // Closing writes the file and frees the workbook, on failure too, so book must not be used
    // after this line.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        if (error) *error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return true;
}

}  // namespace client
