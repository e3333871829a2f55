#include "platform/dial_up.h"

namespace platform {

namespace {

// Linux has no dial-up phonebook: nothing is listed and every call fails
// as a missing library does.
class NoDialUp final : public DialUp {
  public:
    bool available() const override { return false; }
    int enumerateEntries(std::vector<DialUpEntry>& entries) override {
        entries.clear();
        return kDialUpUnavailable;
    }
    int activeConnections(std::vector<DialUpConnection>& connections) override {
        connections.clear();
        return kDialUpUnavailable;
    }
    int dial(const std::string&, DialNotifier) override { return kDialUpUnavailable; }
    int hangUp(const std::string&) override { return kDialUpUnavailable; }
    std::string errorText(int code) const override {
        if (code == kDialUpUnavailable)
            return "Este equipo no tiene soporte de conexiones telefónicas.";
        return "Error de conexión telefónica " + std::to_string(code) + ".";
    }
};

}  // namespace

std::unique_ptr<DialUp> createDialUp() {
    return std::make_unique<NoDialUp>();
}

}  // namespace platform
