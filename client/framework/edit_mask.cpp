#include "client/framework/edit_mask.h"

#include <QLineEdit>
#include <QSignalBlocker>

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

void ApplyEditMask(QLineEdit& edit, const QString& editMask, const QString& text, int maxLength) {
    const QSignalBlocker blocker(&edit);
    edit.clear();
    const QString mask = QtInputMask(editMask.trimmed());
    edit.setInputMask(mask);
    if (mask.isEmpty() && maxLength > 0) edit.setMaxLength(maxLength);
    edit.setText(text);
}

void ApplyFieldEditMask(const TControlObject& owner, const TControlObjectField& field) {
    if (field.MaskMarker != 1 || field.MaskedField.empty()) return;
    auto* edit = qobject_cast<QLineEdit*>(owner.ControlByName(field.MaskedField));
    if (!edit || qobject_cast<TButtonEdit*>(edit)) return;
    const TControlObjectField* masked = owner.FieldByName(field.MaskedField);
    // What the edit holds, typed or loaded, is typed again under the new
    // mask: characters the new mask does not take are dropped.
    ApplyEditMask(*edit, field.GetValue().toString(), edit->text(), masked ? masked->Size : 0);
}

}  // namespace client
