#pragma once
// Reading punch lines back through a punch export mask (the column MASK of
// EMPLOYEE_ACCESSES_MASK_TYPES), the reverse of FormatExportLine for masks
// whose letters each stand in one run.
//
// Where each field is read: for each of the letters T (card), C (clock),
// D, M, Y (day, month, year), H, N, S (hour, minute, second) its width is
// the number of times it occurs in the mask and its position is where the
// mask first holds that many copies in a row (the start of the line when it
// holds no such run; a letter that does not occur has width 0). R is read
// at the mask's first "R"; the identifier at the first run of 22 "U".
//
// A line is read when its length equals the mask's and: the card, day,
// month, year, hour and minute are numbers (leading blanks and a sign
// allowed, nothing after the digits) and the card fits 32 bits; the clock
// and the second read 0 when they are not numbers; a two-digit year below
// 50 is 20yy and above 50 19yy, a three-digit year below 500 is 2yyy and
// above 500 1yyy, and 50 or 500 stay as written; the date is a calendar
// date and the time below 24:00:00.
// Value type; const members are pure and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::core {

// One punch read from a line.
struct ImportedPunch {
    std::string uuid;  // the line's identifier; empty when the mask has none
    int32_t cardNumber = 0;
    int32_t clockNumber = 0;
    protocol::DateTime accessDateTime;
    std::string realAccess;  // the character at R, or "F" when the mask has no R
};

class PunchImportMask {
  public:
    explicit PunchImportMask(std::string_view mask);

    // Reads the line into `out`; false when the line cannot be read (see
    // above), `out` then partly written.
    bool parse(std::string_view line, ImportedPunch& out) const;

    // The mask holds 22 "U" in a row: lines carry their punch's identifier.
    bool hasIdentifier() const { return m_hasUuid; }
    size_t length() const { return m_length; }

  private:
    struct Field {
        size_t position = 0;
        size_t width = 0;
    };
    static Field locate(std::string_view mask, char letter);

    size_t m_length = 0;
    Field m_card, m_clock, m_day, m_month, m_year, m_hour, m_minute, m_second;
    bool m_hasReal = false;
    size_t m_realPosition = 0;
    bool m_hasUuid = false;
    size_t m_uuidPosition = 0;
};

}  // namespace server::core
