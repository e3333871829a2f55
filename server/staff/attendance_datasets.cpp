/*
 * Writes attendance results as positional dataset cells: day rows and observation lines go
 * straight into dataset images, while the summary row is appended to a MemTable. The columns are
 * declared first and the cells are then given by position, without names, so a field added,
 * dropped or moved in a definition needs the same change in the code that fills it. In the images
 * a cell without a value is written as null, which keeps the later cells in their columns. An
 * image call runs begin, the cells row by row, then finish, on one image writer kept from employee
 * to employee.
 */
#include "server/staff/attendance_datasets.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/staff/attendance/day_rows.h"
#include "server/staff/attendance_values.h"

namespace server::staff {
namespace {

using protocol::FieldDef;
using protocol::FieldType;
using protocol::MemTable;

constexpr int kMemoSize = 8;

FieldDef fieldDef(std::string name, FieldType type, int size = 0) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    return def;
}

void addField(MemTable& table, std::string name, FieldType type, int size = 0) {
    table.addFieldDef(fieldDef(std::move(name), type, size));
}

// The row is two leading fields, eight per pair (four for the entry, four for the exit) and the
// value columns counted by valueCells. With four pairs a row and the excess model that makes 2 +
// 32 + 4 = 38 cells.
std::vector<FieldDef> dayRowFields(int reportModel) {
    std::vector<FieldDef> fields;
    fields.push_back(fieldDef("DAY_DATE", FieldType::Date));
    fields.push_back(fieldDef("FULL", FieldType::String, 1));
    for (int n = 1; n <= attendance::kPairsPerRow; ++n) {
        for (const char* side : {"ENT", "EXIT"}) {
            const std::string s = side;
            const std::string number = std::to_string(n);
            fields.push_back(fieldDef(s + "_" + number, FieldType::Time));
            fields.push_back(fieldDef(s + "S_" + number, FieldType::String, 50));
            fields.push_back(fieldDef(s + "T_" + number, FieldType::String, 1));
            fields.push_back(fieldDef(s + "U_" + number, FieldType::String, 22));
        }
    }
    fields.push_back(fieldDef("TOTAL", FieldType::Time));
    if (reportModel == attendance::kExcessModel)
        fields.push_back(fieldDef("TOTAL_EXCEDENTES", FieldType::Time));
    if (reportModel == attendance::kEarlyLateModel) {
        for (const char* name :
             {"TOTAL_PREENTHORA", "TOTAL_POSSALHORA", "TOTAL_POSENTHORA", "TOTAL_PRESALHORA"}) {
            fields.push_back(fieldDef(name, FieldType::Time));
        }
    }
    fields.push_back(fieldDef("TOTAL_TOTAL", FieldType::Time));
    fields.push_back(fieldDef("MISSES", FieldType::String, 2));
    return fields;
}

// The punch's text: "hh:nn:ss", with the terminal " / 7" or " / -".
std::string_view punchText(const attendance::PlacedPunch& p, PunchTextOptions options,
                           std::span<char, 32> buffer) {
    // The view returned points into the caller's buffer and has no terminating zero, so it must
    // not outlive that array. Eight characters of time, three of separator and at most eleven of a
    // 32-bit number make 22, within the 32 available.
    const attendance::Instant shown = options.showRegisteredTime ? p.punch->registered : p.assigned;
    char* end = attendance::formatTimeTo(buffer.data(), attendance::timeOfDay(shown));
    if (options.showClock) {
        *end++ = ' ';
        *end++ = '/';
        *end++ = ' ';
        // The loader leaves the number unset when the punch's clock is not among the clock devices
        // it read; such a punch shows "-".
        if (p.punch->clockNumber) {
            end = std::to_chars(end, buffer.data() + buffer.size(), *p.punch->clockNumber).ptr;
        } else {
            *end++ = '-';
        }
    }
    return {buffer.data(), static_cast<size_t>(end - buffer.data())};
}

// Cells of a day's values: TOTAL, the model's columns, TOTAL_TOTAL, MISSES.
int valueCells(int reportModel) {
    // Must agree with dayRowFields and writeValues. For the early/late model: TOTAL, four model
    // columns, TOTAL_TOTAL and MISSES, hence 7.
    if (reportModel == attendance::kEarlyLateModel) return 7;
    if (reportModel == attendance::kExcessModel) return 4;
    return 3;
}

}  // namespace

DayRowWriter::DayRowWriter(int reportModel, PunchTextOptions options)
    : m_model(reportModel), m_options(options), m_image(dayRowFields(reportModel)) {}

// Fills the four cells of one side of a pair: time, text, letter and UUID. A missing punch still
// takes its four cells, as nulls.
void DayRowWriter::writePunch(const attendance::PlacedPunch* punch) {
    if (punch == nullptr) {
        for (int i = 0; i < 4; ++i) m_image.null();
        return;
    }
    char text[32];
    m_image.dateTime(timeOfDayValue(attendance::timeOfDay(punch->punch->registered)));
    m_image.text(punchText(*punch, m_options, text));
    m_image.text(attendance::punchTypeLetter(attendance::punchKindOf(*punch->punch)));
    m_image.text(punch->punch->uuid);
}

void DayRowWriter::writeValues(const attendance::AttendanceDay& day, bool showMisses) {
    const attendance::DayValues& v = day.values;
    m_image.dateTime(timeOfDayValue(v.normal));
    if (m_model == attendance::kExcessModel) {
        m_image.dateTime(timeOfDayValue(v.excess));
    } else if (m_model == attendance::kEarlyLateModel) {
        // The order follows the columns, not the names: PREENT is arrivedEarly, POSSAL leftLate,
        // POSENT arrivedLate and PRESAL leftEarly. The summary row lists the same values in
        // another order.
        m_image.dateTime(timeOfDayValue(v.arrivedEarly));
        m_image.dateTime(timeOfDayValue(v.leftLate));
        m_image.dateTime(timeOfDayValue(v.arrivedLate));
        m_image.dateTime(timeOfDayValue(v.leftEarly));
    }
    m_image.dateTime(timeOfDayValue(v.worked));
    if (showMisses)
        m_image.text(v.absent && day.hasBands ? "SI" : "NO");
    else
        m_image.null();
}

// Stands in for writeValues on the rows of a date before its last, with the same number of cells,
// so that a date's values are not repeated on each of its rows.
void DayRowWriter::writeNoValues() {
    for (int i = valueCells(m_model); i > 0; --i) m_image.null();
}

protocol::ByteStream DayRowWriter::image(const attendance::EmployeeAttendance& result) {
    // An employee without a schedule kind of his own gets null in MISSES, neither "SI" nor "NO".
    const bool showMisses = result.ownKind && result.ownKind->analysed();
    protocol::ByteStream out;
    // The size of the previous image serves as the estimate for this one; it is 0 for the first
    // employee.
    m_image.begin(out, m_lastImageBytes);
    for (const attendance::AttendanceDay& day : result.days) {
        const std::vector<attendance::DayRowLayout> rows = attendance::layoutDayRows(day.punches);
        // The values are written inside this loop, so a day appears in the image through the rows
        // layoutDayRows gives it.
        for (size_t r = 0; r < rows.size(); ++r) {
            const attendance::DayRowLayout& row = rows[r];
            m_image.dateTime(dateTimeOf(day.date));
            m_image.text(row.full ? "T" : "F");
            for (int n = 0; n < attendance::kPairsPerRow; ++n) {
                writePunch(row.entries[n]);
                writePunch(row.exits[n]);
            }
            // The day's values go on its last row.
            if (r + 1 == rows.size())
                writeValues(day, showMisses);
            else
                writeNoValues();
        }
    }
    m_image.finish();
    m_lastImageBytes = out.size();
    return out;
}

void defineObservations(MemTable& table) {
    table.clearFieldDefs();
    addField(table, "COLOR", FieldType::Integer);
    addField(table, "OBSERVATION", FieldType::Memo, kMemoSize);
    addField(table, "OBSERVATION_DATE", FieldType::Date);
    addField(table, "EMPLOYEE_OBSERVATIONS_KIND_DESC", FieldType::String, 50);
    table.open();
}

namespace {

// Builds a table just to take its definitions, so that the image and defineObservations share one
// list of columns. The result is returned by value and does not depend on the table.
std::vector<FieldDef> observationFields() {
    MemTable table;
    defineObservations(table);
    return table.fieldDefs();
}

}  // namespace

ObservationWriter::ObservationWriter() : m_image(observationFields()) {}

protocol::ByteStream ObservationWriter::image(
    const std::vector<StoredObservation>& stored,
    const std::vector<attendance::Observation>& generated) {
    // Sorting moves these small entries instead of the observations; index points into stored or
    // generated, as isStored tells.
    struct Entry {
        std::optional<protocol::DateTime> date;
        bool isStored;
        size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(stored.size() + generated.size());
    // The stored ones must go in first: the stable sort keeps this order between entries of equal
    // date.
    for (size_t i = 0; i < stored.size(); ++i) entries.push_back({stored[i].date, true, i});
    for (size_t i = 0; i < generated.size(); ++i)
        entries.push_back({dateTimeOf(generated[i].date), false, i});
    // Undated entries come before dated ones and count as equal among themselves. Stored (none, 3
    // May) and generated (1 May, 3 May) give: undated stored, generated of 1 May, stored of 3 May,
    // generated of 3 May.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.date || !b.date) return !a.date && b.date;
        return *a.date < *b.date;
    });
    const auto optionalText = [this](const std::optional<std::string>& text) {
        if (text)
            m_image.text(*text);
        else
            m_image.null();
    };
    protocol::ByteStream out;
    m_image.begin(out);
    for (const Entry& e : entries) {
        if (e.isStored) {
            const StoredObservation& o = stored[e.index];
            if (o.colour)
                m_image.integer(*o.colour);
            else
                m_image.null();
            optionalText(o.text);
            if (o.date)
                m_image.dateTime(*o.date);
            else
                m_image.null();
            optionalText(o.kindDescription);
        } else {
            // A generated observation has no kind: its detail fills OBSERVATION and its text fills
            // the kind's description column.
            const attendance::Observation& o = generated[e.index];
            m_image.integer(o.colour);
            m_image.text(o.detail);
            m_image.dateTime(dateTimeOf(o.date));
            m_image.text(o.text);
        }
    }
    m_image.finish();
    return out;
}

// The order here fixes the column numbers appendSummary uses: 0 to 8 for the employee's own
// fields, 9 to 15 for the seven totals.
void defineSummary(MemTable& table) {
    table.clearFieldDefs();
    addField(table, "UUID", FieldType::String, 22);
    addField(table, "NAME", FieldType::String, 50);
    addField(table, "EMPLOYEE_FILE", FieldType::String, 20);
    addField(table, "SECTOR_INVALIDO", FieldType::Boolean);
    addField(table, "SECTOR_DESC", FieldType::String, 50);
    addField(table, "TIPO_HORARIO_INVALIDO", FieldType::Boolean);
    addField(table, "HOUR_KIND_DESC", FieldType::String, 50);
    addField(table, "FICHADAS", FieldType::Integer);
    addField(table, "OBSERVACIONES", FieldType::Integer);
    for (const char* total :
         {"TTotal", "TNormal", "TPreEnt", "TPreSal", "TPosEnt", "TPosSal", "TExcedentes"}) {
        addField(table, total, FieldType::DateTime);
    }
    table.open();
}

// The table must already be open with defineSummary's columns.
void appendSummary(MemTable& table, const EmployeeSummary& s) {
    table.append();
    table.setString(0, s.uuid);
    table.setString(1, s.name);
    // No file number: an empty cell, not a number the employee does not have.
    if (!s.file.empty()) table.setString(2, s.file);
    table.setBoolean(3, s.sectorInvalid);
    table.setString(4, s.sectorDescription);
    table.setBoolean(5, s.kindInvalid);
    table.setString(6, s.kindDescription);
    table.setInteger(7, s.dayDataset);
    table.setInteger(8, s.observationDataset);
    const attendance::PeriodTotals& t = s.totals;
    int column = 9;
    // Same order as the names in defineSummary, from TTotal (column 9, worked) to TExcedentes
    // (column 15, excess). The totals go through durationValue, not the timeOfDayValue of the day
    // rows, because a period's sum can pass 24 hours.
    for (attendance::Seconds total :
         {t.worked, t.normal, t.arrivedEarly, t.leftEarly, t.arrivedLate, t.leftLate, t.excess}) {
        table.setDateTime(column++, durationValue(total));
    }
}

}  // namespace server::staff
