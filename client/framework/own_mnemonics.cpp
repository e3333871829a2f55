#include "client/framework/own_mnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QPointer>

namespace client {

namespace {

// The window of the main window's area that the focus is in; none for a
// window of its own (whose keys are its own already).
QWidget* areaWindowOf(QWidget* focus) {
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow*>(w)) return w;
        if (w->isWindow()) return nullptr;
    }
    return nullptr;
}

bool altAndLetter(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
    return (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) ||
           (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9);
}

// The one shown, enabled button of `window` that underlines the key's
// letter; none when none or more than one does.
QAbstractButton* ownButton(QWidget* window, const QKeyEvent& key) {
    const QKeySequence wanted(QKeyCombination(Qt::AltModifier, Qt::Key(key.key())));
    QAbstractButton* found = nullptr;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled()) continue;
        if (QKeySequence::mnemonic(button->text()) != wanted) continue;
        if (found) return nullptr;
        found = button;
    }
    return found;
}

class TOwnMnemonics final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
        // A key goes to the focused widget first, then up to its parents.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!altAndLetter(key)) return false;
        QWidget* window = areaWindowOf(focus);
        QAbstractButton* button = window ? ownButton(window, key) : nullptr;
        if (!button) return false;
        if (type == QEvent::ShortcutOverride) {
            // Taken as a key of the window: no shortcut (the menu's) runs.
            event->accept();
            return true;
        }
        button->animateClick();
        return true;
    }
};

}  // namespace

void OwnMnemonicsFirst() {
    static QPointer<TOwnMnemonics> watcher;
    if (watcher || !qApp) return;
    watcher = new TOwnMnemonics(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace client
