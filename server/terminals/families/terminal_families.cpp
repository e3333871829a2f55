#include "server/terminals/families/terminal_families.h"

namespace server::terminals {

ClockModelTable serverClockModelTable() {
    ClockModelTable table;
    // One line per family, in the order the DEVICE_MODEL texts are matched.
    return table;
}

}  // namespace server::terminals
