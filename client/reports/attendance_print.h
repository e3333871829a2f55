#pragma once
// The attendance report as printed pages and the employees of a list
// report. For several employees the document starts with summary pages
// (one line of period totals per employee, as many lines as a page holds,
// continued on the next summary page), then one section per employee: his
// header, his day rows under the column titles (a rule before every
// Sunday, a new page with the titles again when a page is full), the
// period's "Totales" and his observations, which break pages like the day
// rows. Every page carries "Hoja: n de N". A summary text longer than its
// column wraps inside it onto the lines below; the next row follows it.
//
// Report model 0 prints the four early/late columns; model 1 prints the
// excess time in their place. Pure data in, a document out; any thread.

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "client/reports/text_page_document.h"
#include "protocol/client_server_message.h"

namespace client::reports {

// One employee of the report: his data and his rows (owned elsewhere).
struct TAttendanceEmployee {
    QString name;
    QString file;
    QString sector;
    QString hourKind;
    bool sectorInvalid = false;
    bool kindInvalid = false;
    const protocol::MemTable* days = nullptr;
    const protocol::MemTable* observations = nullptr;
    QString uuid{};  // the employee's key
};

struct TAttendancePeriod {
    QDate first;
    QDate last;
    int model = 0;  // MODELO_REPORTE
};

// The employees of an ATTENDANCE_REPORT_EMPLOYEES reply, in its order;
// rows that point at no day dataset (an employee the server did not find)
// are left out. The tables stay in the reply.
std::vector<TAttendanceEmployee> EmployeesOfReply(protocol::TClientServerMessage& reply);

// A text in a column `width` cells wide: broken at blanks (runs of blanks
// count as one), a word longer than the column in pieces; none for an
// empty text.
QStringList ColumnLines(const QString& text, int width);

// Summary lines on a summary page: lines 6 to 45.
inline constexpr int kSummaryRowsPerPage = 40;
// A page's day and observation lines end here; the next starts a page.
inline constexpr int kLastBodyLine = 50;

// The document; summary pages when withSummary (several employees).
TTextPageDocument BuildAttendanceDocument(const std::vector<TAttendanceEmployee>& employees,
                                          const TAttendancePeriod& period, bool withSummary);

}  // namespace client::reports
