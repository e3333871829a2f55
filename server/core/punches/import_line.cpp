/*
 * Reads punch lines laid out by a mask. The constructor works out once where each field lies, and
 * parse then cuts those columns from each line, turns them into numbers and builds the date. The
 * line's length is tested before anything is cut, because the stored positions are only valid for
 * a line as long as the mask.
 */
#include "server/core/punches/import_line.h"

#include <algorithm>
#include <limits>

#include "protocol/checked_number.h"
#include "protocol/identifiers.h"

namespace server::core {

namespace {

// A whole number: leading blanks, an optional sign, at least one digit and
// nothing after them. Values beyond 32 bits are refused.
bool readNumber(std::string_view text, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Refuses empty or blank text and a lone sign; a field whose letter is not in the mask has
    // width 0 and ends here too.
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Tested at each digit so that a long run of digits cannot overflow value. The extra 1
        // lets 2147483648 through for "-2147483648"; without the minus sign the test after the
        // loop refuses it.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return false;
    out = value;
    return true;
}

// Two- and three-digit years get their century; 50 and 500 stay as written.
int64_t fullYear(int64_t year, size_t digits) {
    // The digits are the field's width in the mask, not those found in the line: " 5" in a
    // two-wide field gives 2005. Likewise 99 gives 1999, and 024 in a three-wide field gives 2024.
    if (digits == 2 && year >= 0 && year < 50) return 2000 + year;
    if (digits == 2 && year > 50 && year < 100) return 1900 + year;
    if (digits == 3 && year >= 0 && year < 500) return 2000 + year;
    if (digits == 3 && year > 500 && year < 1000) return 1000 + year;
    return year;
}

}  // namespace

// For the mask "DD-D" the width is 3 but no "DDD" exists, so the position is 0. Since the width is
// a count of the mask's own letters, position plus width stays within the mask in either case.
PunchImportMask::Field PunchImportMask::locate(std::string_view mask, char letter) {
    Field field;
    field.width = static_cast<size_t>(std::count(mask.begin(), mask.end(), letter));
    if (field.width == 0) return field;
    const size_t run = mask.find(std::string(field.width, letter));
    field.position = run == std::string_view::npos ? 0 : run;
    return field;
}

PunchImportMask::PunchImportMask(std::string_view mask)
    : m_length(mask.size()),
      m_card(locate(mask, 'T')),
      m_clock(locate(mask, 'C')),
      m_day(locate(mask, 'D')),
      m_month(locate(mask, 'M')),
      m_year(locate(mask, 'Y')),
      m_hour(locate(mask, 'H')),
      m_minute(locate(mask, 'N')),
      m_second(locate(mask, 'S')) {
    const size_t real = mask.find('R');
    m_hasReal = real != std::string_view::npos;
    m_realPosition = m_hasReal ? real : 0;
    // A run longer than the identifier matches at its start; a shorter one, or letters spread over
    // the mask, leaves the mask without an identifier.
    const size_t uuid = mask.find(std::string(protocol::kUuidLength, 'U'));
    m_hasUuid = uuid != std::string_view::npos;
    m_uuidPosition = m_hasUuid ? uuid : 0;
}

bool PunchImportMask::parse(std::string_view line, ImportedPunch& out) const {
    // The substr calls and the index at R below rely on this test to stay inside the line.
    if (line.size() != m_length) return false;
    // Every field lies inside the mask, so inside a line of its length.
    const auto text = [&](const Field& f) { return line.substr(f.position, f.width); };
    // Gives 0 for a field that is absent, blank or not a number, so a mask without seconds yields
    // whole minutes.
    const auto optionalNumber = [&](const Field& f) {
        int64_t value = 0;
        return readNumber(text(f), value) ? value : 0;
    };

    out.uuid =
        m_hasUuid ? std::string(line.substr(m_uuidPosition, protocol::kUuidLength)) : std::string();
    int64_t card = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0;
    // These fields are required: a mask that lacks one of their letters makes parse refuse every
    // line.
    if (!readNumber(text(m_card), card) || !readNumber(text(m_day), day) ||
        !readNumber(text(m_month), month) || !readNumber(text(m_year), year) ||
        !readNumber(text(m_hour), hour) || !readNumber(text(m_minute), minute))
        return false;
    // A card or clock its 32-bit column cannot hold makes the line bad.
    const std::optional<int32_t> card32 = protocol::int32FromWide(card);
    const std::optional<int32_t> clock32 = protocol::int32FromWide(optionalNumber(m_clock));
    if (!card32 || !clock32) return false;
    out.cardNumber = *card32;
    out.clockNumber = *clock32;
    const int64_t second = optionalNumber(m_second);
    // The century is added before the range test below, so a two-digit 00 becomes 2000 and is not
    // refused as year 0.
    year = fullYear(year, m_year.width);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    protocol::CivilDateTime civil;
    civil.year = static_cast<int>(year);
    civil.month = static_cast<int>(month);
    civil.day = static_cast<int>(day);
    civil.hour = static_cast<int>(hour);
    civil.minute = static_cast<int>(minute);
    civil.second = static_cast<int>(second);
    // Month and day have no range test of their own; tryFromCivil is what refuses a 31 April. It
    // is reached only with a year from 1 to 9999.
    if (year < 1 || year > 9999 || !protocol::DateTime::tryFromCivil(civil, out.accessDateTime))
        return false;
    // The character is taken as it stands, so a value other than "T" or "F" is passed on to the
    // caller.
    out.realAccess = m_hasReal ? std::string(1, line[m_realPosition]) : std::string("F");
    return true;
}

}  // namespace server::core
