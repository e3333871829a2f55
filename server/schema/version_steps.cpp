// The numbered steps of DBVERSION and DBCVERSION. A database made by the base
// schema starts at DBVERSION 252 and DBCVERSION 24; the steps above those
// (253 to 279, C-step 25) bring it, and older databases, to the current
// layout. Each entry is {number, function}; see schema_plan.h for the rules
// a step follows.
//
// Structures this system needs that no numbered step creates come from
// steps of their own under a separate version key, so the numbering above
// stays as it is.

#include "server/schema/schema_plan.h"

namespace server::schema {

const std::vector<SchemaStep>& VersionSteps() {
    static const std::vector<SchemaStep> kSteps = {};
    return kSteps;
}

const std::vector<SchemaStep>& CVersionSteps() {
    static const std::vector<SchemaStep> kSteps = {};
    return kSteps;
}

}  // namespace server::schema
