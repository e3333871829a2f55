// The numbered steps of DBVERSION. A database made by the base schema starts
// at DBVERSION 252 and passes through steps 253 to 279; older databases pass
// through the steps they have not seen. Each entry is {number, function};
// see schema_plan.h for the rules a step follows. The steps themselves live
// in version_steps_058_252.cpp, version_steps_253.cpp, version_steps_254.cpp
// and version_steps_256_279.cpp; the C-steps in cversion_steps.cpp.
//
// Structures this system needs that no numbered step creates come from
// steps of their own under a separate version key (own_steps.cpp), so the
// numbering here stays as it is.

#include "server/schema/version_step_groups.h"

namespace server::schema {

const std::vector<SchemaStep>& versionSteps() {
    static const std::vector<SchemaStep> kSteps = [] {
        std::vector<SchemaStep> steps = stepsUpTo252();
        steps.push_back(step253());
        steps.push_back(step254());
        for (SchemaStep& step : steps256To279()) steps.push_back(std::move(step));
        return steps;
    }();
    return kSteps;
}

}  // namespace server::schema
