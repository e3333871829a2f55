#pragma once
// Amounts of money in Spanish words, for printed receipts: "TREINTA y UNO
// CON 50/100". Upper case, ISO-8859-1 (plain ASCII in practice). Pure
// function; any thread.
//
// Rules:
// - The amount is first rounded to whole cents, halves to even on the decimal
//   value as written (the shortest decimal text that reads back as the same
//   double: 0.125 -> 12 cents, 0.135 -> 14, 0.165 -> 16, 1.005 -> 100), so
//   1.999 is "DOS" and never "UNO CON 100/100".
// - The integer part is written by its number of digits: "UNO" ... "NUEVE",
//   "DIEZ" ... "NOVENTA y NUEVE", "CIEN", "CIENTO ...", "DOSCIENTOS " (a
//   hundreds word built with "CIENTOS" keeps its trailing blank even when
//   nothing follows), "MIL " for 1000-1999, "<n> MIL ", "UN MILLON " below two
//   million, "<n> MILLONES ". A number word ending in "UNO" right before " MIL"
//   or " MILLONES" is shortened to "UN": "VEINTIUN MIL ", "CIENTO UN MIL ".
//   Zero is the empty text.
// - Cents from 1 to 99 append " CON nn/100" (two digits: " CON 07/100").
// - A negative amount is prefixed "MENOS " and keeps its cents
//   ("MENOS DOS CON 50/100"; "MENOS CON 07/100" when the integer part is 0).
// - An integer part of more than nine digits (after rounding), infinity or
//   NaN gives "Demasiado grande", without cents.

#include <string>

namespace server::retail {

std::string AmountInWords(double amount);

}  // namespace server::retail
