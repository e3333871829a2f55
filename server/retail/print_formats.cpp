/*
 * Turns dates, receipt numbers, percentages, amounts and counts into printable text. Receipt
 * numbers and counts are rounded half away from zero and converted to a long long; values that do
 * not fit that path fall back to printAmount.
 */
#include "server/retail/print_formats.h"

#include <cmath>
#include <cstdio>

#include "protocol/number_picture.h"

namespace server::retail {

namespace {

// The remainder drops the century of a year: 2024 gives "24", and 5 gives "05".
std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
    return buffer;
}

// Halves away from zero, as the receipt pictures round.
double roundHalfAway(double value) {
    return std::round(value);
}

}  // namespace

std::string printDate(protocol::DateTime value) {
    const protocol::CivilDateTime d = value.civil();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", d.day, d.month, d.year);
    return buffer;
}

std::string printDay(protocol::DateTime value) {
    return twoDigits(value.civil().day);
}
std::string printMonth(protocol::DateTime value) {
    return twoDigits(value.civil().month);
}
std::string printYear(protocol::DateTime value) {
    return twoDigits(value.civil().year);
}

std::string printReceiptNumber(double number) {
    const double rounded = roundHalfAway(number);
    // Converting a double that is not finite or lies beyond the range of long long is undefined,
    // so both are caught before the cast.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e18) return printAmount(number);
    // The sign is printed apart, so -12 gives "-0000-00000012" and not a minus inside the second
    // group.
    const long long whole = static_cast<long long>(std::fabs(rounded));
    // The last eight digits after the dash, at least four before it.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%04lld-%08lld", rounded < 0 ? "-" : "",
                  whole / 100000000, whole % 100000000);
    return buffer;
}

std::string printDiscount(double percent) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", roundHalfAway(percent * 100) / 100);
    return std::string("% ") + buffer;
}

std::string printAmount(double amount) {
    return protocol::formatGeneral(amount);
}

std::string printCount(double count) {
    const double rounded = roundHalfAway(count);
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e18) return printAmount(count);
    return std::to_string(static_cast<long long>(rounded));
}

}  // namespace server::retail
