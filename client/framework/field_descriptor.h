#pragma once
// Field descriptors: for one column of a table, how the control-object
// framework treats it (grid column, frame control, request parameter,
// search and export). A controller owns one ordered list of them
// (TControlObjectFields), filled by its declaration; descriptors, grid
// fields, frame controls and request parameters meet by name.
//
// The list owns its descriptors. Main thread only.

#include <QColor>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace client {

class TControlObjectFields;

// The field kinds of the protocol's numbering.
enum class TFieldKind : uint8_t {
    None = 0,
    Text = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Time = 5,
    Integer = 6,
    Float = 7,
    Percent = 8,
    Currency = 9,
    ReceiptNumber = 10,
    Memo = 11,
    Picture = 12,
    Colour = 13,
    Status = 14,
    Password = 15,
};

// Dates, times and numbers: the kinds whose cell holds one number (a day
// count or an amount), searched by value and exported as a number.
bool IsNumberKind(TFieldKind kind);

// TFieldFlags: bits of a descriptor's flags byte.
using TFieldFlags = uint8_t;
namespace field_flags {
inline constexpr TFieldFlags kReadOnly = 0x01;     // control disabled while the frame edits
inline constexpr TFieldFlags kShown = 0x02;        // visible column, searched, exported
inline constexpr TFieldFlags kColumn = 0x04;       // has a grid column
inline constexpr TFieldFlags kBound = 0x08;        // Save reads the control of its name
inline constexpr TFieldFlags kHeld = 0x10;         // Save sends the descriptor's value
inline constexpr TFieldFlags kNeverLoaded = 0x20;  // a secret: shown as the placeholder
inline constexpr TFieldFlags kNoSearch = 0x40;     // left out of the search box
// The presets of the declarations.
inline constexpr TFieldFlags kEditable = 0x0e;
inline constexpr TFieldFlags kDisplay = 0x06;
inline constexpr TFieldFlags kDisplayReadOnly = 0x07;
inline constexpr TFieldFlags kKey = 0x18;
inline constexpr TFieldFlags kHiddenBound = 0x0c;
inline constexpr TFieldFlags kReadOnlyMemo = 0x05;
inline constexpr TFieldFlags kPicture = 0x08;
}  // namespace field_flags

// What a secret shows instead of its value (20 asterisks).
inline constexpr char kSecretPlaceholder[] = "********************";

// States a status field's combo offers.
namespace status_states {
inline constexpr uint8_t kActive = 0x01;
inline constexpr uint8_t kDeleted = 0x02;
inline constexpr uint8_t kInactive = 0x04;
inline constexpr uint8_t kAnnulled = 0x08;
inline constexpr uint8_t kToConfirm = 0x10;
}  // namespace status_states

class TControlObjectField {
  public:
    TControlObjectField() = default;
    virtual ~TControlObjectField() = default;
    TControlObjectField(const TControlObjectField&) = delete;
    TControlObjectField& operator=(const TControlObjectField&) = delete;

    TControlObjectFields* Owner = nullptr;
    std::string Name;
    TFieldKind Kind = TFieldKind::Text;
    int Size = 0;
    std::string Caption;        // UTF-8, as written in the program's source
    std::string SqlExpression;  // in the aliases of the server's list query
    std::string MaskedField;
    uint8_t MaskMarker = 0;          // 1: this value is the edit mask of MaskedField
    std::string SecurityKey;         // optional item key of the field itself
    QWidget* Placeholder = nullptr;  // shown in place of a hidden field's control
    TFieldFlags Flags = 0;

    bool Has(TFieldFlags flag) const { return (Flags & flag) == flag; }
    // The caption as shown everywhere: column headers, checks, print and export.
    QString CaptionText() const {
        return QString::fromUtf8(Caption.data(), static_cast<qsizetype>(Caption.size()));
    }
    bool IsNull() const { return m_value.isNull(); }
    // The value, or the kind's empty value while it is null (dates and
    // times stay null).
    QVariant GetValue() const;
    // Stores the value; a null value stores the kind's "set empty" value
    // ("" for text and status, false, 0 for dates and numbers), and memo,
    // picture and password descriptors keep what they had.
    void SetValue(const QVariant& value);
    void SetText(const QString& text) { m_value = text; }
    // Back to the value of a descriptor just declared: null, or empty text
    // for a held one.
    void ResetValue();
    // The SQL expression, else the name; not full: without its table prefix.
    std::string ExpressionOf(bool full) const;

  private:
    QVariant m_value;
};

// Kinds 11 and 12: carried in a request stream.
class TControlObjectMemoField final : public TControlObjectField {
  public:
    int StreamIndex = 0;
};

// Kind 14 declared as a status field: the states its combo offers.
class TControlObjectStatusField final : public TControlObjectField {
  public:
    uint8_t OfferedStates = 0;
};

// A field shown by caption: parallel stored values, captions and colours.
class TControlObjectListField final : public TControlObjectField {
  public:
    // The caption of the first stored value equal after trimming both;
    // "Desconocido!" when none is.
    QString CaptionOf(const QString& stored) const;
    int IndexOf(const QString& stored) const;
    // The window text colour when no entry has that caption or a colour.
    QColor ColourOfCaption(const QString& caption) const;
    int Count() const { return static_cast<int>(m_values.size()); }
    const QString& ValueAt(int index) const { return m_values.at(index); }
    const QString& CaptionAt(int index) const { return m_captions.at(index); }
    QColor ColourAt(int index) const { return m_colours.at(index); }

    void SetEntries(std::vector<QString> values, std::vector<QString> captions,
                    const std::vector<QColor>& colours);

  private:
    std::vector<QString> m_values;
    std::vector<QString> m_captions;
    std::vector<QColor> m_colours;  // invalid: the window text colour
};

QColor WindowTextColour();

class TControlObjectFields {
  public:
    TControlObjectFields() = default;
    TControlObjectFields(const TControlObjectFields&) = delete;
    TControlObjectFields& operator=(const TControlObjectFields&) = delete;

    // A memo field for kinds 11 and 12, a status field for kind 14, else a
    // plain one; held values start empty. Shown descriptors go after the
    // leading run of shown ones, the others at the end.
    TControlObjectField& Add(const std::string& name, const std::string& caption,
                             const std::string& maskedField, uint8_t maskMarker,
                             const std::string& sqlExpression, TFieldFlags flags, int size,
                             TFieldKind kind);
    // A list field with flags 0x0e and size 0; values and captions must pair.
    TControlObjectListField& AddList(const std::string& name, const std::string& caption,
                                     const std::vector<QColor>& colours,
                                     std::vector<QString> captions, std::vector<QString> values,
                                     TFieldKind kind, const std::string& sqlExpression);

    int Count() const { return static_cast<int>(m_items.size()); }
    TControlObjectField& Item(int index) const { return *m_items.at(index); }
    // Case-insensitive; nullptr when none.
    TControlObjectField* FieldByName(const std::string& name) const;
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

  private:
    void insert(std::unique_ptr<TControlObjectField> field);

    std::vector<std::unique_ptr<TControlObjectField>> m_items;
};

// The record-status list: "A", "B", "D", "I", "C" with their captions and
// colours.
void FillRecordStatusList(TControlObjectListField& field);

// The letter of a status caption as combos show it ("ACTIVO" -> "A"...;
// "" for any other text) and back ("" for an unknown letter).
std::string StatusLetterOfCaption(const QString& caption);
QString StatusCaptionOfLetter(const std::string& letter);

}  // namespace client
