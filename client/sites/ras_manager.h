#pragma once
// TRasManager: the machine's dial-up entries as the windows see them (the
// node-link frame lists their names, the remote connection dials one),
// over the platform's dial-up layer (platform/dial_up.h). On Linux the
// phonebook is empty, so the windows offer only "Conexión de Red".
//
// Dial progress arrives on the dial-up layer's thread; the manager hands
// each notification to the main thread by a queued call, where it raises
// connecting(); a manager destroyed meanwhile gets nothing. Refresh (the
// watcher's tick, every second once StartWatching ran) reads the active
// connections and raises connected() and disconnected() for each change.
//
// Owned by its window (a QObject child); main thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dial_up.h"

class QTimer;

namespace client::sites {

// Where managers get their dial-up layer: the machine's by default; tests
// install a fake (nullptr restores the default). The factory is called once
// per manager.
using TDialUpFactory = std::function<std::unique_ptr<platform::DialUp>()>;
void SetDialUpFactory(TDialUpFactory factory);

// The Spanish text of a dial state.
QString RasStateText(int state);

struct TRasEntry {
    QString Name;
    QString DeviceName;
    QString DeviceType;
    QString PhoneNumber;
    QString AreaCode;
    int CountryCode = 0;
    QString ClientIP = QStringLiteral("0.0.0.0");
    QString ServerIP = QStringLiteral("0.0.0.0");
    bool Connected = false;
    QDateTime StateTime = QDateTime::currentDateTime();
};

class TRasManager final : public QObject {
    Q_OBJECT

  public:
    explicit TRasManager(QObject* owner = nullptr);
    ~TRasManager() override;

    int Count() const { return static_cast<int>(m_entries.size()); }
    QString EntryName(int index) const;
    // By exact, case-sensitive name; -1 when absent.
    int IndexOfEntry(const QString& name) const;
    bool IsConnected(int index) const;
    const TRasEntry* Entry(int index) const;

    // Starts dialling the entry (nothing when it is connected). False, with
    // the error code in *error, when the dial could not start.
    bool Dial(int index, int* error = nullptr);
    // Hangs up a connected entry; the change is seen by the next Refresh.
    void HangUp(int index);
    // connected() for every connected entry, then the watcher.
    void StartWatching();
    void StopWatching();
    bool Watching() const;
    // Reads the active connections (the watcher's tick).
    void Refresh();
    QString ErrorText(int code) const;
    // Whether the machine has a dial-up library.
    bool Available() const;

  signals:
    void connected(int index);
    void disconnected(int index);
    void connecting(int index, int message, int state, int error);

  private:
    std::unique_ptr<platform::DialUp> m_dialUp;
    std::vector<TRasEntry> m_entries;
    QTimer* m_timer;
};

}  // namespace client::sites
