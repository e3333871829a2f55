#pragma once
// Test support: the steps a user takes in a table window, shared by the
// window tests: "Ok" pressed and its outcome awaited, the next modal dialog
// filled and accepted, a row chosen in a selection window, a line edit set
// or typed into (click and keys) or pasted into through its own context menu,
// the real message boxes a step raises counted, and a trimmed cell read.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/window_host.h"
#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "tests/client/support/client_test_world.h"

namespace client::testing {

// While it lives, windows open over `host` (the main window) as they do in
// the program; without a host again when it goes.
class THostedWindows {
  public:
    explicit THostedWindows(TWindowHost* host) { SetWindowHost(host); }
    ~THostedWindows() { SetWindowHost(nullptr); }
    THostedWindows(const THostedWindows&) = delete;
    THostedWindows& operator=(const THostedWindows&) = delete;
};

// Runs the work on the next modal window (a selection window) once it is
// up; gives up after about five seconds (the modal loop then waits for
// nobody). With `later`, every modal window that comes up after the first
// while it lives goes to `later` (a list that comes back once the first was
// answered), and it gives up after five seconds without one. `seen` counts
// them all.
class ModalWatcher : public QObject {
  public:
    explicit ModalWatcher(std::function<void(TBaseForm&)> work,
                          std::function<void(TBaseForm&)> later = {})
        : m_work(std::move(work)), m_later(std::move(later)) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* form = qobject_cast<TBaseForm*>(QApplication::activeModalWidget());
            if (form && form != m_last) {
                m_last = form;
                m_tries = 0;
                if (++seen == 1 || !m_later) {
                    if (!m_later) m_timer.stop();
                    m_work(*form);
                } else {
                    m_later(*form);
                }
            } else if (++m_tries > 500) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    int seen = 0;

  private:
    std::function<void(TBaseForm&)> m_work;
    std::function<void(TBaseForm&)> m_later;
    QPointer<TBaseForm> m_last;  // the window answered last (null once it is gone)
    QTimer m_timer;
    int m_tries = 0;
};

// The work of a ModalWatcher on a selection window: once its list shows
// the row whose field holds the text, that row is chosen and the window
// closed as "Ok" does; `offered` (when given) gets the rows it listed.
// Without such a row (or in another window) it closes with no choice.
inline std::function<void(TBaseForm&)> PickRow(const char* field, const std::string& text,
                                               int* offered = nullptr) {
    return [field, text, offered](TBaseForm& form) {
        TControlObject* select = form.ControlObject();
        if (!select || select->Mode != TControlObjectMode::Select ||
            !WaitFor([&] { return select->Model && select->Model->FindRow(field, text) >= 0; },
                     10000)) {
            form.CloseWindow();
            return;
        }
        if (offered) *offered = select->Model->rowCount();
        select->SelectRow(select->Model->FindRow(field, text));
        select->CloseResult = 1;
        form.CloseWindow();
    };
}

// Lets the message boxes of the program show as real modal boxes while it
// lives (the test's message sink is put back after) and watches them: each
// box stays up for a moment, long enough for anything its nested event loop
// runs to raise another one over it, and is then closed: answered with the
// key `answer` as a person does when one is given (the top box), else
// rejected (the newest). `mayClose`, when set, keeps the boxes up until it
// says so. `most` is how many were up at once, `texts` what they said, in
// order.
class RealMessageBoxes : public QObject {
  public:
    explicit RealMessageBoxes(MessageSink restore, Qt::Key answer = Qt::Key_unknown)
        : m_restore(std::move(restore)), m_answer(answer) {
        SetMessageSink({});
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QList<QMessageBox*> up;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    up.push_back(box);
            for (QMessageBox* box : up) {
                const bool known = std::any_of(m_seen.begin(), m_seen.end(),
                                               [box](const auto& seen) { return seen == box; });
                if (known) continue;
                m_seen.push_back(box);
                texts << box->text();
            }
            most = std::max(most, static_cast<int>(up.size()));
            // About 300 ms up, then the newest goes first.
            if (up.isEmpty() || ++m_upFor < 15) return;
            if (mayClose && !mayClose()) return;
            m_upFor = 0;
            if (m_answer == Qt::Key_unknown) {
                up.back()->reject();
                return;
            }
            auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QTest::keyClick(top && up.contains(top) ? top : up.back(), m_answer);
        });
        m_timer.start();
    }
    ~RealMessageBoxes() override { SetMessageSink(std::move(m_restore)); }
    int most = 0;
    QStringList texts;
    std::function<bool()> mayClose;

  private:
    MessageSink m_restore;
    Qt::Key m_answer;
    QList<QPointer<QMessageBox>> m_seen;  // a closed one reads null
    QTimer m_timer;
    int m_upFor = 0;
};

// Presses the window's "Ok" (TBTOK) and waits for the save to succeed or
// fail; true when it succeeded.
inline bool SaveWindow(TControlObject* c) {
    QSignalSpy saved(c, SIGNAL(saved()));
    QSignalSpy failed(c, SIGNAL(requestFailed(int)));
    c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
    WaitFor([&] { return saved.count() + failed.count() > 0; });
    return saved.count() > 0;
}

// Fills the next modal dialog when it shows (bounded wait, about 10 s),
// then accepts it with its "Ok".
inline void WhenDialogShows(std::function<void(TBaseForm*)> fill) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, fill] {
        auto* dialog = qobject_cast<TBaseForm*>(QApplication::activeModalWidget());
        if (!dialog && ++*tries < 500) return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) return;
        fill(dialog);
        dialog->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
    });
    timer->start();
}

// Runs `work` on the next modal window when it shows (bounded wait, about
// `seconds`); `work` closes it.
inline void WhenModalShows(std::function<void(QWidget*)> work, int seconds = 10) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, work, seconds] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++*tries < seconds * 50) return;
        timer->stop();
        timer->deleteLater();
        if (modal) work(modal);
    });
    timer->start();
}

// Shows the window and makes it the active one, as the platform's window
// manager does for the window a user opens; true once it is active.
inline bool ShowActive(QWidget* window) {
    window->show();
    // A window closed just before (a lookup's list) may take the activation
    // back on a busy machine: asked again until it holds.
    const auto active = [window] {
        return window->isActiveWindow() && window->windowHandle() &&
               window->windowHandle()->isActive();
    };
    return WaitFor([&] {
        if (!active()) QApplication::setActiveWindow(window);
        return active();
    });
}

inline void SetText(QWidget* form, const char* name, const QString& text) {
    form->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
}

// Types into a line edit as a user does: a mouse click into it, then the
// keys one by one.
inline void TypeInto(QWidget* form, const char* name, const QString& text) {
    auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(name));
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    QTest::keyClicks(edit, text);
}

// Types text into the lookup field `name` of the window as a user does (a
// click, Ctrl+A, the keys) and leaves it with Tab (the window must be
// active); true once the window applied a row and the lookup's key field
// `keyField` holds a value.
inline bool TypeIntoLookup(TControlObject* c, const char* name, const QString& text,
                           const char* keyField) {
    auto* edit = qobject_cast<QLineEdit*>(c->ControlByName(name));
    if (!edit) return false;
    QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    return WaitFor(
        [&] {
            const TControlObjectField* key = c->FieldByName(keyField);
            return applied.count() > 0 && key && !key->GetValue().toString().isEmpty();
        },
        5000);
}

// Pastes text into a line edit as a user does with the mouse: the text on
// the clipboard, a right click at `at` (default: the edit's right end),
// then the menu's paste item. True when the item was there to choose.
inline bool PasteThroughMenu(QLineEdit* edit, const QString& text, QPoint at = {}) {
    if (at.isNull()) at = QPoint(edit->width() - 4, edit->height() / 2);
    QGuiApplication::clipboard()->setText(text);
    bool pasted = false;
    QTimer::singleShot(0, [&pasted] {
        // The item is named in newer Qt versions, known by its shortcut in all.
        const QString keys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (action->objectName() == QStringLiteral("edit-paste") ||
                    action->text().endsWith(QLatin1Char('\t') + keys)) {
                    action->trigger();
                    pasted = true;
                }
            menu->close();
        }
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &menu);
    return WaitFor([&] { return pasted; }, 5000);
}

// Enters text into a line edit as a user does: a click into it, then the
// text typed key by key or pasted through the field's menu. True when it
// went in that way.
inline bool EnterText(QLineEdit* edit, const QString& text, bool pasted) {
    QTest::mouseClick(edit, Qt::LeftButton);
    if (pasted) return PasteThroughMenu(edit, text);
    QTest::keyClicks(edit, text);
    return true;
}

// The cell of that row and column, trimmed.
inline std::string CellText(const protocol::MemTable& t, size_t row, const char* name) {
    return protocol::trimWhitespace(t.cellAsString(row, t.fieldIndex(name)));
}

// What a grid shows in that row under the column of that field; "(sin
// columna)" when no column shows the field.
inline QString ShownCell(const TMemTableModel& model, int row, const char* field) {
    const auto& columns = model.Columns();
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].Field == field) return model.CellText(row, static_cast<int>(c));
    return QStringLiteral("(sin columna)");
}

}  // namespace client::testing
