#pragma once
// SYSTEM_RECEIPT_DESIGN_PRINT: everything a receipt layout can print for one
// receipt (request RECEIPT_KIND_UUID, RECEIPT_UUID): named text values (the
// print-data keys the layout items refer to: FECHA, NUMERO_COMPROBANTE,
// IMPORTE_TOTAL_LETRAS, CLIENTE_NOMBRE ...), the receipt's text blob in
// reply stream 0, and its lines (dataset 0) and taxes, imputations or
// payments (dataset 1). Sales receipts, delivery notes and payment receipts
// each have their sections; a kind without any (such as "RK_TK") answers
// success with nothing else. A receipt that does not exist fails with
// "No se ha encontrado el Comprobante.".
//
// Formats in print_formats.h; amounts in words through AmountInWords. The
// customer, salesman and payment-condition keys are empty texts when their
// row is missing; the phone and address keys, and a delivery note's party
// keys, stay unset.
// A read (rolled back, not journaled); one object, one thread.

#include <string>
#include <string_view>

#include "server/core/objects/db_base_server.h"

namespace server::retail {

class TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;

    // The keys of one address (see PutAddress).
    struct AddressKeys {
        std::string_view city, district, state, country, zip, street;
    };
    enum class DetailStyle { AfterBlank, InParentheses };
    enum class InternalStyle { InParentheses, Joined };

  private:
    void SalesHeader(std::string_view table, const std::string& receipt);
    void SalesLines(std::string_view table, const std::string& receipt, bool pricesWithVat);
    void DeliveryNote(const std::string& receipt);
    void PaymentReceipt(const std::string& receipt);

    // CLIENTE_CODIGO, CLIENTE_NOMBRE, CLIENTE_TIPOID, CLIENTE_ID, RESPIVA of
    // the customer row (empty texts without one).
    void PutCustomer(const std::string& customer);
    // The party keys of a delivery note (prefix ORIGEN_ or DESTINO_), set
    // only when the person exists.
    void PutParty(std::string_view prefix, const std::string& person);
    // The person's first phone of type "L" under `key`; unset without one.
    void PutPhone(std::string_view key, const std::string& person, InternalStyle style);
    // The person's first address of the type; unset without one.
    void PutAddress(const AddressKeys& keys, const std::string& person, std::string_view type,
                    DetailStyle style);
    // FECHA, FECHA_DIA, FECHA_MES, FECHA_ANIO.
    void PutDate(protocol::DateTime date);
    // Opens statement 0 on `sql` with the receipt's UUID (:UUID) bound;
    // raises when there is no row.
    server::db::TInterfaseDataset& OpenReceipt(const std::string& sql, const std::string& receipt);
};

}  // namespace server::retail
