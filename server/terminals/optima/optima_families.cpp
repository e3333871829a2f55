/*
 * Adds one row for both Optima models to a table; its factory creates each driver with the clock
 * number and the captured link options.
 */
#include "server/terminals/optima/optima_families.h"

namespace server::terminals::optima {

void addOptimaFamilies(ClockModelTable& table, OptimaLinkOptions options) {
    table.add(
        {{"OptimaP", "OptimaA"},
         std::string(TMultiClockDevice_Optima::kFamily),
         [options](int32_t n) { return std::make_unique<TMultiClockDevice_Optima>(n, options); },
         ClockTransportKind::Text,
         "4800;8;S;2;F;F",
         "U49152",
         {}});
}

}  // namespace server::terminals::optima
