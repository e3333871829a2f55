#include "client/framework/base_form.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "client/framework/control_object.h"
#include "client/framework/enter_moves_on.h"
#include "client/framework/field_focus.h"
#include "client/framework/focus_marks.h"
#include "client/framework/image_icons.h"
#include "client/framework/own_mnemonics.h"
#include "client/framework/window_host.h"
#include "client/net/nested_loop.h"

namespace client {

TBaseForm::TBaseForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("BaseForm"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    // A field the window (or a dialog over it) is given the focus in comes
    // with its text selected.
    SelectWholeTextOnProgramFocus();
    // Its own Alt keys come before the main menu's.
    OwnMnemonicsFirst();
    // A focused button or check box is seen as such.
    ShowFocusMarks();
}

TBaseForm::~TBaseForm() {
    // The controller goes first: it cancels its requests and leaves the
    // list of live controllers while the window's parts still exist.
    m_controlObject.reset();
}

void TBaseForm::SetControlObject(std::unique_ptr<TControlObject> controlObject) {
    m_controlObject = std::move(controlObject);
    if (m_controlObject) m_controlObject->Form = this;
}

namespace {

// The window that was active when a window opened, kept by that window.
class TOpener final : public QObject {
  public:
    TOpener(QMdiSubWindow* window, QObject* parent) : QObject(parent), Window(window) {}
    QPointer<QMdiSubWindow> Window;
};

// Makes the window the area's active one once the events in hand ran.
void activate(QPointer<QMdiSubWindow> window) {
    if (!window) return;
    // After the area has picked a window of its own.
    QTimer::singleShot(0, window, [window] {
        if (window && window->mdiArea()) window->mdiArea()->setActiveSubWindow(window);
    });
}

}  // namespace

void TBaseForm::ShowChild() {
    m_modal = false;
    if (TControlObject* c = m_controlObject.get()) {
        const int image = c->Mode == TControlObjectMode::New      ? images::kNewWindow
                          : c->Mode == TControlObjectMode::Modify ? images::kModifyWindow
                                                                  : c->ImageIndex;
        ApplyImageIcon(this, image);
    }
    if (TWindowHost* host = WindowHost()) {
        QMdiArea* area = host->MdiArea();
        // The window it was opened from comes back when it closes, not
        // whichever tab the area would pick.
        QPointer<QMdiSubWindow> opener = area ? area->currentSubWindow() : nullptr;
        QMdiSubWindow* sub = host->AddChild(this);
        if (opener && opener != sub) {
            new TOpener(opener, this);
            if (sub) connect(sub, &QObject::destroyed, opener, [opener] { activate(opener); });
        }
        return;
    }
    setAttribute(Qt::WA_DeleteOnClose);
    show();
}

void TBaseForm::setVisible(bool visible) {
    if (visible && isWindow() && !isVisible()) {
        // As Qt would before the first showing, so the fit starts from the
        // size the window wants.
        if (!testAttribute(Qt::WA_Resized)) adjustSize();
        FitToScreen(this);
    }
    QDialog::setVisible(visible);
}

bool TBaseForm::RunModal() {
    m_modal = true;
    setModal(true);
    // Without a field of its own, the focus would go to whichever control
    // Qt picks first, not to the first field with its text selected.
    FocusFirstFieldUnlessChosen();
    // The code that opened it waits on the stack with its own window.
    NestedLoop loop;
    return exec() == QDialog::Accepted;
}

void TBaseForm::FocusFirstFieldUnlessChosen() {
    if (QWidget* chosen = focusWidget(); chosen && chosen != this) return;
    FocusFirstEdit(this, m_controlObject ? m_controlObject->Frame : nullptr);
}

QMdiSubWindow* TBaseForm::SubWindow() const {
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

bool TBaseForm::closing() {
    if (m_closed) return true;
    if (TControlObject* c = m_controlObject.get()) {
        if (c->OnCanClose && !c->OnCanClose(*c)) return false;
        if (c->Mode != TControlObjectMode::NoOk) c->SaveLayout();
    }
    m_closed = true;
    return true;
}

void TBaseForm::CloseWindow() {
    if (m_modal) {
        if (!closing()) return;
        // Its own dialogs' loops run inside its own: they end with it. The
        // code that ran it frees it once its loop has returned.
        if (NestedLoopsRunning()) closeOwnDialogs();
        done(m_controlObject && m_controlObject->CloseResult == 1 ? QDialog::Accepted
                                                                  : QDialog::Rejected);
        return;
    }
    if (NestedLoopsRunning()) {
        // A dialog, a list, a box or a request's wait is running, maybe
        // under code of this window (or with this window as its parent):
        // the window is not freed inside it. It goes from sight now, its
        // own dialogs are closed (they answer as cancelled), and it is
        // freed once that loop has returned.
        if (!closing()) return;
        closeOwnDialogs();
        if (QMdiSubWindow* sub = SubWindow()) {
            // Out of the area, its tab with it; the sub-window, parentless
            // and hidden, holds the window until it is freed.
            if (QMdiArea* area = sub->mdiArea()) {
                const bool maximized = sub->isMaximized();
                // Read before it goes: removing the window the area shows
                // makes the area show the one created after it, which then
                // counts as the one used last.
                const QList<QMdiSubWindow*> used =
                    area->subWindowList(QMdiArea::ActivationHistoryOrder);
                QMdiSubWindow* shown = area->currentSubWindow();
                area->removeSubWindow(sub);
                // The area shows the window used before it, as a close
                // would; a window that was not the one shown changes
                // nothing there.
                const QList<QMdiSubWindow*> left = area->subWindowList();
                if (shown == sub || !left.contains(shown)) {
                    shown = nullptr;
                    for (auto it = used.crbegin(); it != used.crend() && !shown; ++it)
                        if (*it != sub && left.contains(*it)) shown = *it;
                }
                if (shown) {
                    area->setActiveSubWindow(shown);
                    if (maximized) shown->showMaximized();
                }
            }
            sub->hide();
        } else {
            hide();
        }
        if (!m_closeWaits) {
            m_closeWaits = true;
            AfterNestedLoops(this, [this] { CloseWindow(); });
        }
        return;
    }
    if (QMdiSubWindow* sub = SubWindow()) {
        sub->close();
        return;
    }
    close();
}

void TBaseForm::reject() {
    CloseWindow();
}

void TBaseForm::closeOwnDialogs() {
    const QList<QDialog*> found = findChildren<QDialog*>();
    const QList<QPointer<QDialog>> dialogs(found.begin(), found.end());
    for (const QPointer<QDialog>& dialog : dialogs) {
        // Closing one may free another.
        if (!dialog || !dialog->isWindow() || !dialog->isVisible()) continue;
        if (auto* form = qobject_cast<TBaseForm*>(dialog.data())) {
            // A window of its own goes without asking, as not accepted.
            if (TControlObject* c = form->ControlObject()) {
                c->OnCanClose = nullptr;
                c->CloseResult = 0;
            }
            form->CloseWindow();
            continue;
        }
        dialog->reject();
    }
}

void TBaseForm::closeEvent(QCloseEvent* event) {
    if (!closing()) {
        event->ignore();
        return;
    }
    if (m_modal) {
        event->ignore();
        done(m_controlObject && m_controlObject->CloseResult == 1 ? QDialog::Accepted
                                                                  : QDialog::Rejected);
        return;
    }
    event->accept();
}

void TBaseForm::keyPressEvent(QKeyEvent* event) {
    if (MoveOnAfterEnter(this, event)) return;
    QDialog::keyPressEvent(event);
}

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

// The title bar and borders the window system gives a window: its own once
// the window manager has told them; before that, the largest of those of
// the shown windows and a usual allowance (a maximized main window has no
// borders, a dialog has; too much only places the window a little lower).
QMargins decorationOf(const QWidget* window) {
    if (const QWindow* own = window->windowHandle();
        own && own->isVisible() && !own->frameMargins().isNull())
        return own->frameMargins();
    QMargins most(4, 30, 4, 4);
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (!other->isVisible() || other->type() == Qt::ToolTip || other->type() == Qt::Popup)
            continue;
        const QMargins m = other->frameMargins();
        most = QMargins(std::max(most.left(), m.left()), std::max(most.top(), m.top()),
                        std::max(most.right(), m.right()), std::max(most.bottom(), m.bottom()));
    }
    return most;
}

}  // namespace

void FitToScreen(QWidget* window) {
    if (!window || !window->isWindow()) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = decorationOf(window);
    const QSize most(room.width() - frame.left() - frame.right(),
                     room.height() - frame.top() - frame.bottom());
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(window->size().boundedTo(most));
    // The window with its title bar and borders, placed by the window itself
    // (its inside): a window manager that keeps a window's inside where it
    // is asked would otherwise put a tall window's title bar above the
    // screen, where Qt guessed the frame smaller than it is.
    QRect outer = window->geometry().marginsAdded(frame);
    // A window not yet placed opens in the middle of the screen.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved))
        outer.moveCenter(room.center());
    outer.moveLeft(std::clamp(outer.left(), room.left(),
                              std::max(room.left(), room.right() + 1 - outer.width())));
    outer.moveTop(std::clamp(outer.top(), room.top(),
                             std::max(room.top(), room.bottom() + 1 - outer.height())));
    const QRect inside = outer.marginsRemoved(frame);
    if (inside.topLeft() != window->geometry().topLeft()) window->setGeometry(inside);
}

void FocusFirstEdit(QWidget* window, QWidget* frame) {
    auto isEditor = [](QWidget* w) {
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
               qobject_cast<QComboBox*>(w);
    };
    auto usable = [](QWidget* w, QWidget* top) {
        if (!w->isEnabled()) return false;
        for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
            if (!p->isEnabled() || p->isHidden()) return false;
        }
        return !w->isHidden();
    };
    QWidget* root = frame ? frame : window;
    if (!root) return;
    // Tab order is the focus chain: the first usable editor along it.
    QWidget* start = root->nextInFocusChain();
    QWidget* w = start;
    for (int guard = 0; w && guard < 10000; ++guard) {
        if (root->isAncestorOf(w) && isEditor(w) && usable(w, root) &&
            !qobject_cast<QLineEdit*>(w->parentWidget())) {
            FocusField(w);
            return;
        }
        w = w->nextInFocusChain();
        if (w == start) break;
    }
}

}  // namespace client
