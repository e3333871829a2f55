#pragma once
// Display masks of numbers, as the frames and grids write them:
// "0.00 %;-0.00 %" (percent), "0000-00000000" (receipt number), the
// session's currency mask ("$ ,0.00" and the like). A mask has up to three
// sections separated by ";" (positive, negative, zero); "0" is a digit
// always written, "#" a digit written when significant, "." marks the
// decimal point, a "," anywhere in the integer part groups thousands, text
// in quotes and every other character is written as it stands. The output
// uses the client's fixed Spanish format: "," decimal point, "." grouping.
// A negative value without a section of its own gets a leading "-".
//
// Pure functions; any thread.

#include <QString>

namespace client {

QString FormatWithMask(double value, const QString& mask);

}  // namespace client
