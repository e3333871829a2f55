/*
 * Shows a tile for each terminal, with a list of recent punches and a list of employees, and keeps
 * all three current from server messages. The start reply fills them. After that, both its rows
 * and later pushes lead to one fetch per punch, whose reply updates the tile and both lists in a
 * single step. The window and the tile grid share one set of tiles: the window changes it and the
 * grid reads it at each paint, so a change needs only a repaint to appear. A timer also repaints
 * the grid, since a tile's colour depends on elapsed time. Once the stopped flag is set, replies
 * and pushes are ignored.
 */
#include "client/terminals/monitor.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "client/framework/client_helpers.h"
#include "client/framework/image_icons.h"
#include "client/framework/window_host.h"
#include "client/net/base_client.h"
#include "client/terminals/terminal_models.h"
#include "client/terminals/terminal_wire.h"

namespace client::terminals {

// --- Tiles

TEquipo* TEquipos::Item(int index) const {
    // An index past the end is a normal case: the grid asks for every cell, and the last row may
    // have fewer tiles than columns. With 7 tiles in 2 rows of 4, index 7 gives null and that cell
    // stays blank.
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

// Keys are compared exactly, case included. Callers must handle null, which means no tile has that
// key.
TEquipo* TEquipos::FindByKey(const std::string& key) const {
    for (const auto& tile : m_items) {
        if (tile->Key == key) return tile.get();
    }
    return nullptr;
}

// Used for punch pushes, which name the terminal by its clock number and not by its key. If two
// tiles had the same number, the one added first would be found.
TEquipo* TEquipos::FindByNumber(int clockNumber) const {
    for (const auto& tile : m_items) {
        if (tile->ClockNumber == clockNumber) return tile.get();
    }
    return nullptr;
}

// Each tile has its own allocation, so the returned reference and the pointers from the finders
// stay valid while later additions make the vector grow. Duplicates are not checked here.
TEquipo& TEquipos::Add(int clockNumber, std::string key, int modelId, QString description) {
    auto tile = std::make_unique<TEquipo>();
    tile->ClockNumber = clockNumber;
    tile->Key = std::move(key);
    tile->ModelId = modelId;
    tile->Description = std::move(description);
    m_items.push_back(std::move(tile));
    return *m_items.back();
}

TTileStatus TileStatus(const TEquipo& tile, const QDateTime& now) {
    if (!tile.LastEvent.isValid()) return TTileStatus::Gray;
    // The distance counts in both directions, so an event time ahead of this machine's clock is
    // judged like one equally far in the past.
    const qint64 seconds = std::llabs(tile.LastEvent.secsTo(now));
    // The limit itself is already yellow: with the default interval of 60 seconds, 299 seconds is
    // green and 300 is yellow.
    if (seconds < 5LL * tile.DownloadInterval) return TTileStatus::Green;
    return TTileStatus::Yellow;
}

TTileLayout TileLayout(int tiles, int screenWidth, int screenHeight) {
    const int perRow = screenWidth < 800 ? 2 : screenWidth < 1024 ? 3 : screenWidth < 1280 ? 4 : 5;
    const int rowLimit = screenHeight < 700 ? 2 : screenHeight >= 1024 ? 4 : 3;
    TTileLayout layout;
    // Without tiles the default shape stays, one column and one row, so the grid keeps the height
    // of one tile.
    if (tiles <= 0) return layout;
    if (perRow < tiles) {
        // Both divisions round up. On a 1366x768 screen perRow is 5, so 7 tiles need (7 + 4) / 5 =
        // 2 rows and then (7 + 1) / 2 = 4 columns. This spreads them as 4 and 3 instead of 5 and
        // 2, and the columns cannot exceed perRow.
        layout.Rows = (tiles + perRow - 1) / perRow;
        layout.Columns = (tiles + layout.Rows - 1) / layout.Rows;
    } else {
        layout.Columns = tiles;
        layout.Rows = 1;
    }
    // Only the visible height is limited, while Rows keeps the full count. With 20 tiles on
    // 1366x768 there are 4 rows but a limit of 3, so the height is 330 and the fourth row is
    // reached by scrolling.
    layout.GridHeight = kTileHeight * std::min(layout.Rows, rowLimit);
    return layout;
}

QString UsersTimeText(const QDateTime& value, const QDate& today) {
    if (!value.isValid()) return {};
    if (value.date() == today) return value.toString(QStringLiteral("HH:mm:ss"));
    return value.toString(QStringLiteral("HH:mm:ss dd/MM/yyyy"));
}

QString CardText(int64_t card) {
    if (card == 0) return {};
    // An identifier, not an amount: its digits as they are, never grouped.
    return QString::number(card);
}

namespace {

// The punch time of an event row and of an employee's row.
constexpr int kPunchTimeRole = Qt::UserRole + 1;

// The fill inside the border, the pen of the name line, and the pen of the two lines below the
// picture.
struct Palette {
    QColor inner, title, text;
};

Palette paletteOf(TTileStatus status) {
    switch (status) {
        case TTileStatus::Green:
            return {QColor(0, 0x80, 0), QColor(0xff, 0xff, 0), Qt::white};
        case TTileStatus::Yellow:
            return {QColor(0xff, 0xff, 0), QColor(0x80, 0, 0), Qt::black};
        // Gray is handled here, which also gives the function a result on every path.
        default:
            return {QColor(0x80, 0x80, 0x80), QColor(0xff, 0xff, 0), Qt::white};
    }
}

// The pictures are drawn once per model, and each tile's photo is scaled
// once per size (a repaint every half second must not redo either).
const QPixmap& cachedModelPicture(int id) {
    static std::map<int, QPixmap> pictures;
    auto it = pictures.find(id);
    // A picture that comes out null is stored too, so it is not asked for again. References to map
    // elements survive later insertions, so the returned one stays good.
    if (it == pictures.end()) it = pictures.emplace(id, ModelPicture(id)).first;
    return it->second;
}

// The cache sits in the tile's mutable fields, which lets the drawing work on a const tile. It
// holds one size only, so drawing the same tile alternately at two sizes would rescale each time.
const QImage& scaledPhoto(const TEquipo& tile, int w, int h) {
    // The size alone is not enough: a new employee's photo may scale to the same size, and then
    // only the changed cache key shows that the copy is stale.
    if (tile.ScaledPhoto.size() != QSize(w, h) || tile.ScaledFrom != tile.Photo.cacheKey()) {
        tile.ScaledPhoto = QImage(w, h, QImage::Format_RGB888);
        ResampleBitmap(tile.Photo, tile.ScaledPhoto);
        tile.ScaledFrom = tile.Photo.cacheKey();
    }
    return tile.ScaledPhoto;
}

// Shared by the tiles and the events list so that both write a punch alike. The format has no
// seconds, so 10:15:59 reads 10:15.
QString eventText(const QDateTime& at) {
    return at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

}  // namespace

QString TileEventText(const TEquipo& tile) {
    return eventText(tile.LastPunch.isValid() ? tile.LastPunch : tile.LastEvent);
}

QImage DrawTile(const TEquipo& tile, const QSize& size, const QDateTime& now) {
    QImage image(size, QImage::Format_RGB32);
    // This gray stays visible as a 2 pixel border, because the status colour fills only the inner
    // rectangle.
    image.fill(QColor(0x80, 0x80, 0x80));
    // With 2 pixels taken from each side, a width or height of 4 leaves no inner area to draw in.
    if (size.width() <= 4 || size.height() <= 4) return image;
    const Palette colours = paletteOf(TileStatus(tile, now));
    QPainter p(&image);
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(2, 2, -2, -2);
    p.fillRect(inner, colours.inner);
    p.setClipRect(inner);
    const int width = size.width();
    const int half = width / 2;
    // Below 241 pixels the texts use the whole width and the photo shares the picture band. From
    // 241 on, the texts keep to the left half and the photo takes the right one.
    const int textWidth = width < 241 ? width : half;
    // Centres a 48 pixel wide picture in the left half: at width 300, half is 150 and the picture
    // starts at 51.
    const int pictureX = (half - 48) / 2;

    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
    p.setPen(colours.title);
    QFontMetrics titleMetrics(title);
    const QString name = titleMetrics.elidedText(tile.Description, Qt::ElideRight, textWidth - 6);
    // drawText takes the baseline, so adding the ascent makes 2 the top of the text. The same is
    // done for the small lines.
    p.drawText((textWidth - titleMetrics.horizontalAdvance(name)) / 2, 2 + titleMetrics.ascent(),
               name);

    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(colours.text);
    QFontMetrics smallMetrics(small);
    // Captures smallMetrics by reference, so it measures with whatever metrics are current at the
    // call. The painter's font and smallMetrics must be changed together, or the text is centred
    // and cut by the wrong widths.
    const auto centred = [&](const QString& text, int y) {
        const QString shown = smallMetrics.elidedText(text, Qt::ElideRight, textWidth - 6);
        p.drawText((textWidth - smallMetrics.horizontalAdvance(shown)) / 2,
                   y + smallMetrics.ascent(), shown);
    };
    const QString last = tile.LastEvent.isValid() || tile.LastPunch.isValid()
                             ? TileEventText(tile)
                             : QStringLiteral("*** SIN EVENTO ***");
    const QString employee =
        tile.Employee.isEmpty() ? QStringLiteral("*** SIN EMPLEADO ***") : tile.Employee;
    const QString lastLine = QStringLiteral("Ult.Evento: ") + last;
    // Measured before any cutting, so the captions are dropped as soon as the full event line
    // would no longer fit.
    if (smallMetrics.horizontalAdvance(lastLine) <= textWidth - 6) {
        centred(lastLine, 75);
        centred(QStringLiteral("Empleado: ") + employee, 86);
    } else {
        // A narrow text column: the captions go, the values stay whole.
        centred(last, 73);
        QFont bold = small;
        bold.setBold(true);
        p.setFont(bold);
        // Keeps the measuring in step with the bold font just set, for the employee line below.
        smallMetrics = QFontMetrics(bold);
        centred(employee, 86);
    }

    const QPixmap& model = cachedModelPicture(tile.ModelId);
    if (!model.isNull()) p.drawPixmap(pictureX, 22, model);

    if (!tile.Photo.isNull() && tile.Photo.width() > 0 && tile.Photo.height() > 0) {
        const bool wide = width >= 241;
        const int boxW = wide ? (width - half) - 10 : half - 6;
        const int boxH = wide ? size.height() : 48;
        // The smaller ratio keeps the proportions and fits both sides. In a 300x109 cell the box
        // is 140x109, so a 400x436 photo gets min(0.35, 0.25) = 0.25 and is drawn at 100x109.
        const double scale =
            std::min(double(boxW) / tile.Photo.width(), double(boxH) / tile.Photo.height());
        const int w = int(tile.Photo.width() * scale);
        const int h = int(tile.Photo.height() * scale);
        // A very elongated photo can be cut to zero on one side, for example 1000x2 in a box 140
        // wide, where 2 * 0.14 becomes 0. It is then left out.
        if (w > 0 && h > 0) {
            const QImage& scaled = scaledPhoto(tile, w, h);
            if (wide) {
                p.drawImage(half + ((width - half) - w) / 2, (size.height() - h) / 2, scaled);
            } else {
                // Centred in the right half, within the 48 pixel band that starts at 22, level
                // with the model picture.
                p.drawImage(half + (half - w) / 2, 22 + (48 - h) / 2, scaled);
            }
        }
    }
    return image;
}

// The grid of tiles: the window draws each cell.
class TTileGrid final : public QWidget {
  public:
    // Keeps a reference to the window's tiles, not a copy, so what the window changes is what the
    // next paint shows.
    TTileGrid(const TEquipos& tiles, QWidget* parent) : QWidget(parent), m_tiles(tiles) {
        setObjectName(QStringLiteral("grdEquipos"));
        // Qt will not clear the background before a paint, so paintEvent has to fill the whole
        // exposed area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void SetShape(int columns, int rows) {
        // At least one column and one row, because ColumnWidth divides by the columns.
        m_columns = std::max(1, columns);
        m_rows = std::max(1, rows);
        // The full height of all rows, so the scroll area scrolls the grid when it shows fewer
        // rows instead of squeezing it.
        setMinimumHeight(m_rows * kTileHeight);
        update();
    }
    // The 2 pixels taken off leave room for the gaps between columns. At 1000 pixels and 4 columns
    // a cell is 248 wide and the columns start at 0, 249, 498 and 747.
    int ColumnWidth() const { return std::max(1, width() / m_columns - 2); }
    int Paints() const { return m_paints; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (m_drawing) return;  // a paint never nests in another
        m_drawing = true;
        ++m_paints;
        QPainter p(this);
        p.fillRect(event->rect(), palette().color(QPalette::Window));
        // Read once so that all tiles of a paint are judged against the same moment.
        const QDateTime now = QDateTime::currentDateTime();
        const int cw = ColumnWidth();
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_columns; ++c) {
                const QRect cell(c * (cw + 1), r * kTileHeight, cw, kTileHeight - 1);
                // Tiles outside the exposed area, such as rows scrolled out of view, are not drawn
                // at all.
                if (!cell.intersects(event->rect())) continue;
                const TEquipo* tile = m_tiles.Item(r * m_columns + c);
                if (!tile) continue;
                p.drawImage(cell.topLeft(), DrawTile(*tile, cell.size(), now));
            }
        }
        m_drawing = false;
    }

  private:
    const TEquipos& m_tiles;
    int m_columns = 1;
    int m_rows = 1;
    int m_paints = 0;
    bool m_drawing = false;
};

// Receives the pushes as every table window does (through the list of live
// control objects), so the monitor takes them from no other window.
class TfrmMonitoreoDispositivos::Listener final : public TNotifiable {
  public:
    explicit Listener(TfrmMonitoreoDispositivos& window) : m_window(window), m_entry(this) {}
    void ServerNotification(protocol::TClientServerMessage& message) override {
        // Upper-cased so that the names match whatever case they are sent in. Other messages are
        // ignored.
        const QString name = QString::fromStdString(message.GetAsString("Server")).toUpper();
        if (name == QLatin1String("EMPLOYEE_ACCESSES_ADD"))
            m_window.PunchPushed(message);
        else if (name == QLatin1String("MULTI_CLOCK_INFOCHANGED"))
            m_window.InfoChangedPushed(message);
    }

  private:
    TfrmMonitoreoDispositivos& m_window;
    ControlObjectEntry m_entry;
};

// --- The window

TfrmMonitoreoDispositivos::TfrmMonitoreoDispositivos(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TfrmMonitoreoDispositivos"));
    setWindowTitle(QStringLiteral("Monitoreo de Equipos"));
    // Shown on each tile until a fetch brings a photo, and again when the newest punch's employee
    // has none.
    m_defaultPhoto = DefaultPersonPicture();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("pnlLeft"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_gridArea = new QScrollArea(left);
    // The grid takes the width of the viewport, and its columns divide that width, so no
    // horizontal scroll bar is needed.
    m_gridArea->setWidgetResizable(true);
    m_gridArea->setFrameShape(QFrame::NoFrame);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new TTileGrid(m_tiles, m_gridArea);
    m_gridArea->setWidget(m_grid);
    m_gridArea->setFixedHeight(kTileHeight);
    leftLayout->addWidget(m_gridArea);

    m_events = new QTreeWidget(left);
    m_events->setObjectName(QStringLiteral("lvDetalleRegistros"));
    m_events->setRootIsDecorated(false);
    m_events->setUniformRowHeights(true);
    m_events->setAlternatingRowColors(true);
    m_events->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_events->setHeaderLabels({QStringLiteral("Equipo"), QStringLiteral("Fecha/Hora Evento"),
                               QStringLiteral("Tarjeta"), QStringLiteral("Empleado"),
                               QStringLiteral("Sector")});
    // Replaces the label set just above. The column holds the number formatted by CardText, and
    // CopyCardNumber reads it by this index.
    m_events->headerItem()->setText(2, QStringLiteral("Enrolamiento"));
    m_events->header()->resizeSection(0, 180);
    m_events->header()->resizeSection(1, 130);
    m_events->header()->resizeSection(2, 100);
    m_events->header()->resizeSection(3, 220);
    m_events->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(m_events);
    QAction* copy = menu->addAction(ThemeIcon(QStringLiteral("edit-copy")),
                                    QString::fromUtf8("Copiar Número de Tarjeta"));
    copy->setObjectName(QStringLiteral("mnuCopiarTarjeta"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut needs the action on the list itself, not only in the menu. With the context set
    // above it works while the list or a child of it has the focus.
    m_events->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { CopyCardNumber(); });
    // For a scrolling view Qt gives this position in viewport coordinates, so it is mapped through
    // the viewport and not the list.
    connect(m_events, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(m_events->viewport()->mapToGlobal(at)); });
    leftLayout->addWidget(m_events, 1);

    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* magnifier = new QLabel(right);
    magnifier->setPixmap(ThemeIcon(QStringLiteral("system-search")).pixmap(24, 24));
    header->addWidget(magnifier);
    auto* caption = new QLabel(QStringLiteral("BUSCAPERSONAS"), right);
    QFont bold = caption->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    caption->setFont(bold);
    header->addWidget(caption, 1);
    rightLayout->addLayout(header);
    m_users = new QTreeWidget(right);
    m_users->setObjectName(QStringLiteral("lvDetalleUsers"));
    m_users->setRootIsDecorated(false);
    m_users->setUniformRowHeights(true);
    m_users->setAlternatingRowColors(true);
    m_users->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_users->setHeaderLabels(
        {QStringLiteral("Nombre"), QStringLiteral("Fecha"), QStringLiteral("Equipo")});
    m_users->header()->resizeSection(0, 130);
    // The latest punch's time, with its date when it is not today's, is
    // never cut: the column follows its longest text.
    m_users->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    rightLayout->addWidget(m_users, 1);
    right->setMinimumWidth(200);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({900, 322});

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("JvTimer1"));
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Stopped and started again by hand, so the next interval counts from the end of this
        // handler. The check on m_stopped keeps a closed window's timer from being armed again.
        m_timer->stop();
        m_grid->update();
        if (!m_stopped) m_timer->start();
    });
    m_timer->start();
    // Created after the grid and the lists, because a push handled earlier would use widgets that
    // do not exist yet.
    m_listener = std::make_unique<Listener>(*this);
    resize(1100, 640);
    start();
}

TfrmMonitoreoDispositivos::~TfrmMonitoreoDispositivos() {
    // Covers a window destroyed without an accepted close. After a normal close this call does
    // nothing.
    stopAll();
}

TfrmMonitoreoDispositivos* TfrmMonitoreoDispositivos::Open() {
    auto* window = new TfrmMonitoreoDispositivos(HostWidget());
    ApplyImageIcon(window, 125);
    window->ShowChild();
    return window;
}

// Reached from both closeEvent and the destructor, so the work is done once. The flag is set first
// so that whatever runs during the rest already sees the window as stopped.
void TfrmMonitoreoDispositivos::stopAll() {
    if (m_stopped) return;
    m_stopped = true;
    m_timer->stop();
    m_listener.reset();
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
}

void TfrmMonitoreoDispositivos::closeEvent(QCloseEvent* event) {
    // The base class decides first whether the window may close. If it refuses, the monitor must
    // go on running.
    TBaseForm::closeEvent(event);
    if (event->isAccepted()) stopAll();
}

void TfrmMonitoreoDispositivos::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    m_grid->update();
}

// True while the client's queue still holds a request of this window. An open monitor with nothing
// pending answers false.
bool TfrmMonitoreoDispositivos::Running() const {
    TBaseClient* client = CurrentClient();
    return client && !client->Queue().IdsOf(QueryOwner(this)).empty();
}

// TTileGrid is defined only in this source file, so other code gets the grid as a plain QWidget.
QWidget* TfrmMonitoreoDispositivos::GridWidget() const {
    return m_grid;
}

int TfrmMonitoreoDispositivos::PaintCount() const {
    return m_grid->Paints();
}

void TfrmMonitoreoDispositivos::start() {
    TBaseClient* client = CurrentClient();
    if (!client) return;
    // The request message belongs to the client and is reused, so fields left from an earlier
    // request must be cleared before sending.
    client->RequestMessage().Clear();
    // Becomes null when the window is destroyed, so a callback that arrives late finds that out
    // instead of using a dead pointer.
    QPointer<TfrmMonitoreoDispositivos> self(this);
    client->QueryServerAsync(
        QueryOwner(this), "MULTI_CLOCK_MONITOR_START", 5, true,
        [self](TQueryServerQueueItem&) {
            if (self) ShowError(QString::fromUtf8(kMonitorStartFailedText), self);
        },
        [self](TQueryServerQueueItem& item) {
            if (self) self->startReceived(item.Reply);
        });
}

// Must run after the tiles are added, since the shape follows from their count.
void TfrmMonitoreoDispositivos::relayout() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all this size is assumed, which gives up to 5 tiles per row and 3 visible
    // rows.
    const QSize size = screen ? screen->size() : QSize(1366, 768);
    m_layout = TileLayout(m_tiles.Count(), size.width(), size.height());
    m_grid->SetShape(m_layout.Columns, m_layout.Rows);
    m_gridArea->setFixedHeight(m_layout.GridHeight + 2);
    m_grid->update();
}

// The datasets are taken by position: terminals, latest punches, employees. Each is optional, so a
// shorter reply fills only what it has. Tiles start gray here, as LastEvent is set only by a later
// fetch or push.
void TfrmMonitoreoDispositivos::startReceived(protocol::TClientServerMessage& reply) {
    if (m_stopped) return;
    // Collected during the loop and posted at the end, when the tiles and both lists are complete.
    std::vector<std::pair<std::string, std::string>> fetches;  // punch, tile
    if (reply.DatasetCount() > 0) {
        protocol::MemTable& terminals = reply.Dataset(0);
        for (terminals.first(); !terminals.eof(); terminals.next()) {
            TEquipo& tile = m_tiles.Add(
                static_cast<int>(terminals.asInteger(0)), terminals.asString(1),
                static_cast<int>(terminals.asInteger(2)), fromWire(terminals.asString(3)));
            tile.Photo = m_defaultPhoto;
            // The last punch's key is the seventh column. A reply with fewer columns counts as
            // having none.
            const std::string last =
                terminals.fieldCount() > 6 ? terminals.asString(6) : std::string();
            // A terminal without punches shows an empty tile: nothing to ask.
            if (!QString::fromStdString(last).trimmed().isEmpty())
                fetches.emplace_back(last, tile.Key);
        }
    }
    relayout();
    if (reply.DatasetCount() > 1) {
        protocol::MemTable& latest = reply.Dataset(1);
        for (latest.first(); !latest.eof(); latest.next()) {
            if (m_events->topLevelItemCount() >= kMaxEventRows) break;
            // Rows keep the order in which they arrive. The insertion in eventReceived looks for
            // its place from the top, so it relies on the newest being first.
            auto* row = new QTreeWidgetItem(
                {fromWire(latest.asString(0)), eventText(FromWireDateTime(latest.asDateTime(1))),
                 CardText(latest.asInteger(2)), fromWire(latest.asString(3)),
                 fromWire(latest.asString(4))});
            // The punch's key, by which eventReceived recognises a punch that is already listed.
            row->setData(0, Qt::UserRole, QString::fromStdString(latest.asString(5)));
            // The full time is kept beside the text, because the text has no seconds and could not
            // order two punches of the same minute.
            row->setData(0, kPunchTimeRole, FromWireDateTime(latest.asDateTime(1)));
            m_events->addTopLevelItem(row);
        }
    }
    if (reply.DatasetCount() > 2) {
        protocol::MemTable& users = reply.Dataset(2);
        const QDate today = QDate::currentDate();
        for (users.first(); !users.eof(); users.next()) {
            // An employee without a terminal name is left out of the list. A later punch adds the
            // row.
            if (fromWire(users.asString(2)).trimmed().isEmpty()) continue;
            auto* row =
                new QTreeWidgetItem({fromWire(users.asString(0)),
                                     UsersTimeText(FromWireDateTime(users.asDateTime(1)), today),
                                     fromWire(users.asString(2))});
            // In this list the same role holds the employee's key, which userRow searches for.
            row->setData(0, Qt::UserRole, QString::fromStdString(users.asString(3)));
            row->setData(0, kPunchTimeRole, FromWireDateTime(users.asDateTime(1)));
            insertUser(row);
        }
    }
    m_grid->update();
    for (const auto& [punch, tile] : fetches) {
        // Queued calls run after this function has returned, so started is emitted before the
        // first fetch. With the window as context, Qt drops the calls still waiting when it is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this, punch, tile] { fetchEvent(punch, tile); }, Qt::QueuedConnection);
    }
    emit started();
}

void TfrmMonitoreoDispositivos::insertUser(QTreeWidgetItem* item) {
    // Kept in the order of the names, whatever their case.
    int at = 0;
    const int count = m_users->topLevelItemCount();
    // Equal names are passed over, so a new row goes after them: adding "ana" to Ana, Luis puts it
    // at position 1. This works only while the list is already sorted, so new rows should be added
    // through here.
    while (at < count && QString::compare(m_users->topLevelItem(at)->text(0), item->text(0),
                                          Qt::CaseInsensitive) <= 0)
        ++at;
    m_users->insertTopLevelItem(at, item);
}

// Searches by key and not by name, since two employees may have the same name. Null means the
// employee has no row yet.
QTreeWidgetItem* TfrmMonitoreoDispositivos::userRow(const std::string& employeeKey) const {
    const QString key = QString::fromStdString(employeeKey);
    for (int i = 0; i < m_users->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_users->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == key) return row;
    }
    return nullptr;
}

void TfrmMonitoreoDispositivos::fetchEvent(const std::string& punchKey,
                                           const std::string& tileKey) {
    TBaseClient* client = CurrentClient();
    // Checked again here because the call was queued and the window may have stopped in the
    // meantime.
    if (m_stopped || !client) return;
    protocol::TClientServerMessage& request = client->RequestMessage();
    request.Clear();
    // Both keys return with the request when the reply comes, and eventReceived reads them from
    // there. No separate record of pending fetches is needed.
    request.SetAsString("UUID", punchKey);
    request.SetAsString("DEV_UUID", tileKey);
    QPointer<TfrmMonitoreoDispositivos> self(this);
    client->QueryServerAsync(
        QueryOwner(this), "MULTI_CLOCK_MONITOR_EVENT", 10, false,
        [self](TQueryServerQueueItem&) {
            if (self && !self->m_stopped)
                ShowError(QString::fromUtf8(kMonitorEventFailedText), self);
        },
        [self](TQueryServerQueueItem& item) {
            if (self && !self->m_stopped) self->eventReceived(item.Request, item.Reply);
        });
}

void TfrmMonitoreoDispositivos::eventReceived(protocol::TClientServerMessage& request,
                                              protocol::TClientServerMessage& reply) {
    // May be null. The punch is then still listed and the employee's row updated, and only the
    // tile's part is skipped.
    TEquipo* tile = m_tiles.FindByKey(request.GetAsString("DEV_UUID"));
    const QString punchKey = QString::fromStdString(request.GetAsString("UUID"));
    const protocol::DateTime wireWhen = reply.GetAsDateTime("FECHA");
    // A punch the server could not find answers empty values: nothing to show.
    if (wireWhen.isZero() && reply.GetAsString("DEVICE_NAME").empty()) {
        // Emitted for an empty answer too, so whoever waits for this punch learns that its fetch
        // has ended.
        emit eventApplied(punchKey);
        return;
    }
    const QDateTime when = FromWireDateTime(wireWhen);
    // Punches may arrive out of time order (a terminal's backlog): what
    // shows the last punch of a terminal or an employee takes only a newer one.
    const bool newestOfTile = tile && (!tile->LastPunch.isValid() || when >= tile->LastPunch);
    // Moves only forward. If a push arrived at 10:05 for a punch made at 10:01, LastEvent stays
    // 10:05 while LastPunch becomes 10:01.
    if (tile && (!tile->LastEvent.isValid() || when > tile->LastEvent)) tile->LastEvent = when;
    if (newestOfTile) tile->LastPunch = when;

    // Each punch is listed once, in time order, the newest on top, at most
    // 100 rows.
    bool listed = false;
    for (int i = 0; i < m_events->topLevelItemCount() && !listed; ++i)
        listed = m_events->topLevelItem(i)->data(0, Qt::UserRole).toString() == punchKey;
    if (!listed) {
        auto* row = new QTreeWidgetItem({fromWire(reply.GetAsString("DEVICE_NAME")),
                                         eventText(when), CardText(reply.GetAsInteger("TARJETA")),
                                         fromWire(reply.GetAsString("EMPLEADO")),
                                         fromWire(reply.GetAsString("SECTOR"))});
        row->setData(0, Qt::UserRole, punchKey);
        row->setData(0, kPunchTimeRole, when);
        int at = 0;
        // Stops at the first row that is not newer, so a punch with an equal time goes above it.
        // With rows at 10:05, 10:03 and 10:01, a new 10:03 is inserted at position 1.
        while (at < m_events->topLevelItemCount() &&
               m_events->topLevelItem(at)->data(0, kPunchTimeRole).toDateTime() > when)
            ++at;
        m_events->insertTopLevelItem(at, row);
        // A punch older than all of a full list is inserted at the end and removed again at once.
        // Taking an item out hands its ownership to the caller, hence the delete.
        while (m_events->topLevelItemCount() > kMaxEventRows)
            delete m_events->takeTopLevelItem(kMaxEventRows);
    }

    const std::string employeeKey = reply.GetAsString("EMPLEADO_UUID");
    // A punch without an employee leaves the employee list alone, and the tile keeps the last
    // employee and photo it had.
    if (!QString::fromStdString(employeeKey).trimmed().isEmpty()) {
        const QString device = fromWire(reply.GetAsString("DEVICE_NAME"));
        const QString timeText = UsersTimeText(when, QDate::currentDate());
        if (QTreeWidgetItem* row = userRow(employeeKey)) {
            const QDateTime shown = row->data(0, kPunchTimeRole).toDateTime();
            // An older punch must not replace the time and terminal already shown in the
            // employee's row.
            if (!shown.isValid() || when >= shown) {
                row->setText(1, timeText);
                row->setText(2, device);
                row->setData(0, kPunchTimeRole, when);
            }
        } else {
            auto* added =
                new QTreeWidgetItem({fromWire(reply.GetAsString("EMPLEADO")), timeText, device});
            added->setData(0, Qt::UserRole, QString::fromStdString(employeeKey));
            added->setData(0, kPunchTimeRole, when);
            insertUser(added);
        }
        // Also guarantees that tile is not null, because newestOfTile is false without one.
        if (newestOfTile) {
            tile->Employee = fromWire(reply.GetAsString("EMPLEADO"));
            tile->EmployeeKey = employeeKey;
            QImage photo;
            if (reply.GetAsBoolean("TIENE_FOTO") && reply.StreamCount() > 0) {
                const std::string_view bytes = reply.Stream(0).view();
                photo.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
            }
            // Missing bytes and bytes that cannot be decoded both leave the image null and lead to
            // the default picture, so the previous employee's photo never stays beside a new name.
            tile->Photo = photo.isNull() ? m_defaultPhoto : photo;
        }
    }
    m_grid->update();
    emit eventApplied(punchKey);
}

void TfrmMonitoreoDispositivos::PunchPushed(protocol::TClientServerMessage& message) {
    if (m_stopped) return;
    // Any value other than T, an empty one included, ends the handling before the tile is touched.
    if (QString::fromStdString(message.GetAsString("REAL_ACCESS")).trimmed() != QLatin1String("T"))
        return;
    TEquipo* tile = m_tiles.FindByNumber(message.GetAsInteger("CLOCK_NUMBER"));
    if (!tile) return;
    // The arrival time by this machine's clock turns the tile green at once. The punch's own time
    // comes with the fetch.
    tile->LastEvent = QDateTime::currentDateTime();
    m_grid->update();
    const std::string punch = message.GetAsString("UUID");
    emit punchPushed(QString::fromStdString(punch));
    const std::string key = tile->Key;
    // Posted so that the request is built only after this handler has returned. The tile's key is
    // passed instead of its pointer, and the reply looks the tile up again.
    QMetaObject::invokeMethod(
        this, [this, punch, key] { fetchEvent(punch, key); }, Qt::QueuedConnection);
}

void TfrmMonitoreoDispositivos::InfoChangedPushed(protocol::TClientServerMessage& message) {
    if (m_stopped) return;
    // This push names the terminal by its key, unlike the punch push, which uses the clock number.
    TEquipo* tile = m_tiles.FindByKey(message.GetAsString("UUID"));
    if (!tile) return;
    const int interval = message.GetAsInteger("DOWNLOAD_INTERVAL");
    // Zero or less is ignored, because with such an interval no age could be under the limit and
    // the tile could never be green. An interval of 120 keeps it green for under 600 seconds.
    if (interval > 0) tile->DownloadInterval = interval;
}

void TfrmMonitoreoDispositivos::CopyCardNumber() {
    QTreeWidgetItem* row = m_events->currentItem();
    // The current row can remain current after it has been deselected, so the selection is checked
    // as well.
    if (!row || !row->isSelected()) return;
    QString card = row->text(2);
    card.remove(QLatin1Char('.'));
    QGuiApplication::clipboard()->setText(card);
}

}  // namespace client::terminals
