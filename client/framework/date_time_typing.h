#pragma once
// TDateTimeTyping: how the time, date and date-and-time editors of the
// client take what a person types or pastes. Qt's editors edit one section
// at a time, so a time or date typed over a selection, after a click or
// after Tab lands in the wrong sections or is refused. Here a digit typed
// into the editor, wherever the caret or the selection is, starts a typed
// entry: the digits and separators typed from then on are read as one
// whole value ("08:25:00", "8.25", "0825"; "10/12/2026", "10122026",
// "1/12/26", "10-12-2026"); the editor shows the entry as typed. A
// separator (or the Right arrow) moves to the next part. Backspace takes
// back the last character, Escape drops the entry. A character that can
// make no value (hour 24, month 13, a letter, a time's ":" in a date)
// spoils the entry: it is shown as typed and refused whole when it ends,
// unless Backspace takes the character back first. Leaving the character
// out would store another value ("12/31/2026" read as 12/03/2026). A time
// editor that shows no seconds takes ":00" after the minutes.
//
// The value follows the entry as soon as the entry reads as a whole value
// that nothing more can change (a time, a date with its four-digit year);
// the entry ends when the person does anything else (another key, Enter,
// Tab, a click anywhere, the editor's menu) and then it is read as a whole.
// An entry that makes no value (31/02/2026, 10/12/202) is refused where it
// was typed: the editor shows its previous value again and says why, and
// the click that ended it is not passed on. A text pasted (Ctrl+V, the
// editor's menu, the middle button) is read the same way as a whole.
//
// The helper is a child of its editor and lives as long as it. Main
// thread only.

#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <optional>

class QDateTimeEdit;
class QKeyEvent;
class QLineEdit;
class QValidator;

namespace client {

class TDateTimeTyping : public QObject {
    Q_OBJECT

  public:
    enum class TKind { Time, Date, DateTime };

    // Watches `editor` (and `line`, its line edit). Owned by `editor`.
    TDateTimeTyping(QDateTimeEdit* editor, QLineEdit* line, TKind kind);

    // The time typed text reads as (nullopt: no time). Hours first; parts
    // after the hours may be left out; without separators the digits go
    // two by two. Pure.
    static std::optional<QTime> ReadTime(const QString& typed);
    // The date typed text reads as: day, month, year separated by "/", "-"
    // or "." (or digits two by two, the rest the year); a month or year left
    // out is `base`'s; a two-digit year falls within 80 years before and 19
    // after today's. nullopt: no date (31/02, a year of one or three
    // digits). Pure but for today's year.
    static std::optional<QDate> ReadDate(const QString& typed, const QDate& base);
    // A date, a space, a time; the time may be left out (`base`'s stays).
    static std::optional<QDateTime> ReadDateTime(const QString& typed, const QDateTime& base);

    // Whether `typed` may still grow into a value of `kind` whose time has
    // at most `timeParts` parts (hours, minutes, seconds).
    static bool CanGrow(TKind kind, const QString& typed, int timeParts = 3);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool isTypingCharacter(QChar c) const;
    // Whether `typed` may still grow into a value this editor can show.
    bool canGrow(const QString& typed) const;
    void spoil(const QString& text);
    bool isEntryKey(const QKeyEvent* event) const;
    QChar nextSeparator() const;
    int timePartsShown() const;
    bool isComplete(const QString& typed) const;
    std::optional<QDateTime> read(const QString& typed) const;
    bool inRange(const QDateTime& value) const;
    void setValue(const QDateTime& value);

    bool keyPressed(QKeyEvent* event);
    bool typeText(const QString& text);
    void begin();
    bool type(QChar c);
    void show();
    // Ends the entry: true when it was taken (or there was none).
    bool finish();
    void cancel();
    void restore();
    void stop();
    void takeWhole(const QString& text);
    void refuse(const QString& text);
    void pasteFrom(QClipboard::Mode mode);
    void showMenu(const QPoint& globalPos);

    QDateTimeEdit* m_editor;
    QLineEdit* m_line;
    TKind m_kind;
    bool m_typing = false;
    bool m_applying = false;  // the value being set is the entry's
    QString m_typed;
    // What was typed after the entry could no longer make a value; the
    // entry is refused whole while it is not empty.
    QString m_spoiled;
    QDateTime m_before;
    int m_timeParts = 3;
    int m_heldKey = 0;  // the key whose shortcut check refused the entry
    QPointer<const QValidator> m_validator;
};

}  // namespace client
