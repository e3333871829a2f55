#include "client/framework/am_form.h"

#include <QAction>
#include <QKeyEvent>
#include <QMdiArea>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/framework/image_icons.h"
#include "client/framework/window_host.h"

namespace client {

TFrmAMBase::TFrmAMBase(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("FrmAMBase"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(QStringLiteral("MenuExplorer"), this);
    bar->setObjectName(QStringLiteral("MenuExplorer"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    struct Button {
        const char* name;
        const char* caption;
        bool checkable;
        const char* icon;
        const char* hint;
    };
    for (const Button& b : {Button{"TBTCLOSE", "Cerrar", false, "window-close", "Cerrar (Esc)"},
                            Button{"TBTOK", "Ok", false, "emblem-default", "Guardar (F10)"},
                            Button{"TBTCONTINUOUS", "Alta continua", true, "list-add",
                                   "Agregar otro registro al guardar"}}) {
        auto* action =
            new QAction(ThemeIcon(QString::fromLatin1(b.icon)), QString::fromUtf8(b.caption), this);
        action->setObjectName(QString::fromLatin1(b.name));
        action->setCheckable(b.checkable);
        action->setToolTip(QString::fromUtf8(b.hint));
        bar->addAction(action);
    }
    m_layout->addWidget(bar);
    // The frame scrolls inside the window where the screen is smaller than
    // the frame; the bar stays in sight.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("FrameScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_layout->addWidget(m_scroll, 1);
    resize(520, 360);
}

void TFrmAMBase::PlaceFrame(QWidget* frame) {
    m_scroll->setWidget(frame);
    fitToFrame();
}

void TFrmAMBase::fitToFrame() {
    QWidget* frame = m_scroll->widget();
    if (!frame) return;
    const QSize content = frame->sizeHint().expandedTo(frame->minimumSizeHint());
    // What the window holds besides the frame: the layout's own answer,
    // less the scroll area's (which caps what it asks for its frame).
    const QSize all = m_layout->sizeHint();
    const QMargins margins = m_layout->contentsMargins();
    const int border = 2 * m_scroll->frameWidth();
    QSize wanted(std::max(all.width(), content.width() + border + margins.left() + margins.right()),
                 all.height() - m_scroll->sizeHint().height() + content.height() + border);
    // Opened over another window of the program, it is laid out as the
    // same window opened on its own in the main window's area: as wide, so
    // its fields have the same widths (as far as the screen allows).
    const TWindowHost* host = WindowHost();
    if (isWindow() && host && host->MdiArea())
        wanted.setWidth(std::max(wanted.width(), host->MdiArea()->viewport()->width()));
    resize(size().expandedTo(wanted));
    if (!isWindow()) return;
    FitToScreen(this);
    if (height() < wanted.height()) {
        // The frame scrolls down: its scroll bar takes width beside it.
        resize(width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll),
               height());
        FitToScreen(this);
    }
}

void TFrmAMBase::setVisible(bool visible) {
    const bool opening = visible && isWindow() && !isVisible();
    if (opening) fitToFrame();
    TBaseForm::setVisible(visible);
    // The frame's fields ask for their room once shown (styled, their
    // grids laid out): the window grows to it as soon as that is done.
    if (opening && isVisible()) QTimer::singleShot(0, this, [this] { fitToFrame(); });
}

void TFrmAMBase::keyPressEvent(QKeyEvent* event) {
    const char* name = event->key() == Qt::Key_F10      ? "TBTOK"
                       : event->key() == Qt::Key_Escape ? "TBTCLOSE"
                                                        : nullptr;
    if (!name) {
        TBaseForm::keyPressEvent(event);
        return;
    }
    auto* action = findChild<QAction*>(QString::fromLatin1(name));
    if (action && action->isEnabled() && action->isVisible()) action->trigger();
    event->accept();
}

}  // namespace client
