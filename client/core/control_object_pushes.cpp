// TControlObject: what follows other users' changes and changed rights, and
// the grid layout kept per user. These operations are the framework's
// hooks; their work is added beside the pushes, rights and layout code.

#include "client/core/control_object.h"

namespace client {

void TControlObject::ServerNotification(protocol::TClientServerMessage&) {}

void TControlObject::SecurityChanged() {}

void TControlObject::ShowProgress(const std::string&, double) {}

void TControlObject::SaveLayout() {
    DoSaveLayout();
}

std::string TControlObject::ColumnLayoutText(int) const {
    return {};
}

}  // namespace client
