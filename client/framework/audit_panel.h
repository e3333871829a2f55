#pragma once
// TAuditPanel: the grid window's panel that tells who last changed the
// current row. Load asks the server (AUDIT, synchronous, 2 seconds: the
// window's loop keeps running while it waits) with the table and the row's
// key, and shows the seven answer values in the labels named
// AUDIT_USER_NAME, AUDIT_BRANCH_NAME, AUDIT_COMPUTER_NAME, AUDIT_NODE_NAME,
// AUDIT_DATETIME, AUDIT_START_DATETIME and AUDIT_END_DATETIME; a value the
// answer lacks leaves its label empty, and a failed request shows
// "Desconocido!" in all seven.
//
// A widget (parented); main thread only. It uses the current connection's
// shared request message.

#include <QWidget>
#include <array>
#include <string>

class QLabel;

namespace client {

inline constexpr char kAuditUnknownText[] = "Desconocido!";
inline constexpr int kAuditTimeoutSeconds = 2;

class TAuditPanel : public QWidget {
  public:
    // The answer's value names, in the labels' order ("AUDIT_" + name).
    static constexpr std::array<const char*, 7> kValueNames = {
        "USER_NAME", "BRANCH_NAME",    "COMPUTER_NAME", "NODE_NAME",
        "DATETIME",  "START_DATETIME", "END_DATETIME"};

    explicit TAuditPanel(QWidget* parent = nullptr);

    // True when the server answered; the labels show the answer or, on
    // failure, "Desconocido!".
    bool Load(const std::string& auditTable, const std::string& uuid);
    void Clear();
    QLabel* ValueLabel(int index) const { return m_values.at(index); }

  private:
    std::array<QLabel*, 7> m_values{};
};

}  // namespace client
