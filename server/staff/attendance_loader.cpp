/*
 * Reads from the database what the attendance computation needs and hands it to the caller one
 * employee at a time. The catalogues (sectors, clocks, anomalies, holidays, schedule kinds) are
 * read first, because the employees' rows are resolved to pointers into them. Employees are then
 * loaded either in batches bound by key or, for a large enough list, in a single pass over the
 * whole company. In both cases a row finds its employee through a map from key to places in the
 * list, and rows of employees not asked for are skipped. Prepared datasets are kept by slot and
 * reused between batches.
 */
#include "server/staff/attendance_loader.h"

#include <algorithm>
#include <unordered_map>

#include "server/core/punches/card_validity.h"
#include "server/staff/attendance_values.h"

namespace server::staff {
namespace {

using attendance::Date;
using server::db::TInterfaseDataset;

constexpr std::chrono::days kOneDay{1};

// The statements that read the employees' rows, by slot.
enum Slot : size_t {
    kEmployees,
    kFurloughs,
    kChanges,
    kPunches,
    kObservations,
    kCards,
    // Also the distance between the two forms of a statement: the batch form of a slot sits at its
    // own index, the whole company's form kSlotCount further on.
    kSlotCount
};

// "<column> IN (:U0, :U1, ...)" with one parameter per employee of a batch.
std::string inBatch(std::string_view column) {
    std::string text = std::string(column) + " IN (";
    // The list has kBatch parameters even when the batch is shorter, so the text is the same for
    // each batch. The unused ones are bound as null, which IN does not match.
    for (size_t i = 0; i < AttendanceLoader::kBatch; ++i) {
        if (i > 0) text += ", ";
        text += ":U" + std::to_string(i);
    }
    return text + ")";
}

// Rows that touch the period [:FIRST_DATE, :LAST_DATE] by the columns
// holding their first and last dates.
std::string touchesPeriod(std::string_view from, std::string_view to) {
    // Column names are pasted into the SQL as they are, so pass literals, not input.
    const std::string f(from), t(to);
    // The three cases are a range covering the first date, one covering the last, and one lying
    // inside. For a period of 10 to 20, the range 5-12 matches the first, 18-25 the second, 12-15
    // the third, 5-25 the first two, and 1-9 none. A range with a null end matches none of them.
    return "((" + f + " <= :FIRST_DATE AND " + t + " >= :FIRST_DATE) OR (" + f +
           " <= :LAST_DATE AND " + t + " >= :LAST_DATE) OR (" + f + " >= :FIRST_DATE AND " + t +
           " <= :LAST_DATE))";
}

// The query of a slot, for a batch of bound employees or for the whole
// company. The first column is always the employee's UUID.
std::string rowsSql(Slot slot, bool wholeCompany) {
    // The condition that is true for each row keeps the text around it valid, whether an AND
    // follows or not.
    const auto employees = [&](std::string_view column) {
        return wholeCompany ? std::string("1 = 1") : inBatch(column);
    };
    switch (slot) {
        case kEmployees:
            return "SELECT E.UUID, E.EMPLOYEE_FILE, E.EMPLOYEE_SECTOR_UUID, "
                   "E.EMPLOYEE_HOURS_KIND_UUID, P.NAME FROM EMPLOYEES E INNER JOIN PERSONS P ON "
                   "(E.UUID = P.UUID) WHERE " +
                   employees("E.UUID");
        // Rows are appended to the employees as they are read, so this ORDER BY is also the order
        // of each employee's furloughs; the changes below rely on theirs in the same way.
        case kFurloughs:
            return "SELECT EMPLOYEE_UUID, UUID, ANOMALY_UUID, START_DATE, END_DATE FROM "
                   "EMPLOYEE_FURLOUGHS WHERE STATUS <> 'D' AND " +
                   employees("EMPLOYEE_UUID") + " AND " + touchesPeriod("START_DATE", "END_DATE") +
                   " ORDER BY START_DATE, UUID";
        case kChanges:
            return "SELECT EMPLOYEE_UUID, UUID, SUBJECT, EMPLOYEE_HOURS_KIND_UUID, DATE_FROM, "
                   "DATE_TO FROM EMPLOYEE_HOURS_CHANGES WHERE STATUS <> 'D' AND " +
                   employees("EMPLOYEE_UUID") + " AND " + touchesPeriod("DATE_FROM", "DATE_TO") +
                   " ORDER BY DATE_FROM, UUID";
        case kPunches:
            // The whole company: the period's punches as they are stored;
            // each finds its employee through the period's cards, held in
            // memory (kCards).
            if (wholeCompany)
                return "SELECT A.ACCESS_DATETIME, A.CLOCK_NUMBER, A.CARD_NUMBER, "
                       "A.ANOMALY_UUID, A.REAL_ACCESS, A.UUID FROM EMPLOYEE_ACCESSES A WHERE "
                       "A.STATUS = 'A' AND A.ACCESS_DATETIME >= :FIRST_INSTANT AND "
                       "A.ACCESS_DATETIME <= :LAST_INSTANT";
            // Here the employee comes first and the punch's columns start at 1. The whole
            // company's form has no employee column and starts them at 0; loadRows passes the
            // matching offset to handOutPunch. Two cards of one number that both cover the instant
            // return the same punch twice, and loadRows drops the repeat.
            return "SELECT C.EMPLOYEE_UUID, A.ACCESS_DATETIME, A.CLOCK_NUMBER, A.CARD_NUMBER, "
                   "A.ANOMALY_UUID, A.REAL_ACCESS, A.UUID FROM EMPLOYEE_CARDS C INNER JOIN "
                   "EMPLOYEE_ACCESSES A ON (A.CARD_NUMBER = C.CARD_NUMBER AND " +
                   server::core::cardCoversInstant("C", "A.ACCESS_DATETIME") +
                   ") WHERE C.STATUS <> 'D' AND " + employees("C.EMPLOYEE_UUID") +
                   " AND A.STATUS = 'A' AND A.ACCESS_DATETIME >= :FIRST_INSTANT AND "
                   "A.ACCESS_DATETIME <= :LAST_INSTANT";
        case kCards:
            // A validity that ends at midnight covers that day: the cards
            // ending the day before the first instant may still place one.
            return "SELECT C.EMPLOYEE_UUID, C.CARD_NUMBER, C.VALIDITY_BEGIN, C.VALIDITY_END FROM "
                   "EMPLOYEE_CARDS C WHERE C.STATUS <> 'D' AND " +
                   employees("C.EMPLOYEE_UUID") +
                   " AND C.VALIDITY_BEGIN <= :LAST_INSTANT AND C.VALIDITY_END >= :CARDS_FROM";
        // The observations' query stands after the switch, so that the function returns a text on
        // every path. Its LEFT JOIN keeps an observation whose kind is not found, with null colour
        // and description.
        case kObservations:
        case kSlotCount:
            break;
    }
    return "SELECT A.EMPLOYEE_UUID, B.COLOR, A.OBSERVATION, A.OBSERVATION_DATE, B.DESCRIPTION "
           "FROM EMPLOYEE_OBSERVATIONS A LEFT JOIN EMPLOYEE_OBSERVATIONS_KINDS B ON "
           "(A.EMPLOYEE_OBSERVATIONS_KIND_UUID = B.UUID) WHERE (A.STATUS <> 'D') AND " +
           employees("A.EMPLOYEE_UUID") +
           " AND A.OBSERVATION_DATE >= :FIRST_DATE AND A.OBSERVATION_DATE <= :LAST_DATE "
           "ORDER BY A.OBSERVATION_DATE";
}

// The employees of a list by key (a key given twice has two places).
using Slots = KeyMap<std::vector<LoadedEmployee*>>;

// A key column of the current row, valid until the row changes.
std::string_view keyView(TInterfaseDataset& q, int column) {
    return trimmedKey(q.FieldAsStringView(column));
}

std::string key(TInterfaseDataset& q, int column) {
    return std::string(keyView(q, column));
}

// Gives a pointer to the mapped value, or null when the key is absent. Pointers into the
// catalogues are kept in the loaded employees, so those maps must outlive them and keep their
// entries.
template <class Map>
auto* find(Map& map, std::string_view k) {
    const auto found = map.find(k);
    return found == map.end() ? nullptr : &found->second;
}

// Hands a row's value to every place of its employee: a copy to all but
// the last, which gets the value itself.
template <class T, class Add>
void handOut(const std::vector<LoadedEmployee*>& places, T&& value, Add add) {
    // The list must not be empty, since back() is taken below. The lists in Slots meet this: each
    // is created by the push_back of its first place.
    for (size_t i = 0; i + 1 < places.size(); ++i) add(*places[i], T(value));
    add(*places.back(), std::move(value));
}

attendance::Minutes minutesOf(TInterfaseDataset& q, int column) {
    return attendance::Minutes{q.FieldAsInteger(column)};
}

// Parameters must be bound before the call, as it opens the query itself. A return inside the row
// function skips that row alone. Closing at the end leaves the dataset ready for its next use.
template <class Row>
void forEachRow(TInterfaseDataset& q, Row row) {
    q.Open();
    for (; !q.Eof(); q.Next()) row();
    q.Close();
}

}  // namespace

AttendanceLoader::AttendanceLoader(server::db::DbTransaction& transaction, Date first, Date last)
    : m_transaction(transaction), m_first(first), m_last(last) {}

AttendanceLoader::~AttendanceLoader() = default;

// The catalogues are read on the first call and then kept, so all batches of a loader share them.
const AttendanceCatalogues& AttendanceLoader::catalogues() {
    if (!m_cataloguesLoaded) {
        loadCatalogues();
        m_cataloguesLoaded = true;
    }
    return m_catalogues;
}

// The datasets are held by pointer, so a reference returned earlier stays good when the vector
// grows for a higher index. loadRows depends on this while it asks for one statement after
// another. An existing dataset is given the text again instead of being rebuilt.
TInterfaseDataset& AttendanceLoader::statement(size_t index, const std::string& sql) {
    if (m_statements.size() <= index) m_statements.resize(index + 1);
    if (!m_statements[index]) {
        m_statements[index] = std::make_unique<TInterfaseDataset>(m_transaction, sql);
    } else {
        m_statements[index]->SetSQL(sql);
    }
    return *m_statements[index];
}

void AttendanceLoader::loadCatalogues() {
    AttendanceCatalogues& c = m_catalogues;
    TInterfaseDataset q(m_transaction);
    q.SetSQL("SELECT UUID, DESCRIPTION FROM EMPLOYEE_SECTORS WHERE STATUS <> 'D'");
    // emplace keeps the first row of a key and ignores a later one with the same key.
    forEachRow(q, [&] { c.sectors.emplace(key(q, 0), q.FieldAsString(1)); });

    q.SetSQL("SELECT CLOCK_NUMBER FROM CLOCK_DEVICES WHERE STATUS <> 'D'");
    forEachRow(q, [&] { c.clockNumbers.insert(q.FieldAsInteger(0)); });

    q.SetSQL("SELECT UUID, DESCRIPTION, JUSTIFIED FROM ANOMALIES WHERE STATUS <> 'D'");
    forEachRow(q, [&] {
        std::string uuid = key(q, 0);
        c.anomalies.emplace(
            uuid, attendance::AnomalyKind{uuid, q.FieldAsString(1), q.FieldAsString(2) == "T"});
    });

    q.SetSQL(
        "SELECT UUID, DESCRIPTION, DAY_DATE FROM HOLIDAYS_YEAR WHERE DAY_DATE BETWEEN "
        ":FIRST_DAY AND :LAST_DAY AND STATUS <> 'D'");
    // Holidays are read one day beyond the period on each side, as the punches are.
    q.SetParamByNameAsDateTime("FIRST_DAY", dateTimeOf(m_first - kOneDay));
    q.SetParamByNameAsDateTime("LAST_DAY", dateTimeOf(m_last + kOneDay));
    std::unordered_set<std::string> holidayKeys;
    forEachRow(q, [&] {
        std::string uuid = key(q, 0);
        // A holiday's key that comes up again is skipped, because the vector would not refuse a
        // duplicate as the maps do.
        if (!holidayKeys.insert(uuid).second) return;
        c.holidays.push_back({uuid, q.FieldAsString(1), attendanceDate(q.FieldAsDateTime(2))});
    });

    q.SetSQL(
        "SELECT UUID, DESCRIPTION, START_DATE, DURATION_IN_DAYS, KIND, ANUL_INASISTENCIAS, "
        "ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, RESTAR_NORMALES, EXTRA_MIN_PREHORA, "
        "EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS FROM EMPLOYEE_HOURS_KIND WHERE STATUS = 'A'");
    // The flags are columns of text: "T" sets one and any other text leaves it false.
    forEachRow(q, [&] {
        attendance::ScheduleKind kind;
        kind.uuid = key(q, 0);
        kind.description = q.FieldAsString(1);
        kind.startDate = attendanceDate(q.FieldAsDateTime(2));
        kind.durationInDays = q.FieldAsInteger(3);
        kind.kind = q.FieldAsInteger(4);
        kind.ignoreAbsences = q.FieldAsString(5) == "T";
        kind.ignoreLateArrivals = q.FieldAsString(6) == "T";
        kind.ignoreEarlyDepartures = q.FieldAsString(7) == "T";
        kind.freeEntryExit = q.FieldAsString(8) == "T";
        kind.subtractNormal = minutesOf(q, 9);
        kind.minEarlyArrival = minutesOf(q, 10);
        kind.minLateDeparture = minutesOf(q, 11);
        kind.minPunchDistance = attendanceTime(q.FieldAsDateTime(12));
        // The key is copied out before kind is moved into the map, so that the map's key and the
        // kind's own uuid each have their string.
        std::string uuid = kind.uuid;
        c.kinds.emplace(std::move(uuid), std::move(kind));
    });

    q.SetSQL(
        "SELECT D.HOUR_KIND_UUID, D.DAY_NUMBER, D.\"START\", D.DURATION, D.BUSQUEDA_PRE, "
        "D.BUSQUEDA_POS, D.FLEX_PREINGRESO, D.FLEX_POSINGRESO, D.FLEX_PREEGRESO, D.FLEX_POSEGRESO "
        "FROM EMPLOYEE_HOURS_KIND_DETAIL D INNER JOIN EMPLOYEE_HOURS_KIND K ON "
        "(K.UUID = D.HOUR_KIND_UUID) WHERE K.STATUS = 'A' "
        "ORDER BY D.HOUR_KIND_UUID, D.DAY_NUMBER, D.\"START\"");
    // Runs after the kinds are in the map, as each band is added to the kind it finds there; a
    // band without one is dropped. The ORDER BY makes a kind receive its bands by day, and within
    // a day by start.
    forEachRow(q, [&] {
        attendance::ScheduleKind* kind = find(c.kinds, keyView(q, 0));
        if (!kind) return;
        attendance::Band band;
        band.start = attendanceTime(q.FieldAsDateTime(2));
        band.duration = attendanceTime(q.FieldAsDateTime(3));
        band.searchBefore = minutesOf(q, 4);
        band.searchAfter = minutesOf(q, 5);
        band.flexBeforeEntry = minutesOf(q, 6);
        band.flexAfterEntry = minutesOf(q, 7);
        band.flexBeforeExit = minutesOf(q, 8);
        band.flexAfterExit = minutesOf(q, 9);
        kind->addBand(q.FieldAsInteger(1), band);
    });
}

// Counts the whole table without regard to status, which is what the whole company's queries would
// read.
int AttendanceLoader::employeeCount() {
    TInterfaseDataset q(m_transaction, "SELECT COUNT(*) FROM EMPLOYEES");
    q.Open();
    const int count = q.Eof() ? 0 : q.FieldAsInteger(0);
    q.Close();
    return count;
}

// The whole company is read when the list exceeds one batch and names at least half of the
// employees. With 1000 in the table, a list of 500 longer than a batch qualifies (2 * 500 >= 1000)
// and one of 499 does not (998). A list that fits in a batch skips the count. An empty list calls
// the handler for nobody.
void AttendanceLoader::load(std::span<const std::string> uuids, const EmployeeHandler& each) {
    catalogues();
    const bool wholeCompany =
        uuids.size() > kBatch && 2 * uuids.size() >= static_cast<size_t>(employeeCount());
    const size_t step = wholeCompany ? uuids.size() : kBatch;
    for (size_t i = 0; i < uuids.size(); i += step) {
        const size_t count = std::min(step, uuids.size() - i);
        // The employees live for one turn of the loop, so the handler must copy or move out what
        // it wants to keep. It is called in the order of the list, also for a key that no row
        // matched.
        std::vector<LoadedEmployee> employees(count);
        loadRows(uuids.subspan(i, count), wholeCompany, employees);
        for (LoadedEmployee& employee : employees) each(employee);
    }
}

// out must have as many elements as uuids and must not be resized here, because slots holds
// pointers to its elements.
void AttendanceLoader::loadRows(std::span<const std::string> uuids, bool wholeCompany,
                                std::vector<LoadedEmployee>& out) {
    const AttendanceCatalogues& c = m_catalogues;
    // Each employee's places in the list, by key.
    Slots slots;
    for (size_t i = 0; i < uuids.size(); ++i) {
        out[i].uuid = uuids[i];
        out[i].input.holidays = c.holidays;
        // The key is trimmed as keyView trims those of the rows, or the two would not meet. A key
        // given at positions 0 and 3 makes one entry with two places, and both get the full data.
        slots[std::string(trimmedKey(uuids[i]))].push_back(&out[i]);
    }
    // The places of the current row's employee; none for an employee not
    // in the list (the whole company's rows hold them).
    const auto placesOf = [&](TInterfaseDataset& q) { return find(slots, keyView(q, 0)); };
    // Prepares a slot's statement and binds the batch's keys, but does not open it: the caller
    // still has to bind the dates or instants the query names.
    const auto run = [&](Slot slot) -> TInterfaseDataset& {
        TInterfaseDataset& q =
            statement(slot + (wholeCompany ? kSlotCount : 0), rowsSql(slot, wholeCompany));
        for (size_t i = 0; !wholeCompany && i < kBatch; ++i) {
            const std::string name = "U" + std::to_string(i);
            // A key that fitsUuidColumn refuses is bound as null, like the places beyond the end
            // of a short batch, so it matches no row and its employee is not marked as found.
            if (i < uuids.size() && fitsUuidColumn(uuids[i])) {
                q.SetParamByNameAsString(name, trimmedKey(uuids[i]));
            } else {
                q.SetParamByNameIsNull(name, true);
            }
        }
        return q;
    };
    const auto bindPeriod = [&](TInterfaseDataset& q) {
        q.SetParamByNameAsDate("FIRST_DATE", dateTimeOf(m_first));
        q.SetParamByNameAsDate("LAST_DATE", dateTimeOf(m_last));
    };

    TInterfaseDataset& employees = run(kEmployees);
    forEachRow(employees, [&] {
        const auto* places = placesOf(employees);
        if (!places) return;
        for (LoadedEmployee* e : *places) {
            e->found = true;
            // A null file number leaves file unset, so that it is not taken for number 0.
            if (!employees.FieldIsNull(1)) e->file = employees.FieldAsInteger(1);
            // The sector and the kind come out null when the employee's key is not in the
            // catalogue, for instance because the row was left out by its status.
            e->sectorDescription = find(c.sectors, keyView(employees, 2));
            e->input.ownKind = find(c.kinds, keyView(employees, 3));
            e->name = employees.FieldAsString(4);
        }
    });

    TInterfaseDataset& furloughs = run(kFurloughs);
    bindPeriod(furloughs);
    forEachRow(furloughs, [&] {
        const auto* places = placesOf(furloughs);
        if (!places) return;
        attendance::Furlough f;
        f.uuid = key(furloughs, 1);
        f.anomaly = find(c.anomalies, keyView(furloughs, 2));
        f.start = attendanceDate(furloughs.FieldAsDateTime(3));
        f.end = attendanceDate(furloughs.FieldAsDateTime(4));
        handOut(*places, std::move(f), [](LoadedEmployee& e, attendance::Furlough v) {
            e.input.furloughs.push_back(std::move(v));
        });
    });

    TInterfaseDataset& changes = run(kChanges);
    bindPeriod(changes);
    forEachRow(changes, [&] {
        const auto* places = placesOf(changes);
        if (!places) return;
        attendance::ScheduleChange change;
        change.uuid = key(changes, 1);
        change.subject = changes.FieldAsString(2);
        change.kind = find(c.kinds, keyView(changes, 3));
        change.from = attendanceDate(changes.FieldAsDateTime(4));
        change.to = attendanceDate(changes.FieldAsDateTime(5));
        handOut(*places, std::move(change), [](LoadedEmployee& e, attendance::ScheduleChange v) {
            e.input.changes.push_back(std::move(v));
        });
    });

    // Punches are taken from one day before the period to the end of the day after it. For 10 to
    // 12 May the bounds are midnight of 9 May and midnight of 14 May, both included.
    const protocol::DateTime firstInstant = dateTimeOf(m_first - kOneDay);
    const protocol::DateTime lastInstant = dateTimeOf(m_last + 2 * kOneDay);
    // The punch of the current row from its column `at` on (instant, clock,
    // card, anomaly, real, UUID), to the places given.
    const auto handOutPunch = [&](TInterfaseDataset& q, int at,
                                  const std::vector<LoadedEmployee*>& places) {
        attendance::Punch p;
        p.registered = attendanceInstant(q.FieldAsDateTime(at));
        const int32_t clock = q.FieldAsInteger(at + 1);
        // The number is kept when it belongs to a clock of the catalogue; otherwise the punch
        // stays, without a clock number.
        if (c.clockNumbers.contains(clock)) p.clockNumber = clock;
        p.cardNumber = q.FieldAsInteger(at + 2);
        p.anomaly = find(c.anomalies, keyView(q, at + 3));
        p.real = q.FieldAsStringView(at + 4) == "T";
        p.uuid = key(q, at + 5);
        handOut(places, std::move(p), [](LoadedEmployee& e, attendance::Punch v) {
            e.input.punches.push_back(std::move(v));
        });
    };
    if (wholeCompany) {
        // The period's cards of the listed employees, by number.
        struct CardRow {
            // Points to a list inside slots, which is complete by now and no longer changes.
            const std::vector<LoadedEmployee*>* places;
            protocol::DateTime begin, end;
        };
        // One number can have several rows, with different validities or different holders, so all
        // of them are kept and tested against each punch.
        std::unordered_map<int32_t, std::vector<CardRow>> cards;
        TInterfaseDataset& cardRows = run(kCards);
        // One day earlier than the first instant: for a period from 10 May the punches start on 9
        // May and the cards are taken if they end on 8 May or later. This only preselects;
        // cardCoversInstant decides below.
        cardRows.SetParamByNameAsDateTime("CARDS_FROM", dateTimeOf(m_first - 2 * kOneDay));
        cardRows.SetParamByNameAsDateTime("LAST_INSTANT", lastInstant);
        forEachRow(cardRows, [&] {
            const auto* places = placesOf(cardRows);
            if (!places) return;
            cards[cardRows.FieldAsInteger(1)].push_back(
                {places, cardRows.FieldAsDateTime(2), cardRows.FieldAsDateTime(3)});
        });
        TInterfaseDataset& punches = run(kPunches);
        punches.SetParamByNameAsDateTime("FIRST_INSTANT", firstInstant);
        punches.SetParamByNameAsDateTime("LAST_INSTANT", lastInstant);
        forEachRow(punches, [&] {
            const auto found = cards.find(punches.FieldAsInteger(2));
            if (found == cards.end()) return;
            const protocol::DateTime at = punches.FieldAsDateTime(0);
            // The search goes on after a match, so each holder whose card covers the instant gets
            // the punch. An employee with two such rows gets it twice until the duplicates are
            // removed below.
            for (const CardRow& card : found->second) {
                if (server::core::cardCoversInstant(card.begin, card.end, at))
                    handOutPunch(punches, 0, *card.places);
            }
        });
    } else {
        TInterfaseDataset& punches = run(kPunches);
        punches.SetParamByNameAsDateTime("FIRST_INSTANT", firstInstant);
        punches.SetParamByNameAsDateTime("LAST_INSTANT", lastInstant);
        // The join has already matched card and instant, so the row's employee is enough here.
        forEachRow(punches, [&] {
            if (const auto* places = placesOf(punches)) handOutPunch(punches, 1, *places);
        });
    }
    for (LoadedEmployee& e : out) {
        auto& list = e.input.punches;
        // The punch queries have no ORDER BY, so the order is made here, with the UUID deciding
        // between equal instants. Copies of one punch share instant and UUID and end up side by
        // side, which unique needs: 08:00 A, 12:00 B, 08:00 A becomes A, A, B and then A, B.
        std::sort(
            list.begin(), list.end(), [](const attendance::Punch& a, const attendance::Punch& b) {
                return a.registered != b.registered ? a.registered < b.registered : a.uuid < b.uuid;
            });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const attendance::Punch& a, const attendance::Punch& b) {
                                   return a.uuid == b.uuid;
                               }),
                   list.end());
    }

    TInterfaseDataset& observations = run(kObservations);
    bindPeriod(observations);
    forEachRow(observations, [&] {
        const auto* places = placesOf(observations);
        if (!places) return;
        // Null columns leave their fields unset instead of zero or empty, and ObservationWriter
        // turns unset fields back into null cells.
        StoredObservation o;
        if (!observations.FieldIsNull(1)) o.colour = observations.FieldAsInteger(1);
        if (!observations.FieldIsNull(2)) o.text = observations.FieldAsString(2);
        if (!observations.FieldIsNull(3)) o.date = observations.FieldAsDateTime(3);
        if (!observations.FieldIsNull(4)) o.kindDescription = observations.FieldAsString(4);
        handOut(*places, std::move(o), [](LoadedEmployee& e, StoredObservation v) {
            e.observations.push_back(std::move(v));
        });
    });
}

}  // namespace server::staff
