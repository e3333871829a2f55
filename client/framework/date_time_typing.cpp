/*
 * Treats what is typed into a Qt date or time editor as one entry instead of section by section.
 * Key presses go from eventFilter through keyPressed and typeText to type, which adds a character
 * to m_typed if canGrow accepts it and to m_spoiled if not; show puts both in the line. An entry
 * opens with begin, which keeps the old value in m_before, and normally closes with finish, which
 * sets the value read or restores the old one and refuses the text. Pasted and dropped text takes
 * a shorter path through takeWhole.
 */
#include "client/framework/date_time_typing.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolTip>
#include <QValidator>

#include "client/net/nested_loop.h"

namespace client {

namespace {

bool isTimeSeparator(QChar c) {
    return c == QLatin1Char(':') || c == QLatin1Char('.');
}

bool isDateSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Keys that only change what the next key types (Shift before ":" or "/"
// on most keyboards): they never end an entry.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Mode_switch:
        case Qt::Key_Multi_key:
            return true;
        default:
            return key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay;
    }
}

bool allDigits(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

// Splits at every separator; false when a character is neither a digit nor
// a separator.
bool splitParts(const QString& typed, bool (*separator)(QChar), QStringList& parts) {
    // Starts with one empty part, so the list is never empty and callers can read the first part
    // without a check. "10/" gives "10" and an empty part.
    parts = {QString()};
    for (QChar c : typed) {
        if (separator(c)) {
            parts << QString();
        } else if (c.isDigit()) {
            parts.last() += c;
        } else {
            return false;
        }
    }
    return true;
}

// The parts of a typed time: separated, or digits two by two.
bool timeParts(const QString& typed, QStringList& parts) {
    if (!splitParts(typed, isTimeSeparator, parts)) return false;
    if (parts.size() == 1) {
        const QString digits = parts.first();
        parts.clear();
        for (qsizetype i = 0; i < digits.size(); i += 2) parts << digits.mid(i, 2);
    }
    return true;
}

// The parts of a typed date: separated, or digits two by two with the rest
// the year.
bool dateParts(const QString& typed, QStringList& parts) {
    if (!splitParts(typed, isDateSeparator, parts)) return false;
    if (parts.size() == 1) {
        const QString digits = parts.first();
        // Eight digits are a whole date: "10122026" splits into 10, 12 and 2026, "101226" into 10,
        // 12 and 26. Text with separators is not limited by length here; the callers check its
        // parts.
        if (digits.size() > 8) return false;
        parts = {digits.left(2)};
        if (digits.size() > 2) parts << digits.mid(2, 2);
        if (digits.size() > 4) parts << digits.mid(4);
    }
    return parts.size() <= 3;
}

// Whether a part typed so far may still become a number in [1, most].
bool partCanGrow(const QString& part, int most) {
    // A part of one digit or none still passes, since "0" can become "07"; with two digits it is
    // final, so "00" fails, and "32" fails for a day.
    if (part.size() > 2 || !allDigits(part)) return false;
    if (part.size() < 2) return true;
    const int value = part.toInt();
    return value >= 1 && value <= most;
}

// A two-digit year in the 100 years around today: up to 19 ahead.
int fullYear(int twoDigits) {
    // The result runs from 80 years back to 19 ahead. With 2026 as the current year, 45 gives
    // 2045, while 46 gives first 2046, then 1946. The last test serves the late years of a
    // century: in 2090, 05 gives first 2005, then 2105.
    const int today = QDate::currentDate().year();
    int year = today / 100 * 100 + twoDigits;
    if (year > today + 19) year -= 100;
    if (year <= today - 81) year += 100;
    return year;
}

}  // namespace

TDateTimeTyping::TDateTimeTyping(QDateTimeEdit* editor, QLineEdit* line, TKind kind)
    : QObject(editor), m_editor(editor), m_line(line), m_kind(kind) {
    // The editor and its inner line each receive events of their own, so both are watched from the
    // start; the application as a whole is watched only between begin and stop. As a child of the
    // editor, this object is deleted with it.
    m_editor->installEventFilter(this);
    if (m_line) m_line->installEventFilter(this);
    // A value set from outside (a record loaded) while an entry is open
    // drops the entry: the value set is what the editor shows.
    connect(m_editor, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // m_applying tells values set by setValue from those set elsewhere; without it, the first
        // value taken during typing would close its own entry.
        if (m_typing && !m_applying) {
            stop();
            m_typed.clear();
            m_spoiled.clear();
        }
    });
}

std::optional<QTime> TDateTimeTyping::ReadTime(const QString& typed) {
    // Needed because an empty text would split into no parts and then read as midnight.
    if (typed.isEmpty()) return std::nullopt;
    QStringList parts;
    if (!timeParts(typed, parts) || parts.size() > 3) return std::nullopt;
    // Parts not typed stay zero: "8" reads as 08:00:00 and "8:5" as 08:05:00.
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.size() > 2) return std::nullopt;
        if (part.isEmpty()) {
            // A time starts with its hour; only the last part may be open.
            if (i == 0 || i + 1 < parts.size()) return std::nullopt;
            continue;
        }
        values[i] = part.toInt();
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
    return QTime(values[0], values[1], values[2]);
}

std::optional<QDate> TDateTimeTyping::ReadDate(const QString& typed, const QDate& base) {
    QStringList parts;
    if (typed.isEmpty() || !dateParts(typed, parts)) return std::nullopt;
    // With a base of 15/03/2024, "7" reads as 07/03/2024 and "7/11" as 07/11/2024; an invalid base
    // is replaced by today.
    const QDate from = base.isValid() ? base : QDate::currentDate();
    const QString& day = parts.at(0);
    const QString month = parts.size() > 1 ? parts.at(1) : QString();
    const QString year = parts.size() > 2 ? parts.at(2) : QString();
    if (day.isEmpty() || day.size() > 2 || month.size() > 2) return std::nullopt;
    // Only the last part typed may be left open ("10/", "10/12/").
    if (month.isEmpty() && parts.size() > 2) return std::nullopt;
    if (!year.isEmpty() && year.size() != 2 && year.size() != 4) return std::nullopt;
    const int y = year.isEmpty()     ? from.year()
                  : year.size() == 2 ? fullYear(year.toInt())
                                     : year.toInt();
    const int m = month.isEmpty() ? from.month() : month.toInt();
    const QDate date(y, m, day.toInt());
    if (!date.isValid() || y < 1) return std::nullopt;
    return date;
}

std::optional<QDateTime> TDateTimeTyping::ReadDateTime(const QString& typed,
                                                       const QDateTime& base) {
    const qsizetype space = typed.indexOf(QLatin1Char(' '));
    const QString datePart = space < 0 ? typed : typed.left(space);
    const QString timePart = space < 0 ? QString() : typed.mid(space + 1);
    const std::optional<QDate> date = ReadDate(datePart, base.date());
    if (!date) return std::nullopt;
    // A date alone, with or without the space after it, keeps the base's time; midnight serves
    // when the base is invalid.
    if (timePart.isEmpty()) return QDateTime(*date, base.isValid() ? base.time() : QTime(0, 0));
    const std::optional<QTime> time = ReadTime(timePart);
    if (!time) return std::nullopt;
    return QDateTime(*date, *time);
}

// Tests a beginning, not a value: it is asked at each character, so it must pass texts that cannot
// be read yet, such as "10/12/202". timeParts is the number of time parts the editor takes.
bool TDateTimeTyping::CanGrow(TKind kind, const QString& typed, int timeParts) {
    if (typed.isEmpty()) return true;
    switch (kind) {
        case TKind::Time: {
            QStringList parts;
            if (!splitParts(typed, isTimeSeparator, parts)) return false;
            if (parts.size() == 1) {
                if (typed.size() > 2 * timeParts) return false;
            } else if (parts.size() > timeParts) {
                return false;
            }
            // Every part but the last is written; a part is at most two digits.
            for (qsizetype i = 0; i + 1 < parts.size(); ++i)
                if (parts.at(i).isEmpty()) return false;
            QString upToLast = typed;
            while (!upToLast.isEmpty() && isTimeSeparator(upToLast.back())) upToLast.chop(1);
            // ReadTime brings in the ranges, so "2" passes and "24" is stopped at its second
            // digit.
            return ReadTime(upToLast).has_value();
        }
        case TKind::Date: {
            QStringList parts;
            if (!dateParts(typed, parts)) return false;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i)
                if (parts.at(i).isEmpty()) return false;
            if (!partCanGrow(parts.at(0), 31)) return false;
            if (parts.size() > 1 && !partCanGrow(parts.at(1), 12)) return false;
            if (parts.size() > 2 && parts.at(2).size() > 4) return false;
            return true;
        }
        case TKind::DateTime: {
            const qsizetype space = typed.indexOf(QLatin1Char(' '));
            if (space < 0) return CanGrow(TKind::Date, typed, timeParts);
            // The date before the time is whole.
            QStringList parts;
            const QString datePart = typed.left(space);
            if (!dateParts(datePart, parts) || parts.size() < 3 ||
                !ReadDate(datePart, QDate::currentDate()))
                return false;
            return CanGrow(TKind::Time, typed.mid(space + 1), timeParts);
        }
    }
    return false;
}

bool TDateTimeTyping::isTypingCharacter(QChar c) const {
    if (c.isDigit()) return true;
    switch (m_kind) {
        case TKind::Time:
            return isTimeSeparator(c);
        case TKind::Date:
            return isDateSeparator(c);
        case TKind::DateTime:
            return isTimeSeparator(c) || isDateSeparator(c) || c == QLatin1Char(' ');
    }
    return false;
}

bool TDateTimeTyping::canGrow(const QString& typed) const {
    if (CanGrow(m_kind, typed, m_timeParts)) return true;
    // "08:25:00" in an editor without seconds: the parts it does not show
    // may be typed as long as they are nothing.
    if (m_kind != TKind::Time || m_timeParts >= 3 || !CanGrow(m_kind, typed, 3)) return false;
    // Called just for its list, as CanGrow has already accepted the text with three parts. For
    // "08:25:30" in an HH:mm editor the third part is 30 and the text is refused; with 00 it
    // passes.
    QStringList parts;
    timeParts(typed, parts);
    for (qsizetype i = m_timeParts; i < parts.size(); ++i)
        for (QChar c : parts.at(i))
            if (c != QLatin1Char('0')) return false;
    return true;
}

bool TDateTimeTyping::isComplete(const QString& typed) const {
    QStringList parts;
    switch (m_kind) {
        case TKind::Time:
            // A time is complete as soon as it can be read, so the editor's value follows the
            // typing: "1" sets 01:00 and "12" sets 12:00.
            return ReadTime(typed).has_value();
        // A two-digit year is not complete, since 20 may be the start of 2026; such a date is read
        // when the entry ends.
        case TKind::Date:
            // Nothing more can change a date once its four-digit year is in.
            return dateParts(typed, parts) && parts.size() == 3 && parts.at(2).size() == 4;
        case TKind::DateTime: {
            // The date part alone decides, so once it is whole the time digits typed after it
            // update the value as they come.
            const QString datePart = typed.section(QLatin1Char(' '), 0, 0);
            return dateParts(datePart, parts) && parts.size() == 3 && parts.at(2).size() == 4;
        }
    }
    return false;
}

std::optional<QDateTime> TDateTimeTyping::read(const QString& typed) const {
    switch (m_kind) {
        case TKind::Time:
            // The half that is not edited comes from m_before, the value held when the entry
            // opened, not from values set while typing.
            if (const auto time = ReadTime(typed)) return QDateTime(m_before.date(), *time);
            return std::nullopt;
        case TKind::Date:
            if (const auto date = ReadDate(typed, m_before.date()))
                return QDateTime(*date, m_before.time());
            return std::nullopt;
        case TKind::DateTime:
            return ReadDateTime(typed, m_before);
    }
    return std::nullopt;
}

bool TDateTimeTyping::inRange(const QDateTime& value) const {
    switch (m_kind) {
        case TKind::Time:
            // The date half is left out of the comparison, so whatever date a time editor carries
            // cannot put its time out of range.
            return value.time() >= m_editor->minimumTime() &&
                   value.time() <= m_editor->maximumTime();
        case TKind::Date:
            return value.date() >= m_editor->minimumDate() &&
                   value.date() <= m_editor->maximumDate();
        case TKind::DateTime:
            return value >= m_editor->minimumDateTime() && value <= m_editor->maximumDateTime();
    }
    return false;
}

void TDateTimeTyping::setValue(const QDateTime& value) {
    const bool applying = m_applying;
    m_applying = true;
    switch (m_kind) {
        case TKind::Time:
            m_editor->setTime(value.time());
            break;
        case TKind::Date:
            m_editor->setDate(value.date());
            break;
        case TKind::DateTime:
            m_editor->setDateTime(value);
            break;
    }
    m_applying = applying;
}

bool TDateTimeTyping::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // While an entry is open this filter also sits on the application, so an event of the editor
    // can pass here twice. A refused entry returns true at the first pass and the event goes no
    // further; an accepted one is closed, so the second pass finds m_typing false.
    if (watched == m_editor || watched == m_line) {
        switch (type) {
            case QEvent::KeyPress:
                if (watched == m_editor) {
                    auto* key = static_cast<QKeyEvent*>(event);
                    // Set when ShortcutOverride refused an entry. That refusal closed the entry,
                    // so without this mark the key press that follows would reach the editor as an
                    // ordinary key. Each key press clears it.
                    const bool held = m_heldKey == key->key();
                    m_heldKey = 0;
                    return held || keyPressed(key);
                }
                break;
            case QEvent::ShortcutOverride:
                // A shortcut (F10, a menu key) ends the entry before it acts;
                // a refused entry keeps it from acting.
                // The key press that follows is then held back too.
                if (watched == m_editor && m_typing &&
                    !isEntryKey(static_cast<QKeyEvent*>(event)) && !finish()) {
                    m_heldKey = static_cast<QKeyEvent*>(event)->key();
                    event->accept();
                    return true;
                }
                break;
            case QEvent::InputMethod:
                if (watched == m_editor) {
                    auto* input = static_cast<QInputMethodEvent*>(event);
                    if (input->preeditString().isEmpty() && typeText(input->commitString())) {
                        event->accept();
                        return true;
                    }
                }
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // A click (the caret, the arrows, the calendar) ends the entry.
                if (!finish()) return true;
                break;
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (watched == m_line && mouse->button() == Qt::MiddleButton &&
                    QGuiApplication::clipboard()->supportsSelection() && !m_editor->isReadOnly()) {
                    pasteFrom(QClipboard::Selection);
                    return true;
                }
                break;
            }
            case QEvent::ContextMenu: {
                auto* menu = static_cast<QContextMenuEvent*>(event);
                if (!finish()) return true;
                showMenu(menu->globalPos());
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (m_editor->isReadOnly() || !drop->mimeData()->hasText()) break;
                takeWhole(drop->mimeData()->text());
                drop->acceptProposedAction();
                return true;
            }
            case QEvent::FocusOut:
                // The result is ignored, as the focus has already left; a refused entry has its
                // old value back by then.
                if (watched == m_editor) finish();
                break;
            default:
                break;
        }
        return false;
    }
    // While an entry is open, a click anywhere else ends it before the
    // clicked control reads the value.
    if (m_typing && press) {
        // Application-wide, the filter also sees objects that are not widgets, and those are
        // passed over. If the entry is refused the click is swallowed, so a button elsewhere does
        // not go ahead with the restored value.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != m_editor && !m_editor->isAncestorOf(widget) && !finish())
            return true;
    }
    return false;
}

bool TDateTimeTyping::keyPressed(QKeyEvent* event) {
    if (m_editor->isReadOnly()) return false;
    if (event->matches(QKeySequence::Paste)) {
        if (!finish()) return true;
        pasteFrom(QClipboard::Clipboard);
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    const QChar c = text.size() == 1 ? text.at(0) : QChar();
    // A separator can continue an entry but not open one, so with none open it goes to Qt.
    if (plain && !c.isNull() && isTypingCharacter(c) && (m_typing || c.isDigit())) {
        typeText(QString(c));
        return true;
    }
    if (m_typing && plain && !text.isEmpty() && text.front().isPrint()) {
        // Not part of a value: shown, and the entry is refused unless it
        // is taken back.
        typeText(text);
        return true;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Tab leaves the editor (Qt's would go from section to section):
        // a value is typed whole, so its parts need no stops of their own.
        if (!finish()) return true;
        const bool back = event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        // Qt's Tab moves to the next section until there is none. Standing on the last one, or on
        // the first when going back, makes the default handling leave the editor.
        if (m_editor->sectionCount() > 0)
            m_editor->setCurrentSectionIndex(back ? 0 : m_editor->sectionCount() - 1);
        return false;
    }
    if (!m_typing || isModifierKey(event->key())) return false;
    switch (event->key()) {
        case Qt::Key_Backspace: {
            // The value follows what is left, as it followed the typing.
            if (!m_spoiled.isEmpty())
                m_spoiled.chop(1);
            else
                m_typed.chop(1);
            const std::optional<QDateTime> value =
                m_spoiled.isEmpty() && isComplete(m_typed) ? read(m_typed) : std::nullopt;
            // "08:25" cut to "08:2" sets 08:02, while "10/12/2026" cut to "10/12/202" is no longer
            // complete and puts m_before back.
            setValue(value && inRange(*value) ? *value : m_before);
            show();
            return true;
        }
        case Qt::Key_Right:
            // The next part, as a separator would; nothing after a separator.
            if (m_typed.isEmpty() || !m_typed.back().isDigit() || !m_spoiled.isEmpty()) {
                QApplication::beep();
                return true;
            }
            if (!type(nextSeparator())) QApplication::beep();
            return true;
        case Qt::Key_Escape:
            cancel();
            return true;
        default:
            break;
    }
    // Any other key ends the entry first; a refused entry keeps the key.
    return !finish();
}

bool TDateTimeTyping::isEntryKey(const QKeyEvent* event) const {
    // The keys accepted in this function belong to the entry itself. ShortcutOverride arrives
    // before the key press, so closing the entry on one of them would make the next digit open a
    // new entry.
    if (isModifierKey(event->key())) return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.size() == 1 && (isTypingCharacter(text.at(0)) || (m_typing && text.at(0).isPrint())))
        return true;
    const int key = event->key();
    return key == Qt::Key_Backspace || key == Qt::Key_Right || key == Qt::Key_Escape;
}

QChar TDateTimeTyping::nextSeparator() const {
    switch (m_kind) {
        case TKind::Time:
            return QLatin1Char(':');
        case TKind::Date:
            return QLatin1Char('/');
        case TKind::DateTime: {
            const qsizetype space = m_typed.indexOf(QLatin1Char(' '));
            if (space >= 0) return QLatin1Char(':');
            QStringList parts;
            // "10/12" leads to another "/", "10/12/26" to the space before the time, and "10/12/26
            // 8" to ":".
            return dateParts(m_typed, parts) && parts.size() >= 3 ? QLatin1Char(' ')
                                                                  : QLatin1Char('/');
        }
    }
    return QChar();
}

bool TDateTimeTyping::typeText(const QString& text) {
    if (text.isEmpty() || m_editor->isReadOnly()) return false;
    if (!m_typing) {
        // Only a digit starts an entry; anything else is the editor's own.
        for (QChar c : text)
            if (!isTypingCharacter(c)) return false;
        if (!text.front().isDigit()) return false;
    }
    bool refused = false;
    // type stands first so that it runs for each character even after a refusal; the rest then
    // joins m_spoiled, and one beep covers the whole text.
    for (QChar c : text) refused = !type(c) || refused;
    if (refused) QApplication::beep();
    return true;
}

int TDateTimeTyping::timePartsShown() const {
    // A time takes no part its editor does not show.
    const QString format = m_editor->displayFormat();
    // Case counts: the MM of a month is not taken for minutes. HH:mm:ss gives 3, HH:mm gives 2 and
    // HH gives 1.
    if (format.contains(QLatin1Char('s'))) return 3;
    return format.contains(QLatin1Char('m')) ? 2 : 1;
}

void TDateTimeTyping::begin() {
    m_typing = true;
    m_typed.clear();
    m_spoiled.clear();
    // Taken before the first character changes anything: Backspace, spoil, cancel and a refused
    // entry go back to this value.
    m_before = m_editor->dateTime();
    m_timeParts = timePartsShown();
    // The typed text is shown as typed: Qt's check of the display format
    // stays out of the way until the entry ends.
    m_validator = m_line ? m_line->validator() : nullptr;
    // stop puts the saved validator back. begin must therefore not run twice in one entry, or it
    // would save the null set here; type calls it only when m_typing is false.
    if (m_line) m_line->setValidator(nullptr);
    qApp->installEventFilter(this);
}

bool TDateTimeTyping::type(QChar c) {
    if (!m_typing) begin();
    const QString next = m_typed + c;
    // Once something is spoiled, later characters are spoiled too, even good ones. m_typed
    // followed by m_spoiled is then exactly what was typed, in order.
    if (!m_spoiled.isEmpty() || !isTypingCharacter(c) || !canGrow(next)) {
        spoil(QString(c));
        return false;
    }
    m_typed = next;
    show();
    if (isComplete(m_typed)) {
        // A whole value is taken at once; one that makes no value is
        // refused at once.
        const std::optional<QDateTime> value = read(m_typed);
        if (!value || !inRange(*value)) {
            // 31/02/2026 passes canGrow but makes no date, so its last digit closes the entry and
            // the old value returns. The result is still true because refuse has already beeped.
            finish();
            return true;
        }
        // Setting the value makes Qt rewrite the line in the display format, so show has to put
        // the typed text back while the entry stays open.
        setValue(*value);
        show();
    }
    return true;
}

void TDateTimeTyping::spoil(const QString& text) {
    m_spoiled += text;
    // Nothing reads a value the entry can no longer make.
    setValue(m_before);
    show();
}

void TDateTimeTyping::show() {
    if (!m_line) return;
    // The editor's own reading of the text stays out: the entry is read here.
    const QSignalBlocker quiet(m_line);
    const QString shown = m_typed + m_spoiled;
    m_line->setText(shown);
    m_line->setCursorPosition(shown.size());
    m_line->update();
}

void TDateTimeTyping::stop() {
    m_typing = false;
    qApp->removeEventFilter(this);
    if (m_line) m_line->setValidator(m_validator);
}

bool TDateTimeTyping::finish() {
    // False means that the text was refused, and callers can then swallow the event that ended the
    // entry. With no entry open there is nothing to refuse.
    if (!m_typing) return true;
    const QString typed = m_typed;
    const QString spoiled = m_spoiled;
    // The entry is closed before any value is set, so a change handler that moves the focus and
    // comes back to finish finds nothing open.
    stop();
    m_typed.clear();
    m_spoiled.clear();
    if (typed.isEmpty()) {
        restore();
        return true;
    }
    const std::optional<QDateTime> value = spoiled.isEmpty() ? read(typed) : std::nullopt;
    if (value && inRange(*value)) {
        setValue(*value);
        return true;
    }
    restore();
    refuse(typed + spoiled);
    return false;
}

void TDateTimeTyping::cancel() {
    if (!m_typing) return;
    stop();
    m_typed.clear();
    m_spoiled.clear();
    restore();
}

void TDateTimeTyping::restore() {
    // Setting the old value also rewrites the line, so the typed text disappears even when the
    // value itself has not changed.
    setValue(m_before);
}

void TDateTimeTyping::takeWhole(const QString& pasted) {
    cancel();
    // No entry is opened here, so the fields that begin would fill are set by hand; canGrow, read
    // and refuse depend on them.
    m_before = m_editor->dateTime();
    m_timeParts = timePartsShown();
    const QString text = pasted.trimmed();
    bool typable = !text.isEmpty();
    for (QChar c : text) typable = typable && isTypingCharacter(c);
    // The text must obey the same rules as typing: "08:25:00" passes in an HH:mm editor, while a
    // date followed by a time is refused in a date editor because of the space.
    const std::optional<QDateTime> value = typable && canGrow(text) ? read(text) : std::nullopt;
    if (value && inRange(*value)) {
        setValue(*value);
        return;
    }
    refuse(text);
}

void TDateTimeTyping::refuse(const QString& text) {
    QApplication::beep();
    const QString what =
        m_kind == TKind::Time ? QStringLiteral("una hora") : QString::fromUtf8("una fecha");
    QString message = QStringLiteral("\"%1\" no es %2 válida.").arg(text, what);
    // A real date outside the limits gets the range message instead. The midnight is only there to
    // build a QDateTime: for this kind, inRange compares dates alone.
    if (m_kind == TKind::Date && ReadDate(text, m_before.date()) &&
        !inRange(QDateTime(*ReadDate(text, m_before.date()), QTime(0, 0))))
        message = QStringLiteral("La fecha debe estar entre el %1 y el %2.")
                      .arg(m_editor->minimumDate().toString(QStringLiteral("dd/MM/yyyy")),
                           m_editor->maximumDate().toString(QStringLiteral("dd/MM/yyyy")));
    QToolTip::showText(m_editor->mapToGlobal(QPoint(0, m_editor->height())), message, m_editor);
}

void TDateTimeTyping::pasteFrom(QClipboard::Mode mode) {
    takeWhole(QGuiApplication::clipboard()->text(mode));
}

void TDateTimeTyping::showMenu(const QPoint& globalPos) {
    if (!m_line) return;
    // The caller owns the menu Qt creates, hence the delete at the end. The QPointer covers a menu
    // destroyed together with its line while it was open.
    QPointer<QMenu> menu = m_line->createStandardContextMenu();
    if (!menu) return;
    // Paste reads the clipboard as a whole value, whatever is selected.
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste") ||
            action->text().startsWith(pasteText)) {
            // Removes Qt's own paste, which would insert at the caret, before the whole-value
            // paste is connected.
            action->disconnect();
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this,
                    [this] { pasteFrom(QClipboard::Clipboard); });
        }
    }
    menu->addSeparator();
    QAction* up = menu->addAction(QAbstractSpinBox::tr("&Step up"));
    QAction* down = menu->addAction(QAbstractSpinBox::tr("Step &down"));
    up->setEnabled(!m_editor->isReadOnly() && m_editor->dateTime() < m_editor->maximumDateTime());
    down->setEnabled(!m_editor->isReadOnly() && m_editor->dateTime() > m_editor->minimumDateTime());
    // The editor can be destroyed while the menu runs its own loop, so it is checked again before
    // stepping. A dismissed menu leaves chosen null, which matches neither step.
    const QPointer<QDateTimeEdit> editor = m_editor;
    QAction* chosen = nullptr;
    {
        NestedLoop loop;
        chosen = menu->exec(globalPos);
    }
    if (editor && chosen == up) editor->stepBy(1);
    if (editor && chosen == down) editor->stepBy(-1);
    delete menu.data();
}

}  // namespace client
