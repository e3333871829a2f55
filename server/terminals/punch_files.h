#pragma once
// Punch files copied from terminals' USB sticks, read in memory: one reader
// per format, each turning the file's bytes into punch records or failing
// with the number of the line (or record) that could not be read.
//  - A300 family (A300, EP300, TC550): binary, big-endian: a 24-bit count,
//    then 14-byte records (card at 2, 24 bits; seconds since 2000-01-02 at
//    5, 32 bits; state at 9: 2 kind 1, 3 kind 2). The clock comes from the
//    request.
//  - NDK-20/NDK-60: text, optionally scrambled (trimmed content ending in
//    DA DD: every byte XOR D7); a header line; TAB fields 1 clock (low
//    byte), 2 card, 4 kind, 6 date "dd/mm/yyyy hh:nn:ss" or
//    "yyyy/mm/dd  hh:nn" (scrambled: fixed positions of yyyy/mm/dd hh:nn:ss).
//  - NDK-18: header; fields 1 clock (low 16 bits), 2 card, 4 kind, 5 date
//    "dd/mm/yyyy hh:nn:ss".
//  - UT52 and UT1800: header; fields 1 clock, 2 card, date "yyyy/m/d h:n:s"
//    in field 6 (UT52) or 5 (UT1800).
//  - UT610: text after dropping a leading byte-order mark FF FE and every
//    00 and CR byte, UTF-8 lines; a line whose field 0 is "No" is a header; fields 1
//    clock, 2 card, 9 date "yyyy-m-d h:n:s".
// Blank lines are skipped and a last line without a line feed is read.
// The A300 and NDK-20 readers fail the whole file at a line (record) they
// cannot read; the NDK-18, UT52, UT1800 and UT610 readers set such a line
// aside (skipped, with its clock field as written) and read on.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"

namespace server::terminals {

struct PunchFileRecord {
    int32_t clockNumber = 0;
    int32_t cardNumber = 0;  // read numbers that do not fit are bad lines
    int kind = 0;            // read, not stored
    protocol::DateTime accessDateTime;
};

// A line that could not be read and was left out.
struct SkippedPunchLine {
    size_t beforeRecord = 0;  // records read before it (its place among them)
    int line = 0;             // 1-based line number
    std::string clockField;   // field 1 as written; empty when the line has none
};

struct PunchFile {
    std::vector<PunchFileRecord> records;
    std::vector<SkippedPunchLine> skipped;
    // 0 when the whole file was read; otherwise the 1-based line (record) that failed.
    int failedLine = 0;
    std::string failedText;
};

PunchFile readAnviz300File(std::string_view bytes, int32_t clockNumber);
PunchFile readNdk20File(std::string_view bytes);
PunchFile readNdk18File(std::string_view bytes);
PunchFile readUt52File(std::string_view bytes);
PunchFile readUt1800File(std::string_view bytes);
PunchFile readUt610File(std::string_view bytes);

}  // namespace server::terminals
