#pragma once
// The remote connections a user may start from this node, and what the
// node exchange processed.
//
// Startable from this node: the live on-demand links (MODE 2) whose client
// node is this company's node (the link names the server node's address).
//   REMOTE_CONECTIONS_COUNT ─► COUNT, and CONNECTION_UUID when it is 1;
//   REMOTE_CONECTIONS_INFO (WHERE and SQL_UUID optional, on the listed
//     columns, through the shared guard) ─► dataset 0: UUID, BRANCH (the
//     remote node's branch), SERVER (its address), MODE (text);
//   REMOTE_CONECTION_INFO (NodeLinkUuid, any live link with this node at
//     one end) ─► one row: REMOTE_NODE_UUID, LOCAL_NODE_TYPE,
//     REMOTE_NODE_TYPE, MODE, MODE_DESC, REMOTE_BRANCH, OD_SERVER,
//     OD_RAS_CONNECTION ("Conexión de Red" when none) and OD_PASSWORD as
//     the 20-asterisk placeholder (the exchange uses the stored secret).
// PROCESSED_MESSAGES_INFO (START_DATETIME, VIEW_ALL) ─► dataset 0 of what
// the exchange received and sent since that moment (or all), oldest first:
// PROCESS_DATETIME, BRANCH_NAME, MESSAGE_KIND ("Recibido"/"Enviado"),
// DESCRIPTION, PROCESS_STATUS ('T' applied, 'F' refused), ERROR_MESSAGE;
// at most kProcessedRows rows.
// One object per request, one thread.

#include "server/core/objects/base_server.h"

namespace server::sites {

inline constexpr int kProcessedRows = 20000;

class TServerObjectREMOTE_CONECTIONS_COUNT final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectREMOTE_CONECTIONS_INFO final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectREMOTE_CONECTION_INFO final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectPROCESSED_MESSAGES_INFO final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::sites
