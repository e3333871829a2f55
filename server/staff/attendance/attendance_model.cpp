/*
 * Derives a punch's origin from its stored fields, and the origin's letter for the report.
 */
#include "server/staff/attendance/attendance_model.h"

namespace server::staff::attendance {

PunchKind punchKindOf(const Punch& punch) {
    if (punch.real) return PunchKind::Terminal;
    // Clock number 0 counts like no terminal: 0 gives Added, 3 gives Changed.
    if (punch.clockNumber && *punch.clockNumber != 0) return PunchKind::Changed;
    return PunchKind::Added;
}

const char* punchTypeLetter(PunchKind kind) {
    switch (kind) {
        case PunchKind::Terminal:
            return "R";
        case PunchKind::Changed:
            return "M";
        case PunchKind::Added:
            break;
    }
    return "A";
}

}  // namespace server::staff::attendance
