#pragma once
// Branch messages: short notes one branch leaves for another
// (BRANCHES_MESSAGES: the text, origin and destination branches, who wrote
// it and when, who read it and when).
//
// The branch limit: a session whose company's branch is not at a central
// node (NODES.NODE_TYPE 1) sees, changes, deletes and marks read only the
// notes from or to its own branch, and a note it writes comes from its own
// branch; a session whose company has no branch sees none. A replayed
// request (no session) carries its source's authority and is not limited.
// The search is limited as the list is and looks in the origin's and the
// destination's names.
// One object per request, one thread.

#include <string>

#include "server/core/search/find_server.h"
#include "server/sites/site_write_server.h"

namespace server::sites {

// What a branch-message command may touch.
struct BranchScope {
    bool limited = false;  // only notes from or to `branch`
    std::string branch;    // the session's company's branch (trimmed)
};

class TServerObjectBRANCHES_MESSAGES_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectBRANCHES_MESSAGES_TO_READ_INFO final
    : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TBranchMessageWriteServer : public TSiteWriteServer {
  protected:
    void AddMessage();
    void UpdateMessage();
    void DeleteMessage();
    void MarkRead();

  private:
    // Appends the branch limit to an UPDATE's WHERE and binds it.
    std::string Limited(const std::string& sql, const BranchScope& scope) const;
    void BindLimit(const BranchScope& scope);
    void ReadBack(const std::string& uuid);
};

class TServerObjectBRANCHES_MESSAGES_ADD final : public TBranchMessageWriteServer {
  public:
    void Execute() override { AddMessage(); }
};

class TServerObjectBRANCHES_MESSAGES_UPDATE final : public TBranchMessageWriteServer {
  public:
    void Execute() override { UpdateMessage(); }
};

class TServerObjectBRANCHES_MESSAGES_DELETE final : public TBranchMessageWriteServer {
  public:
    void Execute() override { DeleteMessage(); }
};

class TServerObjectBRANCHES_MESSAGES_MARK_READ final : public TBranchMessageWriteServer {
  public:
    void Execute() override { MarkRead(); }
};

class TServerObjectBRANCHES_MESSAGES_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;

  protected:
    void BindSearchParams() override;

  private:
    BranchScope m_scope;
};

}  // namespace server::sites
