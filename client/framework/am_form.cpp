#include "client/framework/am_form.h"

#include <QAction>
#include <QKeyEvent>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/framework/image_icons.h"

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
    const QSize hint = frame->sizeHint();
    resize(std::max(width(), hint.width() + 8), std::max(height(), hint.height() + 50));
    if (isWindow()) FitToScreen(this);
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
