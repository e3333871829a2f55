#pragma once
// NUMBERS_INFO: the number the next receipt of a kind will get, read from
// SYSTEM_NUMBERS (the last number used per kind) without taking it: the
// stored number plus one, or 1 for a kind that has no row yet. The numbers
// themselves are taken by the receipt writers, inside their own
// transactions (TDbMovementServer). A read; one object, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::retail {

class TServerObjectNUMBERS_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::retail
