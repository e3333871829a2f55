/*
 * Builds the detail windows of the staff catalogues and the controllers that declare each one's
 * table, fields, required values and lookups. The two halves meet by name: a frame's control
 * carries the name of the field its controller declares, so renaming one side alone breaks the
 * binding. Most controllers are declarations made in their constructor; holidays add a date check
 * before saving. Punches do more: the card and the employee shown must agree at the punch's
 * instant, so a date change, a lookup or a save first asks the server for the cards, and the save
 * goes on from the answer. The last part creates a whole year's holidays by one request and
 * refreshes the list.
 */
#include "client/staff/staff_catalogues.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFont>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object_rights.h"
#include "client/framework/find_where.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/lookup_records.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/staff/employees.h"
#include "client/staff/punch_card.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

using field_flags::kDisplay;
using field_flags::kDisplayReadOnly;
using field_flags::kEditable;
using field_flags::kHiddenBound;

namespace {

constexpr TFieldFlags kEditableReadOnly = 0x0f;

// The literals here are UTF-8 and many carry accents, so captions go through this and not through
// fromLatin1, which would turn each accented letter into two wrong ones.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Adds the line as a row of its own across both columns of the form. The builder's frame must have
// a QFormLayout, as the cast's result is used directly.
void separator(TFrameBuilder& b) {
    auto* line = new QFrame(b.Frame());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(line);
}

// The whole window of the catalogues that hold a description and nothing else. The limit of 50
// characters is the same as the default field size in description(), and the two should change
// together.
QWidget* descriptionFrame(QWidget* parent, const char* name) {
    TFrameBuilder b(parent, name);
    b.AddEdit("DESCRIPTION", u("Descripcion:"))->setMaxLength(50);
    return b.Frame();
}

// Declares the description as a required field. The callers here all take the default size, which
// matches the 50 characters their edits accept.
void description(TControlObject& c, int size = 50) {
    c.AddField("DESCRIPTION", "Descripción", {}, 0, {}, kEditable, size, TFieldKind::Text);
    c.Require("DESCRIPTION");
}

// The object name is the name of the memo field the editor is bound to. Lines are not wrapped, so
// that a line seen in the editor is a line of the ticket or the script, and the fixed pitch keeps
// columns aligned.
QPlainTextEdit* fixedPitchEditor(QWidget* parent, const char* name) {
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(QString::fromLatin1(name));
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    return editor;
}

// Help shown beside the ticket's contents. It is display text that can be selected with the mouse,
// so a macro can be copied from it into the editor.
constexpr const char* kTicketMacros =
    "Macros:\n"
    "%NUMERO%  Número de ticket (correlativo)\n"
    "%FECHA-DD/MM/YYYY%  Fecha en formato Dia/Mes/Año\n"
    "%HORA-HH:NN:SS%  Hora en formato Hora:Minutos:Segundos\n"
    "%TARJETA-00000%  Numero de tarjeta con 5 digitos\n"
    "%NOMBRE%  Nombre del empleado\n"
    "%LEGAJO%  Número de legajo del empleado\n"
    "%SECTOR%  Sector del empleado\n"
    "%HORARIO%  Descripción del tipo horario del empleado\n"
    "%DOCUMENTO_TIPO%  Tipo de Documento del empleado\n"
    "%DOCUMENTO_NUMERO%  Numero de documento \n"
    "%CORTE_DE_TICKET%  Finaliza el ticket y envia código de corte\n\n"
    "Las variables (que se asignarán por programación) se indicarán\n"
    "entre simbolos &&";

// Help shown beside the ticket's script, in the same way as the macros.
constexpr const char* kTicketVariables =
    "Variables:\n"
    "NUMERO\n"
    "FECHA  Fecha de la fichada\n"
    "HORA  Hora de la fichada\n"
    "FECHA_DIA, FECHA_MES, FECHA_ANIO\n"
    "FECHA_HORA, FECHA_MINUTO, FECHA_SEGUNDO\n"
    "TAJETA  Número de la tarjeta\n"
    "NOMBRE, LEGAJO, SECTOR, HORARIO\n"
    "DOCUMENTO_TIPO, DOCUMENTO_NUMERO\n"
    "TICKET[LINEA]  Indica el texto que se imprimirá en la línea LINEA";

// The script editor marks the bracket at the cursor and its partner.
void highlightBrackets(QPlainTextEdit* editor) {
    // The editor is also the connection's context, so the handler goes away with it. It runs at
    // each cursor move and works on a fresh copy of the text, keeping no state between calls.
    QObject::connect(editor, &QPlainTextEdit::cursorPositionChanged, editor, [editor] {
        QList<QTextEdit::ExtraSelection> marks;
        const QString text = editor->toPlainText();
        const int cursor = editor->textCursor().position();
        // The two strings are paired by position: the same index in both is the same kind of
        // bracket, and a bracket added to one needs its partner at the same place in the other.
        static const QString kOpen = QStringLiteral("([{");
        static const QString kClose = QStringLiteral(")]}");
        // Gives the index of the bracket that matches the one at `at`, or -1 when that character
        // is no bracket or has no partner. An opening bracket is searched forward and a closing
        // one backward.
        auto partner = [&](int at) -> int {
            const QChar c = text.at(at);
            int kind = kOpen.indexOf(c);
            const bool forward = kind >= 0;
            if (!forward) kind = kClose.indexOf(c);
            if (kind < 0) return -1;
            int depth = 0;
            // The scan starts on the bracket itself, which takes the depth to 1, and ends where it
            // returns to 0. Only brackets of the same kind count: in "(a[b]c)" the search from 0
            // passes over the square pair and stops at 6, and the search from 6 comes back to 0.
            for (int i = at; i >= 0 && i < text.size(); i += forward ? 1 : -1) {
                if (text.at(i) == kOpen.at(kind)) depth += forward ? 1 : -1;
                if (text.at(i) == kClose.at(kind)) depth += forward ? -1 : 1;
                if (depth == 0) return i;
            }
            return -1;
        };
        // The character after the cursor is tried first, then the one before it; the first that
        // has a partner is marked and the other is left alone. At the start of the text cursor - 1
        // is -1, and at its end cursor equals the size, so both bounds are checked before the text
        // is read.
        for (int at : {cursor, cursor - 1}) {
            if (at < 0 || at >= text.size()) continue;
            const int other = partner(at);
            if (other < 0) continue;
            for (int position : {at, other}) {
                QTextEdit::ExtraSelection mark;
                mark.format.setBackground(QColor(180, 230, 180));
                mark.cursor = QTextCursor(editor->document());
                mark.cursor.setPosition(position);
                // Moving on by one with the anchor kept selects exactly the one bracket; a cursor
                // with no selection would show no background.
                mark.cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
                marks.append(mark);
            }
            break;
        }
        // Set even when nothing was found: the empty list is what removes the marks of the
        // previous position.
        editor->setExtraSelections(marks);
    });
}

// Lays the editor and its help side by side, three parts to two, on a page that has no layout yet.
// The layout is installed on the page by its constructor.
QWidget* ticketPage(QWidget* page, QPlainTextEdit* editor, const char* help) {
    auto* row = new QHBoxLayout(page);
    row->addWidget(editor, 3);
    auto* text = new QLabel(u(help), page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 2);
    return page;
}

}  // namespace

// --- Frames

const TFrameClass TFrmDetalleSECTOR{"TFrmDetalleSECTOR", [](QWidget* parent) {
                                        return descriptionFrame(parent, "TFrmDetalleSECTOR");
                                    }};
const TFrameClass TFrmDetalleFEEDING{"TFrmDetalleFEEDING", [](QWidget* parent) {
                                         return descriptionFrame(parent, "TFrmDetalleFEEDING");
                                     }};

const TFrameClass TFrmDetalleIDENTIFICATION_KINDS{
    "TFrmDetalleIDENTIFICATION_KINDS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleIDENTIFICATION_KINDS");
        b.AddEdit("DESCRIPTION", u("Descripcion:"));
        b.AddEdit("MASK", u("Mascara"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleANOMALIES{
    "TFrmDetalleANOMALIES", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleANOMALIES");
        b.AddEdit("DESCRIPTION", u("Descripcion:"))->setMaxLength(50);
        b.AddCheck("JUSTIFIED")->setText(u("Justificada"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleEMPLOYEE_CARDS{
    "TFrmDetalleEMPLOYEE_CARDS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_CARDS");
        QSpinBox* number = b.AddSpin("CARD_NUMBER", u("Numero:"));
        // A QSpinBox stops at 99 unless told otherwise, so without this range a longer card number
        // could be neither typed nor shown.
        number->setRange(0, 999999999);
        number->setMinimumWidth(120);
        number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b.AddDate("VALIDITY_BEGIN", u("Valida desde:"));
        b.AddDate("VALIDITY_END", u("Hasta:"));
        b.AddCombo("STATUS", u("Estado:"));
        separator(b);
        b.AddLookup("EMPLOYEE_NAME", u("Empleado:"));
        b.AddEdit("EMPLOYEE_FILE", u("Legajo:"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleEMPLOYEE_ACCESSES{
    "TFrmDetalleEMPLOYEE_ACCESSES", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_ACCESSES");
        b.AddDate("ACCESS_DATETIME_DATE", u("Acceso:"));
        b.AddTime("ACCESS_DATETIME_TIME", u("Hora:"))->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        b.AddLookup("NAME", u("Empleado:"));
        TButtonEdit* card = b.AddLookup("CARD_NUMBER", u("Numero de Tarjeta:"));
        // The form layout creates the label itself, so it has to be fetched and named here for
        // PrepareForm to find it later and change its caption.
        if (auto* form = qobject_cast<QFormLayout*>(b.Frame()->layout())) {
            if (QWidget* label = form->labelForField(card)) {
                label->setObjectName(QStringLiteral("lblNumeroTarjeta"));
            }
        }
        QSpinBox* clock = b.AddSpin("CLOCK_NUMBER", u("Numero de Reloj:"));
        clock->setRange(0, 999999);
        clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        clock->setMinimumWidth(100);
        QCheckBox* real = b.AddCheck("REAL_ACCESS");
        real->setText(u("Acceso Real"));
        // Built hidden; the controller's PrepareForm makes it visible, so a frame used without
        // that controller does not show it.
        real->setVisible(false);
        separator(b);
        b.AddLookup("ANOMALY_DESC", u("Anomalia - Descripcion:"));
        b.AddCheck("ANOMALY_JUST")->setText(u("Justificada"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS{
    "TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS");
        b.AddEdit("DESCRIPTION", u("Descripcion:"))->setMaxLength(50);
        // The colour list and its button share one row of the form, so they sit in a holder
        // without margins. Only the list carries the field's name, COLOR; the button just changes
        // the list's colour.
        auto* holder = new QWidget(b.Frame());
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        auto* colour = new TColourCombo(holder);
        colour->setObjectName(QStringLiteral("COLOR"));
        colour->SetColour(ColourFromInt(15654));
        row->addWidget(colour, 1);
        auto* pick = new QToolButton(holder);
        pick->setObjectName(QStringLiteral("TBTSELECTCOLOR"));
        pick->setText(QStringLiteral("..."));
        pick->setToolTip(u("Seleccionar Color"));
        row->addWidget(pick);
        qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(u("Color:"), holder);
        QObject::connect(pick, &QToolButton::clicked, colour, [colour] {
            // Stands while getColor runs its own event loop and ends with the click's handler.
            NestedLoop loop;
            const QColor chosen =
                QColorDialog::getColor(colour->Colour(), colour->window(), u("Seleccionar Color"));
            // A cancelled dialog returns an invalid colour, and the one chosen before stays.
            if (chosen.isValid()) colour->SetColour(chosen);
        });
        return b.Frame();
    }};

const TFrameClass TFrmDetalleEMPLOYEE_OBSERVATIONS{
    "TFrmDetalleEMPLOYEE_OBSERVATIONS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_OBSERVATIONS");
        b.AddDate("OBSERVATION_DATE", u("Fecha:"));
        b.AddLookup("EMPLOYEE_NAME", u("Empleado:"));
        b.AddLookup("EMPLOYEE_OBSERVATIONS_KIND_DESC", u("Tipo:"));
        b.AddMemo("OBSERVATION", u("Observación:"))->setMinimumHeight(120);
        return b.Frame();
    }};

const TFrameClass TFrmDetalleHOLIDAYS{
    "TFrmDetalleHOLIDAYS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleHOLIDAYS");
        b.AddEdit("DESCRIPTION", u("Descripción:"))->setMaxLength(50);
        // Each number is limited by itself here, the day to 1 to 31 and the month to 1 to 12.
        // Whether the two make a date, as 31 and 4 do not, is checked by the controller's Save.
        for (auto [name, caption, last] :
             {std::tuple{"REFERENCE_DAY", "Día:", 31}, std::tuple{"REFERENCE_MONTH", "Mes:", 12}}) {
            QSpinBox* spin = b.AddSpin(name, u(caption));
            spin->setRange(1, last);
            spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            spin->setMinimumWidth(80);
        }
        b.AddCombo("MOVILITY_RULE", u("Regla de movilidad:"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleHOLIDAYS_YEAR{
    "TFrmDetalleHOLIDAYS_YEAR", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleHOLIDAYS_YEAR");
        b.AddEdit("DESCRIPTION", u("Descripción:"))->setMaxLength(50);
        b.AddLookup("HOLIDAY_DESC", u("Feriado:"));
        b.AddDate("DAY_DATE", u("Fecha:"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleEMPLOYEE_FURLOUGHS{
    "TFrmDetalleEMPLOYEE_FURLOUGHS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_FURLOUGHS");
        b.AddLookup("EMPLOYEE_NAME", u("Empleado:"));
        b.AddEdit("EMPLOYEE_FILE", u("Legajo:"));
        separator(b);
        b.AddDate("START_DATE", u("Fecha de inicio:"));
        b.AddDate("END_DATE", u("Fecha de finalización:"));
        b.AddLookup("ANOMALY_DESC", u("Anomalia:"));
        b.AddCheck("ANOMALY_JUST")->setText(u("Justificada"));
        return b.Frame();
    }};

const TFrameClass TFrmDetalleTICKET{
    "TFrmDetalleTICKET", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleTICKET");
        b.AddEdit("DESCRIPTION", u("Descripcion:"))->setMaxLength(50);
        QTabWidget* pages = b.AddPages("TicketPages", {u("Contenido"), u("Programación")});
        pages->setMinimumHeight(260);
        ticketPage(pages->widget(0), fixedPitchEditor(pages->widget(0), "TICKET_FORMAT"),
                   kTicketMacros);
        // Only the script gets bracket marking; the contents page is plain text with macros.
        QPlainTextEdit* script = fixedPitchEditor(pages->widget(1), "TICKET_SCRIPT");
        highlightBrackets(script);
        ticketPage(pages->widget(1), script, kTicketVariables);
        return b.Frame();
    }};

// --- Controllers

TControlObjectSECTOR::TControlObjectSECTOR() : TControlObject(kClassName) {
    DeclareTable(*this, {"SECTORS", "SI_SECTORS", "Sectores", "Modificar sector", "Agregar sector",
                         1270, &TFrmDetalleSECTOR});
    AuditTable = "EMPLOYEE_SECTORS";
    description(*this);
}

TControlObjectFEEDING::TControlObjectFEEDING() : TControlObject(kClassName) {
    DeclareTable(*this,
                 {"FEEDING", "SI_FEEDING", "Refrigerios/Comidas", "Modificar refrigerio/comida",
                  "Agregar refrigerio/comida", 1270, &TFrmDetalleFEEDING});
    AuditTable = "EMPLOYEE_FEEDING";
    description(*this);
}

TControlObjectIDENTIFICATION_KINDS::TControlObjectIDENTIFICATION_KINDS()
    : TControlObject(kClassName) {
    DeclareTable(*this, {"IDENTIFICATION_KINDS", "", "Tipos de Identificacion",
                         "Modificar Tipo de Identificacion", "Agregar Tipo de Identificacion", 0,
                         &TFrmDetalleIDENTIFICATION_KINDS});
    // Listed and chosen only.
    InsertCommand.clear();
    UpdateCommand.clear();
    DeleteCommand.clear();
    // Declared directly and not through description(), which would also make the field required.
    AddField("DESCRIPTION", "Descripción", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("MASK", "Mascara", {}, 0, {}, kEditable, 50, TFieldKind::Text);
}

TControlObjectANOMALIES::TControlObjectANOMALIES() : TControlObject(kClassName) {
    DeclareTable(*this, {"ANOMALIES", "SI_ANOMALIES", "Anomalias", "Modificar anomalia",
                         "Agregar anomalia", 1300, &TFrmDetalleANOMALIES});
    description(*this);
    AddField("JUSTIFIED", "Justificada", {}, 0, {}, kEditable, 1, TFieldKind::Boolean);
}

TControlObjectEMPLOYEE_CARDS::TControlObjectEMPLOYEE_CARDS() : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEE_CARDS", "SI_EMPLOYEE_CARDS", "Enrolamiento de empleados",
                         "Modificar enrolamiento de empleado", "Agregar enrolamiento de empleado",
                         1250, &TFrmDetalleEMPLOYEE_CARDS});
    AddKeyField("EMPLOYEE_UUID");
    // The two dates are compared as a pair; the last two texts are the names they go by for the
    // user.
    RequireOrder({"VALIDITY_BEGIN", {}, "VALIDITY_END", {}, "Valida desde", "Hasta"});
    AddField("EMPLOYEE_NAME", "Empleado", {}, 0, {}, kDisplay, 50, TFieldKind::Text);
    AddField("EMPLOYEE_FILE", "Legajo", {}, 0, {}, kDisplayReadOnly, 50, TFieldKind::Text);
    AddField("CARD_NUMBER", "Numero", {}, 0, {}, kEditable, 0, TFieldKind::Integer);
    AddField("VALIDITY_BEGIN", "Valida desde", {}, 0, {}, kEditable, 0, TFieldKind::Date);
    AddField("VALIDITY_END", "Valida hasta", {}, 0, {}, kEditable, 0, TFieldKind::Date);
    AddStatusField("STATUS", "Estado", "A.STATUS",
                   status_states::kActive | status_states::kInactive);
    // The requirement is on the key and not on the name shown, so what counts is a chosen
    // employee. The key has no control in this window, hence the caption given for it.
    Require("EMPLOYEE_UUID", "Empleado");
    // The two lists are paired by position: the found UUID goes to EMPLOYEE_UUID, NAME to
    // EMPLOYEE_NAME and EMPLOYEE_FILE to its namesake. An entry added to one list needs its
    // counterpart at the same place in the other.
    AddFindItem("EMPLOYEES_INFO", "EMPLOYEES_SEARCH", {}, 1, &TFrmDetalleEMPLOYEES,
                &ClassOf<TControlObjectEMPLOYEES>(), {"UUID", "NAME", "EMPLOYEE_FILE"},
                {"EMPLOYEE_UUID", "EMPLOYEE_NAME", "EMPLOYEE_FILE"}, "EMPLOYEE_NAME");
}

TControlObjectEMPLOYEE_ACCESSES::TControlObjectEMPLOYEE_ACCESSES() : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEE_ACCESSES", "SI_EMPLOYEE_ACCESSES", "Fichadas de Empleados",
                         "Modificar Fichada de Empleado", "Agregar Fichada de Empleado", 1290,
                         &TFrmDetalleEMPLOYEE_ACCESSES});
    ImageIndex = 10;
    AddField("CARD_NUMBER", "Número de enrolamiento", {}, 0, "A.CARD_NUMBER", kEditable, 0,
             TFieldKind::Integer);
    AddKeyField("EMPLOYEE_UUID");
    AddField("NAME", "Empleado", {}, 0, "D.NAME", kDisplay, 50, TFieldKind::Text);
    // The date and the time are two fields over the single column A.ACCESS_DATETIME, each with its
    // own editor; punchInstant puts them together again.
    AddField("ACCESS_DATETIME_DATE", "Fecha acceso", {}, 0, "A.ACCESS_DATETIME", kEditable, 0,
             TFieldKind::Date);
    AddField("ACCESS_DATETIME_TIME", "Hora acceso", {}, 0, "A.ACCESS_DATETIME", kEditable, 0,
             TFieldKind::Time);
    AddField("REAL_ACCESS", "Acceso real", {}, 0, "A.REAL_ACCESS", kDisplayReadOnly, 1,
             TFieldKind::Boolean);
    AddField("CLOCK_NUMBER", "Numero de reloj", {}, 0, "A.CLOCK_NUMBER", kEditableReadOnly, 0,
             TFieldKind::Integer);
    AddKeyField("ANOMALY_UUID");
    AddField("ANOMALY_DESC", "Descripción de la anomalia", {}, 0, "B.DESCRIPTION", kEditable, 160,
             TFieldKind::Text);
    AddField("ANOMALY_JUST", "Justificada", {}, 0, "B.JUSTIFIED", kDisplayReadOnly, 0,
             TFieldKind::Boolean);
    AddFindItem("ANOMALIES_INFO", "ANOMALIES_SEARCH", {}, 1, &TFrmDetalleANOMALIES,
                &ClassOf<TControlObjectANOMALIES>(), {"UUID", "DESCRIPTION", "JUSTIFIED"},
                {"ANOMALY_UUID", "ANOMALY_DESC", "ANOMALY_JUST"}, "ANOMALY_DESC");
    // Choosing an employee also brings a card number, but not necessarily the one held at the
    // punch's instant. FindItemLoaded therefore asks again after this lookup has filled the
    // window.
    AddFindItem("EMPLOYEES_INFO", "EMPLOYEES_SEARCH", {}, 1, &TFrmDetalleEMPLOYEES,
                &ClassOf<TControlObjectEMPLOYEES>(), {"UUID", "NAME", "CARD_NUMBER"},
                {"EMPLOYEE_UUID", "NAME", "CARD_NUMBER"}, "NAME");
    AddFindItem("EMPLOYEE_CARDS_INFO", "EMPLOYEE_CARDS_SEARCH", {}, 1, &TFrmDetalleEMPLOYEE_CARDS,
                &ClassOf<TControlObjectEMPLOYEE_CARDS>(),
                {"CARD_NUMBER", "EMPLOYEE_UUID", "EMPLOYEE_NAME"},
                {"CARD_NUMBER", "EMPLOYEE_UUID", "NAME"}, "CARD_NUMBER");
    // The employee shown is the holder of the card the lookup last named:
    // another card typed (looked up on leaving the field, or by the save)
    // leaves no name of the one before beside it while it is asked, nor
    // after its list was closed with no choice.
    for (int i = 0; i < FindItemCount(); ++i) {
        TControlObjectFindItem* card = FindItems(i);
        if (card->ControlName != "CARD_NUMBER") continue;
        card->OnBeforeAction = [this](TControlObjectFindItem& item) {
            // The number is cleared of its holder only when the user typed it. A card placed by an
            // answer from the server belongs to the employee shown and must not blank him.
            if (!m_cardTyped) return;
            const auto* shown = qobject_cast<QLineEdit*>(ControlByName("CARD_NUMBER"));
            bool typed = false, named = false;
            const qint64 number = shown ? shown->text().trimmed().toLongLong(&typed) : 0;
            const qint64 looked = item.DisplayText.trimmed().toLongLong(&named);
            // Compared as numbers, so 0042 and 42 are the same card and the holder stays. If
            // either text is not a number they count as different, and the employee's key and name
            // are both emptied; leaving the key would save the punch under somebody no longer
            // shown.
            if (typed && named && number == looked) return;
            SetControlValue("EMPLOYEE_UUID", QVariant());
            SetControlValue("NAME", QVariant());
        };
    }
}

void TControlObjectEMPLOYEE_ACCESSES::PrepareForm() {
    TControlObject::PrepareForm();
    // Undoes the hiding done when the frame was built.
    if (QWidget* real = ControlByName("REAL_ACCESS")) real->setVisible(true);
    if (auto* label = qobject_cast<QLabel*>(ControlByName("lblNumeroTarjeta")))
        label->setText(u("Número de enrolamiento:"));
    // A row begins with no card of the user's and no save under way.
    m_cardTyped = false;
    // A flag left over from the row before would let the next answer start a save nobody asked
    // for.
    m_saveAfterCards = false;
    m_cardPlaced = false;
}

void TControlObjectEMPLOYEE_ACCESSES::FrameCreated() {
    // textEdited comes from the user's typing alone and not from a value set by code, so a card
    // number written by cardsAnswered does not mark the card as typed.
    TControlObject::FrameCreated();
    // The framework fills the controls with their signals held: what comes
    // here is the user's doing.
    if (auto* card = qobject_cast<QLineEdit*>(ControlByName("CARD_NUMBER")))
        connect(card, &QLineEdit::textEdited, this, [this] { m_cardTyped = true; });
    // Another instant may mean another card for the same employee, or another holder for the same
    // card, so each change asks again. It asks without saving.
    for (const char* name : {"ACCESS_DATETIME_DATE", "ACCESS_DATETIME_TIME"})
        if (auto* edit = qobject_cast<QDateTimeEdit*>(ControlByName(name)))
            connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { askCards(false); });
}

// The employee whose card the window follows, or empty when the user typed a card or no employee
// is set. While this is not empty typedCard() gives nothing, so the window is in one of three
// states: led by an employee, led by a card number, or with nothing to ask.
std::string TControlObjectEMPLOYEE_ACCESSES::cardHolder() const {
    const TControlObjectField* employee = FieldByName("EMPLOYEE_UUID");
    if (m_cardTyped || !employee) return {};
    return toWire(employee->GetValue().toString().trimmed());
}

// The card number shown, when it and not an employee leads the window. An empty field or a text
// such as 12a gives nothing, while 0 is a number and is returned. The number need not have been
// typed: one shown with no employee counts too.
std::optional<qint64> TControlObjectEMPLOYEE_ACCESSES::typedCard() const {
    if (!cardHolder().empty()) return std::nullopt;
    auto* shown = qobject_cast<QLineEdit*>(ControlByName("CARD_NUMBER"));
    bool numeric = false;
    const qint64 card = shown ? shown->text().trimmed().toLongLong(&numeric) : 0;
    if (!numeric) return std::nullopt;
    return card;
}

namespace {

// The punch's instant as the window shows it, to the second the server
// keeps; the epoch when the date editor holds none.
protocol::DateTime punchInstant(const TControlObject& c, QDate* day = nullptr) {
    // Either editor may be absent. Without a time editor the punch counts as midnight, and
    // milliseconds are dropped: 08:30:15.400 becomes 08:30:15. The day is handed back on request
    // for the message cardsAnswered shows.
    auto* date = qobject_cast<QDateTimeEdit*>(c.ControlByName("ACCESS_DATETIME_DATE"));
    auto* time = qobject_cast<QDateTimeEdit*>(c.ControlByName("ACCESS_DATETIME_TIME"));
    const QDate on = date ? date->date() : QDate();
    const QTime shown = time ? time->time() : QTime(0, 0);
    if (day) *day = on;
    return ToWireDateTime(QDateTime(on, QTime(shown.hour(), shown.minute(), shown.second())));
}

// A search for a typed card number answers every card whose number holds
// the text: when a card of exactly that number is held at the punch's
// instant, its holder is the one the window shows, without a list.
void keepTheTypedCardsHolder(const TControlObject& c, protocol::TClientServerMessage& request,
                             protocol::TClientServerMessage& reply) {
    // Each early return leaves the answer as it came, so the usual list is offered: when the
    // search was not by text, the text is not a number, or no row holds that exact card at the
    // instant. With 12 typed and rows for 12, 112 and 120, only the row of 12 stays if it is held
    // then.
    if (!request.HasParam("FIND_TEXT") || reply.DatasetCount() < 1) return;
    bool numeric = false;
    const qint64 typed =
        QString::fromStdString(request.GetAsString("FIND_TEXT")).trimmed().toLongLong(&numeric);
    protocol::MemTable& rows = reply.Dataset(0);
    const int number = rows.fieldIndex("CARD_NUMBER");
    if (!numeric || !rows.active() || number < 0) return;
    const std::optional<size_t> held = CardRowAt(rows, punchInstant(c), typed);
    if (!held || rows.cellAsInteger(*held, number) != typed) return;
    // Runs from the last row to the first, so a deletion shifts only rows already visited. Once
    // the kept row has been passed its index may move, but the rows still to come are all below it
    // and are compared correctly. Testing before the decrement ends the unsigned count at 0.
    for (size_t row = rows.rowCount(); row-- > 0;) {
        if (row == *held) continue;
        rows.moveTo(row);
        rows.deleteRow();
    }
    rows.first();
}

}  // namespace

// Asks for the cards of the employee or, when a number leads, for the records of that number, and
// hands the answer to cardsAnswered or typedCardAnswered. With neither there is no question, and a
// save asked for here would not be remembered; ReadyToSave lets such a save through without coming
// here.
void TControlObjectEMPLOYEE_ACCESSES::askCards(bool thenSave) {
    const std::string holder = cardHolder();
    const std::optional<qint64> card = typedCard();
    if (holder.empty() && !card) return;
    // Set and never cleared here: a date changed while a save is waiting asks with false, and that
    // must not cancel the save.
    if (thenSave) m_saveAfterCards = true;
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    // The card is written from a number, so only digits reach the condition; the employee's key is
    // text and goes through SqlQuoted.
    request.SetAsString("WHERE", holder.empty()
                                     ? "A.CARD_NUMBER = " + std::to_string(*card)
                                     : "A.EMPLOYEE_UUID = " + SqlQuoted(fromWire(holder)));
    // The same question while it is on its way is not asked twice: its
    // answer does what either asked.
    Send(
        "EMPLOYEE_CARDS_INFO", [this](auto&, auto& reply) { cardsFailed(reply); },
        [this, holder, card](auto&, auto& reply) {
            // The rows are moved out before the reply is cleared. An answer without a dataset
            // becomes an empty table, which is handled as no card found. The holder and card used
            // below are those captured when asking, so the handlers can tell whether the window
            // has changed since.
            const protocol::MemTable rows =
                reply.DatasetCount() > 0 ? std::move(reply.Dataset(0)) : protocol::MemTable();
            reply.Clear();
            if (holder.empty())
                typedCardAnswered(*card, rows);
            else
                cardsAnswered(holder, rows);
        });
}

// Places the card the employee holds at the punch's instant, then goes on with the save if one was
// waiting.
void TControlObjectEMPLOYEE_ACCESSES::cardsAnswered(const std::string& holder,
                                                    const protocol::MemTable& rows) {
    // The flag is read and lowered in one step, before anything that may call Save: that save may
    // raise it again for a new question, and lowering it later would lose that.
    const bool save = std::exchange(m_saveAfterCards, false);
    // The window may have changed while the question was on its way, and an old answer must not
    // overwrite it. The new Save passes through ReadyToSave and asks again with the present
    // values.
    if (holder != cardHolder()) {
        // The card is no longer his (another employee, or the user's own
        // card): a save waiting goes on with what the window holds now.
        if (save) Save();
        return;
    }
    auto* shown = qobject_cast<QLineEdit*>(ControlByName("CARD_NUMBER"));
    bool numeric = false;
    const qint64 current = shown ? shown->text().trimmed().toLongLong(&numeric) : 0;
    QDate day;
    // The number now shown goes along with the rows and the instant, or nothing when the field
    // holds no number.
    const std::optional<qint64> card = EmployeeCardAt(
        rows, punchInstant(*this, &day), numeric ? std::optional<qint64>(current) : std::nullopt);
    // No card at that instant empties the field, even when no save is waiting, so the window does
    // not keep a number that is not his.
    SetControlValue("CARD_NUMBER", card ? QVariant(QString::number(*card)) : QVariant());
    if (!save) return;
    // An employee without a card at that instant stops the save. The message names him and the
    // day, and requestFailed ends the attempt with code 0, as no request failed.
    if (!card) {
        const QLineEdit* name = qobject_cast<QLineEdit*>(ControlByName("NAME"));
        ShowError(NoValidCardText(name ? name->text() : QString(), day));
        emit requestFailed(0);
        return;
    }
    saveOnPlacedCard();
}

// Places the holder of the number that was asked, the reverse of cardsAnswered.
void TControlObjectEMPLOYEE_ACCESSES::typedCardAnswered(qint64 card,
                                                        const protocol::MemTable& rows) {
    const bool save = std::exchange(m_saveAfterCards, false);
    // typedCard() is empty once an employee leads the window, and an empty optional differs from
    // any number, so this one test covers both another card and a chosen employee.
    if (typedCard() != card) {
        // Another card was typed, or an employee chosen, meanwhile.
        if (save) Save();
        return;
    }
    // The window shows the card's holder at the punch's instant, or nobody;
    // from then on the card is his and follows him.
    const std::optional<size_t> row = CardRowAt(rows, punchInstant(*this));
    // Gives a null value when there is no row or the answer lacks the column, which empties the
    // control. Key and name thus change together and never show one holder's name over another's
    // key.
    const auto text = [&rows, &row](const char* column) {
        const int field = rows.fieldIndex(column);
        return row && field >= 0 ? QVariant(fromWire(rows.cellAsString(*row, field)).trimmed())
                                 : QVariant();
    };
    SetControlValue("EMPLOYEE_UUID", text("EMPLOYEE_UUID"));
    SetControlValue("NAME", text("EMPLOYEE_NAME"));
    // Lowered only when a holder was found. From here cardHolder() returns him, and a later date
    // change asks for his cards instead of for this number.
    if (row) m_cardTyped = false;
    // Unlike an employee without a card, a card without a holder does not stop the save: the punch
    // goes on with no employee set.
    if (save) saveOnPlacedCard();
}

// The flag makes ReadyToSave answer true for this one call. Without it the save would ask for the
// cards again, and each answer would start another round. It is lowered afterwards so that the
// next save asks anew.
void TControlObjectEMPLOYEE_ACCESSES::saveOnPlacedCard() {
    m_cardPlaced = true;
    Save();
    m_cardPlaced = false;
}

void TControlObjectEMPLOYEE_ACCESSES::cardsFailed(protocol::TClientServerMessage& reply) {
    // Code and text are taken before the reply is cleared, which would lose them.
    const int code = reply.Code;
    const std::string text = reply.GetAsString("ERROR_MSG");
    reply.Clear();
    // Only a save says so: the field shown keeps what it had.
    if (!std::exchange(m_saveAfterCards, false)) return;
    // Reached only with a save waiting, which is given up here: the flag is already lowered, so
    // the user has to save again.
    ShowError(RequestErrorText(code, text));
    emit requestFailed(code);
}

// Holds a save back until the card and the employee agree. The first Save gets false here while
// askCards(true) sends the question; the answer calls saveOnPlacedCard, whose Save gets true and
// goes through. With neither an employee nor a card number there is nothing to ask and the save
// passes at once.
bool TControlObjectEMPLOYEE_ACCESSES::ReadyToSave() {
    if (m_cardPlaced || (cardHolder().empty() && !typedCard())) return true;
    askCards(true);
    return false;
}

void TControlObjectEMPLOYEE_ACCESSES::FindItemLoaded(protocol::TClientServerMessage& request,
                                                     protocol::TClientServerMessage& reply) {
    // A request without an index leaves the item null, and then only the base class handles the
    // answer.
    const TControlObjectFindItem* item = request.HasParam("FindItemIndex")
                                             ? FindItems(request.GetAsInteger("FindItemIndex"))
                                             : nullptr;
    const std::string control = item ? item->ControlName : std::string();
    if (control == "CARD_NUMBER") keepTheTypedCardsHolder(*this, request, reply);
    // One record fills the lookup's fields (several offer a list first,
    // whose choice comes back here as one).
    const bool fills = item && !(Form && Form->IsGoing()) && reply.DatasetCount() > 0 &&
                       KeepOneRowPerRecord(reply.Dataset(0)) == 1;
    // The base class fills the fields first; the questions below read the card and the employee
    // from the window, so asking earlier would use the old ones.
    TControlObject::FindItemLoaded(request, reply);
    if (!fills) return;
    if (control == "CARD_NUMBER") {
        // The card's holder at the punch's instant is asked (the row chosen
        // may be of another time).
        m_cardTyped = true;
        // The mark set just before empties cardHolder(), which makes this question go by card
        // number although the lookup has just filled in an employee.
        askCards(false);
    } else if (control == "NAME") {
        // The employee's active card came with him: the card of the punch's
        // instant is shown instead when that one does not hold it.
        m_cardTyped = false;
        // With the mark lowered the question goes by employee, even if a card had been typed
        // before he was chosen.
        askCards(false);
    }
}

TControlObjectEMPLOYEE_OBSERVATIONS_KINDS::TControlObjectEMPLOYEE_OBSERVATIONS_KINDS()
    : TControlObject(kClassName) {
    DeclareTable(*this,
                 {"EMPLOYEE_OBSERVATIONS_KINDS", "SI_EMP_OBS_KINDS", "Tipos de observaciones",
                  "Modificar tipo de obsevación", "Agregar tipo de obsevación", 1320,
                  &TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS});
    description(*this);
    // Bound to the colour list that the frame names COLOR.
    AddField("COLOR", "Color", {}, 0, {}, kEditable, 0, TFieldKind::Colour);
}

TControlObjectEMPLOYEE_OBSERVATIONS::TControlObjectEMPLOYEE_OBSERVATIONS()
    : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEE_OBSERVATIONS", "SI_EMP_OBSERVATIONS", "Observaciones",
                         "Modificar observación", "Agregar observación", 1310,
                         &TFrmDetalleEMPLOYEE_OBSERVATIONS});
    ImageIndex = 26;
    AddKeyField("EMPLOYEE_UUID");
    AddKeyField("EMPLOYEE_OBSERVATIONS_KIND_UUID");
    AddField("EMPLOYEE_NAME", "Empleado", {}, 0, "C.NAME", kEditable, 50, TFieldKind::Text);
    AddField("EMPLOYEE_OBSERVATIONS_KIND_DESC", "Tipo", {}, 0, "B.DESCRIPTION", kEditable, 50,
             TFieldKind::Text);
    AddField("OBSERVATION_DATE", "Fecha", {}, 0, "A.OBSERVATION_DATE", kEditable, 0,
             TFieldKind::Date);
    AddMemoField("OBSERVATION", "Obsevación", 0, false);
    // Only the employee is required, through his key; the kind of observation has no such rule
    // here.
    Require("EMPLOYEE_UUID", "Empleado");
    AddFindItem("EMPLOYEES_INFO", "EMPLOYEES_SEARCH", {}, 1, &TFrmDetalleEMPLOYEES,
                &ClassOf<TControlObjectEMPLOYEES>(), {"UUID", "NAME"},
                {"EMPLOYEE_UUID", "EMPLOYEE_NAME"}, "EMPLOYEE_NAME");
    AddFindItem("EMPLOYEE_OBSERVATIONS_KINDS_INFO", "EMPLOYEE_OBSERVATIONS_KINDS_SEARCH", {}, 1,
                &TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS,
                &ClassOf<TControlObjectEMPLOYEE_OBSERVATIONS_KINDS>(), {"UUID", "DESCRIPTION"},
                {"EMPLOYEE_OBSERVATIONS_KIND_UUID", "EMPLOYEE_OBSERVATIONS_KIND_DESC"},
                "EMPLOYEE_OBSERVATIONS_KIND_DESC");
}

// Tells whether a holiday's day and month can be kept. A fixed one must be a real date: 29/2
// passes, 30/2 and 31/4 do not. For one with a mobility rule only the ranges count, so 31/4 is
// accepted.
bool ValidHolidayDay(int day, int month, bool fixed) {
    if (day < 1 || day > 31 || month < 1 || month > 12) return false;
    // 2000 is a leap year: 29 February is a date some years have.
    return !fixed || QDate::isValid(2000, month, day);
}

TControlObjectHOLIDAYS::TControlObjectHOLIDAYS() : TControlObject(kClassName) {
    DeclareTable(*this,
                 {"HOLIDAYS", "", "Definiciones de feriados", "Modificar definición de feriado",
                  "Agregar definición de feriado", 0, &TFrmDetalleHOLIDAYS});
    description(*this);
    AddField("REFERENCE_DAY", "Día", {}, 0, {}, kEditable, 0, TFieldKind::Integer);
    AddField("REFERENCE_MONTH", "Mes", {}, 0, {}, kEditable, 0, TFieldKind::Integer);
    std::vector<QString> values, captions;
    // Letters and captions are matched by position, so both arrays must list the rules in the same
    // order and number. The letter is the stored value and the caption is what the user sees.
    for (const char* letter : kMovilityRuleLetters) values.push_back(QString::fromLatin1(letter));
    for (const char* caption : kMovilityRuleCaptions) captions.push_back(u(caption));
    AddListField("MOVILITY_RULE", "Regla de movilidad", std::vector<QColor>(values.size()),
                 std::move(captions), std::move(values), TFieldKind::Text, "MOVILITY_RULE");
}

// Checks day and month together before the usual save, which the ranges of the two spin boxes
// cannot do.
void TControlObjectHOLIDAYS::Save() {
    auto* day = qobject_cast<QSpinBox*>(ControlByName("REFERENCE_DAY"));
    auto* month = qobject_cast<QSpinBox*>(ControlByName("REFERENCE_MONTH"));
    auto* rule = qobject_cast<QComboBox*>(ControlByName("MOVILITY_RULE"));
    if (day && month) {
        // The first entry of the list, or no choice at all, counts as a fixed date, and so does a
        // missing list: in doubt the stricter check applies.
        const bool fixed = !rule || rule->currentIndex() <= 0;
        if (!ValidHolidayDay(day->value(), month->value(), fixed)) {
            // For 31 and 4 this reads "El día 31 no existe en el mes 4." Nothing is sent; the
            // focus goes to the day, and requestFailed tells those waiting for the save that it
            // ended.
            ShowError(u("El día %1 no existe en el mes %2.").arg(day->value()).arg(month->value()));
            day->setFocus();
            emit requestFailed(0);
            return;
        }
    }
    TControlObject::Save();
}

TControlObjectHOLIDAYS_YEAR::TControlObjectHOLIDAYS_YEAR() : TControlObject(kClassName) {
    DeclareTable(*this, {"HOLIDAYS_YEAR", "", "Feriados", "Modificar feriado", "Agregar feriado", 0,
                         &TFrmDetalleHOLIDAYS_YEAR});
    description(*this);
    // The definition behind a year's holiday is optional here: only the description is required,
    // so a single holiday can be entered without one.
    AddKeyField("HOLIDAY_UUID");
    AddField("HOLIDAY_DESC", "Feriado", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("DAY_DATE", "Fecha", {}, 0, {}, kEditable, 0, TFieldKind::Date);
    AddFindItem("HOLIDAYS_INFO", "HOLIDAYS_SEARCH", {}, 1, &TFrmDetalleHOLIDAYS,
                &ClassOf<TControlObjectHOLIDAYS>(), {"UUID", "DESCRIPTION"},
                {"HOLIDAY_UUID", "HOLIDAY_DESC"}, "HOLIDAY_DESC");
    Actions.Add<TCACreateHolidays>(this);
}

TControlObjectEMPLOYEE_FURLOUGHS::TControlObjectEMPLOYEE_FURLOUGHS() : TControlObject(kClassName) {
    DeclareTable(*this, {"EMPLOYEE_FURLOUGHS", "", "Licencias de empleados",
                         "Modificar licencia de empleado", "Agregar licencia de empleado", 0,
                         &TFrmDetalleEMPLOYEE_FURLOUGHS});
    AddKeyField("EMPLOYEE_UUID");
    // Start and end are checked as a pair under the captions the user sees in the window.
    RequireOrder({"START_DATE", {}, "END_DATE", {}, "Fecha de inicio", "Fecha de finalización"});
    AddField("EMPLOYEE_NAME", "Empleado", {}, 0, "b.name", kDisplay, 50, TFieldKind::Text);
    AddField("EMPLOYEE_FILE", "Legajo", {}, 0, {}, kDisplayReadOnly, 50, TFieldKind::Text);
    AddField("START_DATE", "Fecha de inicio", {}, 0, {}, kEditable, 0, TFieldKind::Date);
    AddField("END_DATE", "Fecha de finalización", {}, 0, {}, kEditable, 0, TFieldKind::Date);
    AddKeyField("ANOMALY_UUID");
    AddField("ANOMALY_DESC", "Anomalia", {}, 0, "c.description", kDisplay, 50, TFieldKind::Text);
    AddField("ANOMALY_JUST", "Justificada", {}, 0, "c.justified", kDisplayReadOnly, 1,
             TFieldKind::Boolean);
    Require("EMPLOYEE_UUID", "Empleado");
    // A furlough needs its anomaly as well as its employee, and both are required by key. The
    // anomaly's description and justified mark are only shown, filled by the lookup below.
    Require("ANOMALY_UUID", "Anomalia");
    AddFindItem("EMPLOYEES_INFO", "EMPLOYEES_SEARCH", {}, 1, &TFrmDetalleEMPLOYEES,
                &ClassOf<TControlObjectEMPLOYEES>(), {"UUID", "NAME", "EMPLOYEE_FILE"},
                {"EMPLOYEE_UUID", "EMPLOYEE_NAME", "EMPLOYEE_FILE"}, "EMPLOYEE_NAME");
    AddFindItem("ANOMALIES_INFO", "ANOMALIES_SEARCH", {}, 1, &TFrmDetalleANOMALIES,
                &ClassOf<TControlObjectANOMALIES>(), {"UUID", "DESCRIPTION", "JUSTIFIED"},
                {"ANOMALY_UUID", "ANOMALY_DESC", "ANOMALY_JUST"}, "ANOMALY_DESC");
}

TControlObjectTICKET::TControlObjectTICKET() : TControlObject(kClassName) {
    DeclareTable(*this, {"TICKET", "SI_TICKET_SETUP", "Ticket", "Modificar ticket",
                         "Agregar ticket", 0, &TFrmDetalleTICKET});
    AuditTable = "EMPLOYEES_TICKETS";
    description(*this);
    // Both memo names are also the object names of the editors on the ticket's two pages.
    AddMemoField("TICKET_FORMAT", "Formato", 0, false);
    AddMemoField("TICKET_SCRIPT", "Programación", 1, false);
}

// --- Creating a year's holidays

std::function<std::optional<int>(int)>& TCACreateHolidays::YearQuestion() {
    // One function for the whole program, handed out by reference so that a caller can set it.
    // While it is empty Run shows its own dialog; once set it answers each later run until it is
    // replaced.
    static std::function<std::optional<int>(int)> question;
    return question;
}

// Execution goes through Run, which asks for the year and the confirmation; Create does neither.
TCACreateHolidays::TCACreateHolidays(TControlObject* owner) : TcustomContextualAction(owner) {
    Caption = u("Crear feriados");
    OnExecute = [this](QObject*) { Run(); };
}

void TCACreateHolidays::Run() {
    // Next year is proposed, so in 2030 the dialog opens on 2031.
    const int proposed = QDate::currentDate().year() + 1;
    std::optional<int> year;
    if (YearQuestion()) {
        // The function may also return no year, which ends the run just as a cancelled dialog
        // does.
        year = YearQuestion()(proposed);
    } else {
        bool ok = false;
        QWidget* parent = Owner ? Owner->GetForm() : nullptr;
        NestedLoop loop;
        const int chosen = QInputDialog::getInt(parent, u("Crear feriados"), u("Año:"), proposed,
                                                1900, 2999, 1, &ok);
        // getInt returns a number even when cancelled, so `ok` and not the value decides whether a
        // year was chosen.
        if (ok) year = chosen;
    }
    if (!year) return;
    // Asked whichever way the year was obtained, because the holidays already assigned to that
    // year are deleted, including those entered by hand.
    if (!AskConfirmation(
            u("Seran eliminado todos los feriados asignados para ese año.\r¿Desea continua?"),
            true))
        return;
    Create(*year);
}

// Sends the request without any question, so callers must have the user's consent first. An action
// without an owner does nothing.
void TCACreateHolidays::Create(int year) {
    if (!Owner) return;
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsInteger("YEAR", year);
    // The answers capture the controller and not the action, so they do not touch the action's
    // members when they arrive.
    TControlObject* owner = Owner;
    owner->Send(
        "HOLIDAYS_CREATE",
        [owner](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            emit owner->requestFailed(reply.Code);
        },
        [owner](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowInformation(fromWire(reply.GetAsString("RESULT_MSG")));
            // The server has replaced the year's rows, so the list is read again after the
            // message; a failure leaves it as it was.
            owner->Refresh();
        });
}

}  // namespace client::staff
