#pragma once
// Display masks of numbers, as the frames and grids write them:
// "0.00 %;-0.00 %" (percent), "0000-00000000" (receipt number), the
// session's currency mask ("$ ,0.00" and the like), read by the one
// number-picture writer (protocol/number_picture.h) with the client's fixed
// Spanish separators: "," decimal point, "." grouping. A negative value
// without a section of its own gets its "-" before the first digit.
//
// Pure function; any thread.

#include <QString>

namespace client {

QString FormatWithMask(double value, const QString& mask);

}  // namespace client
