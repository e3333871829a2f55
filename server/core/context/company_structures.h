#pragma once
// TCompanyStructures: the companies of this server in the order of the INI
// file. The first company (index 0) is the fallback of the login gate and
// of requests whose session has not logged in yet.
//
// Ownership: the list owns its companies; it is created at start-up, filled
// by the company start and destroyed at the very end of the run, after the
// request engine and the listeners have stopped. Pointers handed out stay
// valid until then.
// Threads: every member takes the list's lock and may be called from any
// thread; companies are added only while the server starts.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "server/core/context/company_structure.h"

namespace server::core {

class TCompanyStructures {
  public:
    TCompanyStructures() = default;
    TCompanyStructures(const TCompanyStructures&) = delete;
    TCompanyStructures& operator=(const TCompanyStructures&) = delete;

    // Appends the company; answers it.
    TCompanyStructure& Add(std::unique_ptr<TCompanyStructure> company);
    int Count() const;
    // The company at index, or none outside 0..count-1.
    TCompanyStructure* Items(int index) const;
    TCompanyStructure* First() const { return Items(0); }
    // The first company whose key equals the text exactly (case included).
    TCompanyStructure* FindByKey(std::string_view key) const;
    // The first company whose name equals the text without regard to case.
    TCompanyStructure* FindByName(std::string_view name) const;
    // Every company, in list order.
    std::vector<TCompanyStructure*> All() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TCompanyStructure>> m_companies;  // guarded by m_mutex
};

}  // namespace server::core
