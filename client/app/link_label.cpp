/*
 * Draws a label that behaves as a link, and builds the row that holds two of them. Web and Mail
 * only add the scheme to the shown text; the constructor sets the look, and the mouse handlers
 * change the colour and open the address. A click counts on release, not on press.
 */
#include "client/app/link_label.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace client {

TLinkLabel::TLinkLabel(const QString& text, QUrl address, QWidget* parent)
    : QLabel(text, parent), m_address(std::move(address)) {
    QFont font = this->font();
    font.setBold(true);
    font.setItalic(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_address.toString());
    // Maximum keeps the label no wider than its text, so the empty space beside it is not
    // clickable.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    paintIn(QColor(Qt::darkBlue));
}

TLinkLabel* TLinkLabel::Web(const QString& text, QWidget* parent) {
    return new TLinkLabel(text, QUrl(QStringLiteral("http://") + text), parent);
}

TLinkLabel* TLinkLabel::Mail(const QString& text, QWidget* parent) {
    return new TLinkLabel(text, QUrl(QStringLiteral("mailto:") + text), parent);
}

// The labels belong to `parent`, but the returned layout has no owner until the caller adds it to
// another layout. The final stretch keeps the links at the left.
QHBoxLayout* MakerLinksRow(QWidget* parent, TLinkLabel*& web, TLinkLabel*& mail,
                           const QString& lead) {
    auto* row = new QHBoxLayout;
    if (!lead.isEmpty()) row->addWidget(new QLabel(lead, parent));
    web = TLinkLabel::Web(QStringLiteral("www.varnolet.com"), parent);
    web->setObjectName(QStringLiteral("lnkWeb"));
    mail = TLinkLabel::Mail(QStringLiteral("info@varnolet.com"), parent);
    mail->setObjectName(QStringLiteral("lnkMail"));
    row->addWidget(web);
    row->addWidget(new QLabel(QStringLiteral("-"), parent));
    row->addWidget(mail);
    row->addStretch(1);
    return row;
}

// Changes only the text colour in a copy of the current palette.
void TLinkLabel::paintIn(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    // The click is the link's: the window under it does not see it.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

// Releasing outside the label opens nothing, so the user can cancel by dragging away. `opened` is
// emitted whatever openUrl returns.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        QDesktopServices::openUrl(m_address);
        emit opened(m_address);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    paintIn(QColor(Qt::red));
    QLabel::enterEvent(event);
}

// Must restore the same colour the constructor sets.
void TLinkLabel::leaveEvent(QEvent* event) {
    paintIn(QColor(Qt::darkBlue));
    QLabel::leaveEvent(event);
}

}  // namespace client
