/*
 * Builds the window of a schedule kind and keeps its time bands, each a day of the cycle with a
 * start, a duration and minute margins. The kind tab, the cycle length and the start date decide
 * which pages show, which days a band may take and what those days are called. Buttons over the
 * grid open a dialog on a copy of one band, and an accepted copy goes back into an in-memory table
 * that is re-sorted and shown again. Code and controls meet through object names, and the bands
 * are the first item of the first detail cache. A save is refused while a band lies beyond the
 * cycle.
 */
#include "client/staff/schedule_kinds.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/date_edit.h"
#include "client/framework/enter_moves_on.h"
#include "client/framework/frame_controls.h"
#include "client/framework/image_icons.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/time_edit.h"
#include "client/net/nested_loop.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

namespace {

using field_flags::kEditable;

constexpr int64_t kDayMs = protocol::DateTime::kMsPerDay;
// Upper limit of the cycle length control, and also the last day allowed while that control still
// holds 0.
constexpr int kMaxCycle = 365;

// For texts with accents, which take more than one byte in UTF-8 and would be garbled by
// fromLatin1. Object names are plain ASCII and use fromLatin1 directly.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The order is a contract: BandAt and WriteBand pair these names by index with arrays of TTimeBand
// members. Moving or adding a name here means changing those arrays in the same way; Bands creates
// its columns from this list too.
constexpr const char* kMinuteColumns[] = {"BUSQUEDA_PRE",    "BUSQUEDA_POS",   "FLEX_PREINGRESO",
                                          "FLEX_POSINGRESO", "FLEX_PREEGRESO", "FLEX_POSEGRESO"};

// A missing column or a null cell reads as midnight. Cells hold days as a fraction, of which only
// the time of day is used: 0.25 gives 21,600,000 ms, which is 06:00.
QTime timeOf(const protocol::MemTable& t, size_t row, const char* column) {
    const int f = t.fieldIndex(column);
    if (f < 0 || t.isNull(row, f)) return QTime(0, 0);
    const int64_t ms = protocol::DateTime::fromDays(t.cellAsFloat(row, f)).timeOfDayMs();
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

// A missing column or a null cell reads as 0, so callers need no null check of their own.
int intOf(const protocol::MemTable& t, size_t row, const char* column) {
    const int f = t.fieldIndex(column);
    if (f < 0 || t.isNull(row, f)) return 0;
    return static_cast<int>(t.cellAsInteger(row, f));
}

// The inverse of timeOf: the time becomes milliseconds from a zero date, so 06:00 is stored as
// 21,600,000 ms with no day part.
protocol::DateTime wireTime(const QTime& time) {
    return protocol::DateTime::fromMilliseconds(time.msecsSinceStartOfDay());
}

// The object name is what lookups and the dialog's users find the control by. The range also
// clamps values set from code, so a stored number outside it changes when it is shown.
QSpinBox* minutes(QWidget* parent, const char* name, int low, int high) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(low, high);
    spin->setSuffix(u(" min"));
    return spin;
}

QTimeEdit* timeEdit(QWidget* parent, const char* name) {
    auto* edit = new TTimeEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

}  // namespace

// `base` is the weekday of day 1 in Qt's numbering, 1 for Monday to 7 for Sunday; 7 wraps to index
// 0, Domingo. With base 3, day 6 gives (3 + 6 - 1) % 7 = 1, Lunes. The second modulo keeps the
// index within 0 to 6 when the sum is negative: base 0 and day 0 give -1, then 6.
QString ScheduleDayName(int base, int dayNumber) {
    static constexpr const char* kNames[] = {"Domingo", "Lunes",   "Martes", "Miercoles",
                                             "Jueves",  "Viernes", "Sabado"};
    const int n = ((base + dayNumber - 1) % 7 + 7) % 7;
    return QString::fromLatin1(kNames[n]);
}

// Wraps past midnight, because a QTime cannot hold 24 hours or more: 22:00 plus 08:00 is 30 hours,
// which becomes 06:00. The day change is not recorded; it shows only in the end being earlier than
// the start.
QTime BandEnd(const QTime& start, const QTime& duration) {
    const int64_t ms =
        (start.msecsSinceStartOfDay() + int64_t{duration.msecsSinceStartOfDay()}) % kDayMs;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

// An end earlier than the start is taken to be on the next day: from 22:00 to 06:00 is -16 hours,
// plus 24 gives 08:00. Equal times give a duration of zero, not a full day.
QTime BandDuration(const QTime& start, const QTime& end) {
    int64_t ms = end.msecsSinceStartOfDay() - int64_t{start.msecsSinceStartOfDay()};
    if (ms < 0) ms += kDayMs;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % kDayMs));
}

// Only creates and names the controls; no signal is connected here. FrameCreated finds the
// buttons, the tab bar, the date and the grid by these object names, and quietly skips one it does
// not find, so a renamed control stops working without an error.
const TFrameClass TFrmDetalleTipoHorario{
    "TFrmDetalleTipoHorario", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleTipoHorario");
        b.AddEdit("DESCRIPTION", u("Descripción:"))->setMaxLength(50);
        QTabWidget* pages = b.AddPages("PageControl", {u("Definición"), u("Opciones Avanzadas")});
        pages->setMinimumHeight(330);

        // Definición: the kind, the cycle of a rotating kind and the bands.
        QWidget* definition = pages->widget(0);
        auto* column = new QVBoxLayout(definition);
        auto* kind = new QTabBar(definition);
        kind->setObjectName(QStringLiteral("KIND"));
        // The tab's position is the stored value: Kind casts the index to TScheduleKind, and the
        // KIND field lists the values 0, 1 and 2 in the same order. Reordering the captions
        // changes the meaning of saved records.
        for (const char* caption : {"Sin analizar", "Semanal", "Rotativo"})
            kind->addTab(u(caption));
        column->addWidget(kind);
        // Length and start date sit in one panel so that KindChanged can show or hide them
        // together.
        auto* rotating = new QWidget(definition);
        rotating->setObjectName(QStringLiteral("RotatingPanel"));
        auto* cycle = new QHBoxLayout(rotating);
        cycle->setContentsMargins(0, 0, 0, 0);
        cycle->addWidget(new QLabel(u("Días de Duración:"), rotating));
        auto* duration = new QSpinBox(rotating);
        duration->setObjectName(QStringLiteral("DURATION_IN_DAYS"));
        // Zero stays possible and means that no length was set; LastDay then allows days up to
        // kMaxCycle.
        duration->setRange(0, kMaxCycle);
        cycle->addWidget(duration);
        cycle->addSpacing(16);
        cycle->addWidget(new QLabel(u("Fecha de Inicio:"), rotating));
        auto* start = new TDateEdit(rotating);
        start->setObjectName(QStringLiteral("START_DATE"));
        start->setCalendarPopup(true);
        cycle->addWidget(start);
        cycle->addStretch(1);
        column->addWidget(rotating);
        auto* bandPages = new QTabWidget(definition);
        bandPages->setObjectName(QStringLiteral("BandPages"));
        auto* bandPage = new QWidget(bandPages);
        bandPage->setObjectName(QStringLiteral("TSFRANJAS"));
        bandPages->addTab(bandPage, u("Franjas Horarias"));
        column->addWidget(bandPages, 1);
        auto* bandColumn = new QVBoxLayout(bandPage);
        auto* buttons = new QHBoxLayout;
        // An image of 0 means a button with text alone.
        for (auto [name, caption, image] :
             {std::tuple{"TBTADDBAND", "Agregar Franja", 1},
              std::tuple{"TBTEDITBAND", "Editar Franja", 2},
              std::tuple{"TBTREPEATBAND", "Repetir para proximo dia", 0},
              std::tuple{"TBTREMOVEBAND", "Quitar Franja", 0}}) {
            auto* button = new QToolButton(bandPage);
            button->setObjectName(QString::fromLatin1(name));
            button->setText(u(caption));
            button->setToolTip(u(caption));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            if (image) ApplyImageIcon(button, image);
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        bandColumn->addLayout(buttons);
        auto* grid = new QTableView(bandPage);
        grid->setObjectName(QStringLiteral("DETAIL_TABLE"));
        auto* model = new TMemTableModel(grid);
        // Column names must be those of the table opened in Bands. Dia and Finalizacion show
        // derived values: the name comes from the day number, the end from start and duration.
        model->SetColumns({{"DAY_NAME", u("Dia")},
                           {"DAY_NUMBER", u("Numero"), TFieldKind::Integer},
                           {"START", u("Comienzo"), TFieldKind::Time},
                           {"TIME_END", u("Finalizacion"), TFieldKind::Time},
                           {"DURATION", u("Duración"), TFieldKind::Time}});
        grid->setModel(model);
        // Cells are not edited in place, since a change must pass through WriteBand to recompute
        // the end and restore the order.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Several rows may be selected for removal; editing and repeating insist on exactly one.
        grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->verticalHeader()->setVisible(false);
        bandColumn->addWidget(grid, 1);

        // Opciones Avanzadas: the options the office sets; the other
        // fields keep their values in hidden controls.
        QWidget* advanced = pages->widget(1);
        auto* options = new QFormLayout(advanced);
        for (auto [name, caption] :
             {std::pair{"ANUL_INASISTENCIAS", "Anular análisis de Inasistencias"},
              {"ANUL_LLEGADAS", "Anular análisis de Llegadas Tarde"},
              {"ANUL_SALIDAS", "Anular análisis de Salidas Temprano"},
              {"LIBRE_INGRESO_EGRESO", "Establecer horario como de Libre Ingreso/Egreso"}}) {
            auto* check = new QCheckBox(u(caption), advanced);
            check->setObjectName(QString::fromLatin1(name));
            options->addRow(check);
        }
        options->addRow(u("Minutos normales a restar cada día:"),
                        minutes(advanced, "RESTAR_NORMALES", 0, 1440));
        auto* gap = timeEdit(advanced, "DISTANCIA_MINIMA_FICHADAS");
        // Replaces the HH:mm format set by timeEdit, because this gap is entered to the second.
        gap->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        options->addRow(u("Tiempo mínimo entre Fichadas:"), gap);
        // Hiding the container hides the controls in it, while each can still be found by its name
        // and hold a value.
        auto* hidden = new QWidget(advanced);
        hidden->setObjectName(QStringLiteral("HiddenOptions"));
        hidden->setVisible(false);
        auto* hiddenLayout = new QVBoxLayout(hidden);
        for (const char* name :
             {"COMPENSA_NORMALES", "REDONDEO_NORMALES", "REDONDEO_NORMALES_CADA", "REDONDEO_EXTRAS",
              "REDONDEO_EXTRAS_CADA", "NOCTURNO_EXTRA", "EXTRA_MIN_PREHORA", "EXTRA_MIN_POSHORA"})
            hiddenLayout->addWidget(minutes(hidden, name, 0, 100000));
        for (const char* name : {"NOCTURNO_INICIO", "NOCTURNO_FIN"})
            hiddenLayout->addWidget(timeEdit(hidden, name));
        for (const char* name :
             {"LABORAL_NORMAL_MAX", "LABORAL_EXTRA50_MAX", "LABORAL_EXTRA100_MAX",
              "FRANCO_NORMAL_MAX", "FRANCO_EXTRA50_MAX", "FRANCO_EXTRA100_MAX",
              "FERIADO_NORMAL_MAX", "FERIADO_EXTRA50_MAX", "FERIADO_EXTRA100_MAX", "NORMAL_MAX",
              "EXTRA50_MAX", "EXTRA100_MAX"}) {
            auto* spin = new QDoubleSpinBox(hidden);
            spin->setObjectName(QString::fromLatin1(name));
            // Without a range of its own a QDoubleSpinBox stops at 99.99, which would cut a larger
            // limit of hours.
            spin->setRange(0, 100000);
            hiddenLayout->addWidget(spin);
        }
        for (const char* name : {"COMPUTAR_FERIADOS_NORMALES"}) {
            auto* check = new QCheckBox(hidden);
            check->setObjectName(QString::fromLatin1(name));
            hiddenLayout->addWidget(check);
        }
        options->addRow(hidden);
        return b.Frame();
    }};

TControlObjectTipoHorario::TControlObjectTipoHorario() : TControlObject(kClassName) {
    DeclareTable(*this,
                 {"TIPO_HORARIO", "SI_HOUR_KINDS", "Tipos de horarios", "Modificar tipo de horario",
                  "Agregar tipo de horario", 1280, &TFrmDetalleTipoHorario});
    AuditTable = "EMPLOYEE_HOURS_KIND";
    // Shorthand for an editable field without lists or lookups. A size of 0 is passed for the
    // fields that give none.
    auto add = [this](const char* name, const char* caption, TFieldKind kind, int size = 0) {
        AddField(name, caption, {}, 0, {}, kEditable, size, kind);
    };
    // The 50 matches the maximum length set on the edit in the frame.
    add("DESCRIPTION", "Descripción", TFieldKind::Text, 50);
    Require("DESCRIPTION");
    add("DURATION_IN_DAYS", "Días de duración", TFieldKind::Integer);
    // The colours, captions and values are parallel lists, joined by position, and must stay in
    // step with the tabs of the KIND bar.
    AddListField("KIND", "Tipo", {QColor(0, 128, 0), QColor(0, 0, 255), QColor(255, 0, 0)},
                 {u("Sin analizar"), u("Semanal"), u("Rotativo")},
                 {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                 TFieldKind::Integer, {});
    add("START_DATE", "Fecha de comienzo", TFieldKind::Date);
    add("ANUL_INASISTENCIAS", "Anular Analisis de Inasistencias", TFieldKind::Boolean);
    add("ANUL_LLEGADAS", "Anular Analisis de Llegadas Tarde", TFieldKind::Boolean);
    add("ANUL_SALIDAS", "Anular Analisis de Salidas Temprano", TFieldKind::Boolean);
    add("LIBRE_INGRESO_EGRESO", "Establecer horario como de libre Ingreso y Egreso",
        TFieldKind::Boolean);
    add("COMPUTAR_FERIADOS_NORMALES", "Computar días feriados como si fueran días laborales",
        TFieldKind::Boolean);
    add("RESTAR_NORMALES", "Minutos normales a restar cada día", TFieldKind::Integer);
    add("COMPENSA_NORMALES", "Forma de compensar horas normales faltantes", TFieldKind::Integer);
    add("REDONDEO_NORMALES", "Forma de redondeo de las horas normales", TFieldKind::Integer);
    add("REDONDEO_NORMALES_CADA", "Fracción de redondeo de las horas normales",
        TFieldKind::Integer);
    add("REDONDEO_EXTRAS", "Forma de redondeo de las horas extras", TFieldKind::Integer);
    add("REDONDEO_EXTRAS_CADA", "Fracción de redondeo de las horas extras", TFieldKind::Integer);
    add("NOCTURNO_INICIO", "Comienzo del Horario Nocturno", TFieldKind::Time);
    add("NOCTURNO_FIN", "Fin del Horario Nocturno", TFieldKind::Time);
    add("NOCTURNO_EXTRA", "Minutos computados extra por cada hora nocturna", TFieldKind::Integer);
    // Three kinds of day by three limits give nine fields, from LABORAL_NORMAL_MAX to
    // FERIADO_EXTRA100_MAX. The composed names have to equal those of the hidden spin boxes in the
    // frame.
    for (auto [day, label] : {std::pair{"LABORAL", "Día Laboral"},
                              {"FRANCO", "Día Franco"},
                              {"FERIADO", "Día Feriado"}}) {
        const std::string prefix = day;
        const std::string suffix = std::string(" por ") + label;
        add((prefix + "_NORMAL_MAX").c_str(), ("Horas Normales Maximas" + suffix).c_str(),
            TFieldKind::Float);
        add((prefix + "_EXTRA50_MAX").c_str(), ("Horas Extras al 50% Maximas" + suffix).c_str(),
            TFieldKind::Float);
        add((prefix + "_EXTRA100_MAX").c_str(), ("Horas Extras al 100% Maximas" + suffix).c_str(),
            TFieldKind::Float);
    }
    add("NORMAL_MAX", "Horas Normales Maximas por período liquidado", TFieldKind::Float);
    add("EXTRA50_MAX", "Horas Extras al 50% Maximas por período liquidado", TFieldKind::Float);
    add("EXTRA100_MAX", "Horas Extras al 100% Maximas por período liquidado", TFieldKind::Float);
    add("EXTRA_MIN_PREHORA", "Minimo de minutos pre hora por día", TFieldKind::Integer);
    add("EXTRA_MIN_POSHORA", "Minomo de minutos pos hora por día", TFieldKind::Integer);
    add("DISTANCIA_MINIMA_FICHADAS", "Tiempo mínimo entre Fichadas", TFieldKind::Time);

    // Bands, Renumber and WriteBand reach this table as the first item of the first cache, so
    // another detail cache must be added after it.
    AddDetailCache("DETAIL_CACHE", "HOUR_KIND_UUID", "TIPO_HORARIO_FRANJAS");
    AddDetailCacheItem("DETAIL_TABLE", "TIPO_HORARIO_FRANJAS", 1, "CACHE_DET", 0, false);
    // Day names depend on the current kind and start date, so they are worked out again whenever
    // bands have been unpacked.
    DetailCaches.front()->OnUnpacked = [this](TControlObjectCache&) { Renumber(); };
    // The pages follow the kind of every row shown.
    ShowEmptyTimesAsMidnight(*this, [](TControlObject& c, const protocol::MemTable*) {
        auto& self = static_cast<TControlObjectTipoHorario&>(c);
        self.KindChanged(static_cast<int>(self.Kind()));
    });
}

// One runner shared by all objects of the class, returned by reference so that a caller can set
// it. While it is empty, runBandDialog uses exec(); when set, its result decides whether the band
// is accepted.
std::function<bool(QDialog&)>& TControlObjectTipoHorario::DialogRunner() {
    static std::function<bool(QDialog&)> runner;
    return runner;
}

// Gives the table itself, not a copy, and opens it with its columns on first use, so callers may
// count rows or append without checking. A table already active keeps the columns it has.
protocol::MemTable& TControlObjectTipoHorario::Bands() {
    protocol::MemTable& t = DetailCaches.front()->Items().front()->Target;
    if (!t.active()) {
        // A closed table may still carry definitions; they are dropped so that the columns are not
        // added twice.
        t.clearFieldDefs();
        t.addFieldDef({"UUID", protocol::FieldType::String, 22});
        t.addFieldDef({"HOUR_KIND_UUID", protocol::FieldType::String, 22});
        t.addFieldDef({"DAY_NUMBER", protocol::FieldType::Integer, 0});
        t.addFieldDef({"DAY_NAME", protocol::FieldType::String, 50});
        for (const char* name : {"START", "TIME_END", "DURATION"})
            t.addFieldDef({name, protocol::FieldType::Time, 0});
        for (const char* name : kMinuteColumns)
            t.addFieldDef({name, protocol::FieldType::Integer, 0});
        t.open();
    }
    return t;
}

// Reads the tab bar, so an unsaved choice counts at once. A missing bar, or one with no current
// tab (index -1), gives the kind with value 0.
TScheduleKind TControlObjectTipoHorario::Kind() const {
    auto* bar = qobject_cast<QTabBar*>(ControlByName("KIND"));
    return static_cast<TScheduleKind>(bar ? std::max(bar->currentIndex(), 0) : 0);
}

// Kinds that do not rotate have 7 days. A rotating one has the length typed: 14 gives 14, while 0
// or a missing control gives 365. The band dialog, the repeat button and Save all take their limit
// from here.
int TControlObjectTipoHorario::LastDay() const {
    if (Kind() != TScheduleKind::Rotating) return 7;
    auto* days = qobject_cast<QSpinBox*>(ControlByName("DURATION_IN_DAYS"));
    return days && days->value() >= 1 ? days->value() : kMaxCycle;
}

// The weekday that day 1 falls on. Weeks start on Monday; a rotating cycle starts on its start
// date's weekday, so a Thursday gives 4, making day 1 Jueves and day 4 Domingo.
int TControlObjectTipoHorario::dayBase() const {
    if (Kind() != TScheduleKind::Rotating) return 1;
    auto* start = qobject_cast<QDateEdit*>(ControlByName("START_DATE"));
    return start ? start->date().dayOfWeek() : 1;
}

// Despite its name it changes only DAY_NAME; day numbers and row order stay as they are. Modified
// is not set here, since the names are derived. Show comes last so that the grid presents the new
// names.
void TControlObjectTipoHorario::Renumber() {
    protocol::MemTable& t = Bands();
    const int name = t.fieldIndex("DAY_NAME");
    const int base = dayBase();
    for (size_t r = 0; r < t.rowCount(); ++r)
        t.setCellString(r, name, toWire(ScheduleDayName(base, intOf(t, r, "DAY_NUMBER"))));
    DetailCaches.front()->Items().front()->Show(*this);
}

// Runs on every tab change and is also called by hand after loading or preparing, when the tab may
// not have changed and no signal came. Renumber reads the kind from the bar again; this agrees
// with `index` because the bar has already switched when it emits currentChanged.
void TControlObjectTipoHorario::KindChanged(int index) {
    const auto kind = static_cast<TScheduleKind>(index);
    if (QWidget* rotating = ControlByName("RotatingPanel"))
        rotating->setVisible(kind == TScheduleKind::Rotating);
    auto* bandPages = qobject_cast<QTabWidget*>(ControlByName("BandPages"));
    if (bandPages) bandPages->setVisible(kind != TScheduleKind::NotAnalysed);
    if (auto* pages = qobject_cast<QTabWidget*>(ControlByName("PageControl"))) {
        pages->setTabVisible(1, kind != TScheduleKind::NotAnalysed);
    }
    // For NotAnalysed the bands are hidden but not deleted, so going back to another kind in the
    // same session shows them again.
    if (kind != TScheduleKind::NotAnalysed) {
        if (bandPages) bandPages->setCurrentIndex(0);
        Renumber();
    }
}

void TControlObjectTipoHorario::PrepareForm() {
    TControlObject::PrepareForm();
    // The values below are starting values for a new record; applied to an existing one they would
    // overwrite what was loaded.
    if (Mode != TControlObjectMode::New) return;
    SetControlValue("DURATION_IN_DAYS", 7);
    SetTimeControl(*this, "DISTANCIA_MINIMA_FICHADAS", QTime(0, 0));
    SetTimeControl(*this, "NOCTURNO_INICIO", QTime(22, 0));
    SetTimeControl(*this, "NOCTURNO_FIN", QTime(6, 0));
    if (auto* start = qobject_cast<QDateEdit*>(ControlByName("START_DATE")))
        start->setDate(QDate::currentDate());
    // Called for its effect of opening the table: KindChanged does not reach Renumber when the
    // kind is NotAnalysed, so it cannot be relied on for that.
    Bands();
    KindChanged(static_cast<int>(Kind()));
    // Must come last: filling in the defaults is not an edit by the user, and an untouched form
    // should not count as changed.
    Modified = false;
}

// The times are filled in only when the reply brought a dataset, but the pages are adjusted in
// either case.
void TControlObjectTipoHorario::AfterRecordLoaded(protocol::TClientServerMessage& reply) {
    if (reply.DatasetCount() > 0) ShowEmptyTimes(*this, &reply.Dataset(0));
    KindChanged(static_cast<int>(Kind()));
}

// Bands can end up beyond the cycle after they were entered, when the cycle is shortened or the
// kind changes. A band on day 10 of a 14-day cycle is refused once the kind is weekly, as 10 is
// more than 7. Bands of a kind that is not analysed are hidden from the user and do not hold up
// the save.
void TControlObjectTipoHorario::Save() {
    if (Kind() != TScheduleKind::NotAnalysed) {
        protocol::MemTable& t = Bands();
        for (size_t r = 0; r < t.rowCount(); ++r) {
            const int day = intOf(t, r, "DAY_NUMBER");
            if (day > LastDay()) {
                ShowError(
                    u("La franja del día %1 queda fuera del ciclo de %2 días: cámbiela de día "
                      "o quítela.")
                        .arg(day)
                        .arg(LastDay()));
                // The base Save is not reached on this path, so the failure has to be signalled
                // here. Only the first offending band is reported.
                emit requestFailed(0);
                return;
            }
        }
    }
    TControlObject::Save();
}

// The base runs first, then the handlers are attached to the controls that exist. `this` is the
// context of each connection, so Qt drops it when the object is destroyed.
void TControlObjectTipoHorario::FrameCreated() {
    TControlObject::FrameCreated();
    auto bind = [this](const char* name, void (TControlObjectTipoHorario::*work)()) {
        if (auto* b = qobject_cast<QToolButton*>(ControlByName(name)))
            connect(b, &QToolButton::clicked, this, [this, work] { (this->*work)(); });
    };
    bind("TBTADDBAND", &TControlObjectTipoHorario::AddBandClick);
    bind("TBTEDITBAND", &TControlObjectTipoHorario::EditBandClick);
    bind("TBTREPEATBAND", &TControlObjectTipoHorario::RepeatBandClick);
    bind("TBTREMOVEBAND", &TControlObjectTipoHorario::RemoveBandClick);
    if (auto* bar = qobject_cast<QTabBar*>(ControlByName("KIND")))
        connect(bar, &QTabBar::currentChanged, this, [this](int index) { KindChanged(index); });
    // A new start date can move every day of a rotating cycle to another weekday, so the names are
    // written again.
    if (auto* start = qobject_cast<QDateEdit*>(ControlByName("START_DATE")))
        connect(start, &QDateEdit::dateChanged, this, [this] { Renumber(); });
    if (auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL_TABLE")))
        connect(grid, &QTableView::doubleClicked, this, [this] {
            // A double click is possible in any mode, so the mode is tested before it may open the
            // editor.
            if (Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify)
                EditBandClick();
        });
    // currentChanged fires only on a change, so the state for the initial tab is set by hand.
    KindChanged(static_cast<int>(Kind()));
}

// `row` must be an existing row of the table; grid rows can be passed as they are, because the
// model sits on the view without a sorting proxy. The end is not read, since start and duration
// determine it.
TTimeBand TControlObjectTipoHorario::BandAt(int row) {
    protocol::MemTable& t = Bands();
    const auto r = static_cast<size_t>(row);
    TTimeBand band;
    band.DayNumber = intOf(t, r, "DAY_NUMBER");
    band.Start = timeOf(t, r, "START");
    band.Duration = timeOf(t, r, "DURATION");
    // Pointers to the members in the order of kMinuteColumns, so that one loop fills all six.
    int* minutes[] = {&band.SearchBefore,  &band.SearchAfter, &band.FlexPreEntry,
                      &band.FlexPostEntry, &band.FlexPreExit, &band.FlexPostExit};
    for (size_t i = 0; i < std::size(kMinuteColumns); ++i)
        *minutes[i] = intOf(t, r, kMinuteColumns[i]);
    return band;
}

// Writes the band to `row`, or appends it when `row` is negative, then rebuilds the whole table in
// order. Row numbers taken before the call may point to other bands afterwards. Only what
// TTimeBand holds is carried through the rebuild, so a new column needs a member there, a line in
// BandAt and one in both writing blocks below.
void TControlObjectTipoHorario::WriteBand(const TTimeBand& band, int row) {
    protocol::MemTable& t = Bands();
    if (row < 0) {
        t.append();
    } else {
        t.moveTo(static_cast<size_t>(row));
    }
    t.setInteger(t.fieldIndex("DAY_NUMBER"), band.DayNumber);
    t.setString(t.fieldIndex("DAY_NAME"), toWire(ScheduleDayName(dayBase(), band.DayNumber)));
    t.setDateTime(t.fieldIndex("START"), wireTime(band.Start));
    t.setDateTime(t.fieldIndex("DURATION"), wireTime(band.Duration));
    t.setDateTime(t.fieldIndex("TIME_END"), wireTime(BandEnd(band.Start, band.Duration)));
    const int minutes[] = {band.SearchBefore,  band.SearchAfter, band.FlexPreEntry,
                           band.FlexPostEntry, band.FlexPreExit, band.FlexPostExit};
    for (size_t i = 0; i < std::size(kMinuteColumns); ++i)
        t.setInteger(t.fieldIndex(kMinuteColumns[i]), minutes[i]);
    // The grid lists the bands by day, then start.
    std::vector<std::pair<std::pair<int, int>, TTimeBand>> all;
    for (size_t r = 0; r < t.rowCount(); ++r) {
        TTimeBand b = BandAt(static_cast<int>(r));
        // The key is the day, then the start in milliseconds: day 2 at 08:00 is (2, 28800000) and
        // comes before day 2 at 14:00, (2, 50400000). The stable sort leaves bands with equal keys
        // in the order they had.
        all.push_back({{b.DayNumber, b.Start.msecsSinceStartOfDay()}, b});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The table is taken off the grid before it is emptied and shown again once refilled, so the
    // view does not work on rows that are being replaced.
    DetailCaches.front()->Items().front()->Hide();
    t.emptyTable();
    for (const auto& [order, b] : all) {
        t.append();
        t.setInteger(t.fieldIndex("DAY_NUMBER"), b.DayNumber);
        t.setString(t.fieldIndex("DAY_NAME"), toWire(ScheduleDayName(dayBase(), b.DayNumber)));
        t.setDateTime(t.fieldIndex("START"), wireTime(b.Start));
        t.setDateTime(t.fieldIndex("DURATION"), wireTime(b.Duration));
        t.setDateTime(t.fieldIndex("TIME_END"), wireTime(BandEnd(b.Start, b.Duration)));
        const int values[] = {b.SearchBefore,  b.SearchAfter, b.FlexPreEntry,
                              b.FlexPostEntry, b.FlexPreExit, b.FlexPostExit};
        for (size_t i = 0; i < std::size(kMinuteColumns); ++i)
            t.setInteger(t.fieldIndex(kMinuteColumns[i]), values[i]);
    }
    DetailCaches.front()->Items().front()->Show(*this);
    // The table was changed by code, not through a control, so the record is marked as changed
    // here.
    Modified = true;
}

// `band` gives the starting values and receives the result only on acceptance; after a cancel it
// is unchanged and the function returns false. `editing` affects the title alone. The dialog never
// touches the table, which is left to the caller and WriteBand.
bool TControlObjectTipoHorario::runBandDialog(TTimeBand& band, bool editing) {
    QDialog dialog(GetForm() ? GetForm()->window() : nullptr);
    dialog.setObjectName(QStringLiteral("TFrmDlgFranjaHoraria"));
    dialog.setWindowTitle(editing ? u("Editar Franja horaria") : u("Agregar Franja horaria"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* pages = new QTabWidget(&dialog);
    layout->addWidget(pages);

    auto* definition = new QWidget(pages);
    auto* form = new QFormLayout(definition);
    auto* day = new QSpinBox(definition);
    day->setObjectName(QStringLiteral("DAY_NUMBER"));
    day->setRange(1, LastDay());
    // A band left beyond a shortened cycle opens on the last valid day: day 10 in a 7-day cycle is
    // offered as 7.
    day->setValue(std::clamp(band.DayNumber, 1, LastDay()));
    form->addRow(u("Dia:"), day);
    QTimeEdit* start = timeEdit(definition, "START");
    start->setTime(band.Start);
    form->addRow(u("Comienzo:"), start);
    QTimeEdit* duration = timeEdit(definition, "DURATION");
    duration->setTime(band.Duration);
    form->addRow(u("Duracion:"), duration);
    auto* endRow = new QHBoxLayout;
    QTimeEdit* end = timeEdit(definition, "END_TIME");
    // Set before any handler is connected, so it does not count as an end typed by the user.
    end->setTime(BandEnd(band.Start, band.Duration));
    endRow->addWidget(end);
    auto* nextDay = new QLabel(u("(día siguiente)"), definition);
    nextDay->setObjectName(QStringLiteral("NextDayLabel"));
    endRow->addWidget(nextDay);
    endRow->addStretch(1);
    form->addRow(u("Fin:"), endRow);
    // The search margins start at 1, unlike the flexibility ones: a stored 0 is shown as 1 and is
    // returned as 1 if the dialog is accepted.
    QSpinBox* before = minutes(definition, "BUSQUEDA_PRE", 1, 365);
    before->setValue(band.SearchBefore);
    form->addRow(u("Minutos de Busqueda antes del Comienzo de la franja:"), before);
    QSpinBox* after = minutes(definition, "BUSQUEDA_POS", 1, 365);
    after->setValue(band.SearchAfter);
    form->addRow(u("Minutos de Busqueda después del Fin de la franja:"), after);
    pages->addTab(definition, u("Definición"));

    auto* advanced = new QWidget(pages);
    auto* flex = new QFormLayout(advanced);
    flex->addRow(new QLabel(u("Flexibilidad:"), advanced));
    // The positions tie three places together: the values above, the captions in the loop and the
    // reads by index after acceptance. They must change together.
    QSpinBox* flexSpins[4];
    const int flexValues[] = {band.FlexPreEntry, band.FlexPostEntry, band.FlexPreExit,
                              band.FlexPostExit};
    int i = 0;
    for (auto [name, caption] : {std::pair{"FLEX_PREINGRESO", "Antes del Ingreso:"},
                                 {"FLEX_POSINGRESO", "Pos Ingreso:"},
                                 {"FLEX_PREEGRESO", "Antes del Egreso:"},
                                 {"FLEX_POSEGRESO", "Pos Egreso:"}}) {
        flexSpins[i] = minutes(advanced, name, 0, 1440);
        flexSpins[i]->setValue(flexValues[i]);
        flex->addRow(u(caption), flexSpins[i]);
        ++i;
    }
    pages->addTab(advanced, u("Opciones Avanzadas"));

    auto* buttons = new QDialogButtonBox(&dialog);
    auto* ok = buttons->addButton(u("&Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btAceptar"));
    buttons->addButton(u("&Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btCancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // The end follows start + duration; a typed end sets the duration.
    // Whichever of the two the user changed last decides.
    auto endTyped = std::make_shared<bool>(false);
    // An end before the start can only mean the next day, as with 22:00 to 06:00. Equal times do
    // not show the label, in line with a duration of zero.
    auto showNextDay = [=] { nextDay->setVisible(end->time() < start->time()); };
    auto followDuration = [=] {
        // Without the blocker, setting the end would run followEnd, which would mark the end as
        // typed although the user changed the duration.
        const QSignalBlocker quiet(end);
        end->setTime(BandEnd(start->time(), duration->time()));
        *endTyped = false;
        showNextDay();
    };
    // The mirror of followDuration: with a start of 08:00, typing an end of 07:00 gives a duration
    // of 23:00 and shows the next-day label.
    auto followEnd = [=] {
        const QSignalBlocker quiet(duration);
        duration->setTime(BandDuration(start->time(), end->time()));
        *endTyped = true;
        showNextDay();
    };
    QObject::connect(duration, &QTimeEdit::timeChanged, &dialog, followDuration);
    // With 08:00, 8 hours and 16:00, moving the start to 09:00 moves the end to 17:00 if the
    // duration was changed last or neither was touched. If the end was typed last, it stays at
    // 16:00 and the duration drops to 07:00.
    QObject::connect(start, &QTimeEdit::timeChanged, &dialog, [=] {
        if (*endTyped)
            followEnd();
        else
            followDuration();
    });
    QObject::connect(end, &QTimeEdit::timeChanged, &dialog, followEnd);
    showNextDay();
    new TEnterMovesOn(&dialog);
    // Measured after all rows are in place; 460 is a minimum width, and the height is whatever the
    // contents ask for.
    dialog.setFixedSize(dialog.sizeHint().expandedTo(QSize(460, 0)));
    day->setFocus();

    // exec() runs an event loop of its own, so other events are handled before the call returns.
    // This object is created first and lives until the function ends, covering the runner as well.
    NestedLoop loop;
    const bool accepted =
        DialogRunner() ? DialogRunner()(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return false;
    band.DayNumber = day->value();
    band.Start = start->time();
    // The end need not be read back: followEnd has already turned a typed end into this duration.
    band.Duration = duration->time();
    band.SearchBefore = before->value();
    band.SearchAfter = after->value();
    band.FlexPreEntry = flexSpins[0]->value();
    band.FlexPostEntry = flexSpins[1]->value();
    band.FlexPreExit = flexSpins[2]->value();
    band.FlexPostExit = flexSpins[3]->value();
    return true;
}

// Starts from a default TTimeBand; without a row number, WriteBand appends it and sorts it into
// place.
void TControlObjectTipoHorario::AddBandClick() {
    TTimeBand band;
    if (runBandDialog(band, false)) WriteBand(band);
}

void TControlObjectTipoHorario::EditBandClick() {
    const std::vector<int> rows = [this] {
        std::vector<int> r;
        auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL_TABLE"));
        if (grid && grid->selectionModel())
            for (const QModelIndex& i : grid->selectionModel()->selectedRows())
                r.push_back(i.row());
        return r;
    }();
    // Exactly one row is required, because the dialog holds a single band; no selection and
    // several rows get the same message.
    if (rows.size() != 1 || Bands().isEmpty()) {
        ShowError(u("Debe seleccionar una franja para editar."));
        return;
    }
    TTimeBand band = BandAt(rows.front());
    // The row number is still good after the dialog, which is modal and leaves the grid out of the
    // user's reach.
    if (runBandDialog(band, true)) WriteBand(band, rows.front());
}

// Copies the selected band, with its times and margins, to the following day without opening the
// dialog. The original stays, and bands already on that day are neither checked nor replaced.
void TControlObjectTipoHorario::RepeatBandClick() {
    std::vector<int> rows;
    auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL_TABLE"));
    if (grid && grid->selectionModel())
        for (const QModelIndex& i : grid->selectionModel()->selectedRows()) rows.push_back(i.row());
    if (rows.size() != 1 || Bands().isEmpty()) {
        ShowError(u("Debe seleccionar una franja."));
        return;
    }
    TTimeBand band = BandAt(rows.front());
    // The cycle ends on its last day: a band is never placed beyond it.
    if (band.DayNumber + 1 > LastDay()) {
        ShowError(u("La franja ya está en el último día del ciclo (%1 días).").arg(LastDay()));
        return;
    }
    ++band.DayNumber;
    WriteBand(band);
}

// An empty table or selection ends quietly, without a message. Nothing is changed until the
// question has been answered with yes.
void TControlObjectTipoHorario::RemoveBandClick() {
    protocol::MemTable& t = Bands();
    if (t.isEmpty()) return;
    std::vector<int> rows;
    auto* grid = qobject_cast<QTableView*>(ControlByName("DETAIL_TABLE"));
    if (grid && grid->selectionModel())
        for (const QModelIndex& i : grid->selectionModel()->selectedRows()) rows.push_back(i.row());
    if (rows.empty()) return;
    const char* question = rows.size() == 1 ? "¿Desea quitar la Franja del Tipo Horario?"
                                            : "¿Desea quitar la selección de Franjas?";
    if (!AskConfirmation(u(question), true)) return;
    // Highest row first, because each deletion shifts the rows after it. For rows 1 and 3,
    // deleting 3 leaves 1 in place; the other way round, the old row 3 would have become row 2.
    std::sort(rows.rbegin(), rows.rend());
    // As in WriteBand, the grid is detached while rows go away. The remaining rows keep their
    // order, so no new sort is needed.
    DetailCaches.front()->Items().front()->Hide();
    for (int r : rows) {
        t.moveTo(static_cast<size_t>(r));
        t.deleteRow();
    }
    DetailCaches.front()->Items().front()->Show(*this);
    Modified = true;
}

}  // namespace client::staff
