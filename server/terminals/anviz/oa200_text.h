#pragma once
// The text protocol of OA200 terminals. A request is one line,
// "(" address "," command ["," arguments] ")" CR LF; an answer is one or
// more groups "(" field "," field ... ")" on a line. The first field of an
// answer group is the terminal's address (its serial number for sysinfo),
// the second the command it answers, the rest its values. Times travel as
// "year-month-day hour:minute:second", numbers without fixed width.
//
// Free functions on values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"

namespace server::terminals::anviz {

inline constexpr std::string_view kOa200LineEnd = "\r\n";
// What ends the record lines of kqdata.
inline constexpr std::string_view kOa200DataEnd = ",kqdataend)";

// The fields of one answer group: element 0 is the group's first field,
// elements 1..7 its third to ninth fields; the second field, the command
// that answers, is kept apart. Fields past the ninth are dropped.
struct TDeviceAnswer {
    static constexpr size_t kSize = 9;
    std::array<std::string, kSize> elements;
    std::string command;
};

// The request line; clock number 0 is addressed as 1.
std::string oa200Request(int32_t clockNumber, std::string_view command,
                         std::string_view arguments = {});

// The fields of a group's text (what lies between its parentheses): each
// field is the text before the next ",", trimmed, until no "," remains past
// the first character; the rest, trimmed, is the last field.
std::vector<std::string> splitOa200Fields(std::string_view group);

// Cuts the first group off the front of `line` (which is trimmed first;
// the rest, trimmed, stays in it) into `answer`, whose earlier fields are
// cleared. False, with nothing changed, when the line does not start with
// "(" or holds no ")" after it.
bool cutOa200Group(std::string& line, TDeviceAnswer& answer);

// A whole field as a decimal number (an optional sign, then digits); none
// for anything else.
std::optional<int64_t> oa200Number(std::string_view field);

// The terminal's time text. Missing or non-numeric parts read as 2000-1-1
// 0:00:00; the result is not checked to be a real date.
protocol::CivilDateTime parseOa200DateTime(std::string_view text);
// The arguments of setdate ("2024,05,06") and settime ("23,59,59").
std::string oa200DateArguments(const protocol::CivilDateTime& value);
std::string oa200TimeArguments(const protocol::CivilDateTime& value);

}  // namespace server::terminals::anviz
