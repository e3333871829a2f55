#pragma once
// How a person enters a time or date editor (or any field) and types into
// it, with real keys and clicks, for the editor tests and the window tests.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace client_test {

// How the person reaches the editor before typing.
enum class TEnter {
    All,      // a click, then Ctrl+A
    Tab,      // Tab from the control before it (the first section selected)
    Click,    // a click after the text: a caret, no selection
    Section,  // a double click on the first section
    Partial,  // a click at the start, Shift+Right twice
};

inline QLineEdit* lineOf(QAbstractSpinBox* editor) {
    return editor->findChild<QLineEdit*>();
}

// Reaches `editor` as `how` says; `before` is the control Tab leaves.
inline void enter(QAbstractSpinBox* editor, TEnter how, QWidget* before = nullptr) {
    QLineEdit* line = lineOf(editor);
    const QPoint start(3, line->height() / 2);
    switch (how) {
        case TEnter::All:
            QTest::mouseClick(line, Qt::LeftButton, {}, start);
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            break;
        case TEnter::Tab:
            if (before) {
                before->setFocus();
                QTest::keyClick(before, Qt::Key_Tab);
            } else {
                editor->setFocus(Qt::TabFocusReason);
            }
            break;
        case TEnter::Click:
            QTest::mouseClick(line, Qt::LeftButton, {},
                              QPoint(line->width() - 3, line->height() / 2));
            break;
        case TEnter::Section:
            QTest::mouseClick(line, Qt::LeftButton, {}, start);
            QTest::mouseDClick(line, Qt::LeftButton, {}, start);
            break;
        case TEnter::Partial:
            QTest::mouseClick(line, Qt::LeftButton, {}, start);
            QTest::keyClick(editor, Qt::Key_Home);
            QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
            break;
    }
}

// Whether a Spanish keyboard types `c` with Shift held (":" is Shift and
// ".", "/" is Shift and "7").
inline bool typedWithShift(QChar c) {
    return c.isUpper() || QStringLiteral(":/;_?!\"$%&()=*").contains(c);
}

// Types `text` as a person does on a Spanish keyboard: Shift is pressed
// before a shifted character and released after it; ">" stands for the
// Right arrow.
inline void typeInto(QWidget* target, const QString& text) {
    for (QChar c : text) {
        if (c == QLatin1Char('>')) {
            QTest::keyClick(target, Qt::Key_Right);
        } else if (typedWithShift(c) && c.unicode() < 0x80) {
            QTest::keyPress(target, Qt::Key_Shift);
            QTest::keyClick(target, c.toLatin1(), Qt::ShiftModifier);
            QTest::keyRelease(target, Qt::Key_Shift, Qt::ShiftModifier);
        } else {
            QTest::keyClicks(target, QString(c));
        }
    }
}

// Keys typed where the focus is, as a person types them.
inline void typeHere(const QString& keys) {
    typeInto(QApplication::focusWidget(), keys);
}

inline void keyHere(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Whether the focus is in `field` or in a part of it (a spin box's line).
inline bool focusIn(QWidget* field) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == field || field->isAncestorOf(focus));
}

// What has the focus, for a failure's text.
inline QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return QStringLiteral("nothing");
    QString name = focus->objectName();
    if (QWidget* parent = focus->parentWidget())
        name += QStringLiteral(" in ") + parent->objectName();
    return name;
}

// Reaches a field of any kind as a person does and types its value: a
// click (Ctrl+A too, unless the field has a mask) and the keys into a line
// editor; a click, Ctrl+A and the keys into a spin, date or time editor; a
// combo or a check box reached by Tab and given one key, Down (the next
// item) or Space (a click would open the list or tick the box).
inline void typeValue(QWidget* editor, const QString& keys) {
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) {
        enter(spin, TEnter::All);
        typeInto(spin, keys);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
        if (edit->inputMask().isEmpty()) QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        typeInto(edit, keys);
    } else {
        editor->setFocus(Qt::TabFocusReason);
        QTest::keyClick(editor, qobject_cast<QCheckBox*>(editor) ? Qt::Key_Space : Qt::Key_Down);
    }
}

// Opens the context menu of `editor` with a right click (through its
// window, as the platform delivers it) and triggers the action named
// `objectName` of the menu ("edit-paste"). False when there was no menu or
// no such action.
inline bool triggerMenuAction(QAbstractSpinBox* editor, const QString& objectName) {
    auto triggered = std::make_shared<bool>(false);
    auto looked = std::make_shared<bool>(false);
    QTimer::singleShot(0, editor, [triggered, looked, objectName] {
        // Bounded: the menu is up within a few turns of the loop.
        for (int i = 0; i < 50 && !QApplication::activePopupWidget(); ++i) QTest::qWait(10);
        *looked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            if (action->objectName() == objectName && action->isEnabled()) {
                menu->close();
                action->trigger();
                *triggered = true;
                return;
            }
        }
        menu->close();
    });
    QLineEdit* line = lineOf(editor);
    QWidget* top = line->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      line->mapTo(top, QPoint(3, line->height() / 2)));
    QElapsedTimer waited;
    waited.start();
    while (!*looked && waited.elapsed() < 2000) QTest::qWait(10);
    return *triggered;
}

// Clicks the tool button that shows `action` (through its window, as a
// person does); false when no button shows it.
inline bool clickActionButton(QAction* action) {
    for (QObject* object : action->associatedObjects()) {
        auto* button = qobject_cast<QAbstractButton*>(object);
        if (!button || !button->isVisible()) continue;
        QWidget* top = button->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(top, button->rect().center()));
        return true;
    }
    return false;
}

}  // namespace client_test
