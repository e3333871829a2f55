// The workers' shares among the companies, as the README states them: one
// company busy leaves each other company a worker while there are no more
// companies than half the workers and one, and no longer past that.
#include "server/core/engine/worker_shares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::core {
namespace {

// Stand-ins for the companies: only their addresses count.
const TCompanyStructure* companyAt(const std::vector<char>& keys, int i) {
    return reinterpret_cast<const TCompanyStructure*>(&keys[static_cast<size_t>(i)]);
}

TEST(WorkerShares, EachCompanyIsSureOfAWorkerOnlyUpToHalfTheWorkersAndOneCompanies) {
    for (const int limit : {4, 5, 10, 20}) {
        for (int companies = 2; companies <= limit + 2; ++companies) {
            SCOPED_TRACE(std::to_string(limit) + " workers, " + std::to_string(companies) +
                         " companies");
            const std::vector<char> keys(static_cast<size_t>(companies));
            WorkerShares shares(limit);
            // The first company floods: it takes all it may.
            for (int taken = 0; taken < limit && shares.MayStart(companyAt(keys, 0), companies);
                 ++taken)
                shares.Started(companyAt(keys, 0));
            // Every other but the last runs one request.
            for (int i = 1; i < companies - 1; ++i) {
                if (shares.MayStart(companyAt(keys, i), companies))
                    shares.Started(companyAt(keys, i));
            }
            EXPECT_EQ(shares.MayStart(companyAt(keys, companies - 1), companies),
                      companies <= limit / 2 + 1);
        }
    }
}

}  // namespace
}  // namespace server::core
