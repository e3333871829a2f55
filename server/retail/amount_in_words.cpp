/*
 * Spells a money amount in Spanish words, with its cents as digits. AmountInWords has toCents
 * round to whole cents before it splits off the integer part, so a rounding carry reaches the
 * words. The integer part then goes down from wordsOf to wordsBelowHundred, where each level takes
 * off its own group of digits and passes on the remainder.
 */
#include "server/retail/amount_in_words.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace server::retail {
namespace {

// Entry 0 is empty so that a remainder of zero adds no word.
constexpr std::string_view kUnits[] = {"",      "UNO",  "DOS",   "TRES", "CUATRO",
                                       "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
// 10 to 22.
constexpr std::string_view kTeens[] = {
    "DIEZ",       "ONCE",      "DOCE",       "TRECE",  "CATORCE",   "QUINCE",   "DIECISEIS",
    "DIECISIETE", "DIECIOCHO", "DIECINUEVE", "VEINTE", "VEINTIUNO", "VEINTIDOS"};
// 30, 40, ... 90.
constexpr std::string_view kTens[] = {"TREINTA", "CUARENTA", "CINCUENTA", "SESENTA",
                                      "SETENTA", "OCHENTA",  "NOVENTA"};

constexpr std::string_view kTooLarge = "Demasiado grande";
constexpr uint64_t kLimit = 1'000'000'000;  // ten digits and more are refused

// 0 to 99.
std::string wordsBelowHundred(unsigned n) {
    if (n < 10) return std::string(kUnits[n]);
    if (n <= 22) return std::string(kTeens[n - 10]);
    // 20 to 22 were taken from kTeens, so this starts at 23: kUnits[3] gives "VEINTITRES".
    if (n < 30) return "VEINTI" + std::string(kUnits[n - 20]);
    // 47 takes kTens[4 - 3], "CUARENTA", and then " y SIETE"; 40 stops at the tens word.
    std::string out(kTens[n / 10 - 3]);
    if (n % 10 != 0) {
        out += " y ";
        out += kUnits[n % 10];
    }
    return out;
}

// 0 to 999.
std::string wordsBelowThousand(unsigned n) {
    if (n < 100) return wordsBelowHundred(n);
    const unsigned hundreds = n / 100;
    const std::string rest = wordsBelowHundred(n % 100);
    // 500, 700 and 900 have irregular stems and 100 alone is "CIEN". The default builds on the
    // unit: 342 is "TRESCIENTOS CUARENTA y DOS".
    switch (hundreds) {
        case 1:
            return n == 100 ? "CIEN" : "CIENTO " + rest;
        case 5:
            return n % 100 == 0 ? "QUINIENTOS" : "QUINIENTOS " + rest;
        case 7:
            return n % 100 == 0 ? "SETECIENTOS" : "SETECIENTOS " + rest;
        case 9:
            return n % 100 == 0 ? "NOVECIENTOS" : "NOVECIENTOS " + rest;
        default:
            return std::string(kUnits[hundreds]) + "CIENTOS " + rest;
    }
}

// Words of a count of thousands or millions: "UNO" at the end becomes "UN".
std::string multiplierWords(unsigned n) {
    std::string out = wordsBelowThousand(n);
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "UNO") == 0) out.pop_back();
    return out;
}

// 0 to 999 999.
std::string wordsBelowMillion(unsigned n) {
    if (n < 1000) return wordsBelowThousand(n);
    const unsigned thousands = n / 1000;
    const std::string rest = wordsBelowThousand(n % 1000);
    // One thousand takes no count word; multiplierWords would make it "UN MIL ".
    if (thousands == 1) return "MIL " + rest;
    return multiplierWords(thousands) + " MIL " + rest;
}

// 0 to 999 999 999.
std::string wordsOf(uint64_t n) {
    if (n < 1'000'000) return wordsBelowMillion(static_cast<unsigned>(n));
    const unsigned millions = static_cast<unsigned>(n / 1'000'000);
    const std::string rest = wordsBelowMillion(static_cast<unsigned>(n % 1'000'000));
    if (millions == 1) return "UN MILLON " + rest;
    return multiplierWords(millions) + " MILLONES " + rest;
}

// |amount| in whole cents, rounded half to even on the shortest decimal text
// of the double. False when the amount is out of range.
bool toCents(double magnitude, uint64_t& cents) {
    // Shortest round-trip text in fixed notation; magnitude < 1e10 keeps it short.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
    if (res.ec != std::errc()) return false;
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    // A whole amount is printed without a dot. The npos from find then leaves the full text in
    // `whole`, but needs this separate empty fraction.
    const std::string_view frac =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    uint64_t value = 0;
    for (char ch : whole) value = value * 10 + static_cast<uint64_t>(ch - '0');
    // Missing decimals count as zero: "2.5" goes 2, 25, 250.
    for (size_t i = 0; i < 2; ++i) {
        value = value * 10 + (i < frac.size() ? static_cast<uint64_t>(frac[i] - '0') : 0);
    }
    if (frac.size() > 2) {
        const std::string_view rest = frac.substr(2);
        // "0.1251" leaves "51", more than a half, so 12 becomes 13. "0.135" leaves an exact half
        // on the odd 13, which becomes 14.
        const bool aboveHalf =
            rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != rest.npos);
        const bool exactHalf = rest[0] == '5' && !aboveHalf;
        if (aboveHalf || (exactHalf && value % 2 == 1)) ++value;
    }
    cents = value;
    return true;
}

}  // namespace

std::string AmountInWords(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) >= 1e10) return std::string(kTooLarge);
    uint64_t cents = 0;
    if (!toCents(std::fabs(amount), cents)) return std::string(kTooLarge);
    const uint64_t whole = cents / 100;
    const unsigned centPart = static_cast<unsigned>(cents % 100);
    // Tested after rounding: 999999999.999 passes the first check but carries to 1000000000.
    if (whole >= kLimit) return std::string(kTooLarge);

    std::string out;
    const std::string words = wordsOf(whole);
    // An amount that rounds to zero, such as -0.001, gets no sign. Without integer words the blank
    // is left out, because " CON " brings its own.
    if (amount < 0 && cents > 0) out = words.empty() ? "MENOS" : "MENOS ";
    out += words;
    if (centPart > 0) {
        out += " CON ";
        out += static_cast<char>('0' + centPart / 10);
        out += static_cast<char>('0' + centPart % 10);
        out += "/100";
    }
    return out;
}

}  // namespace server::retail
