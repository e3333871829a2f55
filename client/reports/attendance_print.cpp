#include "client/reports/attendance_print.h"

#include <array>

#include "client/reports/attendance_rows.h"

namespace client::reports {

namespace ts = text_style;

namespace {

constexpr int kRuleEnd = 101;
constexpr uint8_t kCompressedBold = ts::kCompressed | ts::kBold;

QString wire(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString rangeText(const TAttendancePeriod& period) {
    return QStringLiteral("Rango de Fechas: ") + DateText(period.first) + QStringLiteral(" al ") +
           DateText(period.last);
}

// The hour columns after "Norml" and "Total" by the report model: title,
// day-row field, and the sum it adds to.
struct HourColumn {
    const char* title;
    const char* field;
    int64_t TAttendanceTotals::*sum;
};

std::vector<HourColumn> hourColumns(int model) {
    if (model == 1)
        return {{"Norml", "TOTAL", &TAttendanceTotals::normal},
                {"Exced", "TOTAL_EXCEDENTES", &TAttendanceTotals::excess},
                {"Total", "TOTAL_TOTAL", &TAttendanceTotals::worked}};
    return {{"Norml", "TOTAL", &TAttendanceTotals::normal},
            {"PreHs", "TOTAL_PREENTHORA", &TAttendanceTotals::preEntry},
            {"PosHs", "TOTAL_POSSALHORA", &TAttendanceTotals::postExit},
            {"Tarde", "TOTAL_POSENTHORA", &TAttendanceTotals::lateEntry},
            {"Tempr", "TOTAL_PRESALHORA", &TAttendanceTotals::earlyExit},
            {"Total", "TOTAL_TOTAL", &TAttendanceTotals::worked}};
}

// A sum or a day's total: nothing for zero.
void addHours(TTextPageDocument& doc, int column, int line, int64_t ms, uint8_t style) {
    if (ms / 60'000 == 0) return;
    doc.AddText(column, line, TotalText(ms), style);
}

uint8_t punchStyle(const QString& letter) {
    if (letter == QLatin1String("M")) return ts::kCompressed | ts::kBold;
    if (letter == QLatin1String("A")) return ts::kCompressed | ts::kItalic;
    return ts::kCompressed;
}

class Printer {
  public:
    Printer(TTextPageDocument& doc, const TAttendancePeriod& period)
        : m_doc(doc), m_period(period), m_hours(hourColumns(period.model)) {}

    void summaryHeading() {
        m_doc.AddText(0, 1, QStringLiteral("RESUMEN DE FICHADAS"), ts::kBold);
        m_doc.AddText(0, 3, rangeText(m_period), ts::kPlain);
        static const std::array<std::pair<int, const char*>, 4> kTitles = {
            {{0, "Empleado"}, {50, "Legajo"}, {60, "Sector"}, {78, "Horario"}}};
        for (const auto& [column, title] : kTitles)
            m_doc.AddText(column, 5, QString::fromLatin1(title), kCompressedBold);
        int column = 94;
        for (const HourColumn& h : m_hours) {
            m_doc.AddText(
                column, 5,
                QString::fromLatin1(h.title == std::string_view("Norml") ? "Norm." : h.title),
                kCompressedBold);
            column += 6;
        }
        m_doc.AddText(column, 5, QStringLiteral("Aus."), kCompressedBold);
    }

    void summaryRow(int page, int line, const TAttendanceEmployee& e, const TAttendanceTotals& t) {
        const int back = m_doc.CurrentPage();
        m_doc.SetCurrentPage(page);
        m_doc.AddText(0, line, e.name.left(49), ts::kCompressed);
        m_doc.AddText(50, line, e.file.left(9), ts::kCompressed);
        m_doc.AddText(60, line, e.sector.left(17), ts::kCompressed);
        m_doc.AddText(78, line, e.hourKind.left(15), ts::kCompressed);
        int column = 94;
        for (const HourColumn& h : m_hours) {
            addHours(m_doc, column, line, t.*h.sum, ts::kCompressed);
            column += 6;
        }
        m_doc.AddText(column, line, QString::number(t.absences), ts::kCompressed);
        m_doc.SetCurrentPage(back);
    }

    // The employee's section from a new page; his totals.
    TAttendanceTotals section(const TAttendanceEmployee& e, bool newPage) {
        if (newPage) m_doc.AddPage();
        m_doc.AddText(0, 1, QStringLiteral("RESUMEN DE FICHADAS"), ts::kBold);
        m_doc.AddText(0, 2, rangeText(m_period), ts::kPlain);
        m_doc.AddText(0, 3, QStringLiteral("Empleado: ") + e.name, ts::kCompressed);
        m_doc.AddText(0, 4, QStringLiteral("Legajo  : ") + e.file, ts::kCompressed);
        m_doc.AddText(0, 5, QStringLiteral("Sector  : ") + MarkInvalid(e.sector, e.sectorInvalid),
                      ts::kCompressed);
        m_doc.AddText(0, 6, QStringLiteral("Horario : ") + MarkInvalid(e.hourKind, e.kindInvalid),
                      ts::kCompressed);
        titles();
        m_line = 10;
        const TAttendanceTotals totals = e.days ? SumDayRows(*e.days) : TAttendanceTotals{};
        if (e.days) dayRows(*e.days);
        m_doc.AddRule(m_line, 0, kRuleEnd);
        nextLine(false);
        m_doc.AddText(0, m_line, QStringLiteral("Totales"), kCompressedBold);
        int column = 63;
        for (const HourColumn& h : m_hours) {
            addHours(m_doc, column, m_line, totals.*h.sum, kCompressedBold);
            column += 6;
        }
        m_doc.AddText(column, m_line, QString::number(totals.absences), kCompressedBold);
        if (e.observations && e.observations->rowCount() > 0) observations(*e.observations);
        return totals;
    }

  private:
    void titles() {
        m_doc.AddRule(7, 0, kRuleEnd);
        m_doc.AddText(0, 8, QStringLiteral("Fecha"), ts::kBold);
        for (int n = 0; n < 4; ++n) {
            m_doc.AddText(15 + 12 * n, 8, QStringLiteral("Entrd"), ts::kBold);
            m_doc.AddText(21 + 12 * n, 8, QStringLiteral("Salid"), ts::kBold);
        }
        int column = 63;
        for (const HourColumn& h : m_hours) {
            m_doc.AddText(column, 8, QString::fromLatin1(h.title), ts::kBold);
            column += 6;
        }
        m_doc.AddText(column, 8, QStringLiteral("Aus."), ts::kBold);
        m_doc.AddRule(9, 0, kRuleEnd);
    }

    // Moves to the next line; past the page's body a new page (with the
    // day columns' titles when asked) continues on line 10.
    void nextLine(bool withTitles) {
        ++m_line;
        if (m_line < kLastBodyLine) return;
        m_doc.AddPage();
        if (withTitles) titles();
        m_line = 10;
    }

    void dayRows(const protocol::MemTable& days) {
        const int date = days.fieldIndex("DAY_DATE");
        const int misses = days.fieldIndex("MISSES");
        std::array<int, 8> time{}, letter{}, key{};
        for (int n = 0; n < 4; ++n) {
            const std::string i = std::to_string(n + 1);
            time[n] = days.fieldIndex("ENT_" + i);
            letter[n] = days.fieldIndex("ENTT_" + i);
            key[n] = days.fieldIndex("ENTU_" + i);
            time[n + 4] = days.fieldIndex("EXIT_" + i);
            letter[n + 4] = days.fieldIndex("EXITT_" + i);
            key[n + 4] = days.fieldIndex("EXITU_" + i);
        }
        std::vector<int> hours;
        for (const HourColumn& h : m_hours) hours.push_back(days.fieldIndex(h.field));
        QDate previous = days.rowCount() > 0 ? CellDate(days, 0, date) : QDate();
        for (size_t row = 0; row < days.rowCount(); ++row) {
            const QDate day = CellDate(days, row, date);
            if (day.dayOfWeek() == Qt::Sunday && day != previous) {
                m_doc.AddRule(m_line, 0, kRuleEnd);
                ++m_line;
            }
            m_doc.AddText(0, m_line, DayText(day), ts::kCompressed);
            for (int n = 0; n < 4; ++n) {
                for (int side = 0; side < 2; ++side) {
                    const int k = n + 4 * side;
                    // A punch prints whenever there is one, at midnight too
                    // (whose time arrives as null: the punch's key tells).
                    if (!HasCell(days, row, time[k]) &&
                        CellText(days, row, key[k]).trimmed().isEmpty())
                        continue;
                    m_doc.AddText(15 + 12 * n + 6 * side, m_line,
                                  ClockText(CellMilliseconds(days, row, time[k])),
                                  punchStyle(CellText(days, row, letter[k])));
                }
            }
            int column = 63;
            for (int field : hours) {
                addHours(m_doc, column, m_line, CellMilliseconds(days, row, field),
                         ts::kCompressed);
                column += 6;
            }
            m_doc.AddText(column, m_line, CellText(days, row, misses), ts::kCompressed);
            previous = day;
            nextLine(true);
        }
    }

    void observations(const protocol::MemTable& rows) {
        const int date = rows.fieldIndex("OBSERVATION_DATE");
        const int kind = rows.fieldIndex("EMPLOYEE_OBSERVATIONS_KIND_DESC");
        const int text = rows.fieldIndex("OBSERVATION");
        nextLine(false);
        m_doc.AddRule(m_line, 0, kRuleEnd);
        nextLine(false);
        nextLine(false);
        auto heading = [&] {
            m_doc.AddText(0, m_line, QStringLiteral("Fecha"), kCompressedBold);
            m_doc.AddText(11, m_line, QStringLiteral("Tipo"), kCompressedBold);
            m_doc.AddText(32, m_line, QStringLiteral("Observación"), kCompressedBold);
        };
        heading();
        for (size_t row = 0; row < rows.rowCount(); ++row) {
            const int page = m_doc.CurrentPage();
            nextLine(false);
            if (m_doc.CurrentPage() != page) {
                heading();
                nextLine(false);
            }
            m_doc.AddText(0, m_line, DateText(CellDate(rows, row, date)), ts::kCompressed);
            m_doc.AddText(11, m_line, CellText(rows, row, kind).left(20), ts::kCompressed);
            m_doc.AddText(32, m_line, CellText(rows, row, text).simplified(), ts::kCompressed);
        }
    }

    TTextPageDocument& m_doc;
    const TAttendancePeriod& m_period;
    const std::vector<HourColumn> m_hours;
    int m_line = 10;
};

}  // namespace

std::vector<TAttendanceEmployee> EmployeesOfReply(protocol::TClientServerMessage& reply) {
    std::vector<TAttendanceEmployee> out;
    if (reply.DatasetCount() == 0) return out;
    protocol::MemTable& summary = reply.Dataset(0);
    const int name = summary.fieldIndex("NAME");
    const int file = summary.fieldIndex("EMPLOYEE_FILE");
    const int sectorInvalid = summary.fieldIndex("SECTOR_INVALIDO");
    const int sector = summary.fieldIndex("SECTOR_DESC");
    const int kindInvalid = summary.fieldIndex("TIPO_HORARIO_INVALIDO");
    const int kind = summary.fieldIndex("HOUR_KIND_DESC");
    const int days = summary.fieldIndex("FICHADAS");
    const int notes = summary.fieldIndex("OBSERVACIONES");
    const int count = reply.DatasetCount();
    for (size_t row = 0; row < summary.rowCount(); ++row) {
        const int64_t dayIndex = HasCell(summary, row, days) ? summary.cellAsInteger(row, days) : 0;
        const int64_t noteIndex =
            HasCell(summary, row, notes) ? summary.cellAsInteger(row, notes) : 0;
        if (dayIndex <= 0 || dayIndex >= count) continue;
        TAttendanceEmployee e;
        e.name = CellText(summary, row, name).trimmed();
        e.file = CellText(summary, row, file);
        e.sector = CellText(summary, row, sector);
        e.hourKind = CellText(summary, row, kind);
        e.sectorInvalid =
            HasCell(summary, row, sectorInvalid) && summary.cellAsBoolean(row, sectorInvalid);
        e.kindInvalid =
            HasCell(summary, row, kindInvalid) && summary.cellAsBoolean(row, kindInvalid);
        e.days = &reply.Dataset(int(dayIndex));
        if (noteIndex > 0 && noteIndex < count) e.observations = &reply.Dataset(int(noteIndex));
        out.push_back(std::move(e));
    }
    return out;
}

TTextPageDocument BuildAttendanceDocument(const std::vector<TAttendanceEmployee>& employees,
                                          const TAttendancePeriod& period, bool withSummary) {
    TTextPageDocument doc;
    Printer printer(doc, period);
    int summaryPages = 0;
    if (withSummary) {
        summaryPages = std::max<int>(
            1, int((employees.size() + kSummaryRowsPerPage - 1) / kSummaryRowsPerPage));
        for (int p = 0; p < summaryPages; ++p) {
            if (p > 0) doc.AddPage();
            printer.summaryHeading();
        }
    }
    for (size_t k = 0; k < employees.size(); ++k) {
        const TAttendanceTotals totals = printer.section(employees[k], withSummary || k > 0);
        if (withSummary) {
            const int page = int(k) / kSummaryRowsPerPage;
            printer.summaryRow(page, 6 + int(k) % kSummaryRowsPerPage, employees[k], totals);
        }
    }
    const int pages = doc.PageCount();
    for (int p = 0; p < pages; ++p) {
        doc.SetCurrentPage(p);
        doc.AddText(116, 1, QStringLiteral("Hoja: %1 de %2").arg(p + 1).arg(pages), ts::kPlain);
    }
    return doc;
}

}  // namespace client::reports
