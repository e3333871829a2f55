#pragma once
// The retail catalogues of persons and lines: the VAT conditions of persons
// (IVA_CONDITIONS, whose codes "INSC", "EXEN", "MONO", "CFIN" serve as keys),
// the VAT rates (IVA_TIPOS, soft-deleted) and the description kinds
// (DESCRIPTION_KINDS, read only). Lists, rates and searches are tables
// described as data (table_server.h); the VAT conditions have no stamps and
// no status, so their writers are their own.
//
// A VAT condition is deleted for good: the table keeps no status, and a
// delete that finds no row fails instead of answering success.
// One object per request, one thread.

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/core/tables/table_server.h"

namespace server::retail {

extern const server::core::TableDescription kIvaConditions;
extern const server::core::TableDescription kIvaTipos;
extern const server::core::TableDescription kDescriptionKinds;

class TServerObjectIVA_CONDITIONS_ADD final : public server::core::TTableServerBase {
  public:
    TServerObjectIVA_CONDITIONS_ADD() : TTableServerBase(kIvaConditions) {}
    void Execute() override;
};

class TServerObjectIVA_CONDITIONS_UPDATE final : public server::core::TTableServerBase {
  public:
    TServerObjectIVA_CONDITIONS_UPDATE() : TTableServerBase(kIvaConditions) {}
    void Execute() override;
};

class TServerObjectIVA_CONDITIONS_DELETE final : public server::core::TTableServerBase {
  public:
    TServerObjectIVA_CONDITIONS_DELETE() : TTableServerBase(kIvaConditions) {}
    void Execute() override;
};

// Finds on DESCRIPTION, then on PERCENT compared as a number; live rates only.
class TServerObjectIVA_TIPOS_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;
};

// IVA_CONDITIONS_*, IVA_TIPOS_*, DESCRIPTION_KINDS_INFO and _SEARCH.
void addVatCatalogueCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
