#include "client/framework/time_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace client {

TTimeEdit::TTimeEdit(QWidget* parent) : QTimeEdit(parent) {
    // Clicks land on the inner line edit.
    if (QLineEdit* line = lineEdit()) line->installEventFilter(this);
}

bool TTimeEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && (event->type() == QEvent::MouseButtonPress ||
                                  event->type() == QEvent::MouseButtonDblClick)) {
        m_typing = false;
        m_typed.clear();
    }
    return QTimeEdit::eventFilter(watched, event);
}

std::optional<QTime> TTimeEdit::ParseTyped(const QString& typed) {
    if (typed.isEmpty()) return std::nullopt;
    QStringList parts;
    if (typed.contains(QLatin1Char(':')) || typed.contains(QLatin1Char('.'))) {
        parts = QString(typed).replace(QLatin1Char('.'), QLatin1Char(':')).split(QLatin1Char(':'));
    } else {
        for (qsizetype i = 0; i < typed.size(); i += 2) parts << typed.mid(i, 2);
    }
    if (parts.size() > 3) return std::nullopt;
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.size() > 2) return std::nullopt;
        if (part.isEmpty()) {
            if (i == 0) return std::nullopt;  // a time starts with its hour
            continue;
        }
        bool ok = false;
        values[i] = part.toInt(&ok);
        if (!ok || values[i] < 0) return std::nullopt;
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
    return QTime(values[0], values[1], values[2]);
}

bool TTimeEdit::typeCharacter(QChar c) {
    const QString next = m_typed + c;
    const bool separator = c == QLatin1Char(':') || c == QLatin1Char('.');
    // A separator may close a part that is not written yet; the time it
    // makes is the same as without it.
    if (!ParseTyped(separator ? m_typed : next) ||
        (separator && next.count(QLatin1Char(':')) + next.count(QLatin1Char('.')) > 2))
        return false;
    m_typed = next;
    showTyped();
    return true;
}

void TTimeEdit::showTyped() {
    if (const std::optional<QTime> time = ParseTyped(m_typed)) setTime(*time);
    if (QLineEdit* line = lineEdit()) {
        line->deselect();
        line->end(false);
    }
}

void TTimeEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const QChar c = text.size() == 1 ? text.at(0) : QChar();
    const bool digit = c.isDigit();
    const bool separator = c == QLatin1Char(':') || c == QLatin1Char('.');
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && !isReadOnly()) {
        const bool selected = lineEdit() && lineEdit()->hasSelectedText();
        if (!m_typing && digit && selected) {
            m_typing = true;
            m_typed.clear();
        }
        if (m_typing) {
            if (digit || separator) {
                if (!typeCharacter(c)) QApplication::beep();
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_Backspace) {
                m_typed.chop(1);
                if (m_typed.isEmpty()) {
                    setTime(QTime(0, 0));
                } else {
                    showTyped();
                }
                event->accept();
                return;
            }
        }
    }
    m_typing = false;
    m_typed.clear();
    QTimeEdit::keyPressEvent(event);
}

void TTimeEdit::mousePressEvent(QMouseEvent* event) {
    m_typing = false;
    m_typed.clear();
    QTimeEdit::mousePressEvent(event);
}

void TTimeEdit::focusOutEvent(QFocusEvent* event) {
    m_typing = false;
    m_typed.clear();
    QTimeEdit::focusOutEvent(event);
}

}  // namespace client
