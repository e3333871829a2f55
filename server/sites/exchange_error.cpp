/*
 * Turns a network error code into a Spanish sentence by testing it against groups of asio errors,
 * the first match deciding the text. The literals are UTF-8 and are converted to ISO-8859-1 once,
 * at the end.
 */
#include "server/sites/exchange_error.h"

#include <asio/error.hpp>

#include "protocol/latin1.h"

namespace server::sites {

// Comparing error codes compares category and number together, so the resolver's errors and asio's
// own eof are not confused with a system error of the same value. A new case needs only its own
// branch setting the text.
std::string systemErrorText(const std::error_code& error) {
    const char* text = nullptr;
    if (error == asio::error::connection_refused) {
        text = "el nodo remoto rechazó la conexión (no hay un servidor escuchando en ese puerto)";
    } else if (error == asio::error::timed_out) {
        text = "el nodo remoto no respondió a tiempo";
    } else if (error == asio::error::connection_reset || error == asio::error::eof ||
               error == asio::error::connection_aborted || error == asio::error::broken_pipe ||
               error == asio::error::shut_down) {
        text = "el nodo remoto cerró la conexión";
    } else if (error == asio::error::host_unreachable) {
        text = "no hay ruta hasta el equipo del nodo remoto";
    } else if (error == asio::error::network_unreachable || error == asio::error::network_down ||
               error == asio::error::network_reset) {
        text = "la red del nodo remoto no está accesible";
    } else if (error == asio::error::host_not_found ||
               error == asio::error::host_not_found_try_again || error == asio::error::no_data ||
               error == asio::error::no_recovery) {
        text = "no se encontró la dirección del nodo remoto";
    } else if (error == asio::error::address_in_use ||
               error == asio::error::address_family_not_supported) {
        text = "la dirección del nodo remoto no se puede usar desde este equipo";
    } else if (error == asio::error::no_buffer_space || error == asio::error::no_memory ||
               error == asio::error::no_descriptors) {
        text = "el servidor no tiene recursos libres para la conexión";
    } else if (error == asio::error::access_denied) {
        text = "el sistema no permite la conexión";
    }
    if (text) return protocol::utf8ToLatin1(text);
    // A code outside the groups keeps only its number: value 5 reads "error del sistema número 5",
    // without its category.
    return protocol::utf8ToLatin1("error del sistema número " + std::to_string(error.value()));
}

}  // namespace server::sites
