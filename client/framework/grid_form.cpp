/*
 * Builds the grid window in code and turns its keys and resizes into actions on its panels. The
 * constructor stacks the bars and panels, joins model, proxy and grid, and then lets
 * buildSidePanels wrap the finished grid area in a splitter and add the group box and column
 * chooser. Buttons, menus and function keys share the same QAction objects, found by object name,
 * so enabling or checking one takes effect in all three. Key presses on the grid and search box
 * and resizes of the detail panel pass through eventFilter first; the function keys arrive in
 * keyPressEvent. The height of the detail frame is worked out in one place, fitFramePanel, after
 * each event that can change it.
 */
#include "client/framework/grid_form.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "client/framework/contextual_actions.h"
#include "client/framework/control_object.h"
#include "client/framework/field_focus.h"
#include "client/framework/grid_column_chooser.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_filters.h"
#include "client/framework/grid_group_box.h"
#include "client/framework/grid_sort_proxy.h"
#include "client/framework/image_icons.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/nav_bar.h"

namespace client {

namespace {

// Names and icon names are read as Latin-1, captions and hints as UTF-8 because they hold accents.
// The last two members have defaults, so a row may end after checkable.
struct ButtonText {
    const char* name;
    const char* caption;
    const char* hint;
    bool checkable;
    const char* icon = nullptr;  // icon theme name
    bool iconOnly = false;       // the caption goes to the tool tip alone
};

// The exploration bar, in its order (nullptr: a separator).
const ButtonText kExplorationButtons[] = {
    {"TBTADD", "Agregar", "Agregar Registro (F3)", false, "list-add"},
    {"TBTMODIFY", "Modificar", "Modificar Registro (F2)", false, "document-properties"},
    {"TBTDELETE", "Borrar", "Borrar Registro", false, "edit-delete"},
    {nullptr, nullptr, nullptr, false},
    {"TBTDETAIL", "Detalle", "Ocultar/Mostrar Detalle", true},
    {"TBTGRID", "Grilla", "Ocultar/Mostrar Grilla", true},
    {"TBTMULTISELECT", "Selección múltiple", "Modo de Selección de múltiples líneas", true,
     "edit-select-all", true},
    {nullptr, nullptr, nullptr, false},
    {"TBTFIRST", "Primero", "Primer Registro", false, "go-first", true},
    {"TBTPREVIOUS", "Anterior", "Anterior Registro", false, "go-previous", true},
    {"TBTNEXT", "Siguiente", "Siguiente Registro", false, "go-next", true},
    {"TBTLAST", "Ultimo", "Ultimo Registro", false, "go-last", true},
    {nullptr, nullptr, nullptr, false},
    {"TBTREFRESH", "Refrescar", "Refrescar (F5)", false, "view-refresh", true},
    {"TBTPRINT", "Presentación Preliminar", "Presentación Preliminar", false,
     "document-print-preview", true},
    {"TBTEXPORTEXCEL", "Exportar a Excel", "Exportar a Excel", false, "x-office-spreadsheet", true},
    {"TBTAUDIT", "Auditoria", "Auditoria", true, "document-open-recent", true},
    {"TBTFILTERS", "Mostrar Filtros", "Mostrar Filtros", true, "edit-find", true},
    {nullptr, nullptr, nullptr, false},
    {"TBTCLOSE", "Cerrar", "Cerrar (Esc)", false, "window-close"},
};

// The owner becomes the action's parent, which is what lets findChild in pressAction and
// buildPopUps reach it by name. Two actions of the same name under one window would make that
// lookup ambiguous.
QAction* makeAction(QWidget* owner, const ButtonText& b) {
    auto* action = new QAction(QString::fromUtf8(b.caption), owner);
    action->setObjectName(QString::fromLatin1(b.name));
    action->setToolTip(QString::fromUtf8(b.hint));
    action->setCheckable(b.checkable);
    if (b.icon) action->setIcon(ThemeIcon(QString::fromLatin1(b.icon)));
    return action;
}

// Adds the action to the bar; a button marked icon-only shows its picture
// alone (the caption stays the action's text, for menus and tool tips).
void addToBar(QToolBar* bar, QAction* action, const ButtonText& b) {
    // The bar creates the button while adding the action, so widgetForAction has something to
    // return only after this call.
    bar->addAction(action);
    // An action whose icon came out null keeps the bar's style with text; a picture alone would
    // leave a blank button.
    if (!b.iconOnly || action->icon().isNull()) return;
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace

TFrmGrilla::TFrmGrilla(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("FrmGrilla"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    m_bar = new QToolBar(QStringLiteral("Exploracion"), this);
    m_bar->setObjectName(QStringLiteral("Exploracion"));
    m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_bar->setIconSize(QSize(16, 16));
    for (const ButtonText& b : kExplorationButtons) {
        if (!b.name) {
            m_bar->addSeparator();
            continue;
        }
        addToBar(m_bar, makeAction(this, b), b);
    }
    layout->addWidget(m_bar);

    auto* search = new QToolBar(QStringLiteral("Búsqueda"), this);
    search->setObjectName(QStringLiteral("Busqueda"));
    search->addWidget(new QLabel(QStringLiteral("Columna:"), search));
    m_findColumn = new QComboBox(search);
    m_findColumn->setObjectName(QStringLiteral("FIND_COLUMN"));
    m_findColumn->setToolTip(QStringLiteral("Columna en donde Buscar"));
    m_findColumn->setMinimumWidth(140);
    m_findColumn->addItem(QString::fromLatin1(kAllColumnsText));
    search->addWidget(m_findColumn);
    search->addWidget(new QLabel(QStringLiteral("Buscar:"), search));
    m_findKey = new QComboBox(search);
    m_findKey->setObjectName(QStringLiteral("FIND_KEY"));
    m_findKey->setEditable(true);
    // Without this, Enter in the editable combo would append the typed text to its list by itself.
    m_findKey->setInsertPolicy(QComboBox::NoInsert);
    m_findKey->setMinimumWidth(220);
    search->addWidget(m_findKey);
    search->addAction(makeAction(this, {"TBTFIND", "Buscar", "Buscar", false, "system-search"}));
    search->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    search->setIconSize(QSize(16, 16));
    // Kept as a member because buildSidePanels appends the two layout switches to this bar later.
    m_searchBar = search;
    layout->addWidget(search);

    m_filterPanel = new QWidget(this);
    m_filterPanel->setObjectName(QStringLiteral("FilterPanel"));
    m_filterPanel->hide();
    BuildFilterBar(m_filterPanel);
    layout->addWidget(m_filterPanel);

    m_detailPanel = new QSplitter(Qt::Vertical, this);
    m_detailPanel->setObjectName(QStringLiteral("DetailPanel"));
    m_panelGrilla = new QWidget(m_detailPanel);
    m_panelGrilla->setObjectName(QStringLiteral("PanelGrilla"));
    auto* gridLayout = new QVBoxLayout(m_panelGrilla);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableView(m_panelGrilla);
    m_grid->setObjectName(QStringLiteral("MainGrid"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers the view leaves F2 unhandled, so the key travels up to keyPressEvent,
    // where it means modify.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSortingEnabled(true);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->installEventFilter(this);
    // Both the combo and its inner line edit are watched, so a key is caught whichever of the two
    // it is delivered to.
    m_findKey->installEventFilter(this);
    if (QLineEdit* line = m_findKey->lineEdit()) line->installEventFilter(this);
    gridLayout->addWidget(m_grid);
    m_framePanel = new QScrollArea(m_detailPanel);
    m_framePanel->setObjectName(QStringLiteral("FramePanel"));
    m_framePanel->setWidgetResizable(true);
    m_framePanel->hide();
    m_detailPanel->addWidget(m_panelGrilla);
    m_detailPanel->addWidget(m_framePanel);
    layout->addWidget(m_detailPanel, 1);

    m_auditPanel = new QWidget(this);
    m_auditPanel->setObjectName(QStringLiteral("AuditPanel"));
    m_auditPanel->hide();
    layout->addWidget(m_auditPanel);

    m_model = new TMemTableModel(this);
    m_proxy = new TGridSortProxy(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(TMemTableModel::kSortRole);
    m_grid->setModel(m_proxy);
    // Column -1 clears the sort indicator, so the grid opens in the source's order and not sorted
    // by some column.
    m_grid->sortByColumn(-1, Qt::AscendingOrder);
    // This has to follow the steps above: it moves DetailPanel and the grid out of their layouts,
    // appends to the search bar, and creates a group box that reads the proxy's columns in its
    // constructor.
    buildSidePanels();
    resize(900, 600);
}

void TFrmGrilla::buildSidePanels() {
    // The navigation bar to the left of the grid and frame panels.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("NBASplitter"));
    // The splitter takes over DetailPanel's slot in the window's layout, stretch included. This
    // must come before DetailPanel is added to the splitter, since that changes its parent and
    // takes it out of the layout, leaving nothing to replace.
    layout()->replaceWidget(m_detailPanel, splitter);
    m_navBar = new TNavBar(splitter);
    splitter->addWidget(m_navBar);
    splitter->addWidget(m_detailPanel);
    // The bar as wide as its items need (its minimum grows with them), the
    // panels the rest.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The user can narrow the navigation bar down to its minimum but cannot drag it shut.
    splitter->setCollapsible(0, false);
    // DetailPanel now takes its size from the splitter, after the window's
    // own resize: the frame panel is fitted when DetailPanel has its size.
    m_detailPanel->installEventFilter(this);

    // Hidden at first, in step with its switch below, which starts unchecked.
    m_groupBox = new TGridGroupBox(SortProxy(), m_grid, m_panelGrilla);
    m_groupBox->hide();
    static_cast<QVBoxLayout*>(m_panelGrilla->layout())->insertWidget(0, m_groupBox);
    // The column chooser sits to the right of the grid.
    auto* gridRow = new QWidget(m_panelGrilla);
    auto* rowLayout = new QHBoxLayout(gridRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // Same order as with the splitter: the new row takes the grid's slot while the grid is still
    // in it, then the grid moves into the row.
    m_panelGrilla->layout()->replaceWidget(m_grid, gridRow);
    rowLayout->addWidget(m_grid, 1);
    m_columnChooser = new TGridColumnChooser(m_grid, gridRow);
    rowLayout->addWidget(m_columnChooser);

    // The two switches of the grid's own layout sit at the end of the search
    // row, where they never go into the exploration bar's overflow.
    auto* groupBox =
        makeAction(this, {"mnuShowGroupBox", "Mostrar/Ocultar barra de agrupación",
                          "Mostrar/Ocultar barra de agrupación", true, "view-sort-ascending"});
    auto* chooser = makeAction(this, {"mnuConfigurarGrilla", "Mostrar/Ocultar columnas",
                                      "Mostrar/Ocultar columnas", true, "format-justify-fill"});
    // An empty widget that expands takes the free width and so pushes the two switches to the
    // right end.
    auto* spacer = new QWidget(m_searchBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_searchBar->addWidget(spacer);
    m_searchBar->addAction(groupBox);
    m_searchBar->addAction(chooser);
    // The panels follow toggled, not triggered, so a setChecked from code moves them as a click
    // does. The chooser's closed signal relies on this: it unchecks the action, and unchecking
    // hides the panel and keeps the button in step.
    connect(groupBox, &QAction::toggled, m_groupBox, &QWidget::setVisible);
    connect(chooser, &QAction::toggled, m_columnChooser, &QWidget::setVisible);
    connect(m_columnChooser, &TGridColumnChooser::closed, chooser,
            [chooser] { chooser->setChecked(false); });
    buildPopUps(groupBox, chooser);
}

// Both menus reuse existing actions instead of creating twins, so an item shows the same checked
// and enabled state as its button and runs the same handlers. The one action made here is the
// width fitting.
void TFrmGrilla::buildPopUps(QAction* groupBox, QAction* chooser) {
    // The header's menu: the column chooser, the group box and the widths.
    auto* headerMenu = new QMenu(this);
    headerMenu->setObjectName(QStringLiteral("HeaderPopUp"));
    headerMenu->addAction(chooser);
    headerMenu->addAction(groupBox);
    headerMenu->addSeparator();
    auto* fit = headerMenu->addAction(QStringLiteral("Autoajustar Ancho (todas las columnas)"));
    fit->setObjectName(QStringLiteral("mnuBestFitAll"));
    connect(fit, &QAction::triggered, this, [this] {
        // The flags are built when the item is chosen, one per header section at that moment, so
        // columns that came after the window was built are fitted too.
        FitGridColumns(*m_grid, std::vector<bool>(m_grid->horizontalHeader()->count(), true));
    });
    QHeaderView* header = m_grid->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, headerMenu,
            [headerMenu, header](const QPoint& at) { headerMenu->popup(header->mapToGlobal(at)); });

    // The grid's own menu: the row commands; contextual actions add theirs.
    auto* rowMenu = new QMenu(this);
    rowMenu->setObjectName(QString::fromLatin1(kActionPopUpName));
    // The actions are looked up among the window's children, so the exploration bar must be filled
    // by now. A name without an action is left out of the menu.
    for (const char* name :
         {"TBTADD", "TBTMODIFY", "TBTDELETE", "", "TBTREFRESH", "TBTPRINT", "TBTEXPORTEXCEL"}) {
        if (!*name) {
            rowMenu->addSeparator();
        } else if (auto* action = findChild<QAction*>(QString::fromLatin1(name))) {
            rowMenu->addAction(action);
        }
    }
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in its viewport's coordinates; mapping it from the grid
    // itself would shift the menu by the height of the column header.
    connect(
        m_grid, &QWidget::customContextMenuRequested, rowMenu,
        [this, rowMenu](const QPoint& at) { rowMenu->popup(m_grid->viewport()->mapToGlobal(at)); });
}

// Returning true swallows the event, which happens only for keys that gridKey or searchBoxKey has
// handled. A resize is merely observed and goes on to the base class.
bool TFrmGrilla::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_detailPanel && event->type() == QEvent::Resize) fitFramePanel();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_grid && gridKey(key)) return true;
        if ((watched == m_findKey || watched == m_findKey->lineEdit()) && searchBoxKey(key))
            return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

// Keypad Enter carries KeypadModifier, so that bit is masked out before testing for modifiers;
// Enter with Shift, Ctrl or Alt stays with the grid. Without a current row the key is declined as
// well. A handled key does not reach the view, whose own handling would also emit activated.
bool TFrmGrilla::gridKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    if (!m_grid->currentIndex().isValid()) return false;
    emit enterOnGrid();
    return true;
}

bool TFrmGrilla::searchBoxKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            break;
        default:
            return false;
    }
    // Alt+Down opens the box's own list; an empty grid leaves the box its keys.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    // While the combo's list is open the arrows must walk that list, and a hidden grid could not
    // take the focus.
    if (m_findKey->view()->isVisible() || !m_grid->isVisible() || m_proxy->rowCount() == 0)
        return false;
    m_grid->setFocus(Qt::OtherFocusReason);
    // The same press should already move the row, so a copy is sent to the grid after the focus.
    // It passes through eventFilter again, where gridKey declines arrow and page keys and the view
    // handles it.
    QKeyEvent moved(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
    QCoreApplication::sendEvent(m_grid, &moved);
    return true;
}

void TFrmGrilla::FocusSearchBoxSoon() {
    // With the window as context object, the call is dropped if the window is destroyed before the
    // timer fires.
    QTimer::singleShot(0, this, [this] { FocusField(m_findKey); });
}

// The cast is unchecked: it holds because the constructor stores a TGridSortProxy in m_proxy. Code
// that puts another proxy there must change this too.
TGridSortProxy* TFrmGrilla::SortProxy() const {
    return static_cast<TGridSortProxy*>(m_proxy);
}

void TFrmGrilla::PlaceFrame(QWidget* frame) {
    // The scroll area takes ownership of the frame and deletes the one it held, so pointers to the
    // earlier frame are dead after this call.
    m_framePanel->setWidget(frame);
    m_framePanel->show();
    // Fitting comes after show, because fitFramePanel returns at once while the panel is hidden.
    fitFramePanel();
}

// Shares DetailPanel's height between grid and frame. In a window 600 high the limit is 240: a
// frame hinting 150 gets 154, one hinting 300 gets 240. If DetailPanel is 500 high, the first case
// gives sizes of 346 and 154.
void TFrmGrilla::fitFramePanel() {
    QWidget* frame = m_framePanel->widget();
    // With one of the two hidden there is nothing to share. isHidden tells whether a widget was
    // hidden explicitly, so the test also works before the window is shown, when isVisible would
    // still be false.
    if (!frame || m_framePanel->isHidden() || m_panelGrilla->isHidden()) return;
    const int total = m_detailPanel->height();
    const int limit = static_cast<int>(std::lround(height() * 2.0 / 5.0));
    const int wanted = std::min(frame->sizeHint().height() + 4, limit);
    // The lower bound keeps the grid's share from going negative while DetailPanel is still lower
    // than the frame's share.
    m_detailPanel->setSizes({std::max(total - wanted, 0), wanted});
}

void TFrmGrilla::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    fitFramePanel();
}

// Without a frame the call does nothing, so an empty panel is not shown. A refused call gives no
// sign; the caller can read the outcome from FramePanel().
void TFrmGrilla::SetDetailVisible(bool visible) {
    if (!m_framePanel->widget()) return;
    if (!visible && m_panelGrilla->isHidden()) return;  // never both hidden
    m_framePanel->setVisible(visible);
}

// The frame panel starts hidden, so the grid cannot be hidden until PlaceFrame has shown a frame.
void TFrmGrilla::SetGridVisible(bool visible) {
    if (!visible && m_framePanel->isHidden()) return;
    m_panelGrilla->setVisible(visible);
}

// A key does what a click on the button would: nothing if the action is disabled or hidden, and a
// toggle if it is checkable.
void TFrmGrilla::pressAction(const char* name) {
    auto* action = findChild<QAction*>(QString::fromLatin1(name));
    if (action && action->isEnabled() && action->isVisible()) action->trigger();
}

void TFrmGrilla::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F3:
            pressAction("TBTADD");
            break;
        case Qt::Key_F2:
            pressAction("TBTMODIFY");
            break;
        case Qt::Key_F5:
            pressAction("TBTREFRESH");
            break;
        case Qt::Key_Escape:
            pressAction("TBTCLOSE");
            break;
        default:
            TBaseForm::keyPressEvent(event);
            return;
    }
    // Accepted even when pressAction found its action disabled, so that the key does not travel on
    // to a parent widget.
    event->accept();
}

}  // namespace client
