#pragma once
// Punches as fixed-position text lines: the table of line masks
// (EMPLOYEE_ACCESSES_MASK_TYPES, five table commands), the export of a date
// range into reply stream 0 (lines laid out by FormatExportLine), and the
// import of such lines from request stream 0.
//
// The import parses every line first (one bad line fails the whole request
// with its index) into request dataset 0 and sets ANALIZED, so the journaled
// request replays the parsed rows, identifiers included. It then inserts,
// in one transaction, every row whose UUID is not stored and whose card and
// instant are not stored either (the punch store's rule: one punch per
// company, card and instant, claimed in the company's guard); the others
// count as ignored. A file whose mask has no identifier therefore adds
// nothing when imported again.
// One object per request, one thread.

#include <string>

#include "server/core/tables/table_server.h"
#include "server/staff/punch_store.h"

namespace server::staff {

extern const server::core::TableDescription kEmployeeAccessesMaskTypes;

class TServerObjectEMPLOYEE_ACCESSES_EXPORT final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectEMPLOYEE_ACCESSES_IMPORT final : public TPunchWriterServer {
  public:
    void Execute() override;

  private:
    // Reads stream 0 through the mask into request dataset 0.
    void ParseLines();
};

}  // namespace server::staff
