#include "client/framework/field_focus.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <utility>
#include <vector>

namespace client {

namespace {

// Where the focus of a field stays while the user is elsewhere: the MDI
// sub-window holding it, else its window.
QWidget* scopeOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w)) return w;
    }
    return nullptr;
}

// The field whose whole text a focus selects: a line editor, a spin box
// (numbers, currency, dates, times) or an editable combo; none for other
// controls, memos and grids.
QWidget* lineFieldOf(QWidget* focus) {
    QWidget* field = FieldOfFocus(focus);
    if (!field) return nullptr;
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field)) return field;
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->isEditable()) return field;
    return nullptr;
}

void selectWholeText(QWidget* field) {
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        spin->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        if (QLineEdit* line = combo->lineEdit()) line->selectAll();
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->selectAll();
    }
}

// The focus reasons by which the program puts the focus on a field. Not:
// a click (the caret where it was put), Tab and Shift+Tab (Qt's own rule
// for each editor), a pop-up or menu closing (back where it was).
bool programReason(Qt::FocusReason reason) {
    return reason == Qt::OtherFocusReason || reason == Qt::ActiveWindowFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

class TWholeTextOnFocus final : public QObject {
  public:
    using QObject::QObject;

    // The program chose the field of this scope: what it left is no place
    // to come back to.
    void Forget(QWidget* scope) { takeLeft(scope); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish) {
            // A scroll area takes the focus by Tab as Qt makes it: a frame
            // around fields is no field.
            if (auto* area = qobject_cast<QScrollArea*>(watched)) area->setFocusPolicy(Qt::NoFocus);
            // A memo is a field as any other: Tab and Shift+Tab move on
            // (Enter keeps its new line), never a tab character typed.
            if (auto* memo = qobject_cast<QPlainTextEdit*>(watched)) memo->setTabChangesFocus(true);
            if (auto* memo = qobject_cast<QTextEdit*>(watched)) memo->setTabChangesFocus(true);
            return false;
        }
        if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Hide &&
            type != QEvent::MouseButtonPress)
            return false;
        if (!watched->isWidgetType() || watched == m_passing) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::MouseButtonPress) {
            // A field clicked in a window not yet active gets the focus
            // when the window is: the user's, with the caret he placed.
            QWidget* field = lineFieldOf(widget);
            if (field && !field->hasFocus())
                if (QWidget* scope = scopeOf(field)) leave(scope, field);
            return false;
        }
        if (type == QEvent::Hide) {
            // A window (or sub-window) put away by the program opens anew
            // next time; one minimized by the user is the same window.
            if (!event->spontaneous() && scopeOf(widget) == widget) takeLeft(widget);
            return false;
        }
        QWidget* scope = scopeOf(widget);
        if (!scope) return false;
        if (type == QEvent::FocusOut) {
            // The focus leaves the scope (another window, a box, a list, a
            // menu, another sub-window) and comes back here later.
            QWidget* now = QApplication::focusWidget();
            if (!now || scopeOf(now) != scope) leave(scope, widget);
            return false;
        }
        const bool back = takeLeft(scope) == widget;
        if (back || !programReason(static_cast<QFocusEvent*>(event)->reason())) return false;
        QPointer<QWidget> field = lineFieldOf(widget);
        if (!field) return false;
        // The editor takes its focus its own way first (a date editor
        // selects its first part); then the whole text is selected.
        const QPointer<QWidget> outer = m_passing;
        m_passing = widget;
        QCoreApplication::sendEvent(widget, event);
        m_passing = outer;
        if (field && field->hasFocus()) selectWholeText(field);
        return true;
    }

  private:
    void leave(QWidget* scope, QWidget* widget) {
        std::erase_if(m_left, [](const auto& entry) { return !entry.first; });
        for (auto& [s, left] : m_left) {
            if (s == scope) {
                left = widget;
                return;
            }
        }
        m_left.emplace_back(scope, widget);
    }
    QWidget* takeLeft(QWidget* scope) {
        for (auto it = m_left.begin(); it != m_left.end(); ++it) {
            if (it->first != scope) continue;
            QWidget* left = it->second;
            m_left.erase(it);
            return left;
        }
        return nullptr;
    }

    // Per scope, the widget that had the focus when it went elsewhere (or
    // the field clicked while the scope's window was not active).
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_left;
    // The widget whose focus event is being handed on (not watched again).
    QPointer<QWidget> m_passing;
};

QPointer<TWholeTextOnFocus>& watcher() {
    static QPointer<TWholeTextOnFocus> instance;
    return instance;
}

}  // namespace

void SelectWholeTextOnProgramFocus() {
    if (watcher() || !qApp) return;
    watcher() = new TWholeTextOnFocus(qApp);
    qApp->installEventFilter(watcher());
}

void FocusField(QWidget* field) {
    if (!field) return;
    SelectWholeTextOnProgramFocus();
    if (QWidget* scope = scopeOf(field); scope && watcher()) watcher()->Forget(scope);
    if (field->hasFocus()) {
        // No focus event comes: the text is selected here.
        if (QWidget* line = lineFieldOf(QApplication::focusWidget())) selectWholeText(line);
        return;
    }
    field->setFocus(Qt::OtherFocusReason);
}

QWidget* FieldOfFocus(QWidget* focus) {
    if (!focus) return nullptr;
    QWidget* field = focus;
    if (QWidget* parent = focus->parentWidget();
        parent && (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)))
        field = parent;
    for (QWidget* above = field->parentWidget(); above && !above->isWindow();
         above = above->parentWidget())
        if (qobject_cast<QAbstractItemView*>(above)) return nullptr;
    return field;
}

bool IsWindowFocus(const QWidget* field) {
    const QWidget* window = field ? field->window() : nullptr;
    return window && window->focusWidget() == field;
}

}  // namespace client
