/*
 * Keeps the fields of a record as descriptors: name, caption, SQL expression, flags, kind and
 * current value. TControlObjectFields builds the descriptors through Add and AddList, both of
 * which end in insert, and insert sets the order that FieldByName then searches. A field's Kind
 * decides what an unset value reads as and what a null leaves behind. List fields keep values,
 * captions and colours in parallel vectors joined by index. The free functions at the end supply
 * the record status letters, their captions and their colours.
 */
#include "client/framework/field_descriptor.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cctype>

namespace client {

namespace {

// Works byte by byte; the cast to unsigned char is needed because std::toupper is undefined for
// negative char values.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// Dates and times count as numbers here. Colour does not, although its unset value is 0 as well.
bool IsNumberKind(TFieldKind kind) {
    switch (kind) {
        case TFieldKind::Date:
        case TFieldKind::DateTime:
        case TFieldKind::Time:
        case TFieldKind::Integer:
        case TFieldKind::Float:
        case TFieldKind::Percent:
        case TFieldKind::Currency:
        case TFieldKind::ReceiptNumber:
            return true;
        default:
            return false;
    }
}

// An unset value reads as the default of its Kind, so a caller gets "" for text or 0.0 for a
// currency without testing for null. The stored value itself stays unset.
QVariant TControlObjectField::GetValue() const {
    if (!m_value.isNull()) return m_value;
    switch (Kind) {
        case TFieldKind::Text:
        case TFieldKind::Status:
        case TFieldKind::Password:
            return QString();
        case TFieldKind::Boolean:
            return false;
        case TFieldKind::Integer:
        case TFieldKind::Colour:
            return 0;
        case TFieldKind::Float:
        case TFieldKind::Percent:
        case TFieldKind::Currency:
        case TFieldKind::ReceiptNumber:
            return 0.0;
        default:
            return {};  // dates, times, memos, pictures
    }
}

// A value that is not null is stored as it comes, without conversion to Kind. A null goes by Kind
// instead and does not always clear: a memo, picture or password keeps what it held, and
// ResetValue is what drops it.
void TControlObjectField::SetValue(const QVariant& value) {
    if (!value.isNull()) {
        m_value = value;
        return;
    }
    switch (Kind) {
        case TFieldKind::Text:
        case TFieldKind::Status:
            m_value = QVariant(QStringLiteral(""));
            break;
        case TFieldKind::Boolean:
            m_value = false;
            break;
        case TFieldKind::Memo:
        case TFieldKind::Picture:
        case TFieldKind::Password:
            break;  // keep
        case TFieldKind::None:
            m_value = QVariant();
            break;
        default:
            // Dates and times land here too: after a null they hold the integer 0, while one never
            // set reads as an empty variant.
            m_value = 0;
    }
}

// Without `full`, what precedes the first dot is cut: "C.NAME" gives "NAME", and "A.B.C" gives
// "B.C". An expression with no dot comes back whole.
std::string TControlObjectField::ExpressionOf(bool full) const {
    const std::string& expression = SqlExpression.empty() ? Name : SqlExpression;
    if (full) return expression;
    const size_t dot = expression.find('.');
    return dot == std::string::npos ? expression : expression.substr(dot + 1);
}

// Both sides are trimmed, so a stored "A  " still finds the entry "A". The first match wins.
QString TControlObjectListField::CaptionOf(const QString& stored) const {
    const QString wanted = stored.trimmed();
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].trimmed() == wanted) return m_captions[i].trimmed();
    }
    return QStringLiteral("Desconocido!");
}

// Compares exactly, unlike CaptionOf: a padded "A " can have a caption there and still give -1
// here.
int TControlObjectListField::IndexOf(const QString& stored) const {
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i] == stored) return static_cast<int>(i);
    }
    return -1;
}

QColor TControlObjectListField::ColourOfCaption(const QString& caption) const {
    for (size_t i = 0; i < m_captions.size(); ++i) {
        if (m_captions[i] == caption) {
            return m_colours[i].isValid() ? m_colours[i] : WindowTextColour();
        }
    }
    return WindowTextColour();
}

// Captions and colours are brought to the number of values, because the lookups use an index found
// in one vector on another. With three values and two captions the third caption is empty; surplus
// captions or colours are dropped. A missing colour stays invalid, which ColourOfCaption turns
// into the window's text colour.
void TControlObjectListField::SetEntries(std::vector<QString> values, std::vector<QString> captions,
                                         const std::vector<QColor>& colours) {
    m_values = std::move(values);
    m_captions = std::move(captions);
    m_captions.resize(m_values.size());
    m_colours.assign(m_values.size(), QColor());
    for (size_t i = 0; i < m_values.size() && i < colours.size(); ++i) m_colours[i] = colours[i];
}

QColor WindowTextColour() {
    // The palette belongs to a GUI application; under a plain QCoreApplication, or with none at
    // all, the answer is black.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QGuiApplication::palette().color(QPalette::WindowText);
    }
    return QColor(Qt::black);
}

TControlObjectField& TControlObjectFields::Add(const std::string& name, const std::string& caption,
                                               const std::string& maskedField, uint8_t maskMarker,
                                               const std::string& sqlExpression, TFieldFlags flags,
                                               int size, TFieldKind kind) {
    std::unique_ptr<TControlObjectField> field;
    if (kind == TFieldKind::Memo || kind == TFieldKind::Picture) {
        field = std::make_unique<TControlObjectMemoField>();
    } else if (kind == TFieldKind::Status) {
        field = std::make_unique<TControlObjectStatusField>();
    } else {
        field = std::make_unique<TControlObjectField>();
    }
    field->Name = name;
    field->Caption = caption;
    field->MaskedField = maskedField;
    field->MaskMarker = maskMarker;
    field->SqlExpression = sqlExpression;
    field->Flags = flags;
    field->Size = size;
    field->Kind = kind;
    // Needs Flags and Kind already set, and runs before insert gives the field its Owner.
    if (flags & field_flags::kHeld) field->SetText(QString());
    // Taken before the move: the pointer changes hands but the field stays where it is, so the
    // reference outlives later additions to the list.
    TControlObjectField& result = *field;
    insert(std::move(field));
    return result;
}

void TControlObjectField::ResetValue() {
    m_value = (Flags & field_flags::kHeld) ? QVariant(QString()) : QVariant();
}

TControlObjectListField& TControlObjectFields::AddList(const std::string& name,
                                                       const std::string& caption,
                                                       const std::vector<QColor>& colours,
                                                       std::vector<QString> captions,
                                                       std::vector<QString> values, TFieldKind kind,
                                                       const std::string& sqlExpression) {
    auto field = std::make_unique<TControlObjectListField>();
    field->Name = name;
    field->Caption = caption;
    field->SqlExpression = sqlExpression;
    field->Flags = field_flags::kEditable;
    field->Size = 0;
    field->Kind = kind;
    field->SetEntries(std::move(values), std::move(captions), colours);
    TControlObjectListField& result = *field;
    insert(std::move(field));
    return result;
}

// Keeps the shown fields ahead of the others, each group in the order added. With shown A and
// hidden H in the list, a shown B goes between them: A, B, H. Flags must be final by now, since a
// later change to kShown does not move the field.
void TControlObjectFields::insert(std::unique_ptr<TControlObjectField> field) {
    field->Owner = this;
    if (!(field->Flags & field_flags::kShown)) {
        m_items.push_back(std::move(field));
        return;
    }
    auto it = m_items.begin();
    while (it != m_items.end() && ((*it)->Flags & field_flags::kShown)) ++it;
    m_items.insert(it, std::move(field));
}

// Ignores case. Of two fields with the same name the earlier in the list is found, so a shown one
// comes before a hidden one. The list keeps ownership of the result.
TControlObjectField* TControlObjectFields::FieldByName(const std::string& name) const {
    const std::string wanted = upper(name);
    for (const auto& field : m_items) {
        if (upper(field->Name) == wanted) return field.get();
    }
    return nullptr;
}

void FillRecordStatusList(TControlObjectListField& field) {
    // The three lists match by position. "Borrado" has an invalid colour on purpose of the lookup:
    // it is drawn in the window's text colour.
    field.SetEntries(
        {"A", "B", "D", "I", "C"}, {"Activo", "Anulado", "Borrado", "Inactivo", "A confirmar"},
        {QColor(Qt::green), QColor(Qt::red), QColor(), QColor(Qt::yellow), QColor(Qt::blue)});
}

// Matches exactly, in capitals: "ACTIVO" gives "A", while the list caption "Activo" gives an empty
// string, as does any unknown caption.
std::string StatusLetterOfCaption(const QString& caption) {
    if (caption == "ACTIVO") return "A";
    if (caption == "INACTIVO") return "I";
    if (caption == "ELIMINADO") return "D";
    if (caption == "ANULADO") return "B";
    if (caption == "A CONFIRMAR") return "C";
    return {};
}

QString StatusCaptionOfLetter(const std::string& letter) {
    if (letter == "A") return QStringLiteral("ACTIVO");
    if (letter == "B") return QStringLiteral("ANULADO");
    if (letter == "D") return QStringLiteral("BORRADO");
    if (letter == "I") return QStringLiteral("INACTIVO");
    if (letter == "C") return QStringLiteral("A CONFIRMAR");
    return {};
}

}  // namespace client
