/*
 * Keeps a list of the system's dial-up entries and tells listeners when one goes up or down. The
 * constructor reads the list once through a dial-up layer, which SetDialUpFactory can replace
 * beforehand, and takes a first reading of the connections. From StartWatching on, a timer calls
 * Refresh, which compares the active connections with the stored flags and emits connected or
 * disconnected on a change. Dial and HangUp just ask the layer to act; the Connected flags change
 * in Refresh alone. Entries are matched to connections by name and given to callers by index.
 */
#include "client/sites/ras_manager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <set>

namespace client::sites {

namespace {

TDialUpFactory& factory() {
    static TDialUpFactory f;
    return f;
}

}  // namespace

// Affects managers built afterwards; an existing one keeps the layer it has. An empty factory
// brings back the platform's own.
void SetDialUpFactory(TDialUpFactory f) {
    factory() = std::move(f);
}

// The codes have gaps (21 is followed by 4096, 4099 by 8192), so they are searched as pairs
// instead of indexing an array. A code not in the table, such as 22, gives "Estado desconocido".
QString RasStateText(int state) {
    static const std::pair<int, const char*> kTexts[] = {
        {0, "Abriendo puerto"},
        {1, "Puerto abierto"},
        {2, "Conectando dispositivo"},
        {3, "Dispositivo conectado"},
        {4, "Todos los dispositivos están conectados"},
        {5, "Comenzando autenticación"},
        {6, "Autenticación: reportando"},
        {7, "Autenticación: reintentando"},
        {8, "Autenticación: respondiendo"},
        {9, "Autenticación: cambiando password"},
        {10, "Autenticación: proyectandose"},
        {11, "Autenticación: negociando velocidad"},
        {12, "Autenticación: reconociendo"},
        {13, "Autenticación: verificando autenticación"},
        {14, "Autenticado"},
        {15, "Preparandose para la respuesta"},
        {16, "Esperando reinicio del modem"},
        {17, "Esperando respuesta"},
        {18, "Proyectado"},
        {19, "Comenzando autenticación"},
        {20, "Respuesta completada"},
        {21, "Ingresando a la red"},
        {4096, "Interactivo"},
        {4097, "Reintentando autenticación"},
        {4098, "Comunicación de vuelta establecida por el visitante"},
        {4099, "Contraseña expirada"},
        {8192, "Conectado"},
        {8193, "Desconectado"},
    };
    for (const auto& [code, text] : kTexts)
        if (code == state) return QString::fromUtf8(text);
    return QStringLiteral("Estado desconocido");
}

TRasManager::TRasManager(QObject* owner) : QObject(owner) {
    m_dialUp = factory() ? factory()() : platform::createDialUp();
    std::vector<platform::DialUpEntry> entries;
    // A result other than 0 leaves the list empty, and the manager still works with no entries.
    if (m_dialUp->enumerateEntries(entries) == 0) {
        for (const platform::DialUpEntry& e : entries) {
            const QString name = QString::fromUtf8(e.name.c_str());
            // Names are the key for matching connections, so a repeated name keeps its first
            // entry.
            if (IndexOfEntry(name) >= 0) continue;
            TRasEntry entry;
            entry.Name = name;
            entry.PhoneNumber = QString::fromUtf8(e.phoneNumber.c_str());
            entry.AreaCode = QString::fromUtf8(e.areaCode.c_str());
            entry.CountryCode = e.countryCode;
            entry.DeviceType = QString::fromUtf8(e.deviceType.c_str());
            entry.DeviceName = QString::fromUtf8(e.deviceName.c_str());
            m_entries.push_back(entry);
        }
    }
    m_timer = new QTimer(this);
    // In milliseconds: while watching, a change is noticed about a second late at most. The timer
    // is not started here.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TRasManager::Refresh);
    // Sets the flags for connections already up. No listener can be attached during construction,
    // so signals emitted here go unheard; StartWatching repeats them.
    Refresh();
}

TRasManager::~TRasManager() = default;

QString TRasManager::EntryName(int index) const {
    const TRasEntry* e = Entry(index);
    return e ? e->Name : QString();
}

int TRasManager::IndexOfEntry(const QString& name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Name == name) return static_cast<int>(i);
    return -1;
}

bool TRasManager::IsConnected(int index) const {
    const TRasEntry* e = Entry(index);
    return e && e->Connected;
}

// The range check the other index methods rely on: a bad index gives null, which they turn into an
// empty name, false or no action. The pointer leads into m_entries, which is not resized after
// construction.
const TRasEntry* TRasManager::Entry(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &m_entries[static_cast<size_t>(index)];
}

bool TRasManager::Available() const {
    return m_dialUp->available();
}

// True means the dial was started or the entry was already connected, not that the line is up.
// Progress follows through the connecting signal. When already connected, *error is left
// untouched.
bool TRasManager::Dial(int index, int* error) {
    const TRasEntry* e = Entry(index);
    if (!e) {
        if (error) *error = platform::kDialUpUnavailable;
        return false;
    }
    if (e->Connected) return true;
    // The notifier runs on the dial-up layer's thread: it only posts, and
    // the posted call finds this manager only while it lives.
    QPointer<TRasManager> self(this);
    const int rc =
        m_dialUp->dial(e->Name.toStdString(), [self, index](int msg, int state, int err) {
            // Queued on the application object, so the signal is emitted on its thread. Index
            // stays valid meanwhile because the entry list does not change.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, index, msg, state, err] {
                    if (self) emit self->connecting(index, msg, state, err);
                },
                Qt::QueuedConnection);
        });
    if (error) *error = rc;
    return rc == 0;
}

// Leaves the Connected flag as it is; the disconnected signal comes from a later Refresh that no
// longer finds the connection.
void TRasManager::HangUp(int index) {
    const TRasEntry* e = Entry(index);
    if (!e || !e->Connected) return;
    m_dialUp->hangUp(e->Name.toStdString());
}

// Reports entries already up before the timer starts, because Refresh signals changes only and
// would stay silent about them. Calling it again repeats those signals.
void TRasManager::StartWatching() {
    for (int i = 0; i < Count(); ++i)
        if (m_entries[static_cast<size_t>(i)].Connected) emit connected(i);
    m_timer->start();
}

void TRasManager::StopWatching() {
    m_timer->stop();
}

bool TRasManager::Watching() const {
    return m_timer->isActive();
}

void TRasManager::Refresh() {
    std::vector<platform::DialUpConnection> active;
    // When the reading fails, names stays empty, so entries marked connected are taken as down
    // below.
    const bool read = m_dialUp->activeConnections(active) == 0;
    std::set<QString> names;
    if (read) {
        for (const platform::DialUpConnection& c : active) {
            const QString name = QString::fromUtf8(c.name.c_str());
            const int i = IndexOfEntry(name);
            // Active connections whose name is not in the list are ignored.
            if (i < 0) continue;
            names.insert(name);
            // Renewed on each pass and before any signal, so a slot for connected already finds
            // the addresses in the entry.
            m_entries[static_cast<size_t>(i)].ClientIP = QString::fromUtf8(c.clientIp.c_str());
            m_entries[static_cast<size_t>(i)].ServerIP = QString::fromUtf8(c.serverIp.c_str());
        }
    }
    for (int i = 0; i < Count(); ++i) {
        TRasEntry& e = m_entries[static_cast<size_t>(i)];
        const bool up = names.count(e.Name) > 0;
        // Signals on a change alone: up on three passes and gone on the fourth gives one
        // connected, then one disconnected. Flag and StateTime are set before the signal, so a
        // slot that asks IsConnected gets the new state.
        if (e.Connected && !up) {
            e.Connected = false;
            e.DeviceName.clear();
            e.DeviceType.clear();
            e.ClientIP = e.ServerIP = QStringLiteral("0.0.0.0");
            e.StateTime = QDateTime::currentDateTime();
            emit disconnected(i);
        } else if (!e.Connected && up) {
            e.Connected = true;
            e.StateTime = QDateTime::currentDateTime();
            emit connected(i);
        }
    }
}

QString TRasManager::ErrorText(int code) const {
    // Cut after the conversion, so the limit of 256 counts QString characters and cannot split a
    // UTF-8 sequence.
    return QString::fromUtf8(m_dialUp->errorText(code).c_str()).left(256);
}

}  // namespace client::sites
