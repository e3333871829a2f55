#include "client/framework/edit_mask.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <vector>

#include "client/framework/control_object.h"
#include "client/framework/frame_controls.h"

namespace client {

QString QtInputMask(const QString& editMask) {
    const QString picture = editMask.section(QLatin1Char(';'), 0, 0);
    if (picture.isEmpty()) return {};
    // Characters an input mask reads as its own: shown literally, escaped.
    static const QString kQtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}");
    QString out;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture.at(i);
        switch (c.unicode()) {
            case '0':
                out += QLatin1Char('9');
                break;  // digit required
            case '9':
                out += QLatin1Char('0');
                break;  // digit optional
            case 'L':
                out += QLatin1Char('A');
                break;
            case 'l':
                out += QLatin1Char('a');
                break;
            case 'A':
                out += QLatin1Char('N');
                break;
            case 'a':
                out += QLatin1Char('n');
                break;
            case 'C':
                out += QLatin1Char('X');
                break;
            case 'c':
                out += QLatin1Char('x');
                break;
            case '#':
                out += QLatin1Char('#');
                break;
            case '!':
                break;  // blanks trimmed on the left: nothing in Qt
            case '>':
                out += QLatin1Char('>');
                break;
            case '<':
                if (i + 1 < picture.size() && picture.at(i + 1) == QLatin1Char('>')) {
                    out += QLatin1Char('!');
                    ++i;
                } else {
                    out += QLatin1Char('<');
                }
                break;
            case '\\':
                if (i + 1 < picture.size()) {
                    const QChar next = picture.at(++i);
                    if (kQtSpecial.contains(next)) out += QLatin1Char('\\');
                    out += next;
                }
                break;
            default:
                if (kQtSpecial.contains(c)) out += QLatin1Char('\\');
                out += c;
        }
    }
    return out + QStringLiteral(";_");
}

namespace {

constexpr char kBlankGuardName[] = "maskBlankGuard";

// For each position of a Qt input mask's text: true where the user types
// (a blank), false for a literal.
std::vector<bool> maskInputs(const QString& inputMask) {
    static const QString kInputs = QStringLiteral("AaNnXx90Dd#HhBb");
    const QString picture = inputMask.section(QLatin1Char(';'), 0, 0);
    std::vector<bool> inputs;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture.at(i);
        if (c == QLatin1Char('\\')) {
            if (++i < picture.size()) inputs.push_back(false);
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) {
            continue;
        } else {
            inputs.push_back(kInputs.contains(c));
        }
    }
    return inputs;
}

QChar blankOf(const QString& inputMask) {
    const QString blank = inputMask.section(QLatin1Char(';'), 1, 1);
    return blank.isEmpty() ? QLatin1Char(' ') : blank.at(0);
}

// Moves the caret of a masked edit back to its first blank before a key,
// paste or drop puts characters in: Qt's mask drops whatever arrives past
// the blanks. A selection, or a caret inside what is typed, is the user's.
class TMaskBlankGuard final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || edit->inputMask().isEmpty() || edit->isReadOnly()) return false;
        bool inserts = false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                inserts = key->matches(QKeySequence::Paste) ||
                          (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
                break;
            }
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
                inserts = true;
                break;
            case QEvent::MouseButtonRelease:
                inserts = static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
                break;
            default:
                break;
        }
        if (!inserts || edit->hasSelectedText()) return false;
        const int blank = FirstMaskBlank(*edit);
        if (blank >= 0 && edit->cursorPosition() > blank) edit->setCursorPosition(blank);
        return false;
    }
};

}  // namespace

int FirstMaskBlank(const QLineEdit& edit) {
    const QString mask = edit.inputMask();
    if (mask.isEmpty()) return -1;
    const std::vector<bool> inputs = maskInputs(mask);
    const QChar blank = blankOf(mask);
    const QString shown = edit.displayText();
    for (size_t i = 0; i < inputs.size() && static_cast<qsizetype>(i) < shown.size(); ++i) {
        if (inputs[i] && shown.at(static_cast<qsizetype>(i)) == blank) return static_cast<int>(i);
    }
    return -1;
}

TMaskFill MaskFill(const QLineEdit& edit) {
    const QString mask = edit.inputMask();
    if (mask.isEmpty()) return TMaskFill::None;
    const std::vector<bool> inputs = maskInputs(mask);
    const QChar blank = blankOf(mask);
    const QString shown = edit.displayText();
    bool typed = false;
    for (size_t i = 0; i < inputs.size() && static_cast<qsizetype>(i) < shown.size(); ++i) {
        if (inputs[i] && shown.at(static_cast<qsizetype>(i)) != blank) typed = true;
    }
    if (!typed) return TMaskFill::Empty;
    return edit.hasAcceptableInput() ? TMaskFill::Complete : TMaskFill::Partial;
}

void ApplyEditMask(QLineEdit& edit, const QString& editMask, const QString& text) {
    const QSignalBlocker blocker(&edit);
    edit.clear();
    const QString mask = QtInputMask(editMask.trimmed());
    edit.setInputMask(mask);
    // Without a mask the edit holds any length: a text too long for its
    // field is refused at the save, never cut here.
    if (mask.isEmpty()) edit.setMaxLength(32767);
    edit.setText(text);
    if (!edit.findChild<QObject*>(QString::fromLatin1(kBlankGuardName),
                                  Qt::FindDirectChildrenOnly)) {
        auto* guard = new TMaskBlankGuard(&edit);
        guard->setObjectName(QString::fromLatin1(kBlankGuardName));
        edit.installEventFilter(guard);
    }
}

void ApplyFieldEditMask(const TControlObject& owner, const TControlObjectField& field) {
    if (field.MaskMarker != 1 || field.MaskedField.empty()) return;
    auto* edit = qobject_cast<QLineEdit*>(owner.ControlByName(field.MaskedField));
    if (!edit || qobject_cast<TButtonEdit*>(edit)) return;
    // What the edit holds, typed or loaded, is typed again under the new
    // mask: characters the new mask does not take are dropped.
    // The literals of a mask with nothing typed under it are no text.
    const QString text = MaskFill(*edit) == TMaskFill::Empty ? QString() : edit->text();
    ApplyEditMask(*edit, field.GetValue().toString(), text);
}

}  // namespace client
