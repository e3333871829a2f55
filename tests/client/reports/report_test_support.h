#pragma once
// Support for the reports' and the staff windows' tests: an employee with
// a card (and another card of his), the punches and observations the
// reports read, stored through a connection as the client's own windows
// store them.

#include <QByteArray>
#include <QDate>
#include <QDebug>
#include <QTime>
#include <map>
#include <string>
#include <vector>

#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"
#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "tests/client/support/window_steps.h"

namespace client::testing {

inline void addEmptyStrings(protocol::MemTable& t, const std::vector<std::string>& columns) {
    for (const std::string& c : columns) t.addFieldDef({c, protocol::FieldType::String, 400});
    t.open();
}

// EMPLOYEES_ADD with one card valid from `from` (2000 unless given) to 2100
// and, when given, a photo (JPEG bytes); the new UUID ("" on failure).
inline std::string AddEmployee(TBaseClient& c, const std::string& name, int card,
                               const QByteArray& photo = {},
                               const QDate& from = QDate(2000, 1, 1)) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("NAME", name);
    r.SetAsString("EMPLOYEE_DISABLED", "F");
    r.SetAsInteger("CARD_NUMBER", card);
    r.SetAsDate("VALIDITY_BEGIN_DATE", ToWireDate(from));
    r.SetAsDateTime("VALIDITY_BEGIN_TIME", protocol::DateTime());
    r.SetAsDate("VALIDITY_END_DATE", protocol::DateTime::fromDate(2100, 12, 31));
    r.SetAsDateTime("VALIDITY_END_TIME", protocol::DateTime());
    addEmptyStrings(r.Dataset(0),
                    {"UUID", "PERSON_UUID", "NUMBER", "INTERNAL", "PHONE_KIND_UUID", "PHONE_TYPE"});
    addEmptyStrings(r.Dataset(1), {"UUID", "PERSON_UUID", "ADDRESS_KIND_UUID", "ADDRESS_TYPE"});
    protocol::MemTable& changes = r.Dataset(2);
    changes.addFieldDef({"UUID", protocol::FieldType::String, 22});
    changes.addFieldDef({"SUBJECT", protocol::FieldType::String, 100});
    changes.addFieldDef({"EMPLOYEE_HOURS_KIND_UUID", protocol::FieldType::String, 100});
    changes.addFieldDef({"DATE_FROM", protocol::FieldType::DateTime, 0});
    changes.addFieldDef({"DATE_TO", protocol::FieldType::DateTime, 0});
    changes.open();
    if (!photo.isEmpty()) {
        r.SetAsInteger("EMPLOYEE_IMAGE", 0);
        r.Stream(0).write(std::string_view(photo.constData(), size_t(photo.size())));
    }
    if (!c.QueryServerSync("EMPLOYEES_ADD", 20)) return {};
    return c.ReplyMessage().GetAsString("UUID");
}

// Who holds each card (card number -> employee UUID), read from the server.
inline std::map<std::string, std::string> CardHolders(TBaseClient& c) {
    c.RequestMessage().Clear();
    std::map<std::string, std::string> found;
    if (!c.QueryServerSync("EMPLOYEE_CARDS_INFO", 10)) return found;
    const protocol::MemTable& cards = c.ReplyMessage().Dataset(0);
    for (size_t r = 0; r < cards.rowCount(); ++r)
        found[CellText(cards, r, "CARD_NUMBER")] = CellText(cards, r, "EMPLOYEE_UUID");
    return found;
}

// Another card of the employee (EMPLOYEE_CARDS_ADD), valid from 2000 to
// 2100 unless given (the server makes one that has ended inactive), as the
// cards window stores it; true when stored.
inline bool AddCard(TBaseClient& c, const std::string& employee, int card,
                    const QDate& from = QDate(2000, 1, 1), const QDate& to = QDate(2100, 12, 31)) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("EMPLOYEE_UUID", employee);
    r.SetAsInteger("CARD_NUMBER", card);
    r.SetAsDate("VALIDITY_BEGIN", ToWireDate(from));
    r.SetAsDate("VALIDITY_END", ToWireDate(to));
    r.SetAsString("STATUS", "A");
    return c.QueryServerSync("EMPLOYEE_CARDS_ADD", 20);
}

// A hand punch (EMPLOYEE_ACCESSES_ADD) of that card at that day and time.
inline bool AddPunch(TBaseClient& c, int card, const QDate& day, const QTime& time) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsInteger("CARD_NUMBER", card);
    r.SetAsDate("ACCESS_DATETIME_DATE", ToWireDate(day));
    r.SetAsDateTime("ACCESS_DATETIME_TIME",
                    protocol::DateTime::fromMilliseconds(time.msecsSinceStartOfDay()));
    return c.QueryServerSync("EMPLOYEE_ACCESSES_ADD", 20);
}

// An observation kind of that colour (a Windows colour reference); its UUID.
inline std::string AddObservationKind(TBaseClient& c, const std::string& description, int colour) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("DESCRIPTION", description);
    r.SetAsInteger("COLOR", colour);
    if (!c.QueryServerSync("EMPLOYEE_OBSERVATIONS_KINDS_ADD", 20)) return {};
    return c.ReplyMessage().GetAsString("UUID");
}

inline bool AddObservation(TBaseClient& c, const std::string& employee, const std::string& kind,
                           const QDate& day, const std::string& text) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("EMPLOYEE_UUID", employee);
    r.SetAsString("EMPLOYEE_OBSERVATIONS_KIND_UUID", kind);
    r.SetAsDateTime("OBSERVATION_DATE", ToWireDate(day));
    r.SetAsInteger("OBSERVATION", 0);
    r.Stream(0).write(text);
    return c.QueryServerSync("EMPLOYEE_OBSERVATIONS_ADD", 20);
}

// A statement through the SQL gateway in the "SEED" transaction: SQL_EXEC
// with `text`, or SQL_COMMIT; a refusal is logged with the server's text.
inline bool SeedSql(TBaseClient& c, const std::string& command, const std::string& text) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("TRANSACTION_UUID", "SEED");
    r.SetAsString("SQL", text);
    r.SetAsInteger("PARAMCOUNT", 0);
    const bool ok = c.QueryServerSync(command, 20);
    if (!ok)
        qWarning() << command.c_str() << text.c_str()
                   << c.ReplyMessage().GetAsString("ERROR_MSG").c_str();
    return ok;
}

}  // namespace client::testing
