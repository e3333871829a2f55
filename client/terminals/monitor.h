#pragma once
// "Monitoreo de Equipos": what the terminals are doing now. Each terminal of
// the server's controller is a tile (name, model picture, time of its last
// punch, last employee seen there with the photo); its colour says whether
// the terminal delivered punches lately: green for five download intervals
// after its last punch, then yellow; gray while no punch is known. Below
// the tiles the latest punches (at most 100, newest first, each once); on
// the right each employee with the time and terminal of the latest punch.
//
// The window fills itself from MULTI_CLOCK_MONITOR_START and then follows
// the server's pushes (a real punch stored, EMPLOYEE_ACCESSES_ADD; a
// terminal's reception data, MULTI_CLOCK_INFOCHANGED): no polling. Each
// punch to show is asked with MULTI_CLOCK_MONITOR_EVENT, posted to the
// window's event queue by its keys, so a post that arrives after the window
// closed finds nothing. The pushes reach the window as they reach every
// table window (it takes them from no one); its requests are cancelled when
// it closes, and its timer and pushes stop with it.
//
// Owned by the main window's MDI area (freed when closed); main thread only.

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/framework/base_form.h"
#include "client/net/notifiable.h"
#include "protocol/client_server_message.h"

class QLabel;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace client::terminals {

inline constexpr char kMonitorStartFailedText[] = "No se pudo iniciar el monitoreo.";
inline constexpr char kMonitorEventFailedText[] = "No se pudo actualizar el monitoreo.";
inline constexpr int kMaxEventRows = 100;
inline constexpr int kTileHeight = 110;

// One tile.
struct TEquipo {
    int ClockNumber = 0;
    std::string Key;
    int ModelId = 0;
    QString Description;
    int DownloadInterval = 60;  // seconds
    QDateTime LastEvent;        // null: none
    // The newest punch's own time as fetched (null: none yet). The tile
    // shows it, as the events grid does; LastEvent may be the moment a
    // push arrived, which only keeps the tile green.
    QDateTime LastPunch;
    QString Employee;
    std::string EmployeeKey;
    QImage Photo;
    // The photo as last drawn (kept by the drawing).
    mutable QImage ScaledPhoto;
    mutable qint64 ScaledFrom = 0;
};

class TEquipos {
  public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TEquipo* Item(int index) const;
    TEquipo* FindByKey(const std::string& key) const;
    TEquipo* FindByNumber(int clockNumber) const;
    TEquipo& Add(int clockNumber, std::string key, int modelId, QString description);

  private:
    std::vector<std::unique_ptr<TEquipo>> m_items;
};

enum class TTileStatus { Green, Yellow, Gray };
// The tile's "Ult.Evento" text: the newest punch's time (minutes cut, not
// rounded, as the grid shows it), else the last event's; empty for none.
QString TileEventText(const TEquipo& tile);
TTileStatus TileStatus(const TEquipo& tile, const QDateTime& now);

// The tile grid's shape for n tiles on a screen of that size: columns,
// rows and the grid's height (rows shown, at most the screen's limit).
struct TTileLayout {
    int Columns = 1;
    int Rows = 1;
    int GridHeight = kTileHeight;
};
TTileLayout TileLayout(int tiles, int screenWidth, int screenHeight);

// "hh:nn:ss" for today, "hh:nn:ss dd/mm/yyyy" otherwise, "" for none.
QString UsersTimeText(const QDateTime& value, const QDate& today);
// A card number as its plain digits, never grouped ("" for 0).
QString CardText(int64_t card);

// Draws one tile into a picture of that size.
QImage DrawTile(const TEquipo& tile, const QSize& size, const QDateTime& now);

class TTileGrid;

class TfrmMonitoreoDispositivos final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TfrmMonitoreoDispositivos(QWidget* parent = nullptr);
    ~TfrmMonitoreoDispositivos() override;

    // Opens a new monitor in the main window (or top-level without one).
    static TfrmMonitoreoDispositivos* Open();

    const TEquipos& Tiles() const { return m_tiles; }
    QTreeWidget* Events() const { return m_events; }
    QTreeWidget* Users() const { return m_users; }
    TTileGrid* Grid() const { return m_grid; }
    QWidget* GridWidget() const;
    const TTileLayout& Layout() const { return m_layout; }
    bool Running() const;
    // The selected events row's card number without grouping, to the clipboard.
    void CopyCardNumber();
    // The pushes (tests may hand them in directly).
    void PunchPushed(protocol::TClientServerMessage& message);
    void InfoChangedPushed(protocol::TClientServerMessage& message);
    // Paints of the tile grid so far (the benchmark waits on it).
    int PaintCount() const;

  signals:
    void started();
    // A real punch of a known terminal was pushed (its key); its fetch follows.
    void punchPushed(const QString& punchKey);
    // An event reply was applied (the punch's key).
    void eventApplied(const QString& punchKey);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Listener;
    void start();
    void startReceived(protocol::TClientServerMessage& reply);
    void fetchEvent(const std::string& punchKey, const std::string& tileKey);
    void eventReceived(protocol::TClientServerMessage& request,
                       protocol::TClientServerMessage& reply);
    void relayout();
    void stopAll();
    QTreeWidgetItem* userRow(const std::string& employeeKey) const;
    void insertUser(QTreeWidgetItem* item);

    TEquipos m_tiles;
    TTileLayout m_layout;
    TTileGrid* m_grid = nullptr;
    QScrollArea* m_gridArea = nullptr;
    QTreeWidget* m_events = nullptr;
    QTreeWidget* m_users = nullptr;
    QTimer* m_timer = nullptr;
    std::unique_ptr<Listener> m_listener;
    QImage m_defaultPhoto;
    bool m_stopped = false;
};

}  // namespace client::terminals
