/*
 * Shows the server's audit answer for one row as a form of captions and selectable labels. The
 * constructor creates the labels in display order but stores each under the index of its value
 * name, and Load fills them by that same index. Captions, value names and labels therefore have to
 * stay in the same order, while the row order can change freely.
 */
#include "client/framework/audit_panel.h"

#include <QFormLayout>
#include <QLabel>

#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"

namespace client {

namespace {

// The caption of each value, in the order of the value names.
constexpr std::array<const char*, 7> kCaptions = {
    "Usuario:", "Sucursal:",      "Computadora:", "Servidor:",
    "Fecha:",   "Inicio sesion:", "Fin sesion:"};
// The rows top to bottom, as indexes into the value names.
constexpr std::array<size_t, 7> kRowOrder = {0, 4, 2, 5, 6, 3, 1};

}  // namespace

// The row order has to name each index once, because Clear and Load use every label pointer
// without a check.
TAuditPanel::TAuditPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AuditPanel"));
    auto* layout = new QFormLayout(this);
    for (size_t i : kRowOrder) {
        auto* value = new QLabel(this);
        value->setObjectName(QStringLiteral("AUDIT_") + QLatin1String(kValueNames[i]));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addRow(QString::fromUtf8(kCaptions[i]), value);
        m_values[i] = value;
    }
}

void TAuditPanel::Clear() {
    for (QLabel* label : m_values) label->clear();
}

bool TAuditPanel::Load(const std::string& auditTable, const std::string& uuid) {
    TBaseClient* connection = CurrentClient();
    bool ok = false;
    if (connection) {
        protocol::TClientServerMessage& request = connection->RequestMessage();
        // The request message is shared by the connection, so values left from an earlier request
        // are dropped first.
        request.Clear();
        request.SetAsString("TABLE_NAME", auditTable);
        request.SetAsString("UUID", uuid);
        ok = connection->QueryServerSync("AUDIT", kAuditTimeoutSeconds);
    }
    for (size_t i = 0; i < kValueNames.size(); ++i) {
        // The reply is read only after a successful query, so a null connection is never
        // dereferenced here.
        m_values[i]->setText(ok ? fromWire(connection->ReplyMessage().GetAsString(kValueNames[i]))
                                : QString::fromLatin1(kAuditUnknownText));
    }
    return ok;
}

}  // namespace client
