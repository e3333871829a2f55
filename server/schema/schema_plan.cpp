#include "server/schema/schema_plan.h"

#include "server/schema/base_tables.h"

namespace server::schema {

const SchemaPlan& DefaultSchemaPlan() {
    static const SchemaPlan kPlan = {
        BaseTables(),
        {
            {kDbVersionKey, VersionSteps()},
            {kDbcVersionKey, CVersionSteps()},
            {kOwnVersionKey, OwnSteps()},
        },
    };
    return kPlan;
}

}  // namespace server::schema
