/*
 * Builds the error texts of replies as whole strings. Each function hands its fixed words and its
 * arguments to join, which copies them in order into a new string, so the arguments need only live
 * through the call.
 */
#include "server/core/base/reply_texts.h"

namespace server::core {

namespace {
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}
}  // namespace

std::string notFoundText(std::string_view command) {
    return join({"Server ", command, " not found."});
}

std::string failureText(std::string_view description, std::string_view command,
                        std::string_view text) {
    // kCR is a single char with no terminating zero, so the view needs the explicit length 1. An
    // empty description, command LOGIN and text x give "Server LOGIN Error:", the CR, then x.
    const std::string_view cr(&kCR, 1);
    if (!description.empty()) return join({"Error en ", description, ":", cr, text});
    return join({"Server ", command, " Error:", cr, text});
}

std::string outcomeUnknownText(std::string_view description, std::string_view command,
                               std::string_view text) {
    const std::string_view cr(&kCR, 1);
    if (!description.empty()) return join({description, ":", cr, text});
    return join({"Server ", command, ":", cr, text});
}

std::string noConnectionsText(std::string_view command) {
    return join({"Server ", command, " error. Can get database connections."});
}

std::string busyText(std::string_view command) {
    return join({"Server ", command, " error. Server is busy."});
}

std::string userNotLoggedInText(std::string_view command) {
    return join({"Server ", command, " error. User is not logged in."});
}

std::string nodeNotLoggedInText(std::string_view command) {
    return join({"Server ", command, " error. Node is not logged in."});
}

}  // namespace server::core
