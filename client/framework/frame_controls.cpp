/*
 * Implements the lookup editor and the builder that lays out detail frames row by row. TButtonEdit
 * turns keys, its button and loss of focus into signals, and one flag, m_edited, ties them
 * together: typing sets it, and whichever of Enter, leaving the field or TakeTyped comes first
 * clears it, so a typed text is looked up once. TFrameBuilder gives its frame a form layout, and
 * its Add methods create a control under that frame, name it for later binding, add its row and
 * return it for further set-up.
 */
#include "client/framework/frame_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <algorithm>

#include "client/framework/date_edit.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/time_edit.h"

namespace client {

TButtonEdit::TButtonEdit(QWidget* parent) : QLineEdit(parent) {
    m_button = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                         QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("FindButton"));
    connect(m_button, &QAction::triggered, this, &TButtonEdit::findRequested);
    // textEdited comes from the user's editing and not from setText(), so filling the field from a
    // record does not count as typing.
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
}

// Affects the button alone: keyPressEvent does not look at it, so F4 still emits findRequested
// while the button is hidden.
void TButtonEdit::SetButtonVisible(bool visible) {
    m_button->setVisible(visible);
}

bool TButtonEdit::ButtonVisible() const {
    return m_button->isVisible();
}

// Reads and clears in one step: a second call returns false until the user types again. A caller
// that takes the flag also takes over the lookup, since neither Enter nor leaving the field will
// then emit typed().
bool TButtonEdit::TakeTyped() {
    const bool typed = m_edited;
    m_edited = false;
    return typed;
}

// The function keys return without reaching QLineEdit, and the event stays accepted, so a parent
// widget does not act on the same key.
void TButtonEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
            emit findRequested();
            return;
        case Qt::Key_F3:
            emit newRequested();
            return;
        case Qt::Key_F2:
            emit modifyRequested();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // Enter after typing looks the text up, as leaving the field
            // does; the window then moves on as Tab does (enter_moves_on.h),
            // unless it gives the field's Enter a meaning of its own
            // (returnPressed: run the report), which keeps the key here.
            const bool ownEnter =
                isSignalConnected(QMetaMethod::fromSignal(&QLineEdit::returnPressed));
            if (m_edited) {
                // Cleared before the signal, because a slot may move the focus, and focusOutEvent
                // would then find the flag set and emit typed() a second time.
                m_edited = false;
                const QPointer<TButtonEdit> self(this);
                emit typed();
                // A slot of typed() may delete this field, for instance by closing its window; no
                // member may be touched after that.
                if (!self) return;
            }
            QLineEdit::keyPressEvent(event);
            // QLineEdit leaves Enter unaccepted, so it would travel on to the parent widgets;
            // accepting it here ends its way at the field.
            if (ownEnter) event->accept();
            return;
        }
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void TButtonEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window taking the focus (a message box, a selection window,
    // another program) or a pop-up menu is not the user leaving the field:
    // the text is looked up when they do, and a box raised by "Ok" never
    // brings a second one from this lookup over it.
    const Qt::FocusReason reason = event->reason();
    // m_edited stays set on this return, so the text is still looked up when the user really
    // leaves the field, or presses Enter, after coming back.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    // Nor is the field going out of sight with its window (a window closing).
    if (!isVisible()) return;
    if (m_edited) {
        // Cleared first for the same reason as on Enter: a box opened by the slot can move the
        // focus again.
        m_edited = false;
        emit typed();
    }
}

// The parent owns the frame and the frame owns its controls; the builder holds plain pointers and
// frees nothing, so it may go out of scope once the rows are added.
TFrameBuilder::TFrameBuilder(QWidget* parent, const char* frameName) {
    m_frame = new QWidget(parent);
    m_frame->setObjectName(QString::fromLatin1(frameName));
    m_form = new QFormLayout(m_frame);
    // Fields stretch to the frame's width unless their size policy is Fixed, which is how the date
    // editors stay narrow.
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
    // A shown value, not a caption: boxed, so an empty one still shows.
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The height is set from the font, since a label without text would otherwise shrink below one
    // line.
    label->setMinimumHeight(label->fontMetrics().height() + 8);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(caption, label);
    return label;
}

QComboBox* TFrameBuilder::AddCombo(const char* name, const QString& caption) {
    auto* combo = new QComboBox(m_frame);
    combo->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, combo);
    return combo;
}

// The empty caption leaves the first column blank and puts the box in line with the other
// controls; its own text is left for the caller to set.
QCheckBox* TFrameBuilder::AddCheck(const char* name) {
    auto* check = new QCheckBox(m_frame);
    check->setObjectName(QString::fromLatin1(name));
    m_form->addRow(QString(), check);
    return check;
}

QSpinBox* TFrameBuilder::AddSpin(const char* name, const QString& caption) {
    auto* spin = new QSpinBox(m_frame);
    spin->setObjectName(QString::fromLatin1(name));
    // A QSpinBox starts with the range 0 to 99 and clamps whatever lies outside it, so the range
    // is opened before a value is set. The lowest int, -2147483648, stays outside and would be
    // clamped to -2147483647.
    spin->setRange(-2147483647, 2147483647);
    m_form->addRow(caption, spin);
    return spin;
}

// T needs a constructor taking the parent widget. The template is defined here because its
// instances are all made in this file, which lets the header do with forward declarations.
template <class T>
T* TFrameBuilder::addRow(const char* name, const QString& caption) {
    auto* control = new T(m_frame);
    control->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, control);
    return control;
}

QDateEdit* TFrameBuilder::AddDate(const char* name, const QString& caption) {
    auto* edit = addRow<TDateEdit>(name, caption);
    edit->setCalendarPopup(true);
    // The system's own date form, whatever the machine's locale, and only
    // as wide as a date needs.
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return edit;
}

QDateTimeEdit* TFrameBuilder::AddDateTime(const char* name, const QString& caption) {
    auto* edit = addRow<TDateTimeEdit>(name, caption);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return edit;
}

QTimeEdit* TFrameBuilder::AddTime(const char* name, const QString& caption) {
    return addRow<TTimeEdit>(name, caption);
}

TCurrencyEdit* TFrameBuilder::AddCurrency(const char* name, const QString& caption) {
    return addRow<TCurrencyEdit>(name, caption);
}

QPlainTextEdit* TFrameBuilder::AddMemo(const char* name, const QString& caption) {
    return addRow<QPlainTextEdit>(name, caption);
}

TRadioGroup* TFrameBuilder::AddRadioGroup(const char* name, const QString& caption,
                                          const std::vector<std::pair<QString, QVariant>>& items) {
    auto* group = new TRadioGroup(m_frame);
    group->setObjectName(QString::fromLatin1(name));
    // The caption becomes the box's title, so the row is added without a label and spans both
    // columns.
    group->setTitle(caption);
    for (const auto& [text, value] : items) group->AddItem(text, value);
    m_form->addRow(group);
    return group;
}

QTabWidget* TFrameBuilder::AddPages(const char* name, const QStringList& captions) {
    auto* pages = new QTabWidget(m_frame);
    pages->setObjectName(QString::fromLatin1(name));
    // The pages come without a layout; the caller reaches them with widget(index) and fills them.
    for (const QString& text : captions) pages->addTab(new QWidget(pages), text);
    m_form->addRow(pages);
    return pages;
}

QTabBar* TFrameBuilder::AddTabBar(const char* name, const QStringList& captions) {
    auto* bar = new QTabBar(m_frame);
    bar->setObjectName(QString::fromLatin1(name));
    for (const QString& text : captions) bar->addTab(text);
    m_form->addRow(bar);
    return bar;
}

TPictureBox* TFrameBuilder::AddPicture(const char* name, const QString& caption) {
    return addRow<TPictureBox>(name, caption);
}

TColourCombo* TFrameBuilder::AddColour(const char* name, const QString& caption) {
    return addRow<TColourCombo>(name, caption);
}

QTableView* TFrameBuilder::AddDetailGrid(const char* name, const QString& caption,
                                         std::vector<TGridColumn> columns) {
    auto* view = addRow<QTableView>(name, caption);
    // The view does not take ownership of a model set on it; making it the model's parent lets the
    // two go together.
    auto* model = new TMemTableModel(view);
    // Columns go in before the widths are measured below, as the loop reads its captions from the
    // model.
    model->SetColumns(std::move(columns));
    view->setModel(model);
    // Every caption whole before rows arrive; the last column takes what
    // the grid has left.
    QHeaderView* header = view->horizontalHeader();
    const QFontMetrics metrics(header->font());
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString text = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // The wider of the present width and the caption plus 24 pixels wins: with sections of
        // 100, a caption of 130 gives 154, while one of 40 would give 64 and stays at 100.
        header->resizeSection(
            column, std::max(header->sectionSize(column), metrics.horizontalAdvance(text) + 24));
    }
    header->setStretchLastSection(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    return view;
}

}  // namespace client
