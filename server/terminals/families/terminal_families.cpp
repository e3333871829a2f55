#include "server/terminals/families/terminal_families.h"

#include "server/terminals/ndk/ndk_families.h"
#include "server/terminals/ut/ut_families.h"

namespace server::terminals {

ClockModelTable serverClockModelTable() {
    ClockModelTable table;
    // One line per family, in the order the DEVICE_MODEL texts are matched.
    ndk::addNdkFamilies(table);
    ut::addUtFamilies(table);
    return table;
}

}  // namespace server::terminals
