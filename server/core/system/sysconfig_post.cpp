/*
 * Execute turns the command into a root, an owner and two flags, then runs the request's two
 * streams in order: configuration changes first, filter values after. ApplyChangeLines works in
 * two passes, parsing the whole stream into a list before it touches the store, while
 * ApplyFilterValueLines reads and writes line by line. Both pass their values through numbered
 * statement slots, each prepared once and bound again for every row. A refusal in the first stream
 * leaves the second unread.
 */
#include "server/core/system/sysconfig_post.h"

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/config_change_line.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "protocol/shared_routines.h"
#include "server/core/context/client.h"
#include "server/core/context/user.h"
#include "server/core/db/change_events.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/system/config_scope.h"

namespace server::core {

using server::db::kCompanyNameConfigKey;

namespace {

// Statement slots.
constexpr int kDelete = 0, kInsert = 1, kUpdate = 2, kSelect = 3, kFilterValue = 4;

std::string badLineText(std::string_view line) {
    return protocol::utf8ToLatin1("Línea de configuración inválida: ") + std::string(line);
}

// Text before the first line break.
std::string_view firstLine(std::string_view text) {
    // Keeps the error text to a single line: "AB\r\nCD" gives "AB", and a text without a break is
    // returned whole, since substr accepts npos as its length.
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

void TServerObjectSYSCONFIG_POST::Execute() {
    const std::string command = protocol::upperAscii(Request().GetAsString("Command"));
    const std::optional<ConfigScope> scope = configScopeOf(command);
    if (!scope) RaiseError(reply::kFailed, unknownConfigScopeText(command));

    // This default stands for the scopes that have no owner of their own in the session. Under
    // USERS and COMPUTERS it is replaced line by line with the owner split from the key.
    std::string owner = "SYSTEM";
    if (scope == ConfigScope::CurrentUser) {
        std::shared_ptr<TUser> user = Session() ? Session()->User() : nullptr;
        if (!user) RaiseError(reply::kFailed, unknownConfigScopeText(command));
        owner = user->UserName();
    } else if (scope == ConfigScope::CurrentComputer) {
        if (!Session()) RaiseError(reply::kFailed, unknownConfigScopeText(command));
        owner = sessionComputerName(*Session());
    }
    const bool ownerInKey = scope == ConfigScope::Users || scope == ConfigScope::Computers;
    // Only CURRENT_USER passes true for upsert; the other scopes run the operation exactly as the
    // line names it.
    ApplyChangeLines(configRootOf(*scope), owner, ownerInKey, scope == ConfigScope::CurrentUser);
    ApplyFilterValueLines();
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

void TServerObjectSYSCONFIG_POST::ApplyChangeLines(char root, const std::string& sessionOwner,
                                                   bool ownerInKey, bool upsert) {
    // The lines below are views into this string, so it has to outlive the loop that parses them.
    const std::string text(Request().Stream(0).view());
    struct Change {
        protocol::ConfigChange change;
        std::string owner;
    };
    // Every line is read before the first is applied: a bad line refuses
    // the request as a whole.
    std::vector<Change> changes;
    for (std::string_view line : protocol::splitTextLines(text)) {
        // Blank lines are skipped rather than refused as malformed.
        if (protocol::trimSpaces(line).empty()) continue;
        std::optional<protocol::ConfigChange> change = protocol::parseConfigChangeLine(line);
        if (!change) RaiseError(reply::kFailed, badLineText(firstLine(line)));
        std::string owner = sessionOwner;
        if (ownerInKey) {
            // The key arrives with its owner in front, the form in which SYSCONFIG_LOAD lists
            // these scopes. From here on the change holds the bare key, which is what the KEY
            // column is compared with.
            std::optional<protocol::OwnedConfigKey> owned =
                protocol::splitOwnedConfigKey(change->key);
            if (!owned) RaiseError(reply::kFailed, badLineText(firstLine(line)));
            owner = std::move(owned->owner);
            change->key = std::move(owned->key);
        }
        changes.push_back({std::move(*change), std::move(owner)});
    }
    // Without changes no statement is prepared, and Execute still goes on to the filter values.
    if (changes.empty()) return;

    SetSQL(kDelete,
           "DELETE FROM SYSCONFIG WHERE ROOT = :ROOT AND OWNER = :OWNER AND \"KEY\" = :KEY");
    SetSQL(kInsert,
           "INSERT INTO SYSCONFIG (ROOT,OWNER,\"KEY\",\"VALUE\") VALUES (:ROOT, :OWNER, :KEY, "
           ":VALUE)");
    SetSQL(kUpdate,
           "UPDATE SYSCONFIG SET \"VALUE\" = :VALUE WHERE ROOT = :ROOT AND OWNER = :OWNER AND "
           "\"KEY\" = :KEY");
    SetSQL(kSelect,
           "SELECT \"VALUE\" FROM SYSCONFIG WHERE OWNER = :OWNER AND ROOT = :ROOT AND \"KEY\" = "
           ":KEY");
    const std::string rootText(1, root);
    // All four statements name the same three row parameters, so one helper serves every slot;
    // VALUE is left to the caller.
    auto bindRow = [&](int slot, const Change& c) {
        SetParamString(slot, "ROOT", true, rootText);
        SetParamString(slot, "OWNER", true, c.owner);
        SetParamString(slot, "KEY", true, c.change.key);
    };
    for (const Change& c : changes) {
        int slot = kDelete;
        switch (c.change.operation) {
            case protocol::ConfigOperation::Delete:
                slot = kDelete;
                break;
            case protocol::ConfigOperation::Add:
                slot = kInsert;
                break;
            case protocol::ConfigOperation::Modify:
                slot = kUpdate;
                break;
        }
        // The row's presence, not the operation sent, picks the statement here. The lookup runs
        // just before each write instead of once up front, so a key named twice is looked up again
        // after its first line has been executed. A delete needs no lookup.
        if (upsert && slot != kDelete) {
            bindRow(kSelect, c);
            server::db::TInterfaseDataset& found = Statement(kSelect);
            found.Open();
            slot = found.Eof() ? kInsert : kUpdate;
            // Closed before the write, and so that the slot can be bound and opened again for the
            // next change.
            found.Close();
        }
        bindRow(slot, c);
        // The DELETE text has no VALUE parameter to bind.
        if (slot != kDelete) SetParamString(slot, "VALUE", true, c.change.value);
        ExecStatement(slot);
        // SYSTEM_INFO lists the row by key, whichever scope holds it.
        if (c.change.key == kCompanyNameConfigKey) MarkListedNamesChanged();
    }
}

void TServerObjectSYSCONFIG_POST::ApplyFilterValueLines() {
    const std::string text(Request().Stream(1).view());
    // These are views too, so the text is kept in a local for the whole loop.
    const std::vector<std::string_view> lines = protocol::splitTextLines(text);
    if (lines.empty()) return;
    SetSQL(kFilterValue,
           "UPDATE SYSTEM_FILTERS_DETAIL SET LAST_VALUE = :LAST_VALUE WHERE SYSTEM_FILTER_UUID = "
           ":SYSTEM_FILTER_UUID AND ITEM_FIELD = :ITEM_FIELD AND ITEM_ORDER = :ITEM_ORDER");
    for (std::string_view line : lines) {
        // The order stays -1 when its text is not an integer or does not fit 32 bits: "3" gives 3,
        // while "3000000000" exceeds INT32_MAX and leaves -1. The line is not refused; its update
        // runs with that order.
        int32_t order = -1;
        int64_t parsed = 0;
        const std::string orderText = protocol::GetTaggedValue(line, "ORDER");
        if (protocol::parseIntegerText(orderText, parsed) && parsed >= INT32_MIN &&
            parsed <= INT32_MAX)
            order = static_cast<int32_t>(parsed);
        SetParamString(kFilterValue, "LAST_VALUE", true, protocol::GetTaggedValue(line, "VAL"));
        SetParamString(kFilterValue, "SYSTEM_FILTER_UUID", true,
                       protocol::GetTaggedValue(line, "UUID"));
        SetParamString(kFilterValue, "ITEM_FIELD", true, protocol::GetTaggedValue(line, "FLD"));
        SetParamInteger(kFilterValue, "ITEM_ORDER", order);
        ExecStatement(kFilterValue);
    }
}

}  // namespace server::core
