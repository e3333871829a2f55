#include "server/staff/attendance_datasets.h"

#include <algorithm>
#include <optional>
#include <string>

#include "server/staff/attendance/day_rows.h"
#include "server/staff/attendance_values.h"

namespace server::staff {
namespace {

using protocol::FieldDef;
using protocol::FieldType;
using protocol::MemTable;

constexpr int kMemoSize = 8;

void addField(MemTable& table, std::string name, FieldType type, int size = 0) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    table.addFieldDef(std::move(def));
}

int field(const MemTable& table, const std::string& name) {
    return table.fieldIndex(name);
}

std::string punchText(const attendance::PlacedPunch& p, PunchTextOptions options) {
    const attendance::Instant shown = options.showRegisteredTime ? p.punch->registered : p.assigned;
    std::string text = attendance::formatTime(attendance::timeOfDay(shown));
    if (options.showClock) {
        text += " / ";
        text += p.punch->clockNumber ? std::to_string(*p.punch->clockNumber) : "-";
    }
    return text;
}

}  // namespace

DayRowWriter::DayRowWriter(MemTable& table, int reportModel, PunchTextOptions options)
    : m_table(table), m_model(reportModel), m_options(options) {
    table.clearFieldDefs();
    addField(table, "DAY_DATE", FieldType::Date);
    addField(table, "FULL", FieldType::String, 1);
    for (int n = 1; n <= attendance::kPairsPerRow; ++n) {
        for (const char* side : {"ENT", "EXIT"}) {
            const std::string s = side;
            const std::string number = std::to_string(n);
            addField(table, s + "_" + number, FieldType::Time);
            addField(table, s + "S_" + number, FieldType::String, 50);
            addField(table, s + "T_" + number, FieldType::String, 1);
            addField(table, s + "U_" + number, FieldType::String, 22);
        }
    }
    addField(table, "TOTAL", FieldType::Time);
    if (reportModel == attendance::kExcessModel)
        addField(table, "TOTAL_EXCEDENTES", FieldType::Time);
    if (reportModel == attendance::kEarlyLateModel) {
        for (const char* name :
             {"TOTAL_PREENTHORA", "TOTAL_POSSALHORA", "TOTAL_POSENTHORA", "TOTAL_PRESALHORA"}) {
            addField(table, name, FieldType::Time);
        }
    }
    addField(table, "TOTAL_TOTAL", FieldType::Time);
    addField(table, "MISSES", FieldType::String, 2);
    table.open();

    for (int n = 0; n < attendance::kPairsPerRow; ++n) {
        const std::string number = std::to_string(n + 1);
        m_entries[n] = {field(table, "ENT_" + number), field(table, "ENTS_" + number),
                        field(table, "ENTT_" + number), field(table, "ENTU_" + number)};
        m_exits[n] = {field(table, "EXIT_" + number), field(table, "EXITS_" + number),
                      field(table, "EXITT_" + number), field(table, "EXITU_" + number)};
    }
    m_date = field(table, "DAY_DATE");
    m_full = field(table, "FULL");
    m_normal = field(table, "TOTAL");
    m_excess = field(table, "TOTAL_EXCEDENTES");
    m_arrivedEarly = field(table, "TOTAL_PREENTHORA");
    m_leftLate = field(table, "TOTAL_POSSALHORA");
    m_arrivedLate = field(table, "TOTAL_POSENTHORA");
    m_leftEarly = field(table, "TOTAL_PRESALHORA");
    m_worked = field(table, "TOTAL_TOTAL");
    m_misses = field(table, "MISSES");
}

void DayRowWriter::writePunch(const PunchFields& fields, const attendance::PlacedPunch& punch) {
    m_table.setDateTime(fields.time,
                        timeOfDayValue(attendance::timeOfDay(punch.punch->registered)));
    m_table.setString(fields.text, punchText(punch, m_options));
    m_table.setString(fields.letter,
                      attendance::punchTypeLetter(attendance::punchKindOf(*punch.punch)));
    m_table.setString(fields.uuid, punch.punch->uuid);
}

void DayRowWriter::writeValues(const attendance::AttendanceDay& day, bool showMisses) {
    const attendance::DayValues& v = day.values;
    m_table.setDateTime(m_normal, timeOfDayValue(v.normal));
    if (m_model == attendance::kExcessModel) {
        m_table.setDateTime(m_excess, timeOfDayValue(v.excess));
    } else if (m_model == attendance::kEarlyLateModel) {
        m_table.setDateTime(m_arrivedEarly, timeOfDayValue(v.arrivedEarly));
        m_table.setDateTime(m_leftLate, timeOfDayValue(v.leftLate));
        m_table.setDateTime(m_arrivedLate, timeOfDayValue(v.arrivedLate));
        m_table.setDateTime(m_leftEarly, timeOfDayValue(v.leftEarly));
    }
    m_table.setDateTime(m_worked, timeOfDayValue(v.worked));
    if (showMisses) m_table.setString(m_misses, v.absent && day.hasBands ? "SI" : "NO");
}

void DayRowWriter::write(const attendance::EmployeeAttendance& result) {
    const bool showMisses = result.ownKind && result.ownKind->analysed();
    std::vector<std::vector<attendance::DayRowLayout>> layouts;
    layouts.reserve(result.days.size());
    size_t rowCount = m_table.rowCount();
    for (const attendance::AttendanceDay& day : result.days) {
        layouts.push_back(attendance::layoutDayRows(day.punches));
        rowCount += layouts.back().size();
    }
    m_table.reserveRows(rowCount);
    for (size_t d = 0; d < result.days.size(); ++d) {
        const attendance::AttendanceDay& day = result.days[d];
        const std::vector<attendance::DayRowLayout>& rows = layouts[d];
        for (const attendance::DayRowLayout& row : rows) {
            m_table.append();
            m_table.setDateTime(m_date, dateTimeOf(day.date));
            m_table.setString(m_full, row.full ? "T" : "F");
            for (int n = 0; n < attendance::kPairsPerRow; ++n) {
                if (row.entries[n]) writePunch(m_entries[n], *row.entries[n]);
                if (row.exits[n]) writePunch(m_exits[n], *row.exits[n]);
            }
        }
        writeValues(day, showMisses);
    }
}

void defineObservations(MemTable& table) {
    table.clearFieldDefs();
    addField(table, "COLOR", FieldType::Integer);
    addField(table, "OBSERVATION", FieldType::Memo, kMemoSize);
    addField(table, "OBSERVATION_DATE", FieldType::Date);
    addField(table, "EMPLOYEE_OBSERVATIONS_KIND_DESC", FieldType::String, 50);
    table.open();
}

void appendStoredObservations(MemTable& table, const std::vector<StoredObservation>& observations) {
    for (const StoredObservation& o : observations) {
        table.append();
        if (o.colour) table.setInteger(0, *o.colour);
        if (o.text) table.setString(1, *o.text);
        if (o.date) table.setDateTime(2, *o.date);
        if (o.kindDescription) table.setString(3, *o.kindDescription);
    }
}

void appendGeneratedObservations(MemTable& table,
                                 const std::vector<attendance::Observation>& observations) {
    for (const attendance::Observation& o : observations) {
        table.append();
        table.setInteger(0, o.colour);
        table.setString(1, o.detail);
        table.setDateTime(2, dateTimeOf(o.date));
        table.setString(3, o.text);
    }
}

void appendObservations(MemTable& table, const std::vector<StoredObservation>& stored,
                        const std::vector<attendance::Observation>& generated) {
    // By date; of one day the stored ones first, each list in its order
    // (an undated stored one before every dated one).
    struct Entry {
        std::optional<protocol::DateTime> date;
        bool isStored;
        size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(stored.size() + generated.size());
    for (size_t i = 0; i < stored.size(); ++i) entries.push_back({stored[i].date, true, i});
    for (size_t i = 0; i < generated.size(); ++i)
        entries.push_back({dateTimeOf(generated[i].date), false, i});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.date || !b.date) return !a.date && b.date;
        return *a.date < *b.date;
    });
    for (const Entry& e : entries) {
        if (e.isStored)
            appendStoredObservations(table, {stored[e.index]});
        else
            appendGeneratedObservations(table, {generated[e.index]});
    }
}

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

void appendSummary(MemTable& table, const EmployeeSummary& s) {
    table.append();
    table.setString(0, s.uuid);
    table.setString(1, s.name);
    table.setString(2, s.file);
    table.setBoolean(3, s.sectorInvalid);
    table.setString(4, s.sectorDescription);
    table.setBoolean(5, s.kindInvalid);
    table.setString(6, s.kindDescription);
    table.setInteger(7, s.dayDataset);
    table.setInteger(8, s.observationDataset);
    const attendance::PeriodTotals& t = s.totals;
    int column = 9;
    for (attendance::Seconds total :
         {t.worked, t.normal, t.arrivedEarly, t.leftEarly, t.arrivedLate, t.leftLate, t.excess}) {
        table.setDateTime(column++, durationValue(total));
    }
}

}  // namespace server::staff
