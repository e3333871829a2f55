/*
 * Answers with a forecast taken from one SELECT; nothing is written, so repeated calls give the
 * same number until the stored one changes.
 */
#include "server/retail/receipt_numbers.h"

namespace server::retail {

using namespace server::core;

void TServerObjectNUMBERS_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    SetSQL(0,
           "SELECT FIRST 1 NUMBER FROM SYSTEM_NUMBERS WHERE RECEIPT_KIND_UUID = "
           ":RECEIPT_KIND_UUID");
    SetParamString(0, "RECEIPT_KIND_UUID", false, Request().GetAsString("RECEIPT_KIND_UUID"));
    server::db::TInterfaseDataset& statement = Statement(0);
    statement.Open();
    // A stored 41 gives 42.
    const double next = statement.Eof() ? 1 : statement.FieldAsFloat(0) + 1;
    statement.Close();
    Reply().SetAsFloat("NUMBER", next);
}

}  // namespace server::retail
