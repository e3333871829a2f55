// TControlObject: the detail frame's controls, matched to descriptors and
// lookups by name: preparing, clearing, enabling, showing a value and
// reading the frame back into a request.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <climits>
#include <cmath>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/contextual_actions.h"
#include "client/framework/control_object.h"
#include "client/framework/edit_mask.h"
#include "client/framework/field_box.h"
#include "client/framework/field_focus.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/number_mask.h"
#include "client/framework/text_limit.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"
#include "protocol/date_time.h"

namespace client {

namespace {

// A secret's editor shows the placeholder until the user changes it, and
// any change replaces it whole, whatever its road: a typed or erasing key,
// the context menu's "Pegar" or "Eliminar", the X selection pasted by the
// middle button, a drop, an input method's text. A click leaves the caret
// after the placeholder, where a full editor drops what comes and a wider
// one appends to it. The editor is untouched while its text is the
// placeholder the program set (setText clears isModified and the undo
// history).
class TSecretPlaceholderGuard final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // The filter only prepares the editor and returns false on each path, so the event still
    // reaches the line edit and is carried out there. Returning true would swallow the key, paste
    // or drop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // These conditions confine the guard to the untouched placeholder. Once the text has been
        // changed or cleared it no longer matches, so later keys and clicks behave as in any other
        // line edit. The cast also yields null for a watched object that is not a line edit, which
        // is then left alone.
        if (!edit || edit->isReadOnly() || edit->isModified() ||
            edit->text() != QString::fromLatin1(kSecretPlaceholder))
            return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                // Arrow keys and Tab carry no printable text, so moving through the field leaves
                // the placeholder unselected. Ctrl and Alt combinations are excluded because they
                // are shortcuts: Ctrl+C must not count as typing.
                const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                                   !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
                // These keys fail the printable test above (Backspace gives a control character, a
                // Ctrl+V carries the Ctrl modifier), yet they change the text, so they are
                // recognised separately.
                const bool erases =
                    key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                    key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut);
                // The key then replaces the selected placeholder as a user's edit.
                if (typed || erases) edit->selectAll();
                break;
            }
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
                // The menu's paste and delete act on the selection: all of it.
                edit->selectAll();
                break;
            // The event filter runs before the line edit handles the release, so the clearing
            // happens ahead of the paste. With an empty X selection nothing would be pasted, and
            // the check keeps the placeholder, which would otherwise be lost to a plain middle
            // click.
            case QEvent::MouseButtonRelease:
                // Qt drops the selection before it pastes the X selection,
                // so the placeholder goes first (nothing else does it).
                if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                    !QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty())
                    edit->clear();
                break;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // A drop without text would insert nothing, so the placeholder is cleared only
                // when there is text to take its place.
                if (drop->mimeData() && drop->mimeData()->hasText()) edit->clear();
                break;
            }
            default:
                break;
        }
        return false;
    }
};

// Control and field names are matched without regard to case, so "Customer" and "CUSTOMER" are the
// same name. The text limits get the same effect by using upper-case keys.
bool sameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The combo items of a status field, in the offered order.
QStringList statusItems(uint8_t offered) {
    QStringList items;
    // The order of the items comes from this table and not from the bit values: an offer of
    // kDeleted | kActive gives ACTIVO, then ELIMINADO. The captions are also looked up by findText
    // in showControlValue and turned back into letters in CollectFrame, so a word changed here
    // must still agree with StatusCaptionOfLetter and StatusLetterOfCaption.
    const std::pair<uint8_t, const char*> order[] = {{status_states::kActive, "ACTIVO"},
                                                     {status_states::kInactive, "INACTIVO"},
                                                     {status_states::kDeleted, "ELIMINADO"},
                                                     {status_states::kAnnulled, "ANULADO"},
                                                     {status_states::kToConfirm, "A CONFIRMAR"}};
    for (const auto& [bit, text] : order) {
        if (offered & bit) items << QString::fromLatin1(text);
    }
    return items;
}

constexpr char kPercentMask[] = "0.00 %;-0.00 %";
// Used both by currency editors, through currencyMaskOf, and by showControlValue for a receipt
// number in a lookup editor, so a change here alters both displays.
constexpr char kReceiptMask[] = "0000-00000000";

// The session's display mask of amounts; empty without a session.
QString currencyMask() {
    // Without a current client there is no configuration to read. showControlValue takes the empty
    // mask as the sign to fall back to FormatAmount for currency labels.
    TBaseClient* client = CurrentClient();
    return client ? QString::fromStdString(SysConfigOf(*client).CurrencyMask) : QString();
}

// A currency editor's display mask for a field kind ("none" is empty).
QString currencyMaskOf(TFieldKind kind) {
    switch (kind) {
        case TFieldKind::Percent:
            return QString::fromLatin1(kPercentMask);
        case TFieldKind::ReceiptNumber:
            return QString::fromLatin1(kReceiptMask);
        case TFieldKind::Currency:
            return currencyMask();
        default:
            return {};
    }
}

// A time of day in milliseconds, without its fraction of a second.
int wholeSeconds(const QTime& time) {
    // The integer division drops the milliseconds and the multiplication restores the unit:
    // 12:34:56.789 is 45296789 ms, becomes 45296 and then 45296000. An invalid time gives 0, which
    // is midnight.
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 * 1000 : 0;
}

// QTimeEdit derives from QDateTimeEdit, so the first cast alone would also accept an editor that
// holds only a time.
bool isDateEditor(QWidget* control) {
    return qobject_cast<QDateTimeEdit*>(control) && !qobject_cast<QTimeEdit*>(control);
}

// Resets one control to its field kind's default (see ClearFrame).
void clearControl(QWidget* control, const TControlObjectField& field) {
    // The field's kind picks the case, and within it the casts below find what widget is really
    // there; those that do not fit are null and skipped. A pairing without a branch keeps what it
    // shows, for example a status field shown in a combo box.
    const TFieldKind kind = field.Kind;
    const bool isList = dynamic_cast<const TControlObjectListField*>(&field) != nullptr;
    auto* edit = qobject_cast<QLineEdit*>(control);
    auto* label = qobject_cast<QLabel*>(control);
    auto* box = qobject_cast<QComboBox*>(control);
    auto* pages = qobject_cast<QTabWidget*>(control);
    auto* spin = qobject_cast<QSpinBox*>(control);
    auto* real = qobject_cast<QDoubleSpinBox*>(control);
    auto* dates = qobject_cast<QDateTimeEdit*>(control);
    switch (kind) {
        case TFieldKind::Text:
            if (edit) edit->clear();
            if (label) label->clear();
            if (auto* radio = qobject_cast<TRadioGroup*>(control)) radio->SetItemIndex(0);
            if (box) {
                // A combo with a list of its own falls back to its first item. Without a list, or
                // with an empty one, the index becomes -1, which means nothing is chosen.
                box->setCurrentIndex(isList && box->count() > 0 ? 0 : -1);
                if (!isList && box->isEditable()) box->clearEditText();
            }
            if (pages) pages->setCurrentIndex(0);
            break;
        case TFieldKind::Date:
            if (isDateEditor(control)) {
                // The test looks at the widget's object name, in either case, and not at the
                // field. A control whose name contains VALIDITY_END starts at 31/12/2100 and other
                // date editors start today, both at midnight.
                const bool validityEnd = control->objectName().toUpper().contains("VALIDITY_END");
                dates->setDateTime(QDateTime(
                    validityEnd ? QDate(2100, 12, 31) : QDate::currentDate(), QTime(0, 0)));
            }
            break;
        case TFieldKind::DateTime:
            if (qobject_cast<QTimeEdit*>(control)) {
                // The current time brings its milliseconds along although the editor's format
                // stops at seconds. CollectFrame removes them through wholeSeconds. The pointer is
                // valid here because a QTimeEdit is also a QDateTimeEdit.
                dates->setTime(QTime::currentTime());
            } else if (dates) {
                dates->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
            }
            break;
        case TFieldKind::Time:
            if (qobject_cast<QTimeEdit*>(control)) dates->setTime(QTime::currentTime());
            break;
        case TFieldKind::Integer:
            // A spin box clamps to its own range, so one whose minimum is 1 ends up at 1 and not
            // at 0.
            if (spin) spin->setValue(0);
            if (real) real->setValue(0);
            if (box) box->setCurrentIndex(box->count() > 0 ? 0 : -1);
            if (pages) pages->setCurrentIndex(0);
            if (edit) edit->clear();
            if (label) label->clear();
            break;
        case TFieldKind::Float:
        case TFieldKind::Percent:
        case TFieldKind::Currency:
        case TFieldKind::ReceiptNumber:
            if (spin) spin->setValue(0);
            if (real) real->setValue(0);
            if (edit) edit->clear();
            if (label) label->clear();
            break;
        case TFieldKind::Memo:
            if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->clear();
            break;
        case TFieldKind::Status:
            if (label) label->clear();
            break;
        case TFieldKind::Password:
            if (edit) edit->clear();  // a new row has no secret to keep
            break;
        default:
            break;  // booleans, pictures and colours keep what they show
    }
}

}  // namespace

// Walks the fields once, sets up the control found for each and connects its change signal to
// Modified. With displayOnly those change connections are left out, while lists, captions and date
// formats are still set. The connections are added anew on each call, so a second call on the same
// frame would make one F4 run its lookup action twice.
void TControlObject::PrepareFrame(bool displayOnly) {
    QWidget* root = GetForm();
    if (!root) return;
    // Lookup actions are connected only in these modes. In any other mode the lookup editors get
    // neither the tooltip nor the handlers.
    const bool editing = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify ||
                         Mode == TControlObjectMode::Deleting ||
                         Mode == TControlObjectMode::OwnWindow;
    if (editing) {
        for (int i = 0; i < FindItemCount(); ++i) {
            // The handlers below keep the index and not this reference, and pass it to
            // FindItemAction when the signal comes. The order of the find items must therefore
            // stay the same for as long as the frame is in use.
            TControlObjectFindItem& item = *FindItems(i);
            auto* edit = qobject_cast<TButtonEdit*>(ControlByName(item.ControlName));
            if (!edit) continue;
            edit->setToolTip(
                QStringLiteral("< F2 - MODIFICAR > - < F3 - AGREGAR > - < F4 - BUSCAR >"));
            connect(edit, &TButtonEdit::findRequested, this,
                    [this, i] { FindItemAction(i, TFindItemAction::Find); });
            connect(edit, &TButtonEdit::newRequested, this,
                    [this, i] { FindItemAction(i, TFindItemAction::New); });
            connect(edit, &TButtonEdit::modifyRequested, this,
                    [this, i] { FindItemAction(i, TFindItemAction::Modify); });
            // A copy of the name is captured by value, because the lambda runs long after this
            // iteration's local variables are gone.
            const std::string name = item.ControlName;
            connect(edit, &TButtonEdit::typed, this, [this, name] { LookupTyped(name); });
        }
    }
    // The lambda holds a bare pointer to this object. That holds up because the connections using
    // it name the object as their context, and Qt drops them when it is destroyed.
    auto modified = [this] { Modified = true; };
    for (const auto& field : Fields) {
        QWidget* control = ControlByName(field->Name);
        if (!control) continue;
        if (auto* picture = qobject_cast<TPictureBox*>(control)) {
            if (!displayOnly) connect(picture, &TPictureBox::changed, this, modified);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            if (field->Kind == TFieldKind::Status) {
                label->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (displayOnly) continue;
            // The editor holds whatever is typed or pasted; a text longer
            // than its field (or the window's own limit) is refused by Save,
            // never cut here in silence.
            if (field->Size > 0) narrowTextLimit(field->Name, field->Size);
            // The editor's own maximum is moved into the limits table before it is lifted. With a
            // field size of 40 and a maxLength of 30 the limit becomes 30, and 35 typed characters
            // stay visible until the check in checkedEditText refuses them. With an input mask,
            // maxLength only reports the length of the mask, so it is not taken as a text limit.
            if (edit->maxLength() < kUnlimitedEdit) {
                if (edit->inputMask().isEmpty()) narrowTextLimit(field->Name, edit->maxLength());
                edit->setMaxLength(kUnlimitedEdit);
            }
            if (field->Kind == TFieldKind::Password) {
                edit->setEchoMode(QLineEdit::Password);
                // The guard is a child of the editor it watches, so both are destroyed together
                // and nobody else has to delete it.
                edit->installEventFilter(new TSecretPlaceholderGuard(edit));
            }
            // A number field takes what its number is made of, as the spin
            // boxes of the other number fields do: the numbers typed here
            // (file and street numbers) are never negative, so digits only.
            // Any other key is refused where the user types it, with a beep
            // (a window's own rule stays).
            if (field->Kind == TFieldKind::Integer && !edit->validator() &&
                !qobject_cast<TButtonEdit*>(edit)) {
                // The pattern also matches an empty text, so the field can be left blank. It sets
                // no bound on the number of digits, which is why CollectFrame still checks that
                // the number fits in 32 bits.
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
                // The validator refuses a key without a sound of its own. The beep tells the user
                // that the key was received and turned down.
                connect(edit, &QLineEdit::inputRejected, edit, [] { QApplication::beep(); });
            }
            // textEdited is sent for the user's edits and not for setText, so filling the editor
            // from a row does not mark the frame as modified. The date and number editors below
            // have no such separate signal, and are kept quiet by the QSignalBlocker in
            // showControlValue and ClearFrame.
            connect(edit, &QLineEdit::textEdited, this, modified);
        } else if (auto* colour = qobject_cast<TColourCombo*>(control)) {
            // A new row starts with the colour its frame gives (white unless
            // the frame chose another).
            if (!displayOnly) connect(colour, &QComboBox::activated, this, modified);
        } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
            if (!displayOnly) connect(radio, &TRadioGroup::changed, this, modified);

        } else if (auto* box = qobject_cast<QComboBox*>(control)) {
            // Items already in the combo are dropped in favour of the descriptor's. A TColourCombo
            // is a QComboBox too, and must be caught by the earlier branch or its colours would be
            // erased here.
            box->setEditable(false);
            box->clear();
            // For a list field, item i of the combo is entry i of the list. CollectFrame relies on
            // this when it passes the combo's index to ValueAt, so the items must not be sorted or
            // filtered afterwards. A field that is neither status nor list leaves the combo empty
            // here.
            if (auto* status = dynamic_cast<const TControlObjectStatusField*>(field.get())) {
                box->addItems(statusItems(status->OfferedStates));
            } else if (auto* list = dynamic_cast<const TControlObjectListField*>(field.get())) {
                for (int i = 0; i < list->Count(); ++i) box->addItem(list->CaptionAt(i));
            }
            if (box->count() > 0) box->setCurrentIndex(0);
            // activated is sent only when the user picks an item. Choosing the first item just
            // above, or showing a row's value later, therefore does not count as a modification.
            if (!displayOnly) connect(box, &QComboBox::activated, this, modified);
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            // The frame's own words stay; a box without any shows the caption.
            if (check->text().isEmpty()) check->setText(field->CaptionText());
            if (!displayOnly) connect(check, &QCheckBox::clicked, this, modified);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            if (auto* dates = qobject_cast<QDateTimeEdit*>(spin)) {
                // The widget has its say as well as the kind: a DateTime field edited in a
                // QTimeEdit shows hours, minutes and seconds only, so this test comes before the
                // one for DateTime.
                if (field->Kind == TFieldKind::Time || qobject_cast<QTimeEdit*>(dates)) {
                    dates->setDisplayFormat(QStringLiteral("HH:mm:ss"));
                } else if (field->Kind == TFieldKind::DateTime) {
                    dates->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                } else {
                    dates->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
                }
                if (!displayOnly) connect(dates, &QDateTimeEdit::dateTimeChanged, this, modified);
            } else if (auto* currency = qobject_cast<TCurrencyEdit*>(spin)) {
                // This branch precedes the plain number boxes because a TCurrencyEdit is also a
                // QDoubleSpinBox and would match there without receiving its mask. The format is
                // set in a display-only frame as well, and is empty for kinds without a mask.
                currency->SetDisplayFormat(currencyMaskOf(field->Kind));
                if (!displayOnly) connect(currency, &QDoubleSpinBox::valueChanged, this, modified);
            } else if (auto* number = qobject_cast<QSpinBox*>(spin); number && !displayOnly) {
                connect(number, &QSpinBox::valueChanged, this, modified);
            } else if (auto* real = qobject_cast<QDoubleSpinBox*>(spin); real && !displayOnly) {
                if (field->Kind == TFieldKind::Percent) real->setSuffix(QStringLiteral(" %"));
                connect(real, &QDoubleSpinBox::valueChanged, this, modified);
            }
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            if (!displayOnly) connect(memo, &QPlainTextEdit::textChanged, this, modified);
        }
    }
}

// Held fields are emptied whatever the argument, because CollectFrame sends their stored text
// without looking at a control, and an old value would travel with the next request. With clear
// false the work stops there and the controls keep what they show.
void TControlObject::ClearFrame(bool clear) {
    for (const auto& field : Fields) {
        if (field->Flags & field_flags::kHeld) field->SetText(QString());
        if (!clear) continue;
        // A mask goes with the value it came with (an identification
        // kind's mask with the kind): the next row starts unmasked.
        if (field->MaskMarker == 1) {
            field->SetValue(QString());
            ApplyFieldEditMask(*this, *field);
        }
        QWidget* control = ControlByName(field->Name);
        if (!control || control == static_cast<QWidget*>(Form)) continue;
        // Date and number editors signal a change made by the program just as they do one made by
        // the user. Without the blocker, emptying the frame would set Modified through the
        // connections made in PrepareFrame. It lasts for this iteration only.
        const QSignalBlocker blocker(control);
        clearControl(control, *field);
    }
}

void TControlObject::SetFrameEnabled(bool enabled) {
    // The hook runs before the rules below, so whatever it sets on a field's control is overridden
    // by them where they cover the same property.
    if (OnFrameEnabled) OnFrameEnabled(*this, enabled);
    if (Frame) {
        // The search descends into nested containers, so a button anywhere inside the frame
        // follows the flag, whether or not it belongs to a field.
        for (auto* button : Frame->findChildren<QAbstractButton*>()) {
            // Check boxes and radio items follow their fields, not this rule.
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<TRadioGroup*>(button->parent()))
                continue;
            button->setEnabled(enabled);
        }
    }
    for (const auto& field : Fields) {
        QWidget* control = ControlByName(field->Name);
        if (!control || control == static_cast<QWidget*>(Form)) continue;
        // The field named by InitialField is treated like a read-only one: it stays closed even
        // while the rest of the frame is open for editing.
        const bool locked =
            (field->Flags & field_flags::kReadOnly) || sameName(field->Name, InitialField);
        const bool readOnly = !enabled;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setReadOnly(readOnly);
            // The three outcomes are: frame not enabled, read-only but still enabled, so its text
            // can be selected and copied; frame enabled and field locked, disabled; frame enabled
            // and field free, editable. The spin boxes, memos and radio groups below follow the
            // same pattern.
            edit->setEnabled(readOnly || !locked);
            if (auto* lookup = qobject_cast<TButtonEdit*>(edit)) {
                lookup->SetButtonVisible(!readOnly && !locked);
            }
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            spin->setReadOnly(readOnly);
            spin->setEnabled(readOnly || !locked);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            memo->setReadOnly(readOnly);
            memo->setEnabled(readOnly || !locked);
        } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
            radio->SetReadOnly(readOnly);
            radio->setEnabled(readOnly || !locked);
        } else if (qobject_cast<QTabWidget*>(control) || qobject_cast<QTabBar*>(control)) {
            // Pages cannot be read-only: they are disabled instead.
            control->setEnabled(!readOnly && !locked);
        } else if (qobject_cast<QComboBox*>(control) || qobject_cast<QCheckBox*>(control)) {
            // Neither widget has a read-only state, so both are disabled as soon as the frame is
            // not enabled or the field is locked.
            control->setEnabled(enabled && !locked);
        } else if (auto* picture = qobject_cast<TPictureBox*>(control)) {
            // Unlike the text editors, a picture is also made read-only when its field is locked,
            // besides being disabled while the frame is open.
            picture->SetReadOnly(readOnly || locked);
            picture->setEnabled(readOnly || !locked);
        }
    }
}

// Adds the widths of the dataset's string columns to the limits gathered by PrepareFrame. The
// smaller limit wins, so the order of the two calls does not matter: a field size of 50 and a
// column of 30 give 30 either way. The editors themselves are not changed; the limit takes effect
// when the frame is collected.
void TControlObject::LimitEditorsToColumns(const protocol::MemTable& dataset) {
    const std::vector<protocol::FieldDef>& defs = dataset.fieldDefs();
    for (const auto& field : Fields) {
        // A secret's column in a view is its placeholder, not the stored one.
        if (field->Kind != TFieldKind::Text) continue;
        auto* edit = qobject_cast<QLineEdit*>(ControlByName(field->Name));
        if (!edit) continue;
        const int index = dataset.fieldIndex(field->Name);
        // A field without a column of its name in the dataset keeps the limit it had, if it had
        // one.
        if (index < 0 || static_cast<size_t>(index) >= defs.size()) continue;
        const protocol::FieldDef& def = defs[static_cast<size_t>(index)];
        if (def.type != protocol::FieldType::String || def.size <= 0) continue;
        narrowTextLimit(field->Name, def.size);
    }
}

void TControlObject::narrowTextLimit(const std::string& name, int limit) {
    // Zero is what TextLimit returns for "no limit", so a size of zero or less must not enter the
    // table, where it would win over a real limit.
    if (limit <= 0) return;
    const std::string key = QString::fromStdString(name).toUpper().toStdString();
    // emplace leaves an existing entry untouched and reports it through added; only then are the
    // two limits compared. A limit can therefore shrink but not grow: 40 followed by 30 gives 30,
    // and a later 60 changes nothing.
    auto [it, added] = m_textLimits.emplace(key, limit);
    if (!added) it->second = std::min(it->second, limit);
}

// Returns 0 for a name without a limit, so callers must test for a positive value before comparing
// lengths.
int TControlObject::TextLimit(const std::string& name) const {
    const auto it = m_textLimits.find(QString::fromStdString(name).toUpper().toStdString());
    return it == m_textLimits.end() ? 0 : it->second;
}

// Field and control are independent here: a field without a control still stores the value, and a
// control without a field still shows it, as text. The mask comes last, when both the stored value
// and the editor already hold the new value.
void TControlObject::SetControlValue(const std::string& name, const QVariant& value) {
    TControlObjectField* field = FieldByName(name);
    if (field) field->SetValue(value);
    QWidget* control = ControlByName(name);
    if (control) showControlValue(control, field, value);
    if (field) ApplyFieldEditMask(*this, *field);
}

// Changes only what the control shows; storing the value in the field is the caller's task, as in
// SetControlValue and applyDefaults. The first matching widget type decides, so derived widgets
// are tested before their bases, for example TColourCombo before QComboBox.
void TControlObject::showControlValue(QWidget* control, const TControlObjectField* field,
                                      const QVariant& value) {
    // Showing a value is not an edit by the user. The blocker keeps the change signals of date
    // editors, number editors and memos from setting Modified.
    const QSignalBlocker blocker(control);
    // The field may be null. The kind then defaults to Text, and the cast below gives a null list,
    // so the value is shown as it comes.
    const TFieldKind kind = field ? field->Kind : TFieldKind::Text;
    const auto* list = dynamic_cast<const TControlObjectListField*>(field);
    const QString text = value.isNull() ? QString() : value.toString();
    if (auto* picture = qobject_cast<TPictureBox*>(control)) {
        // Pictures arrive as their encoded bytes (a lookup's reply hands
        // them over as wire text, byte for byte).
        const QByteArray bytes =
            value.typeId() == QMetaType::QByteArray ? value.toByteArray() : text.toLatin1();
        // Empty bytes mean that the row has no picture, so the previous row's picture is removed
        // and does not stay on screen.
        if (bytes.isEmpty()) {
            picture->ClearPicture();
        } else {
            picture->LoadPicture(bytes);
        }
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (list) {
            // The stored value is turned into its caption first, and the colour is then looked up
            // by that caption, not by the value.
            const QString caption = list->CaptionOf(text);
            label->setText(caption);
            label->setStyleSheet(
                QStringLiteral("color: %1;").arg(list->ColourOfCaption(caption).name()));
        } else if (kind == TFieldKind::Status) {
            label->setText(StatusCaptionOfLetter(text.toStdString()));
        } else if (kind == TFieldKind::Currency) {
            const QString mask = currencyMask();
            label->setText(mask.isEmpty() ? QString::fromStdString(FormatAmount(value.toDouble()))
                                          : FormatWithMask(value.toDouble(), mask));
        } else {
            label->setText(text);
        }
        return;
    }
    // Text colours back to the window text colour (a failed lookup paints them red).
    control->setStyleSheet(QString());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // Only a lookup editor gets the receipt number formatted with its mask; a plain line edit
        // shows the value's own text. A null value stays blank and is not formatted as a number.
        const bool lookup = qobject_cast<TButtonEdit*>(edit) != nullptr;
        const QString shown =
            lookup && kind == TFieldKind::ReceiptNumber && !value.isNull()
                ? FormatWithMask(value.toDouble(), QString::fromLatin1(kReceiptMask))
                : text;
        // A field the focus reached with nothing typed into it (Tab, Enter
        // or the program selected what it showed) shows the value that
        // comes (a lookup's answer) selected too, as a spin box does: what
        // is typed next replaces it rather than going after it. Also while
        // the list the value was chosen in is still in front of its window.
        const bool replaceable =
            IsWindowFocus(edit) && (edit->text().isEmpty() || edit->selectedText() == edit->text());
        // setText drops the selection and replaces the text, so the test for a replaceable content
        // has to be made before this line.
        edit->setText(shown);
        if (replaceable) edit->selectAll();
        if (lookup) {
            // The find item remembers the text its editor shows. Both are updated together, so
            // that the remembered text does not lag behind a value set by the program.
            for (const auto& item : FindItemList) {
                if (sameName(item->ControlName, control->objectName().toStdString())) {
                    item->DisplayText = shown;
                }
            }
        }
    } else if (auto* dates = qobject_cast<QDateTimeEdit*>(control)) {
        // The missing-value branch below uses the minimum date because Qt displays an editor's
        // special text exactly when the value equals its minimum.
        if (value.canConvert<QDateTime>() && value.toDateTime().isValid()) {
            dates->setDateTime(value.toDateTime());
        } else if (value.isNull() && !dates->specialValueText().isEmpty()) {
            // An editor that can show "no date" shows it for a missing value.
            dates->setDateTime(dates->minimumDateTime());
        }
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        spin->setValue(value.isNull() ? 0 : value.toInt());
    } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
        real->setValue(value.isNull() ? 0.0 : value.toDouble());
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // Two forms are accepted: the letter T, which is what CollectFrame sends for a checked
        // box, and a real boolean. The second test is needed because a true QVariant converts to
        // the text "true", which is not "T".
        check->setChecked(text == "T" || (value.typeId() == QMetaType::Bool && value.toBool()));
    } else if (auto* colour = qobject_cast<TColourCombo*>(control)) {
        colour->SetColour(value.isNull() ? QColor(Qt::white) : ColourFromInt(value.toLongLong()));
    } else if (auto* box = qobject_cast<QComboBox*>(control)) {
        // Written even while the combo is read-only.
        if (kind == TFieldKind::Status) {
            // A null status is shown as letter A. If the caption is not among the offered states,
            // findText gives -1 and the combo shows no selection.
            box->setCurrentIndex(
                box->findText(StatusCaptionOfLetter(value.isNull() ? "A" : text.toStdString())));
        } else if (list && kind == TFieldKind::Integer) {
            // For an integer field the value is itself the position in the list: 2 selects the
            // third item, and null converts to 0, the first. CollectFrame sends currentIndex back
            // in the same way.
            box->setCurrentIndex(value.toInt());
        } else if (list) {
            // A text list stores a value but displays its caption, so the value is translated
            // before the item is searched for.
            box->setCurrentIndex(box->findText(list->CaptionOf(text)));
        } else {
            box->setCurrentText(text);
        }
    } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
        radio->SetValue(value);
    } else if (auto* pages = qobject_cast<QTabWidget*>(control)) {
        // With a list, the page is the position of the stored value in it; without one, the value
        // is the page number, and null opens the first page.
        pages->setCurrentIndex(list ? list->IndexOf(text) : value.toInt());
    } else if (auto* bar = qobject_cast<QTabBar*>(control)) {
        bar->setCurrentIndex(value.isNull() ? 0 : value.toInt());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        // The editor works with single line feeds, and CollectFrame puts the carriage returns
        // back. The text is copied first because replace changes the string it is called on.
        memo->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

// Names the field in messages as the user sees it: the label beside the control first, then the
// descriptor's caption, and the internal name only when both are empty.
QString TControlObject::shownFieldName(const TControlObjectField& field, QWidget* control) const {
    const QString label = FormLabelOf(control);
    if (!label.isEmpty()) return label;
    const QString caption = field.CaptionText();
    return caption.isEmpty() ? QString::fromStdString(field.Name) : caption;
}

// Besides returning the text, this records the first problem found in m_refusedInput and
// m_refusedControl. The text is returned even when it is refused, so collecting goes on, and
// CollectedFrameAcceptable reports the problem afterwards. Only the first one is kept, so the
// message and the control belong together.
QString TControlObject::checkedEditText(const TControlObjectField& field, QLineEdit& edit) {
    const bool first = m_refusedInput.isEmpty();
    switch (MaskFill(edit)) {
        case TMaskFill::Empty:
            return {};  // nothing typed under the mask: no value, not its literals
        case TMaskFill::Partial:
            if (first) {
                m_refusedInput = QString::fromUtf8(
                                     "El campo %1 está incompleto: escríbalo completo o "
                                     "déjelo vacío.")
                                     .arg(shownFieldName(field, &edit));
                m_refusedControl = &edit;
            }
            return edit.text();
        default:
            break;
    }
    const QString text = edit.text();
    // A text exactly as long as the limit passes: with a limit of 30, 30 characters are accepted
    // and 31 are refused. QString counts UTF-16 units, so a character outside the basic plane
    // counts as two. A limit of 0 switches the check off.
    const int limit = TextLimit(field.Name);
    // The untouched placeholder of a secret is no text of the user's.
    const bool placeholder = field.Kind == TFieldKind::Password && !edit.isModified() &&
                             text == QString::fromLatin1(kSecretPlaceholder);
    if (first && limit > 0 && text.size() > limit && !placeholder) {
        m_refusedInput = TooLongTextMessage(shownFieldName(field, &edit), limit);
        m_refusedControl = &edit;
    }
    return text;
}

// Gives the verdict on the last CollectFrame and has no meaning before one has run. One error is
// shown at a time: incomplete or too long texts come first, then the first unreadable number, with
// its control handed to ShowFieldError.
bool TControlObject::CollectedFrameAcceptable() {
    if (!m_refusedInput.isEmpty()) {
        ShowFieldError(m_refusedInput, m_refusedControl);
        return false;
    }
    if (!m_unreadableNumbers.empty()) {
        ShowFieldError(QString::fromUtf8("El campo \"%1\" debe ser un número.")
                           .arg(m_unreadableNumbers.front()),
                       m_unreadableControl);
        return false;
    }
    return true;
}

// Writes the frame's values into the request in the order of the fields and does not stop at a bad
// one. The caller must therefore ask CollectedFrameAcceptable before sending what was collected.
void TControlObject::CollectFrame(protocol::TClientServerMessage& request) {
    // The findings of the previous attempt are dropped first; otherwise an input the user has
    // since corrected would still be refused.
    m_unreadableNumbers.clear();
    m_unreadableControl = nullptr;
    m_refusedInput.clear();
    m_refusedControl = nullptr;
    for (const auto& field : Fields) {
        const std::string& name = field->Name;
        // A held field is sent from its stored value, trimmed, and needs no control. This comes
        // before the test for bound fields, so a held field is sent whether or not it is bound as
        // well.
        if (field->Flags & field_flags::kHeld) {
            const QString value = field->GetValue().toString().trimmed();
            request.SetAsString(name, toWire(value));
            continue;
        }
        if (!(field->Flags & field_flags::kBound)) continue;
        if (auto* memo = dynamic_cast<const TControlObjectMemoField*>(field.get())) {
            // The field's own entry carries only the number of the stream; the content is written
            // to that stream further down. The number is set before the control is looked up, so
            // it goes out even when the frame has no control for the field.
            request.SetAsInteger(name, memo->StreamIndex);
        }
        QWidget* control = ControlByName(name);
        if (!control || control == static_cast<QWidget*>(Form)) continue;
        const auto* list = dynamic_cast<const TControlObjectListField*>(field.get());
        auto* edit = qobject_cast<QLineEdit*>(control);
        auto* box = qobject_cast<QComboBox*>(control);
        switch (field->Kind) {
            case TFieldKind::Text:
                if (edit) {
                    request.SetAsString(name, toWire(checkedEditText(*field, *edit)));
                } else if (auto* label = qobject_cast<QLabel*>(control)) {
                    request.SetAsString(name, toWire(label->text()));
                } else if (box && list) {
                    // The list's stored value is sent, not the caption shown. With nothing chosen
                    // the index is -1 and an empty string is sent, which overwrites anything the
                    // request held under this name.
                    const int index = box->currentIndex();
                    request.SetAsString(name, index >= 0 && index < list->Count()
                                                  ? toWire(list->ValueAt(index))
                                                  : std::string());
                } else if (box) {
                    request.SetAsString(name, toWire(box->currentText()));
                } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
                    request.SetAsString(name, toWire(radio->Value().toString()));
                } else if (auto* pages = qobject_cast<QTabWidget*>(control); pages && list) {
                    const int index = pages->currentIndex();
                    // Unlike the combo above, a page without an entry in the list sends nothing,
                    // and the request keeps what it had under this name.
                    if (index >= 0 && index < list->Count())
                        request.SetAsString(name, toWire(list->ValueAt(index)));
                }
                break;
            case TFieldKind::Boolean:
                if (auto* check = qobject_cast<QCheckBox*>(control)) {
                    request.SetAsString(name, check->isChecked() ? "T" : "F");
                }
                break;
            case TFieldKind::Date:
                if (auto* dates = qobject_cast<QDateTimeEdit*>(control)) {
                    // The time part is set to midnight, so a date field does not carry a time left
                    // in the editor.
                    request.SetAsDate(name, ToWireDateTime(QDateTime(dates->date(), QTime(0, 0))));
                }
                break;
            // Times go out in whole seconds, as the editors show them: a
            // fraction the user never saw (a default of "now") never leaves.
            case TFieldKind::DateTime:
                // A QTimeEdit is also a QDateTimeEdit, so it is tested first. Its value goes out
                // as milliseconds of the day without a calendar date: 08:30:15 is 30615000.
                if (auto* time = qobject_cast<QTimeEdit*>(control)) {
                    request.SetAsDateTime(
                        name, protocol::DateTime::fromMilliseconds(wholeSeconds(time->time())));
                } else if (auto* dates = qobject_cast<QDateTimeEdit*>(control)) {
                    const QDateTime moment = dates->dateTime();
                    request.SetAsDateTime(
                        name,
                        ToWireDateTime(QDateTime(moment.date(), QTime::fromMSecsSinceStartOfDay(
                                                                    wholeSeconds(moment.time())))));
                }
                break;
            case TFieldKind::Time:
                if (auto* dates = qobject_cast<QDateTimeEdit*>(control)) {
                    request.SetAsDateTime(
                        name, protocol::DateTime::fromMilliseconds(wholeSeconds(dates->time())));
                }
                break;
            case TFieldKind::Integer:
                if (auto* spin = qobject_cast<QSpinBox*>(control)) {
                    request.SetAsInteger(name, spin->value());
                } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
                    // lround rounds halves away from zero, so 2.5 is sent as 3 and -2.5 as -3,
                    // where a plain cast would cut both to 2 and -2.
                    request.SetAsInteger(name, static_cast<int32_t>(std::lround(real->value())));
                } else if (box) {
                    request.SetAsInteger(name, box->currentIndex());
                } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
                    request.SetAsInteger(name, radio->Value().toInt());
                } else if (auto* pages = qobject_cast<QTabWidget*>(control)) {
                    request.SetAsInteger(name, pages->currentIndex());
                } else if (auto* bar = qobject_cast<QTabBar*>(control)) {
                    request.SetAsInteger(name, bar->currentIndex());
                } else if (edit) {
                    // Blank stays blank; a text that is no whole number is
                    // named by Save, never sent as another value.
                    const QString text = edit->text().trimmed();
                    bool read = false;
                    // Read as 64 bits so that a number too large for the field is recognised and
                    // not wrapped: 2147483648 is read correctly but exceeds INT32_MAX and is
                    // treated as unreadable, like "12.5". Blank text also fails the conversion,
                    // which is why it is tested first.
                    const qlonglong number = text.toLongLong(&read);
                    if (text.isEmpty()) {
                        request.SetAsString(name, std::string());
                    } else if (read && number >= INT32_MIN && number <= INT32_MAX) {
                        request.SetAsInteger(name, static_cast<int32_t>(number));
                    } else {
                        // The control is remembered only for the first entry, to match the front
                        // of the list that CollectedFrameAcceptable shows. The order of this line
                        // and the next matters, since the list is no longer empty after it.
                        if (m_unreadableNumbers.empty()) m_unreadableControl = control;
                        m_unreadableNumbers.push_back(field->CaptionText());
                        request.SetAsString(name, toWire(text));
                    }
                }
                break;
            case TFieldKind::Float:
            case TFieldKind::Percent:
            case TFieldKind::Currency:
            case TFieldKind::ReceiptNumber:
                if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
                    // Typed text counts only once committed.
                    if (real->hasFocus()) real->interpretText();
                    request.SetAsFloat(name, real->value());
                } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
                    request.SetAsFloat(name, spin->value());
                } else if (edit) {
                    request.SetAsFloat(name, ParseDecimalDigits(toWire(edit->text())));
                }
                break;
            case TFieldKind::Memo:
                if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
                    auto* m = static_cast<const TControlObjectMemoField*>(field.get());
                    // Line ends are sent as carriage return and line feed, and showControlValue
                    // reverses this. The length written is that of the converted bytes, which need
                    // not equal the number of characters.
                    const std::string bytes = toWire(memo->toPlainText().replace('\n', "\r\n"));
                    request.Stream(m->StreamIndex).write(bytes.data(), bytes.size());
                }
                break;
            case TFieldKind::Status:
                if (box) {
                    // A caption that gives no letter, such as that of an empty selection, sends
                    // nothing in place of an empty status.
                    const std::string letter = StatusLetterOfCaption(box->currentText());
                    if (!letter.empty()) request.SetAsString(name, letter);
                } else {
                    // Without a combo the status is only displayed, as a caption, so the stored
                    // letter is sent from the field and not from the control.
                    request.SetAsString(name, toWire(field->GetValue().toString()));
                }
                break;
            case TFieldKind::Password:
                // An untouched secret goes out as the placeholder text itself, and checkedEditText
                // exempts it from the length limit. An emptied editor sends an empty string.
                if (edit) request.SetAsString(name, toWire(checkedEditText(*field, *edit)));
                break;
            case TFieldKind::Picture:
                if (auto* picture = qobject_cast<TPictureBox*>(control);
                    picture && picture->HasPicture()) {
                    // Picture fields use the memo descriptor for their stream number. Without a
                    // picture the stream is not written here, although its number has already been
                    // set above.
                    auto* m = static_cast<const TControlObjectMemoField*>(field.get());
                    const QByteArray jpeg = picture->JpegBytes();
                    request.Stream(m->StreamIndex)
                        .write(jpeg.constData(), static_cast<size_t>(jpeg.size()));
                }
                break;
            case TFieldKind::Colour:
                if (auto* colour = qobject_cast<TColourCombo*>(control)) {
                    request.SetAsInteger(name, ColourToInt(colour->Colour()));
                }
                break;
            default:
                break;
        }
    }
}

// Defaults are filled in only for a new record, so an existing row keeps its own values.
// AfterDefaults runs last and can build on them or replace them. Clearing the frame after this
// would wipe the descriptions shown.
void TControlObject::PrepareForm() {
    HideEmptyContextualGroup(*this);
    if (Mode != TControlObjectMode::New) return;
    applyDefaults();
    AfterDefaults();
}

// A default has two parts: its UUID goes into the field named by Field, which holds the reference,
// and its description goes to the control named by Control, that control's own field and the
// matching find item. All of them are set here so that what is shown and what is stored refer to
// the same entity.
void TControlObject::applyDefaults() {
    TBaseClient* client = CurrentClient();
    if (!client) return;
    for (const TControlObjectDefault& d : DefaultValues) {
        const TDefaultValue* value = SysConfigOf(*client).FindDefaultValue(d.Entity);
        // An entity without a configured default is skipped, and its field and control stay as
        // they were.
        if (!value) continue;
        if (TControlObjectField* field = FieldByName(d.Field)) {
            field->SetValue(fromWire(value->UUID));
        }
        const QString description = fromWire(value->Description);
        if (QWidget* control = ControlByName(d.Control)) {
            // Signals are blocked while the description is shown, so a new record with only its
            // defaults does not count as modified.
            showControlValue(control, FieldByName(d.Control), description);
        }
        if (TControlObjectField* shown = FieldByName(d.Control)) shown->SetValue(description);
        for (const auto& item : FindItemList) {
            // showControlValue updates the find item only when the control is a lookup editor.
            // This covers the item also when the frame has no such control.
            if (sameName(item->ControlName, d.Control)) item->DisplayText = description;
        }
    }
}

}  // namespace client
