#pragma once
// The auto-connect task of an on-demand link: when this server's node is
// the link's client node and the link asks for a connection every so many
// minutes, a scheduled task keyed by the link's UUID sends
// REMOTE_CONECTION_DO_CONNECT_ONDEMAND to the engine every
// AUTOCONNECT_MINUTES minutes (periodic, from its programmed time, fired
// on every start, queued). It lives in memory (the engine's cron list) and
// in SYSTEM_CRON_TASKS. Its request carries no secret: the exchange proves
// the link's secret as stored on the link row, so the task table holds no
// clear password.
// Pure data and one statement helper; any thread.

#include <memory>
#include <string>

#include "protocol/client_server_message.h"
#include "server/core/engine/scheduled_tasks.h"

namespace server::db {
class TInterfaseDataset;
}

namespace server::sites {

inline constexpr int kModeOnDemand = 2;

// Whether the link request (MODE, CLIENT_NODE_UUID, AUTOCONNECT_MINUTES)
// gets an auto-connect task in the company whose node is `companyNode`.
bool qualifiesForAutoConnect(const protocol::TClientServerMessage& link,
                             const std::string& companyNode);

// The task of the link request; its NextRun is now.
std::unique_ptr<server::core::TScheduledTask> makeAutoConnectTask(
    const protocol::TClientServerMessage& link, server::core::TCompanyStructure* company);

// Deletes the SYSTEM_CRON_TASKS row of the link `uuid` on `statement`.
void deleteAutoConnectRow(server::db::TInterfaseDataset& statement, const std::string& uuid);
// Inserts the task's row (PROGRAM_MESSAGE its request, compression kind 1).
void insertAutoConnectRow(server::db::TInterfaseDataset& statement,
                          const server::core::TScheduledTask& task);

}  // namespace server::sites
