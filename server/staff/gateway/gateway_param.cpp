/*
 * Turns the parameter texts of a request into bind calls on the caller's statement. Each text
 * loses three fields from its front, the first two settle the target, and the first letter of the
 * third picks both the conversion and the Target method that binds the result. Conversions report
 * failure as an empty optional, which the caller turns into an exception through refuse(). Nothing
 * is kept between texts.
 */
#include "server/staff/gateway/gateway_param.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "protocol/date_time.h"

namespace server::staff {
namespace {

// The whole text must be the number: "12a" stops at the 'a' and gives nothing, as do an empty
// text, a leading blank or '+', and a value too large for T.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// "mm/dd/yyyy" (one or two digits for month and day).
std::optional<protocol::DateTime> parseDate(std::string_view text) {
    const size_t first = text.find('/');
    // Without a first '/', npos is passed on as it is, since npos + 1 would wrap to 0 and restart
    // the search. For "3/14/2024" the separators are 1 and 4, giving "3", "14" and "2024".
    const size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto month = parseNumber<int>(text.substr(0, first));
    const auto day = parseNumber<int>(text.substr(first + 1, second - first - 1));
    const std::string_view yearText = text.substr(second + 1);
    const auto year = parseNumber<int>(yearText);
    // Widths are tested besides the values, because "003" and "24" convert well as numbers but are
    // not a month and a year of this format.
    if (!month || !day || !year || first > 2 || second - first - 1 > 2 || yearText.size() != 4)
        return std::nullopt;
    protocol::DateTime value;
    // The text has the month first, the civil fields the year first; the time is midnight.
    if (!protocol::DateTime::tryFromCivil({*year, *month, *day, 0, 0, 0, 0}, value))
        return std::nullopt;
    return value;
}

// Being noreturn, it lets callers dereference their optional right after the check.
[[noreturn]] void refuse(std::string_view what, std::string_view text) {
    throw GatewayParamError("'" + std::string(text) + "' no es " + std::string(what) + ".");
}

// Where a value goes: a position or every position of a name.
struct Target {
    // Held by reference, so a Target must not outlive the statement. byName decides which of
    // position and name is read; the other keeps its default.
    server::db::TInterfaseDataset& statement;
    bool byName = false;
    int position = 0;
    std::string name;

    void text(std::string_view v) {
        byName ? statement.SetParamByNameAsString(name, v)
               : statement.SetParamAsString(position, v);
    }
    void integer(int32_t v) {
        byName ? statement.SetParamByNameAsInteger(name, v)
               : statement.SetParamAsInteger(position, v);
    }
    void number(double v) {
        byName ? statement.SetParamByNameAsDouble(name, v)
               : statement.SetParamAsDouble(position, v);
    }
    void dateTime(protocol::DateTime v) {
        byName ? statement.SetParamByNameAsDateTime(name, v)
               : statement.SetParamAsDateTime(position, v);
    }
    void blob(std::string_view bytes) {
        byName ? statement.SetParamByNameAsBlob(name, bytes)
               : statement.SetParamAsBlob(position, bytes);
    }
    void null() {
        byName ? statement.SetParamByNameIsNull(name, true)
               : statement.SetParamIsNull(position, true);
    }
};

}  // namespace

std::string_view takeGatewayToken(std::string_view& rest) {
    const size_t separator = rest.find(';');
    // A leading ';' does not make an empty field: in "P;;S;x" the target becomes ";S;x", nothing
    // is left for the type, and the text is refused.
    if (separator == std::string_view::npos || separator == 0) {
        const std::string_view all = rest;
        rest = {};
        return all;
    }
    const std::string_view field = rest.substr(0, separator);
    rest.remove_prefix(separator + 1);
    return field;
}

void applyGatewayParam(server::db::TInterfaseDataset& statement, std::string_view text,
                       protocol::TClientServerMessage& request) {
    std::string_view rest = text;
    const std::string_view kind = takeGatewayToken(rest);
    const std::string_view targetText = takeGatewayToken(rest);
    const std::string_view type = takeGatewayToken(rest);
    // Taken unsplit, so "P;0;S;a;b" binds "a;b".
    const std::string_view value = rest;
    // Tested before the type, so an empty text or an unknown kind returns quietly even when no
    // type follows.
    if (kind != "P" && kind != "N") return;
    if (type.empty()) throw GatewayParamError("Parametro sin tipo: '" + std::string(text) + "'.");

    Target target{statement};
    if (kind == "N") {
        target.byName = true;
        target.name = std::string(targetText);
    } else {
        const auto position = parseNumber<int>(targetText);
        if (!position) refuse("una posicion de parametro", targetText);
        target.position = *position;
    }

    // front() needs the empty check above. The target has been converted by now, so a bad position
    // raises whatever the type is.
    switch (type.front()) {
        case 'B': {
            // An index that is not a number raises, while a negative or too large one binds the
            // empty blob.
            const auto index = parseNumber<int>(value);
            if (!index) refuse("un numero de stream", value);
            // A stream the request lacks binds an empty blob; none is made.
            if (*index >= 0 && *index < request.StreamCount()) {
                target.blob(request.Stream(*index).view());
            } else {
                target.blob({});
            }
            return;
        }
        case 'D': {
            const auto date = parseDate(value);
            if (!date) refuse("una fecha valida (mm/dd/yyyy)", value);
            target.dateTime(*date);
            return;
        }
        case 'F': {
            const auto number = parseNumber<double>(value);
            if (!number) refuse("un numero valido", value);
            target.number(*number);
            return;
        }
        case 'I': {
            // int32_t sets the range: "2147483648" is refused, not wrapped.
            const auto integer = parseNumber<int32_t>(value);
            if (!integer) refuse("un entero valido", value);
            target.integer(*integer);
            return;
        }
        case 'N':
            target.null();
            return;
        case 'S':
            // An empty value binds an empty text; NULL takes type N.
            target.text(value);
            return;
        default:
            return;  // an unknown type leaves the parameter unset
    }
}

void applyGatewayParams(server::db::TInterfaseDataset& statement,
                        protocol::TClientServerMessage& request) {
    const int count = std::min(request.GetAsInteger("PARAMCOUNT"), request.ParamCount());
    // A count of zero or less binds nothing. The first text refused ends the loop by its
    // exception, with the earlier parameters already set on the statement.
    for (int i = 0; i < count; ++i)
        applyGatewayParam(statement, request.GetAsString("PARAM" + std::to_string(i)), request);
}

}  // namespace server::staff
