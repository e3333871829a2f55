/*
 * Joins the base tables and the three step sequences, in running order, into one shared plan built
 * on first use.
 */
#include "server/schema/schema_plan.h"

#include "server/schema/base_tables.h"

namespace server::schema {

const SchemaPlan& defaultSchemaPlan() {
    static const SchemaPlan kPlan = {
        baseTables(),
        {
            {kDbVersionKey, versionSteps()},
            {kDbcVersionKey, cVersionSteps()},
            {kOwnVersionKey, ownSteps()},
        },
    };
    return kPlan;
}

}  // namespace server::schema
