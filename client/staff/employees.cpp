/*
 * Builds the employee window with its photo, phones, addresses and schedule changes, and the
 * window of employee groups with its member list. A frame function creates named controls, the
 * controller's constructor declares fields of the same names, and the handlers find controls by
 * those names. Detail lists live in cache tables that are opened on first use; a handler hides the
 * list, changes the table, shows it again and sets Modified. The schedule-change dialog only
 * collects and checks values, and the employee controller writes them into the row.
 */
#include "client/staff/employees.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/control_object_detail_find.h"
#include "client/framework/control_object_params.h"
#include "client/framework/date_edit.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/image_icons.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/text_limit.h"
#include "client/framework/time_edit.h"
#include "client/framework/window_openers.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/session/sys_config.h"
#include "client/staff/persons_data.h"
#include "client/staff/schedule_kinds.h"
#include "client/staff/staff_catalogues.h"
#include "client/staff/table_declaration.h"
#include "protocol/ascii.h"
#include "protocol/identifiers.h"

namespace client::staff {

namespace {

// The photo's box at its full size; a panel that shows less of the frame
// (the grid window's detail panel, a low screen) gets a smaller box of the
// same proportions, down to kLeastPhotoHeight, so that the whole picture
// and its buttons stay in the part of the frame that is shown.
constexpr int kPhotoWidth = 180;
// With kPhotoWidth this sets the box's proportion of 180 to 220, which fit() keeps at smaller
// heights.
constexpr int kPhotoHeight = 220;
constexpr int kLeastPhotoHeight = 80;

// Sizes the photo's box to the height of the scrolled panel the frame is
// shown in (none: full size), whenever the panel is resized or the frame
// moves into one.
class PhotoInView final : public QObject {
  public:
    // The frame is the parent, so this object is freed with it. The first fit() knows no viewport
    // yet and gives the full size; a later ParentChange or Show event of the frame looks for the
    // scroll area.
    PhotoInView(QWidget* frame, QWidget* photo, QWidget* button)
        : QObject(frame), m_frame(frame), m_photo(photo), m_button(button) {
        frame->installEventFilter(this);
        fit();
    }

  protected:
    // Two widgets are watched: the frame for a new parent or being shown, when the scroll area
    // around it may be another one, and the viewport for its resizes.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == m_frame && (type == QEvent::ParentChange || type == QEvent::Show)) {
            watchViewport();
            fit();
        } else if (watched == m_viewport && type == QEvent::Resize) {
            fit();
        }
        // False lets the watched widget handle the event as usual.
        return false;
    }

  private:
    void watchViewport() {
        QWidget* viewport = nullptr;
        // Climbs the parents and stops at the nearest scroll area; with none, viewport stays null
        // and the photo gets its full size.
        for (QWidget* w = m_frame->parentWidget(); w && !viewport; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) viewport = area->viewport();
        if (viewport == m_viewport) return;
        // The filter moves from the old viewport to the new one, so resizing a panel the frame has
        // left no longer sizes the photo.
        if (m_viewport) m_viewport->removeEventFilter(this);
        m_viewport = viewport;
        if (m_viewport) m_viewport->installEventFilter(this);
    }
    void fit() {
        int height = kPhotoHeight;
        if (m_viewport) {
            // Above the box the frame's margin; below it the buttons, the
            // column's spacing and the frame's margin.
            const QMargins margins = m_frame->layout()->contentsMargins();
            // A layout can report a spacing of -1 when the style has no single value; that would
            // enlarge the box, so it counts as 0.
            const int spacing = std::max(m_frame->layout()->spacing(), 0);
            const int around =
                margins.top() + margins.bottom() + m_button->sizeHint().height() + 2 * spacing;
            // With a viewport 200 high, margins of 9 and 9, a button of 24 and a spacing of 6, 54
            // is taken off and the height is 146. A very low panel still gets 80, a tall one no
            // more than 220.
            height = std::clamp(m_viewport->height() - around, kLeastPhotoHeight, kPhotoHeight);
        }
        // Adding half the divisor first rounds the integer division to the nearest pixel: height
        // 146 gives (26280 + 110) / 220 = 119, and the full 220 gives 180.
        const int width = (height * kPhotoWidth + kPhotoHeight / 2) / kPhotoHeight;
        // An unchanged size is left alone, which spares a new layout pass for resizes that do not
        // affect the photo.
        if (m_photo->size() != QSize(width, height)) m_photo->setFixedSize(width, height);
    }

    QWidget* m_frame;
    QWidget* m_photo;
    QWidget* m_button;
    QWidget* m_viewport = nullptr;
};

using field_flags::kDisplay;
using field_flags::kEditable;

// These values index both the detail cache's items and kGrids, so their order must stay that of
// the AddDetailCacheItem calls in the constructor: phones 0, addresses 1, schedule changes 2.
enum Item { kPhones, kAddresses, kHourChanges };
constexpr const char* kGrids[] = {"PERSON_PHONES", "PERSON_ADDRESS", "HOURS_CHANGES"};
// Positions of the lookups in the order of the constructor's AddFindItem calls; a call inserted
// between them shifts the rest and sends FindItemAction to the wrong window.
enum Lookup { kPerson, kSector, kScheduleKind, kIdentificationKind };
constexpr int kReportDays = 30;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// An absent column or a null cell gives today, so a date control filled from here starts at a
// usable date.
QDate dateOf(const protocol::MemTable& t, size_t row, const char* column) {
    const int f = t.fieldIndex(column);
    if (f < 0 || t.isNull(row, f)) return QDate::currentDate();
    return FromWireDate(protocol::DateTime::fromDays(t.cellAsFloat(row, f)));
}

// An absent column or a null cell gives empty text. Schedule names pass through here both for the
// dialog's combo and for the row being edited, so findText compares texts that were trimmed alike.
QString textOf(const protocol::MemTable& t, size_t row, const char* column) {
    const int f = t.fieldIndex(column);
    if (f < 0 || t.isNull(row, f)) return {};
    return fromWire(protocol::trimWhitespace(t.cellAsString(row, f)));
}

// The object name is how ControlByName finds the grid later. The model's parent is the view, so it
// is freed with it. Cells are not edited in place; changes go through the buttons and double
// clicks.
QTableView* detailGrid(QWidget* parent, const char* name, std::vector<TGridColumn> columns) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    auto* model = new TMemTableModel(view);
    model->SetColumns(std::move(columns));
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->setVisible(false);
    return view;
}

// A page with a row of add/modify/delete buttons over its grid.
void detailPage(QTabWidget* pages, const QString& caption, const char* grid,
                std::vector<TGridColumn> columns, const char* prefix) {
    auto* page = new QWidget(pages);
    auto* layout = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    // Button names are the action plus the page's prefix: TBTADD with PHONE gives TBTADDPHONE, the
    // name that PrepareForm enables and FrameCreated connects. An image of 0 means no icon, as for
    // the delete button.
    for (auto [action, text, image] :
         {std::tuple{"TBTADD", "Agregar", 1}, std::tuple{"TBTEDIT", "Modificar", 2},
          std::tuple{"TBTDELETE", "Eliminar", 0}}) {
        auto* button = new QToolButton(page);
        button->setObjectName(QString::fromLatin1(action) + QString::fromLatin1(prefix));
        button->setText(u(text));
        button->setToolTip(u(text));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (image) ApplyImageIcon(button, image);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(detailGrid(page, grid, std::move(columns)), 1);
    pages->addTab(page, caption);
}

// Puts the two controls of one moment side by side; each keeps its own object name, because date
// and time are declared as separate fields.
QWidget* dateAndTime(QWidget* parent, const char* date, const char* time) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* d = new TDateEdit(holder);
    d->setObjectName(QString::fromLatin1(date));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    row->addWidget(d);
    auto* t = new TTimeEdit(holder);
    t->setObjectName(QString::fromLatin1(time));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    row->addWidget(t);
    // As wide as a date and a time; the row's rest stays empty.
    row->addStretch(1);
    return holder;
}

}  // namespace

QString PictureFileFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return u("Imágenes (%1);;Todos los Archivos (*)").arg(patterns.join(QLatin1Char(' ')));
}

const TFrameClass TFrmDetalleEMPLOYEES{
    "TFrmDetalleEMPLOYEES", [](QWidget* parent) -> QWidget* {
        auto* frame = new QWidget(parent);
        frame->setObjectName(QStringLiteral("TFrmDetalleEMPLOYEES"));
        auto* column = new QVBoxLayout(frame);
        auto* top = new QHBoxLayout;
        column->addLayout(top);

        TFrameBuilder b(frame, "EmployeeData");
        // Kept to add rows made of two controls, such as the paired date and time. It relies on
        // the builder's frame having a form layout; with another layout the cast gives null.
        auto* form = qobject_cast<QFormLayout*>(b.Frame()->layout());
        // The length limits here repeat those of the fields declared in the constructor (NAME 50,
        // CODE 10, identification number 20, EMAIL 100); change both together.
        b.AddLookup("NAME", u("Nombre:"))->setMaxLength(50);
        b.AddEdit("CODE", u("Codigo:"))->setMaxLength(10);
        b.AddLookup("IDENTIFICATION_KIND_DESC", u("Documento - Tipo:"));
        b.AddEdit("IDENTIFICATION_KIND_VALUE", u("Número:"))->setMaxLength(20);
        b.AddEdit("EMAIL", u("E-MAIL:"))->setMaxLength(100);
        QSpinBox* card = b.AddSpin("CARD_NUMBER", u("Numero de enrolamiento:"));
        card->setRange(0, 999999999);
        card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        card->setMinimumWidth(140);
        // The caption gets a name so that PrepareForm can find it and replace its text.
        if (QWidget* label = form->labelForField(card))
            label->setObjectName(QStringLiteral("lblCardNumber"));
        b.AddLookup("EMPLOYEE_SECTOR_DESC", u("Sector:"));
        b.AddLookup("EMPLOYEE_HOURS_KIND_DESC", u("Tipo de Horario:"));
        form->addRow(u("Valida desde:"),
                     dateAndTime(b.Frame(), "VALIDITY_BEGIN_DATE", "VALIDITY_BEGIN_TIME"));
        form->addRow(u("Hasta:"), dateAndTime(b.Frame(), "VALIDITY_END_DATE", "VALIDITY_END_TIME"));
        // The file number is a number field: the framework takes digits only.
        b.AddEdit("EMPLOYEE_FILE", u("Legajo:"));
        QCheckBox* door = b.AddCheck("ENABLE_DOOR_OPEN");
        door->setText(u("Habilitar apertura de puerta"));
        // Hidden as built; PrepareForm makes it visible, so a frame used without that call does
        // not show it.
        door->setVisible(false);
        b.AddCheck("EMPLOYEE_DISABLED")->setText(u("Dado de baja"));
        top->addWidget(b.Frame(), 1);

        // The photo, shown whole and as large as its box allows.
        auto* photoColumn = new QVBoxLayout;
        auto* photo = new TPictureBox(frame);
        photo->setObjectName(QStringLiteral("EMPLOYEE_IMAGE"));
        photo->setFixedSize(kPhotoWidth, kPhotoHeight);
        photo->setContextMenuPolicy(Qt::NoContextMenu);  // the buttons below do it
        photo->setToolTip(u("Foto"));
        photoColumn->addWidget(photo);
        auto* photoButtons = new QHBoxLayout;
        for (auto [name, caption, hint] :
             {std::tuple{"TBTOPENPHOTO", "&Abrir", "Abrir imagen"},
              std::tuple{"TBTCLEARPHOTO", "Quitar", "Quitar imagen"}}) {
            // The frame is given as parent at once, so the findChild calls below can find the
            // button by name before the layouts are finished.
            auto* button = new QPushButton(u(caption), frame);
            button->setObjectName(QString::fromLatin1(name));
            button->setToolTip(u(hint));
            button->setAutoDefault(false);
            photoButtons->addWidget(button);
        }
        ApplyImageIcon(frame->findChild<QPushButton*>(QStringLiteral("TBTOPENPHOTO")), 1);
        photoColumn->addLayout(photoButtons);
        photoColumn->addStretch(1);
        top->addLayout(photoColumn);
        // Not stored anywhere, since the frame owns it. It comes after the buttons because it
        // needs the height of the open button, and the search by name would give null any earlier.
        new PhotoInView(frame, photo,
                        frame->findChild<QPushButton*>(QStringLiteral("TBTOPENPHOTO")));

        auto* pages = new QTabWidget(frame);
        pages->setObjectName(QStringLiteral("EmployeePages"));
        pages->setMinimumHeight(190);
        // The grid names of the three pages are the cache item names declared in the constructor,
        // and the column names are those of the rows in the tables behind them; a column renamed
        // on one side shows nothing of the other.
        detailPage(pages, u("Cambios de Horarios"), "HOURS_CHANGES",
                   {{"SUBJECT", u("Motivo")},
                    {"EMPLOYEE_HOURS_KIND_DESC", u("Tipo Horario")},
                    {"DATE_FROM", u("Desde"), TFieldKind::Date},
                    {"DATE_TO", u("Hasta"), TFieldKind::Date}},
                   "HOURCHANGE");
        detailPage(pages, u("Telefonos"), "PERSON_PHONES",
                   {{"KIND_DESC", u("Tipo")},
                    {"NUMBER", u("Numero")},
                    {"INTERNAL", u("Interno")},
                    {"PHONE_TYPE", u("Rol")}},
                   "PHONE");
        detailPage(pages, u("Direcciones"), "PERSON_ADDRESS",
                   {{"KIND_DESC", u("Tipo")},
                    {"ROAD_NAME", u("Calle")},
                    {"ADDRESS_NUMBER", u("Numero"), TFieldKind::Integer},
                    {"ADDRESS_DETAIL", u("Detalle")},
                    {"CITY_NAME", u("Ciudad")},
                    {"DISTRICT_NAME", u("Partido")},
                    {"STATE_NAME", u("Provincia")},
                    {"COUNTRY_NAME", u("Pais")},
                    {"ZIP", u("CP")},
                    {"ADDRESS_TYPE", u("Rol")}},
                   "ADDRESS");
        auto* notes = new QPlainTextEdit(pages);
        notes->setObjectName(QStringLiteral("OBSERVATION"));
        notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pages->addTab(notes, u("Observaciones"));
        column->addWidget(pages, 1);
        return frame;
    }};

TControlObjectEMPLOYEES::TControlObjectEMPLOYEES() : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEES", "SI_EMPLOYEES", "Empleados", "Modificar empleado",
                         "Agregar empleado", 1240, &TFrmDetalleEMPLOYEES});
    ImageIndex = 55;
    RequireOrder({"VALIDITY_BEGIN_DATE", "VALIDITY_BEGIN_TIME", "VALIDITY_END_DATE",
                  "VALIDITY_END_TIME", "Valida desde", "Hasta"});
    // The attendance report of the last 30 days is offered with the others.
    Behaviour = behaviour::kAddObservation | behaviour::kAddAccess | behaviour::kEmployeeAccesses |
                behaviour::kEmployeeObservations;
    // An employee comes once per active card: each row is its card's, the
    // modify window edits the card of the row it was opened on, and a card
    // saved in the card window shows in its employee's rows at once.
    RowKeyField = "CARD_UUID";
    RowSources = {{"EMPLOYEE_CARDS_ADD", "EMPLOYEE_UUID"},
                  {"EMPLOYEE_CARDS_UPDATE", "EMPLOYEE_UUID"},
                  {"EMPLOYEE_CARDS_DELETE", ""}};
    AddField("NAME", "Nombre", {}, 0, "B.NAME", kEditable, 50, TFieldKind::Text);
    Require("NAME");
    AddField("CODE", "Codigo", {}, 0, "B.CODE", kEditable, 10, TFieldKind::Text);
    AddField("EMPLOYEE_FILE", "Legajo", {}, 0, "A.EMPLOYEE_FILE", kEditable, 9,
             TFieldKind::Integer);
    AddKeyField("IDENTIFICATION_KIND_UUID");
    AddField("IDENTIFICATION_KIND_DESC", "Tipo de ID", {}, 0, "K.DESCRIPTION", kDisplay, 50,
             TFieldKind::Text);
    // Has neither a display nor an edit flag. Both the person lookup and the identification kind
    // lookup refill it, so the mask stays that of the chosen kind.
    AddField("IDENTIFICATION_KIND_MASK", "", "IDENTIFICATION_KIND_VALUE", 1, "K.MASK", 0, 10,
             TFieldKind::Text);
    AddField("IDENTIFICATION_KIND_VALUE", "ID", {}, 0, "B.IDENTIFICATION_KIND_VALUE", kEditable, 20,
             TFieldKind::Text);
    AddField("EMAIL", "EMAIL", {}, 0, "B.EMAIL", kEditable, 100, TFieldKind::Text);
    AddField("CARD_NUMBER", "Numero de enrolamiento", {}, 0, "N.CARD_NUMBER", kEditable, 0,
             TFieldKind::Integer);
    // One column is split over two fields: this date and the time below both map to
    // N.VALIDITY_BEGIN, as the two end fields map to N.VALIDITY_END.
    AddField("VALIDITY_BEGIN_DATE", "Fecha validación", {}, 0, "N.VALIDITY_BEGIN", kEditable, 0,
             TFieldKind::Date);
    AddField("VALIDITY_BEGIN_TIME", "Hora validación", {}, 0, "N.VALIDITY_BEGIN", kEditable, 0,
             TFieldKind::Time);
    AddField("VALIDITY_END_DATE", "Fecha vencimiento", {}, 0, "N.VALIDITY_END", kEditable, 0,
             TFieldKind::Date);
    AddField("VALIDITY_END_TIME", "Hora vencimiento", {}, 0, "N.VALIDITY_END", kEditable, 0,
             TFieldKind::Time);
    AddKeyField("EMPLOYEE_SECTOR_UUID");
    AddField("EMPLOYEE_SECTOR_DESC", "Sector", {}, 0, "L.DESCRIPTION", kEditable, 100,
             TFieldKind::Text);
    AddKeyField("EMPLOYEE_HOURS_KIND_UUID");
    AddField("EMPLOYEE_HOURS_KIND_DESC", "Tipo de horario", {}, 0, "M.DESCRIPTION", kEditable, 100,
             TFieldKind::Text);
    AddMemoField("OBSERVATION", "Observaciones", 0, false);
    AddImageField("EMPLOYEE_IMAGE", "Foto", 1);
    AddField("ENABLE_DOOR_OPEN", "Habilitar apertura de puerta", {}, 0, "A.ENABLE_DOOR_OPEN",
             kEditable, 0, TFieldKind::Boolean);
    AddField("EMPLOYEE_DISABLED", "Dado de baja", {}, 0, "A.EMPLOYEE_DISABLED", kEditable, 0,
             TFieldKind::Boolean);

    // A typed name that matches no person is a new person: no search.
    AddFindItem(
        "PERSONS_INFO", "PERSONS_SEARCH", {}, 0, nullptr, nullptr,
        {"UUID", "NAME", "CODE", "EMAIL", "IDENTIFICATION_KIND_UUID", "IDENTIFICATION_KIND_DESC",
         "IDENTIFICATION_KIND_MASK", "IDENTIFICATION_KIND_VALUE"},
        {"UUID", "NAME", "CODE", "EMAIL", "IDENTIFICATION_KIND_UUID", "IDENTIFICATION_KIND_DESC",
         "IDENTIFICATION_KIND_MASK", "IDENTIFICATION_KIND_VALUE"},
        "NAME");
    // This lookup and the schedule kind register a frame and a class, so FindItemAction can leave
    // them to the framework; the person and identification kind lookups pass null and are opened
    // by FindItemAction itself.
    AddFindItem("SECTORS_INFO", "SECTORS_SEARCH", {}, 1, &TFrmDetalleSECTOR,
                &ClassOf<TControlObjectSECTOR>(), {"UUID", "DESCRIPTION"},
                {"EMPLOYEE_SECTOR_UUID", "EMPLOYEE_SECTOR_DESC"}, "EMPLOYEE_SECTOR_DESC");
    AddFindItem("TIPO_HORARIO_INFO", "TIPO_HORARIO_SEARCH", {}, 1, &TFrmDetalleTipoHorario,
                &ClassOf<TControlObjectTipoHorario>(), {"UUID", "DESCRIPTION"},
                {"EMPLOYEE_HOURS_KIND_UUID", "EMPLOYEE_HOURS_KIND_DESC"},
                "EMPLOYEE_HOURS_KIND_DESC");
    AddFindItem(
        "IDENTIFICATION_KINDS_INFO", "IDENTIFICATION_KINDS_SEARCH", {}, 1, nullptr, nullptr,
        {"UUID", "DESCRIPTION", "MASK"},
        {"IDENTIFICATION_KIND_UUID", "IDENTIFICATION_KIND_DESC", "IDENTIFICATION_KIND_MASK"},
        "IDENTIFICATION_KIND_DESC");

    ShowEmptyTimesAsMidnight(*this);
    AddDetailCache("DETAIL_CACHE", "PERSON_UUID", "EMPLOYEES_DETAIL_INFO");
    // The order of these three calls must match the Item enum, because Phones(), Addresses() and
    // HourChanges() take their item by that index.
    AddDetailCacheItem("PERSON_PHONES", "EMPLOYEES_DETAIL_INFO", 1, "CACHE_PHONE", 0, false);
    AddDetailCacheItem("PERSON_ADDRESS", "EMPLOYEES_DETAIL_INFO", 1, "CACHE_ADDRESS", 1, false);
    AddDetailCacheItem("HOURS_CHANGES", "EMPLOYEES_DETAIL_INFO", 1, "CACHE_HOURS_CHANGES", 2,
                       false);
}

// Process-wide hook kept in a static and set through the returned reference. While it holds a
// function, the open-photo button asks that function for the path in place of the file dialog; an
// empty path from it counts as cancelled.
std::function<QString()>& TControlObjectEMPLOYEES::PictureChooser() {
    static std::function<QString()> chooser;
    return chooser;
}

// The table belongs to the cache item and is handed out by reference, after OpenPhoneRows has had
// it, so callers go through here and not straight to Target.
protocol::MemTable& TControlObjectEMPLOYEES::Phones() {
    protocol::MemTable& t = DetailCaches.front()->Items()[kPhones]->Target;
    OpenPhoneRows(t);
    return t;
}

protocol::MemTable& TControlObjectEMPLOYEES::Addresses() {
    protocol::MemTable& t = DetailCaches.front()->Items()[kAddresses]->Target;
    OpenAddressRows(t);
    return t;
}

protocol::MemTable& TControlObjectEMPLOYEES::HourChanges() {
    protocol::MemTable& t = DetailCaches.front()->Items()[kHourChanges]->Target;
    // Columns are defined only while the table is closed; an open table keeps its layout and rows.
    // The 100 of SUBJECT is also the limit the schedule-change dialog puts on its text, so change
    // both together.
    if (!t.active()) {
        t.clearFieldDefs();
        t.addFieldDef({"UUID", protocol::FieldType::String, 22});
        t.addFieldDef({"CHANGE_SESSION", protocol::FieldType::String, 22});
        t.addFieldDef({"CHANGE_TIMESTAMP", protocol::FieldType::DateTime, 0});
        t.addFieldDef({"SUBJECT", protocol::FieldType::String, 100});
        t.addFieldDef({"DATE_FROM", protocol::FieldType::Date, 0});
        t.addFieldDef({"DATE_TO", protocol::FieldType::Date, 0});
        t.addFieldDef({"EMPLOYEE_HOURS_KIND_UUID", protocol::FieldType::String, 22});
        t.addFieldDef({"EMPLOYEE_HOURS_KIND_DESC", protocol::FieldType::String, 50});
        t.addFieldDef({"EMPLOYEE_UUID", protocol::FieldType::String, 22});
        t.open();
    }
    return t;
}

void TControlObjectEMPLOYEES::PrepareForm() {
    // The base part goes first; the captions, visibility and enabled states set below then have
    // the last word.
    TControlObject::PrepareForm();
    if (auto* label = qobject_cast<QLabel*>(ControlByName("lblCardNumber")))
        label->setText(u("Número de enrolamiento (ID):"));
    if (QWidget* door = ControlByName("ENABLE_DOOR_OPEN")) door->setVisible(true);
    // The photo and detail buttons work while a record is being added or modified; in any other
    // mode they stay in view but disabled, so the window can be used just to look.
    const bool editing = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify;
    for (const char* name :
         {"TBTOPENPHOTO", "TBTCLEARPHOTO", "TBTADDHOURCHANGE", "TBTEDITHOURCHANGE",
          "TBTDELETEHOURCHANGE", "TBTADDPHONE", "TBTEDITPHONE", "TBTDELETEPHONE", "TBTADDADDRESS",
          "TBTEDITADDRESS", "TBTDELETEADDRESS"}) {
        if (QWidget* button = ControlByName(name)) button->setEnabled(editing);
    }
    if (Mode != TControlObjectMode::New) return;
    // A new employee starts with card number 1, valid from the start of
    // today to the end of the last day.
    SetControlValue("CARD_NUMBER", 1);
    SetTimeControl(*this, "VALIDITY_BEGIN_TIME", QTime(0, 0));
    SetTimeControl(*this, "VALIDITY_END_TIME", QTime(23, 59));
    // A new record has no loaded details, so the three lists are opened here, empty but with their
    // columns.
    Phones();
    Addresses();
    HourChanges();
    // Reset last, so the defaults set above do not count as the user's changes.
    Modified = false;
}

void TControlObjectEMPLOYEES::FrameCreated() {
    TControlObject::FrameCreated();
    // Looks the button up by name and connects it; a control that is absent or not a button is
    // skipped without a message. QAbstractButton covers both the tool buttons of the pages and the
    // push buttons of the photo.
    auto bind = [this](const char* name, auto work) {
        if (auto* b = qobject_cast<QAbstractButton*>(ControlByName(name)))
            connect(b, &QAbstractButton::clicked, this, work);
    };
    using P = TControlObjectPERSONS_DATA;
    // Phones and addresses share onDetail, which is given the persons' function to run on the
    // table. Schedule changes have handlers of their own, because their dialog and row layout are
    // defined here.
    bind("TBTADDPHONE", [this] { onDetail(kPhones, &P::AddPhone); });
    bind("TBTEDITPHONE", [this] { onDetail(kPhones, &P::EditPhone); });
    bind("TBTDELETEPHONE", [this] { onDetail(kPhones, &P::DeletePhone); });
    bind("TBTADDADDRESS", [this] { onDetail(kAddresses, &P::AddAddress); });
    bind("TBTEDITADDRESS", [this] { onDetail(kAddresses, &P::EditAddress); });
    bind("TBTDELETEADDRESS", [this] { onDetail(kAddresses, &P::DeleteAddress); });
    bind("TBTADDHOURCHANGE", [this] { AddHourChangeClick(); });
    bind("TBTEDITHOURCHANGE", [this] { EditHourChangeClick(); });
    bind("TBTDELETEHOURCHANGE", [this] { DeleteHourChangeClick(); });
    bind("TBTOPENPHOTO", [this] {
        // Held while the file dialog runs its own event loop, as Run() of the schedule-change
        // dialog does around exec().
        NestedLoop loop;
        const QString path = PictureChooser()
                                 ? PictureChooser()()
                                 : QFileDialog::getOpenFileName(GetForm(), u("Abrir imagen"), {},
                                                                PictureFileFilter());
        // A cancelled dialog gives an empty path, and then the photo and Modified stay as they
        // are.
        if (!path.isEmpty()) LoadPhotoFile(path);
    });
    bind("TBTCLEARPHOTO", [this] { ClearPhoto(); });
    for (auto [grid, work] : {std::pair{"PERSON_PHONES", &P::EditPhone},
                              std::pair{"PERSON_ADDRESS", &P::EditAddress}}) {
        const int index = std::string_view(grid) == "PERSON_PHONES" ? kPhones : kAddresses;
        if (auto* view = qobject_cast<QTableView*>(ControlByName(grid)))
            connect(view, &QTableView::doubleClicked, this, [this, index, work] {
                // A double click does not pass through the buttons that PrepareForm disabled, so
                // the mode is tested here, at the moment of the click.
                if (Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify)
                    onDetail(index, work);
            });
    }
    if (auto* view = qobject_cast<QTableView*>(ControlByName("HOURS_CHANGES")))
        connect(view, &QTableView::doubleClicked, this, [this] {
            if (Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify)
                EditHourChangeClick();
        });
}

// Common path of the phone and address buttons. The work function receives just the table, so the
// row to act on is passed as the table's cursor. The index must be kPhones or kAddresses: any
// other value is paired with the address table.
void TControlObjectEMPLOYEES::onDetail(int index, bool (*work)(protocol::MemTable&)) {
    TControlObjectCacheItem& it = *DetailCaches.front()->Items()[index];
    protocol::MemTable& table = index == kPhones ? Phones() : Addresses();
    auto* view = qobject_cast<QTableView*>(ControlByName(kGrids[index]));
    // Without a current row in the grid the cursor goes to row 0.
    const int row = view && view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    table.moveTo(static_cast<size_t>(std::max(row, 0)));
    // The list is hidden while the table changes and shown again afterwards, also when the work
    // was cancelled, so no path leaves it hidden.
    it.Hide();
    // Only a change of the list is an edit (not a dialog or question
    // cancelled).
    const bool changed = work(table);
    it.Show(*this);
    if (changed) Modified = true;
}

// Returns true only when the box took the picture. A file that cannot be opened leaves bytes empty
// and gets the same message as one that is no image; a missing photo box returns false without a
// message.
bool TControlObjectEMPLOYEES::LoadPhotoFile(const QString& path) {
    auto* photo = qobject_cast<TPictureBox*>(ControlByName("EMPLOYEE_IMAGE"));
    if (!photo) return false;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    // Read once to know it is a picture; the box then keeps the file's
    // bytes (a JPEG travels unchanged, any other format as JPEG).
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The tests run left to right, so a file that does not decode is not handed to the box and the
    // present photo stays.
    if (bytes.isEmpty() || reader.read().isNull() || !photo->LoadPicture(bytes)) {
        ShowError(u("No se pudo abrir la imagen \"%1\": el archivo no es una imagen que el "
                    "programa pueda leer.")
                      .arg(QFileInfo(path).fileName()));
        return false;
    }
    // Reached after a successful load alone; the failed paths above return without touching it.
    Modified = true;
    return true;
}

void TControlObjectEMPLOYEES::ClearPhoto() {
    if (auto* photo = qobject_cast<TPictureBox*>(ControlByName("EMPLOYEE_IMAGE"))) {
        // Emptying the box is a change of the record just as loading a picture is, so both set
        // Modified.
        photo->ClearPicture();
        Modified = true;
    }
}

void TControlObjectEMPLOYEES::FindItemAction(int index, TFindItemAction kind) {
    // Sector and schedule kind go to the framework with their registered frame and class, where
    // modifying and adding are possible too.
    if (index != kPerson && index != kIdentificationKind) {
        TControlObject::FindItemAction(index, kind);
        return;
    }
    // Persons and identification kinds are only picked from here.
    if (kind != TFindItemAction::Find) return;
    std::string key;
    // The person lookup maps UUID to UUID, so the chosen person's key becomes this record's own
    // key: the employee is that person, not a copy linked to it.
    if (index == kPerson)
        Find(ClassOf<TControlObjectPERSONS>(), &TFrmDetallePERSONS, {}, &key);
    else
        Find(ClassOf<TControlObjectIDENTIFICATION_KINDS>(), &TFrmDetalleIDENTIFICATION_KINDS, {},
             &key);
    // An empty key means the window closed without a choice; the fields keep their values.
    if (key.empty()) return;
    // The key has to be in the item before LoadFindItem runs, because the row to load is named by
    // it.
    FindItems(index)->Key = key;
    LoadFindItem(index, {});
}

void TControlObjectEMPLOYEES::AfterRecordLoaded(protocol::TClientServerMessage& reply) {
    // A reply may carry no dataset, so Dataset(0) is touched only after the count shows there is
    // one.
    if (reply.DatasetCount() > 0) ShowEmptyTimes(*this, &reply.Dataset(0));
}

// --- Schedule changes

void TControlObjectEMPLOYEES::AddHourChangeClick() {
    TfrmEMPLOYEE_HOUR_CHANGE dialog(GetForm());
    // The table is touched only after the dialog was accepted, so cancelling leaves no half-filled
    // row behind.
    if (!dialog.Run()) return;
    protocol::MemTable& t = HourChanges();
    TControlObjectCacheItem& it = *DetailCaches.front()->Items()[kHourChanges];
    it.Hide();
    // The calls that follow write into the table's current row, which is the one just appended;
    // moving the cursor between them would spread the values over two rows.
    t.append();
    t.setString(t.fieldIndex("UUID"), protocol::CreateUUID());
    t.setString(t.fieldIndex("SUBJECT"), toWire(dialog.Subject()->text().trimmed()));
    t.setDateTime(t.fieldIndex("DATE_FROM"), ToWireDate(dialog.BeginDate()->date()));
    t.setDateTime(t.fieldIndex("DATE_TO"), ToWireDate(dialog.EndDate()->date()));
    // Key and name are stored together: the key is the link, the name is what the grid's "Tipo
    // Horario" column shows.
    t.setString(t.fieldIndex("EMPLOYEE_HOURS_KIND_UUID"), dialog.KindUUID());
    t.setString(t.fieldIndex("EMPLOYEE_HOURS_KIND_DESC"), toWire(dialog.KindDescription()));
    it.Show(*this);
    Modified = true;
}

void TControlObjectEMPLOYEES::EditHourChangeClick() {
    protocol::MemTable& t = HourChanges();
    auto* view = qobject_cast<QTableView*>(ControlByName("HOURS_CHANGES"));
    // Nothing happens without a current row in the grid; unlike onDetail, there is no fallback to
    // the first row.
    if (t.isEmpty() || !view || !view->currentIndex().isValid()) return;
    // Taken before the dialog opens and used again after it, so the accepted values go to the row
    // the dialog was filled from.
    const auto row = static_cast<size_t>(view->currentIndex().row());
    TfrmEMPLOYEE_HOUR_CHANGE dialog(GetForm());
    dialog.Subject()->setText(textOf(t, row, "SUBJECT"));
    dialog.BeginDate()->setDate(dateOf(t, row, "DATE_FROM"));
    dialog.EndDate()->setDate(dateOf(t, row, "DATE_TO"));
    // The combo is preset by name, not by key. A name that is not in the list gives -1, which
    // leaves the combo empty, and AcceptClick then asks for a kind.
    dialog.Kinds()->setCurrentIndex(
        dialog.Kinds()->findText(textOf(t, row, "EMPLOYEE_HOURS_KIND_DESC")));
    if (!dialog.Run()) return;
    TControlObjectCacheItem& it = *DetailCaches.front()->Items()[kHourChanges];
    it.Hide();
    t.moveTo(row);
    // The edited row gets a new key, so a UUID cannot be used to follow a row across an edit.
    t.setString(t.fieldIndex("UUID"), protocol::CreateUUID());
    t.setString(t.fieldIndex("SUBJECT"), toWire(dialog.Subject()->text().trimmed()));
    t.setDateTime(t.fieldIndex("DATE_FROM"), ToWireDate(dialog.BeginDate()->date()));
    t.setDateTime(t.fieldIndex("DATE_TO"), ToWireDate(dialog.EndDate()->date()));
    t.setString(t.fieldIndex("EMPLOYEE_HOURS_KIND_UUID"), dialog.KindUUID());
    t.setString(t.fieldIndex("EMPLOYEE_HOURS_KIND_DESC"), toWire(dialog.KindDescription()));
    it.Show(*this);
    Modified = true;
}

void TControlObjectEMPLOYEES::DeleteHourChangeClick() {
    protocol::MemTable& t = HourChanges();
    auto* view = qobject_cast<QTableView*>(ControlByName("HOURS_CHANGES"));
    if (t.isEmpty() || !view || !view->currentIndex().isValid()) return;
    TControlObjectCacheItem& it = *DetailCaches.front()->Items()[kHourChanges];
    // DeleteHourChange does not report the answer to its question. Comparing the row count before
    // and after tells whether the row went: from 3 to 2 sets Modified, a count still at 3 does
    // not.
    const size_t before = t.rowCount();
    t.moveTo(static_cast<size_t>(view->currentIndex().row()));
    it.Hide();
    DeleteHourChange(t);
    it.Show(*this);
    if (t.rowCount() != before) Modified = true;
}

// Deletes the table's current row, so the caller must place the cursor first. A closed or empty
// table, or a cursor past the end, returns before the user is asked anything.
void DeleteHourChange(protocol::MemTable& t) {
    if (!t.active() || t.isEmpty() || t.eof()) return;
    if (!AskConfirmation(u("¿Desea Borrar este cambio de horario?"), true)) return;
    t.deleteRow();
}

// --- Contextual actions

bool TControlObjectEMPLOYEES::currentEmployee(std::string& uuid, QString& name, int* card) const {
    // Reads the employee of the grid's current row for the contextual actions. False means there
    // is nothing to act on: no row, no data or an empty key. A null card pointer is allowed, for
    // callers that need no card number.
    const int row = CurrentRow();
    if (row < 0 || !GridDataSet) return false;
    const auto r = static_cast<size_t>(row);
    uuid = protocol::trimWhitespace(GridDataSet->cellAsString(r, GridDataSet->fieldIndex("UUID")));
    name = textOf(*GridDataSet, r, "NAME");
    if (card) {
        // A missing column or a null cell gives 0, so the caller gets a defined number.
        const int f = GridDataSet->fieldIndex("CARD_NUMBER");
        *card = f >= 0 && !GridDataSet->isNull(r, f)
                    ? static_cast<int>(GridDataSet->cellAsInteger(r, f))
                    : 0;
    }
    return !uuid.empty();
}

void TControlObjectEMPLOYEES::AddEmployeeAccess() {
    std::string uuid;
    QString name;
    int card = 0;
    if (!currentEmployee(uuid, name, &card)) return;
    TControlObjectParams& p = TControlObjectParams::Pending();
    // The pending parameters are shared by the actions, so leftovers of an earlier one are removed
    // before the new values go in.
    p.Clear();
    p.Add("EMPLOYEE_UUID", fromWire(uuid));
    p.Add("NAME", name);
    // The present moment is passed as two values, a date and a time, like the other moments edited
    // in these windows.
    p.Add("ACCESS_DATETIME_DATE", QDate::currentDate());
    p.Add("ACCESS_DATETIME_TIME", QTime::currentTime());
    p.Add("CARD_NUMBER", card);
    // The last two arguments open the window without waiting for it and without a place for a
    // chosen key, unlike the lookups, which pass true and an address.
    New(ClassOf<TControlObjectEMPLOYEE_ACCESSES>(), &TFrmDetalleEMPLOYEE_ACCESSES, false, nullptr);
}

// The added punch and observation open the add windows of their own tables:
// without the right to add there, the items show disabled.
bool TControlObjectEMPLOYEES::ContextualSlotAllowed(const std::string& slot) const {
    const char* table = slot == "ACTADDEMPLOYEEACCESS"        ? "SI_EMPLOYEE_ACCESSES"
                        : slot == "ACTADDEMPLOYEEOBSERVATION" ? "SI_EMP_OBSERVATIONS"
                                                              : nullptr;
    // A slot other than these two is not limited here. ACTADDEMPLOYEEACCESS, for example, gives
    // SI_EMPLOYEE_ACCESSES and goes on to the rights check, while any other name gives null and is
    // allowed.
    if (!table) return true;
    TBaseClient* client = CurrentClient();
    // Without a client there are no rights to read, so the slot is refused.
    return client && SysConfigOf(*client).HasAccess(table, kSkNewItem);
}

void TControlObjectEMPLOYEES::AddEmployeeObservation() {
    std::string uuid;
    QString name;
    if (!currentEmployee(uuid, name)) return;
    TControlObjectParams& p = TControlObjectParams::Pending();
    p.Clear();
    // The parameter names follow the window being opened: the employee's name goes as
    // EMPLOYEE_NAME here but as NAME for an added punch.
    p.Add("EMPLOYEE_UUID", fromWire(uuid));
    p.Add("EMPLOYEE_NAME", name);
    p.Add("OBSERVATION_DATE", QDate::currentDate());
    New(ClassOf<TControlObjectEMPLOYEE_OBSERVATIONS>(), &TFrmDetalleEMPLOYEE_OBSERVATIONS, false,
        nullptr);
}

void TControlObjectEMPLOYEES::openReport(const char* window, const QString& title) {
    std::string uuid;
    QString name;
    if (!currentEmployee(uuid, name)) return;
    // The date is read once, so both ends of the range are counted from the same day even around
    // midnight. On 31 March the report opens for 1 March to 31 March.
    const QDate today = QDate::currentDate();
    const QVariantMap arguments{{QStringLiteral("EMPLOYEE_UUID"), fromWire(uuid)},
                                {QStringLiteral("START_DATE"), today.addDays(-kReportDays)},
                                {QStringLiteral("END_DATE"), today}};
    // The report windows are reached by registered name, and an installation can lack them. The
    // title completes the message, so it carries its own article, as in "el reporte de
    // asistencia".
    if (!OpenRegisteredWindow(QString::fromLatin1(window), arguments))
        ShowError(u("No se puede abrir %1: esta instalación no incluye ese reporte.").arg(title));
}

void TControlObjectEMPLOYEES::ShowEmployeeAccesses() {
    openReport(kAttendanceReportWindow, u("el reporte de asistencia"));
}

void TControlObjectEMPLOYEES::ShowEmployeeObservations() {
    openReport(kObservationsReportWindow, u("el reporte de observaciones"));
}

// --- The schedule-change dialog

std::function<bool(TfrmEMPLOYEE_HOUR_CHANGE&)>& TfrmEMPLOYEE_HOUR_CHANGE::Runner() {
    // Process-wide like PictureChooser(). While a function is set, Run() calls it in place of
    // showing the dialog and takes its result as accepted or not; Run() itself does not apply
    // AcceptClick's checks on that path.
    static std::function<bool(TfrmEMPLOYEE_HOUR_CHANGE&)> runner;
    return runner;
}

TfrmEMPLOYEE_HOUR_CHANGE::TfrmEMPLOYEE_HOUR_CHANGE(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfrmEMPLOYEE_HOUR_CHANGE"));
    setWindowTitle(u("Cambio de Horario"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* ok = bar->addAction(u("Aceptar"));
    ok->setObjectName(QStringLiteral("TBTOK"));
    ok->setShortcut(QKeySequence(Qt::Key_F10));
    ok->setToolTip(u("Aceptar (F10)"));
    auto* close = bar->addAction(u("Cerrar"));
    close->setObjectName(QStringLiteral("TBTCLOSE"));
    close->setToolTip(u("Cerrar (Esc)"));
    layout->addWidget(bar);
    auto* form = new QFormLayout;
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("SUBJECT"));
    // The same limit as the SUBJECT column in HourChanges(); AcceptClick tests it again through
    // TextFitsLimit.
    HoldTextLimit(*m_subject, 100);
    form->addRow(u("Motivo:"), m_subject);
    m_kinds = new QComboBox(this);
    m_kinds->setObjectName(QStringLiteral("EMPLOYEE_HOUR_KIND_DESC"));
    form->addRow(u("Horario:"), m_kinds);
    m_begin = new TDateEdit(QDate::currentDate(), this);
    m_begin->setObjectName(QStringLiteral("BEGIN_DATE"));
    m_begin->setCalendarPopup(true);
    form->addRow(u("Desde:"), m_begin);
    m_end = new TDateEdit(QDate::currentDate(), this);
    m_end->setObjectName(QStringLiteral("END_DATE"));
    m_end->setCalendarPopup(true);
    form->addRow(u("Hasta:"), m_end);
    layout->addLayout(form);
    // Accepting goes through AcceptClick and its checks; closing rejects at once, whatever the
    // controls hold.
    connect(ok, &QAction::triggered, this, [this] { AcceptClick(); });
    connect(close, &QAction::triggered, this, &QDialog::reject);

    // The kinds to choose from.
    if (TBaseClient* client = CurrentClient()) {
        // The constructor waits for the server here, so the dialog appears with its list filled.
        // With no client, a failed query or no dataset the list stays empty, and AcceptClick then
        // refuses, since no kind can be chosen.
        client->RequestMessage().Clear();
        if (client->QueryServerSync("TIPO_HORARIO_INFO", 10) &&
            client->ReplyMessage().DatasetCount() > 0) {
            const protocol::MemTable& kinds = client->ReplyMessage().Dataset(0);
            for (size_t r = 0; r < kinds.rowCount(); ++r) {
                // m_kindRows and the combo grow together, so position 2 in one is position 2 in
                // the other. KindUUID() depends on that: sorting or filtering the combo alone
                // would pair names with the wrong keys.
                m_kindRows.emplace_back(
                    protocol::trimWhitespace(kinds.cellAsString(r, kinds.fieldIndex("UUID"))),
                    textOf(kinds, r, "DESCRIPTION"));
                m_kinds->addItem(m_kindRows.back().second);
            }
        }
        // Cleared after the loop and not before, because kinds refers into this message.
        client->ReplyMessage().Clear();
    }
    // A combo selects its first entry when items are added to an empty list; -1 undoes that, so
    // the user has to choose a kind.
    m_kinds->setCurrentIndex(-1);
    // Measured once the controls are in place, widened to at least 420 and then fixed, so the user
    // cannot resize the dialog.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

bool TfrmEMPLOYEE_HOUR_CHANGE::Run() {
    m_subject->setFocus();
    // The focus is set before this point, so a set runner receives the dialog prepared in the same
    // way as the user does.
    if (Runner()) return Runner()(*this);
    NestedLoop loop;
    return exec() == QDialog::Accepted;
}

void TfrmEMPLOYEE_HOUR_CHANGE::AcceptClick() {
    // The checks run in a fixed order: subject, its length, kind, dates. The first that fails
    // returns with the dialog still open, so accept() is reached only when the four have passed.
    if (m_subject->text().trimmed().isEmpty()) {
        ShowError(u("Debe indicar el motivo del cambio de horario"), this);
        m_subject->setFocus();
        return;
    }
    if (!TextFitsLimit(*m_subject)) return;
    if (m_kinds->currentIndex() < 0) {
        ShowError(u("Debe indicar el tipo de horario asignado"), this);
        m_kinds->setFocus();
        return;
    }
    // The same day on both sides passes: a change from 10 May to 10 May is accepted, one from 10
    // May to 9 May is refused.
    if (m_end->date() < m_begin->date()) {
        ShowError(u("\"Hasta\" no puede ser anterior a \"Desde\"."), this);
        m_end->setFocus();
        return;
    }
    accept();
}

std::string TfrmEMPLOYEE_HOUR_CHANGE::KindUUID() const {
    // No choice is index -1 and gives an empty key; the upper bound covers a combo that holds more
    // entries than m_kindRows.
    const int i = m_kinds->currentIndex();
    return i >= 0 && i < static_cast<int>(m_kindRows.size()) ? m_kindRows[i].first : std::string();
}

QString TfrmEMPLOYEE_HOUR_CHANGE::KindDescription() const {
    return m_kinds->currentText();
}

// --- Employee groups

const TFrameClass TFrmDetalleEMPLOYEE_GROUPS{
    "TFrmDetalleEMPLOYEE_GROUPS", [](QWidget* parent) -> QWidget* {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_GROUPS");
        b.AddEdit("DESCRIPTION", u("Descripcion:"))->setMaxLength(50);
        // DETAIL is also the name of the cache item declared in the constructor and the one
        // PrepareForm and RemoveMemberClick look up, so it must change in all these places or in
        // none.
        QTableView* members = b.AddDetailGrid("DETAIL", u("Empleados:"), {{"NAME", u("Nombre")}});
        members->horizontalHeader()->setStretchLastSection(true);
        members->verticalHeader()->setVisible(false);
        members->setSelectionMode(QAbstractItemView::SingleSelection);
        members->setMinimumHeight(200);
        members->setToolTip(u("Escriba un nombre para buscarlo; F4 abre la lista de empleados"));
        auto* holder = new QWidget(b.Frame());
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        for (auto [name, caption, image] :
             {std::tuple{"TBTADDEMPLOYEE", "Agregar Empleado", 1},
              std::tuple{"TBTREMOVEEMPLOYEE", "Eliminar Empleado", 0}}) {
            auto* button = new QToolButton(holder);
            button->setObjectName(QString::fromLatin1(name));
            button->setText(u(caption));
            button->setToolTip(u(caption));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            if (image) ApplyImageIcon(button, image);
            row->addWidget(button);
        }
        row->addStretch(1);
        // The buttons get a row of their own under the grid; the empty caption keeps them in the
        // column of the fields.
        qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(QString(), holder);
        return b.Frame();
    }};

TControlObjectEMPLOYEE_GROUPS::TControlObjectEMPLOYEE_GROUPS() : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEE_GROUPS", "SI_EMPLOYEE_GROUPS", "Grupos de empleados",
                         "Modificar grupo de empleados", "Agregar grupo de empleados", 1260,
                         &TFrmDetalleEMPLOYEE_GROUPS});
    AddField("DESCRIPTION", "Descripción", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    Require("DESCRIPTION");
    AddDetailCache("CACHE_DATA", "EMPLOYEE_GROUP_UUID", "EMPLOYEE_GROUPS_DETAIL_INFO");
    // The other methods reach this one item as Items().front(), so an item declared before it
    // would be taken for the member list.
    AddDetailCacheItem("DETAIL", "EMPLOYEE_GROUPS_DETAIL_INFO", 1, "CACHE_DET", 0, false);
    // The member lists show the employees' names.
    ChildListWriters = {"EMPLOYEES_UPDATE", "EMPLOYEES_DELETE"};
}

protocol::MemTable& TControlObjectEMPLOYEE_GROUPS::Members() {
    protocol::MemTable& t = DetailCaches.front()->Items().front()->Target;
    // As in HourChanges(), a closed table is given its columns and opened, and an open one is
    // returned with its rows.
    if (!t.active()) {
        t.clearFieldDefs();
        for (const char* name : {"UUID", "EMPLOYEE_UUID", "EMPLOYEE_GROUP_UUID"})
            t.addFieldDef({name, protocol::FieldType::String, 22});
        t.addFieldDef({"NAME", protocol::FieldType::String, 50});
        t.open();
    }
    return t;
}

bool TControlObjectEMPLOYEE_GROUPS::IsMember(const std::string& employee) {
    protocol::MemTable& t = Members();
    // Scans the list row by row. Both keys are trimmed before they are compared, so padding does
    // not hide a member.
    const int f = t.fieldIndex("EMPLOYEE_UUID");
    for (size_t r = 0; r < t.rowCount(); ++r)
        if (protocol::trimWhitespace(t.cellAsString(r, f)) == protocol::trimWhitespace(employee))
            return true;
    return false;
}

void TControlObjectEMPLOYEE_GROUPS::writeMember(int row, const std::string& employee,
                                                const std::string& name) {
    protocol::MemTable& t = Members();
    // A negative row appends a member, any other number overwrites that row. The number is not
    // checked here, so the caller must pass a row that exists.
    if (row < 0) {
        t.append();
        t.setString(t.fieldIndex("UUID"), protocol::CreateUUID());
    } else {
        t.moveTo(static_cast<size_t>(row));
        // A row that was begun by typing in the grid may have no key yet and gets one here; a row
        // that has a key keeps it.
        if (protocol::trimWhitespace(t.asString(t.fieldIndex("UUID"))).empty())
            t.setString(t.fieldIndex("UUID"), protocol::CreateUUID());
    }
    t.setString(t.fieldIndex("EMPLOYEE_UUID"), employee);
    t.setString(t.fieldIndex("EMPLOYEE_GROUP_UUID"), CurrentUUID);
    t.setString(t.fieldIndex("NAME"), name);
    // Set here for both callers, the typed search and AddMember, so neither has to do it.
    Modified = true;
}

void TControlObjectEMPLOYEE_GROUPS::PrepareForm() {
    TControlObject::PrepareForm();
    const bool editing = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify;
    for (const char* name : {"TBTADDEMPLOYEE", "TBTREMOVEEMPLOYEE"})
        if (QWidget* button = ControlByName(name)) button->setEnabled(editing);
    TControlObjectCacheItem& item = *DetailCaches.front()->Items().front();
    // A new group has no loaded member list, so the empty table is opened and shown here.
    if (Mode == TControlObjectMode::New) {
        Members();
        item.Show(*this);
    }
    auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL"));
    // The search column is added once per controller. A later call finds DetailFindColumns filled
    // and stops here, so the grid does not get a second search column.
    if (!grid || !DetailFindColumns.empty()) return;
    // Typing a name in the member list finds the employee.
    TControlObjectDetailFindColumn& column =
        AddDetailFindColumn(grid, &TFrmDetalleEMPLOYEES, &ClassOf<TControlObjectEMPLOYEES>(),
                            "EMPLOYEES_SEARCH", "EMPLOYEES_INFO", "NAME", "EMPLOYEE_UUID");
    column.OnSuccess = [this](TControlObjectDetailFindColumn&, int row,
                              protocol::TClientServerMessage& reply) {
        // No dataset or several matches end here with the reply untouched; the handler writes a
        // member only when exactly one employee was found.
        if (reply.DatasetCount() == 0 || reply.Dataset(0).rowCount() > 1) return;
        protocol::MemTable& t = Members();
        // The row is checked against the table as it is now, since rows can have been removed by
        // the time the reply arrives.
        if (reply.Dataset(0).rowCount() == 0 || row < 0 || static_cast<size_t>(row) >= t.rowCount())
            return;
        const protocol::MemTable& found = reply.Dataset(0);
        const std::string employee =
            protocol::trimWhitespace(found.cellAsString(0, found.fieldIndex("UUID")));
        const std::string name =
            protocol::trimWhitespace(found.cellAsString(0, found.fieldIndex("NAME")));
        const int key = t.fieldIndex("EMPLOYEE_UUID");
        // Retyping the employee a row already holds is no duplicate. If row 2 holds E and E is
        // typed there again, the row is rewritten; if E is typed in row 3, IsMember finds it in
        // row 2 and row 3 is deleted.
        const bool same =
            protocol::trimWhitespace(t.cellAsString(static_cast<size_t>(row), key)) == employee;
        if (!same && IsMember(employee)) {
            // Listed already: the typed row goes, and the user is told why.
            t.moveTo(static_cast<size_t>(row));
            t.deleteRow();
            ShowCaptionedInformation(
                QStringLiteral("Advertencia"),
                u("El empleado \"%1\" ya estaba dentro del grupo.").arg(fromWire(name)));
        } else {
            writeMember(row, employee, name);
        }
        reply.Clear();
    };
    column.Setup(Mode);
}

void TControlObjectEMPLOYEE_GROUPS::FrameCreated() {
    TControlObject::FrameCreated();
    if (auto* b = qobject_cast<QToolButton*>(ControlByName("TBTADDEMPLOYEE")))
        connect(b, &QToolButton::clicked, this, [this] { AddMemberClick(); });
    if (auto* b = qobject_cast<QToolButton*>(ControlByName("TBTREMOVEEMPLOYEE")))
        connect(b, &QToolButton::clicked, this, [this] { RemoveMemberClick(); });
}

void TControlObjectEMPLOYEE_GROUPS::AddMemberClick() {
    std::string key;
    Find(ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, {}, &key);
    // A list closed without a choice leaves the key empty and adds nothing.
    if (!key.empty()) AddMember(key);
}

void TControlObjectEMPLOYEE_GROUPS::AddMember(const std::string& employee) {
    // Adding takes two steps: this sends a request for the employee's data and returns, and the
    // row is written when the reply arrives. An empty key or an employee already in the list sends
    // nothing.
    if (employee.empty() || IsMember(employee)) return;
    RequestMessage().Clear();
    RequestMessage().SetAsString("SQL_UUID", employee);
    Send(
        "EMPLOYEES_INFO",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            // On failure the user sees the message and requestFailed is emitted; the list stays as
            // it was.
            ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this, employee](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            // Membership is tested a second time because the list can change between request and
            // reply: of two quick picks of the same employee, the second reply finds the first
            // one's row and adds nothing.
            if (reply.DatasetCount() == 0 || reply.Dataset(0).isEmpty() || IsMember(employee))
                return;
            const protocol::MemTable& found = reply.Dataset(0);
            TControlObjectCacheItem& item = *DetailCaches.front()->Items().front();
            item.Hide();
            // -1 makes writeMember append. The key is the one that was asked for, and the name
            // comes from the first row of the reply.
            writeMember(-1, employee,
                        protocol::trimWhitespace(found.cellAsString(0, found.fieldIndex("NAME"))));
            item.Show(*this);
            // Emitted after the row is in the list, so a listener finds the new member there; -1
            // stands for no lookup index.
            emit lookupApplied(-1);
        },
        2);
}

void TControlObjectEMPLOYEE_GROUPS::RemoveMemberClick() {
    protocol::MemTable& t = Members();
    auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL"));
    if (t.isEmpty() || !grid || !grid->currentIndex().isValid()) return;
    // The row is read from the grid before the list is hidden, then given to the table's cursor,
    // which is where deleteRow acts.
    const auto row = static_cast<size_t>(grid->currentIndex().row());
    TControlObjectCacheItem& item = *DetailCaches.front()->Items().front();
    item.Hide();
    t.moveTo(row);
    t.deleteRow();
    item.Show(*this);
    // Set directly, since a removal does not pass through writeMember.
    Modified = true;
}

}  // namespace client::staff
