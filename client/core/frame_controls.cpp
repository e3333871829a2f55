/*
 * Provides a line editor with a find button and a builder that fills a form layout row by row.
 * TButtonEdit does no searching itself: it turns the button, keys and loss of focus into signals
 * for its owner to connect. TFrameBuilder creates the frame in its constructor, and its Add
 * methods parent each control to that frame, name it, append it as a row and return it for further
 * setup.
 */
#include "client/core/frame_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>

namespace client {

TButtonEdit::TButtonEdit(QWidget* parent) : QLineEdit(parent) {
    m_button = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                         QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("FindButton"));
    connect(m_button, &QAction::triggered, this, &TButtonEdit::findRequested);
    // textEdited fires for the user's typing but not for setText, so filling the editor from code
    // does not count as typed.
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
}

void TButtonEdit::SetButtonVisible(bool visible) {
    m_button->setVisible(visible);
}

bool TButtonEdit::ButtonVisible() const {
    return m_button->isVisible();
}

void TButtonEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
            emit findRequested();
            // Returning without the base handler keeps the key from being processed any further by
            // the line editor.
            return;
        case Qt::Key_F3:
            emit newRequested();
            return;
        case Qt::Key_F2:
            emit modifyRequested();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void TButtonEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (m_edited) {
        // Reset before the signal, so that a slot which moves the focus again does not cause a
        // second typed() for the same text. Leaving the editor again without new typing emits
        // nothing.
        m_edited = false;
        emit typed();
    }
}

TFrameBuilder::TFrameBuilder(QWidget* parent, const char* frameName) {
    m_frame = new QWidget(parent);
    m_frame->setObjectName(QString::fromLatin1(frameName));
    m_form = new QFormLayout(m_frame);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

QLineEdit* TFrameBuilder::AddEdit(const char* name, const QString& caption) {
    auto* edit = new QLineEdit(m_frame);
    edit->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, edit);
    return edit;
}

TButtonEdit* TFrameBuilder::AddLookup(const char* name, const QString& caption) {
    auto* edit = new TButtonEdit(m_frame);
    edit->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, edit);
    return edit;
}

QLabel* TFrameBuilder::AddLabel(const char* name, const QString& caption) {
    auto* label = new QLabel(m_frame);
    label->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, label);
    return label;
}

QComboBox* TFrameBuilder::AddCombo(const char* name, const QString& caption) {
    auto* combo = new QComboBox(m_frame);
    combo->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, combo);
    return combo;
}

QCheckBox* TFrameBuilder::AddCheck(const char* name) {
    auto* check = new QCheckBox(m_frame);
    check->setObjectName(QString::fromLatin1(name));
    // The empty caption keeps the check box in the control column, in line with the other rows.
    m_form->addRow(QString(), check);
    return check;
}

QSpinBox* TFrameBuilder::AddSpin(const char* name, const QString& caption) {
    auto* spin = new QSpinBox(m_frame);
    spin->setObjectName(QString::fromLatin1(name));
    // A spin box starts with the range 0 to 99 and would clamp larger values, so 150 would turn
    // into 99. This range takes nearly every 32-bit integer, leaving out only -2147483648.
    spin->setRange(-2147483647, 2147483647);
    m_form->addRow(caption, spin);
    return spin;
}

QTableView* TFrameBuilder::AddDetailGrid(const char* name, const QString& caption,
                                         std::vector<TGridColumn> columns) {
    auto* view = new QTableView(m_frame);
    view->setObjectName(QString::fromLatin1(name));
    // The view is the model's parent because setModel does not take ownership; the model is thus
    // freed together with its grid.
    auto* model = new TMemTableModel(view);
    model->SetColumns(std::move(columns));
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_form->addRow(caption, view);
    return view;
}

}  // namespace client
