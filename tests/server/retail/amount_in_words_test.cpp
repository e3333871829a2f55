/*
 * Checks how an amount is spelled in Spanish capitals, with the cents added as a fraction such as
 * "CON 50/100". Each test holds a table of amounts and exact texts and hands it to one shared
 * loop, so blanks count: a doubled or trailing blank in a table is part of the expected result.
 * The tables go from whole numbers below a thousand up to the largest amount that can be spelled,
 * 999999999.99, then cover cents, rounding, sign and the amounts beyond the limit.
 */
#include "server/retail/amount_in_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace server::retail {
namespace {

struct Case {
    double amount;
    const char* words;
};

// Takes a half-open range, with end one past the last row. The checks are not fatal, so one wrong
// row does not hide the others, and the amount in the message tells which row failed.
void expectAll(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(AmountInWords(c->amount), c->words) << "amount " << c->amount;
    }
}

// Zero has no word and gives an empty text. Up to 29 the number is one word; from 31 tens and
// units are joined by a lower-case "y". 100 alone is CIEN but becomes CIENTO before more digits.
// Some hundreds words end in a blank when they stand alone (200, 400, 600, 800) and others do not
// (500, 700, 900).
TEST(AmountInWords, UnitsTensAndHundreds) {
    const Case cases[] = {
        {0, ""},
        {1, "UNO"},
        {9, "NUEVE"},
        {10, "DIEZ"},
        {15, "QUINCE"},
        {16, "DIECISEIS"},
        {19, "DIECINUEVE"},
        {20, "VEINTE"},
        {21, "VEINTIUNO"},
        {22, "VEINTIDOS"},
        {23, "VEINTITRES"},
        {29, "VEINTINUEVE"},
        {30, "TREINTA"},
        {31, "TREINTA y UNO"},
        {45, "CUARENTA y CINCO"},
        {99, "NOVENTA y NUEVE"},
        {100, "CIEN"},
        {101, "CIENTO UNO"},
        {115, "CIENTO QUINCE"},
        {200, "DOSCIENTOS "},
        {234, "DOSCIENTOS TREINTA y CUATRO"},
        {400, "CUATROCIENTOS "},
        {500, "QUINIENTOS"},
        {555, "QUINIENTOS CINCUENTA y CINCO"},
        {600, "SEISCIENTOS "},
        {700, "SETECIENTOS"},
        {701, "SETECIENTOS UNO"},
        {799, "SETECIENTOS NOVENTA y NUEVE"},
        {800, "OCHOCIENTOS "},
        {900, "NOVECIENTOS"},
        {999, "NOVECIENTOS NOVENTA y NUEVE"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// A group of three digits that is zero is left out: 1000001 goes from "UN MILLON " straight to
// "UNO". One thousand is just "MIL", while one million keeps its "UN". For 121001, 121 gives
// "CIENTO VEINTIUN", then " MIL ", then "UNO".
TEST(AmountInWords, ThousandsAndMillions) {
    const Case cases[] = {
        {1000, "MIL "},
        {1001, "MIL UNO"},
        {1100, "MIL CIEN"},
        {1999, "MIL NOVECIENTOS NOVENTA y NUEVE"},
        {2000, "DOS MIL "},
        {7500, "SIETE MIL QUINIENTOS"},
        {11000, "ONCE MIL "},
        // "UNO" before MIL / MILLONES is shortened to "UN".
        {21000, "VEINTIUN MIL "},
        {31000, "TREINTA y UN MIL "},
        {101000, "CIENTO UN MIL "},
        {121001, "CIENTO VEINTIUN MIL UNO"},
        {21021, "VEINTIUN MIL VEINTIUNO"},
        // The hundreds word keeps its blank, as for 200 alone.
        {200000, "DOSCIENTOS  MIL "},
        {1000000, "UN MILLON "},
        {1000001, "UN MILLON UNO"},
        {1001000, "UN MILLON MIL "},
        {1500000, "UN MILLON QUINIENTOS MIL "},
        {2000000, "DOS MILLONES "},
        {21000000, "VEINTIUN MILLONES "},
        {31000000, "TREINTA y UN MILLONES "},
        {101000000, "CIENTO UN MILLONES "},
        {999999999,
         "NOVECIENTOS NOVENTA y NUEVE MILLONES NOVECIENTOS NOVENTA y NUEVE MIL NOVECIENTOS "
         "NOVENTA y NUEVE"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// Cents take two digits, so 5.05 ends in 05/100, and whole amounts have no fraction. The fraction
// brings its own leading blank: it stays in front when there is no whole part, and is doubled
// after "MIL " in 1000.1.
TEST(AmountInWords, Cents) {
    const Case cases[] = {
        {31.5, "TREINTA y UNO CON 50/100"},
        {0.07, " CON 07/100"},
        {0.5, " CON 50/100"},
        {5.05, "CINCO CON 05/100"},
        {0.01, " CON 01/100"},
        {0.99, " CON 99/100"},
        {1000.1, "MIL  CON 10/100"},
        {999999999.99,
         "NOVECIENTOS NOVENTA y NUEVE MILLONES NOVECIENTOS NOVENTA y NUEVE MIL NOVECIENTOS "
         "NOVENTA y NUEVE CON 99/100"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// The amount becomes a whole number of cents first, with halves going to the even neighbour, and
// only then is it split. 20.999999 is 2099.9999 cents, rounds to 2100 and gives 21 with no
// fraction. The size limit also applies to the rounded amount.
TEST(AmountInWords, RoundedToCentsBeforeSplitting) {
    const Case cases[] = {
        {1.999, "DOS"},  // never "UNO CON 100/100"
        {0.995, "UNO"},  // 99.5 cents: the even neighbour is 100
        {0.004, ""},
        {0.005, ""},                 // half a cent: the even neighbour is 0
        {0.015, " CON 02/100"},      // 1.5 -> 2
        {0.025, " CON 02/100"},      // 2.5 -> 2
        {0.125, " CON 12/100"},      // 12.5 -> 12
        {0.135, " CON 14/100"},      // 13.5 -> 14
        {0.165, " CON 16/100"},      // 16.5 -> 16, although the double is slightly above
        {1.005, "UNO"},              // 100.5 -> 100, although the double is slightly below
        {0.1 + 0.2, " CON 30/100"},  // 0.30000000000000004
        {20.999999, "VEINTIUNO"},
        {999999999.995, "Demasiado grande"},  // rounds to ten digits
    };
    expectAll(std::begin(cases), std::end(cases));
}

// "MENOS" goes before the text of the positive amount, and the sign is decided after rounding.
// With no whole part only one blank follows it, as in -0.07. Beyond the limit the text is the same
// as for positive amounts, without a sign.
TEST(AmountInWords, NegativeAmountsKeepSignAndCents) {
    const Case cases[] = {
        {-1, "MENOS UNO"},
        {-2.5, "MENOS DOS CON 50/100"},
        {-0.07, "MENOS CON 07/100"},
        {-21000, "MENOS VEINTIUN MIL "},
        {-1.999, "MENOS DOS"},
        {-0.001, ""},  // rounds to zero: no sign
        {-0.0, ""},
        {-1e9, "Demasiado grande"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// The limit is the first ten-digit amount. NaN needs care: it compares false with everything, so a
// plain "greater or equal" check would let it through to the spelling.
TEST(AmountInWords, TooLarge) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1000000000, "Demasiado grande"},   {5000000000, "Demasiado grande"},
        {1000000000.5, "Demasiado grande"}, {1e300, "Demasiado grande"},
        {inf, "Demasiado grande"},          {-inf, "Demasiado grande"},
        {std::nan(""), "Demasiado grande"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace server::retail
