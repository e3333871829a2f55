#include "server/terminals/families/terminal_families.h"

#include "server/terminals/anviz/anviz_families.h"
#include "server/terminals/ndk/ndk_families.h"
#include "server/terminals/optima/optima_families.h"
#include "server/terminals/ut/ut_families.h"
#include "server/terminals/wison/wison_families.h"
#include "server/terminals/zk/zk_families.h"

namespace server::terminals {

ClockModelTable serverClockModelTable() {
    ClockModelTable table;
    // One line per family, in the order the DEVICE_MODEL texts are matched.
    ndk::addNdkFamilies(table);
    ut::addUtFamilies(table);
    zk::addZkFamilies(table);
    anviz::addAnvizFamilies(table);
    optima::addOptimaFamilies(table);
    wison::addWisonFamilies(table);
    return table;
}

}  // namespace server::terminals
