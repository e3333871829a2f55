#include "client/framework/window_host.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QToolButton>
#include <QWidget>

namespace client {

namespace {

TWindowHost* g_host = nullptr;

// Shows the long hint of the control under the mouse in the host's hint
// panel, and clears it when the mouse leaves a control or the control hides.
class THintFollower final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!g_host || !watched->isWidgetType()) return false;
        if (event->type() == QEvent::Enter) {
            const QString hint = LongHint(static_cast<QWidget*>(watched));
            if (!hint.isEmpty()) g_host->ShowHint(hint);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // A control hidden under the mouse (its dialog closed) gets no
            // Leave: its hint goes with it too.
            if (!LongHint(static_cast<QWidget*>(watched)).isEmpty()) g_host->ShowHint({});
        }
        return false;
    }
};

THintFollower* g_follower = nullptr;

}  // namespace

QString LongHint(const QWidget* control) {
    if (!control) return {};
    QString hint = control->statusTip();
    if (hint.isEmpty()) hint = control->toolTip();
    if (hint.isEmpty()) {
        if (const auto* button = qobject_cast<const QToolButton*>(control))
            if (const QAction* action = button->defaultAction()) hint = action->toolTip();
    }
    // "short|long" keeps its long part.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar >= 0 ? hint.mid(bar + 1) : hint;
}

void SetWindowHost(TWindowHost* host) {
    g_host = host;
    if (host && !g_follower && QCoreApplication::instance()) {
        g_follower = new THintFollower(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_follower);
    }
}

TWindowHost* WindowHost() {
    return g_host;
}

QWidget* HostWidget() {
    return g_host ? g_host->HostWidget() : nullptr;
}

}  // namespace client
