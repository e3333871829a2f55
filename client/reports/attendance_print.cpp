#include "client/reports/attendance_print.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "client/reports/attendance_rows.h"
#include "protocol/date_time.h"

namespace client::reports {

namespace ts = text_style;

namespace {

// The rules above and below the day table reach its last cell: the end of
// "Aus." (from column 99), under which the absence count is right-aligned.
constexpr int kRuleEnd = 102;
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

// The texts that recur through a report (clock times, day totals, days,
// the absence mark) made once per document: its pages share their
// characters (QString is implicitly shared), so most cells cost no
// allocation of their own. Bounded: the minutes of a day, totals under a
// hundred hours, the period's days (a few years at most) and a few marks;
// anything else is made on the spot. Lives while one document is built.
class SharedTexts {
  public:
    explicit SharedTexts(const TAttendancePeriod& period) : m_first(period.first) {
        const qint64 days = period.first.isValid() && period.last.isValid()
                                ? period.first.daysTo(period.last) + 1
                                : 0;
        m_days.resize(size_t(std::clamp<qint64>(days, 0, kMaxDays)));
    }

    QString clock(int64_t ms) {
        const int64_t minutes = (ms % protocol::DateTime::kMsPerDay) / 60'000;
        if (minutes < 0) return ClockText(ms);
        return kept(m_clocks[size_t(minutes)], [ms] { return ClockText(ms); });
    }

    QString total(int64_t ms) {
        const int64_t minutes = ms / 60'000;
        if (minutes < 0 || minutes >= kTotalMinutes) return TotalText(ms);
        return kept(m_totals[size_t(minutes)], [ms] { return TotalText(ms); });
    }

    QString day(const QDate& day) {
        const qint64 index = m_first.isValid() && day.isValid() ? m_first.daysTo(day) : -1;
        if (index < 0 || index >= qint64(m_days.size())) return DayText(day);
        return kept(m_days[size_t(index)], [&day] { return DayText(day); });
    }

    // The text of a cell that holds one of a few marks ("SI", "NO").
    QString mark(const protocol::MemTable& table, size_t row, int field) {
        if (!HasCell(table, row, field)) return {};
        const std::string text = table.cellAsString(row, field);
        for (const auto& [raw, shared] : m_marks)
            if (raw == text) return shared;
        QString made = wire(text);
        if (m_marks.size() < kMaxMarks) m_marks.emplace_back(text, made);
        return made;
    }

  private:
    static constexpr int64_t kTotalMinutes = 100 * 60;
    static constexpr qint64 kMaxDays = 4 * 366;
    static constexpr size_t kMaxMarks = 8;

    template <typename Make>
    static QString kept(QString& slot, Make make) {
        if (slot.isNull()) slot = make();
        return slot;
    }

    QDate m_first;
    std::vector<QString> m_clocks = std::vector<QString>(24 * 60);
    std::vector<QString> m_totals = std::vector<QString>(size_t(kTotalMinutes));
    std::vector<QString> m_days;
    std::vector<std::pair<std::string, QString>> m_marks;
};

// The title of the absences' column, on the summary and on the day sheet.
constexpr char kAbsencesTitle[] = "Aus.";

// The texts of a summary row: each keeps to its column (a blank cell
// before the next one) and wraps onto the lines below when longer.
struct SummaryColumn {
    int column;
    int width;
    const char* title;
};
constexpr size_t kSummaryTexts = 4;
constexpr std::array<SummaryColumn, kSummaryTexts> kSummaryColumns = {
    {{0, 49, "Empleado"}, {50, 9, "Legajo"}, {60, 17, "Sector"}, {78, 15, "Horario"}}};

std::array<QString, kSummaryTexts> summaryTexts(const TAttendanceEmployee& e) {
    return {e.name, e.file, e.sector, e.hourKind};
}

// The lines a summary row takes.
int summaryRowHeight(const TAttendanceEmployee& e) {
    const std::array<QString, kSummaryTexts> texts = summaryTexts(e);
    qsizetype lines = 1;
    for (size_t n = 0; n < kSummaryTexts; ++n)
        lines = std::max(lines, ColumnLines(texts[n], kSummaryColumns[n].width).size());
    return int(lines);
}

uint8_t punchStyle(const protocol::MemTable& days, size_t row, int letter) {
    if (!HasCell(days, row, letter)) return ts::kCompressed;
    const std::string text = days.cellAsString(row, letter);
    if (text == "M") return ts::kCompressed | ts::kBold;
    if (text == "A") return ts::kCompressed | ts::kItalic;
    return ts::kCompressed;
}

class Printer {
  public:
    Printer(TTextPageDocument& doc, const TAttendancePeriod& period)
        : m_doc(doc), m_period(period), m_hours(hourColumns(period.model)), m_texts(period) {}

    void summaryHeading() {
        m_doc.AddText(0, 1, QStringLiteral("RESUMEN DE FICHADAS"), ts::kBold);
        m_doc.AddText(0, 3, rangeText(m_period), ts::kPlain);
        for (const SummaryColumn& c : kSummaryColumns)
            m_doc.AddText(c.column, 5, QString::fromLatin1(c.title), kCompressedBold);
        int column = 94;
        for (const HourColumn& h : m_hours) {
            m_doc.AddText(
                column, 5,
                QString::fromLatin1(h.title == std::string_view("Norml") ? "Norm." : h.title),
                kCompressedBold);
            column += 6;
        }
        m_doc.AddText(column, 5, QLatin1StringView(kAbsencesTitle), kCompressedBold);
    }

    // The employee's row from `line` on: his texts wrapped in their
    // columns, the sums on its first line.
    void summaryRow(int page, int line, const TAttendanceEmployee& e, const TAttendanceTotals& t) {
        const int back = m_doc.CurrentPage();
        m_doc.SetCurrentPage(page);
        const std::array<QString, kSummaryTexts> texts = summaryTexts(e);
        for (size_t n = 0; n < kSummaryTexts; ++n) {
            const QStringList lines = ColumnLines(texts[n], kSummaryColumns[n].width);
            for (qsizetype i = 0; i < lines.size(); ++i)
                m_doc.AddText(kSummaryColumns[n].column, line + int(i), lines[i], ts::kCompressed);
        }
        int column = 94;
        for (const HourColumn& h : m_hours) {
            addHours(column, line, t.*h.sum, ts::kCompressed);
            column += 6;
        }
        addCount(column, line, t.absences, ts::kCompressed);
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
            addHours(column, m_line, totals.*h.sum, kCompressedBold);
            column += 6;
        }
        addCount(column, m_line, totals.absences, kCompressedBold);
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
        m_doc.AddText(column, 8, QLatin1StringView(kAbsencesTitle), ts::kBold);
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
            m_doc.AddText(0, m_line, m_texts.day(day), ts::kCompressed);
            for (int n = 0; n < 4; ++n) {
                for (int side = 0; side < 2; ++side) {
                    const int k = n + 4 * side;
                    // A punch prints whenever there is one, at midnight too
                    // (whose time arrives as null: the punch's key tells).
                    if (!HasCell(days, row, time[k]) &&
                        CellText(days, row, key[k]).trimmed().isEmpty())
                        continue;
                    m_doc.AddText(15 + 12 * n + 6 * side, m_line,
                                  m_texts.clock(CellMilliseconds(days, row, time[k])),
                                  punchStyle(days, row, letter[k]));
                }
            }
            int column = 63;
            for (int field : hours) {
                addHours(column, m_line, CellMilliseconds(days, row, field), ts::kCompressed);
                column += 6;
            }
            m_doc.AddText(column, m_line, m_texts.mark(days, row, misses), ts::kCompressed);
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

    // A sum or a day's total: nothing for zero.
    void addHours(int column, int line, int64_t ms, uint8_t style) {
        if (ms / 60'000 == 0) return;
        m_doc.AddText(column, line, m_texts.total(ms), style);
    }

    // An absence count, right-aligned under the column's title: a sum of a
    // hundred hours or more fills the six cells of the column before, and a
    // count at the column's first cell would read as one more digit of it
    // ("176:000").
    void addCount(int column, int line, int count, uint8_t style) {
        constexpr int kWidth = int(sizeof kAbsencesTitle) - 1;
        const QString text = QString::number(count);
        m_doc.AddText(column + std::max(0, kWidth - int(text.size())), line, text, style);
    }

    TTextPageDocument& m_doc;
    const TAttendancePeriod& m_period;
    const std::vector<HourColumn> m_hours;
    SharedTexts m_texts;
    int m_line = 10;
};

}  // namespace

QStringList ColumnLines(const QString& text, int width) {
    QStringList lines;
    if (width <= 0) return lines;
    QString line;
    for (const QString& word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() <= width) {
            line += QLatin1Char(' ') + word;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        line = word;
        // A word longer than the column goes on in pieces.
        while (line.size() > width) {
            lines << line.left(width);
            line = line.mid(width);
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

std::vector<TAttendanceEmployee> EmployeesOfReply(protocol::TClientServerMessage& reply) {
    std::vector<TAttendanceEmployee> out;
    if (reply.DatasetCount() == 0) return out;
    protocol::MemTable& summary = reply.Dataset(0);
    const int uuid = summary.fieldIndex("UUID");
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
        e.uuid = CellText(summary, row, uuid).trimmed();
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
    // Where each summary row goes (page, first line): one after the other
    // from line 6, a row that would pass line 45 on the next summary page.
    std::vector<std::pair<int, int>> rows;
    if (withSummary) {
        constexpr int kFirstLine = 6;
        constexpr int kLastLine = kFirstLine + kSummaryRowsPerPage - 1;
        int page = 0;
        int line = kFirstLine;
        for (const TAttendanceEmployee& e : employees) {
            const int height = summaryRowHeight(e);
            if (line > kFirstLine && line + height - 1 > kLastLine) {
                ++page;
                line = kFirstLine;
            }
            rows.emplace_back(page, line);
            line += height;
        }
        for (int p = 0; p <= page; ++p) {
            if (p > 0) doc.AddPage();
            printer.summaryHeading();
        }
    }
    for (size_t k = 0; k < employees.size(); ++k) {
        const TAttendanceTotals totals = printer.section(employees[k], withSummary || k > 0);
        if (withSummary) printer.summaryRow(rows[k].first, rows[k].second, employees[k], totals);
    }
    const int pages = doc.PageCount();
    for (int p = 0; p < pages; ++p) {
        doc.SetCurrentPage(p);
        doc.AddText(116, 1, QStringLiteral("Hoja: %1 de %2").arg(p + 1).arg(pages), ts::kPlain);
    }
    return doc;
}

}  // namespace client::reports
