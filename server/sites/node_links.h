#pragma once
// Node links: how two nodes exchange their changes (MODE 0 disk, 1 FTP,
// 2 on demand, 3 online). A link is a NODES_LINKS row plus one row in each
// of the four detail tables, whatever its mode. ADD and UPDATE write all
// five; an on-demand link whose client node is this company's node gets an
// auto-connect task (auto_connect_task.h), whose row is written with the
// request and which joins (or leaves) the engine's cron list only once the
// request is committed, so a rolled-back request leaves the list as it was.
//
// Passwords (FTP_PASSWORD, CONNECTION_PASSWORD, OL_CONNECTION_PASSWORD)
// are stored for the link's own use: lists and pushes show the 20-asterisk
// placeholder, an UPDATE that sends the placeholder (or no value) keeps the
// stored one, and neither the journal nor the friends' copy carries them.
// The online row takes OL_SERVER_NETWORK_NAME and OL_CONNECTION_PASSWORD
// when the request has them, as the list names them; otherwise the
// on-demand fields. The search looks in the descriptions of the two
// nodes. One object per request, one thread.

#include <memory>
#include <optional>
#include <string>

#include "server/core/engine/scheduled_tasks.h"
#include "server/core/search/find_server.h"
#include "server/core/tables/table_server.h"
#include "server/sites/site_write_server.h"

namespace server::sites {

using server::core::TableDescription;

// The link view (INFO, read-back; passwords as the placeholder).
extern const TableDescription kNodeLinks;

class TNodeLinkWriteServer : public TSiteWriteServer {
  public:
    void AfterCommit() override;

  protected:
    void SaveLink(bool adding);
    void DeleteLink();

  private:
    // Writes the on-demand row's network name, as stored, into the connect
    // request (the secret stays on the link row).
    void ReadStoredOnDemand(protocol::TClientServerMessage& connect);

    // The cron list change made once the request is committed.
    std::optional<std::string> m_removeTask;
    std::unique_ptr<server::core::TScheduledTask> m_addTask;
};

class TServerObjectNODES_LINKS_ADD final : public TNodeLinkWriteServer {
  public:
    void Execute() override { SaveLink(true); }
};

class TServerObjectNODES_LINKS_UPDATE final : public TNodeLinkWriteServer {
  public:
    void Execute() override { SaveLink(false); }
};

class TServerObjectNODES_LINKS_DELETE final : public TNodeLinkWriteServer {
  public:
    void Execute() override { DeleteLink(); }
};

class TServerObjectNODES_LINKS_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;
};

}  // namespace server::sites
