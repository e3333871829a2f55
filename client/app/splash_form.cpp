/*
 * Builds one dialog that serves both as the start-up splash and as the about box. The constructor
 * lays out the whole window with its close button hidden, and the splash keeps it that way while
 * SetStatus changes the status line. ShowAbout makes an instance of its own, turns AboutMode on,
 * reveals the button and runs it modally.
 */
#include "client/app/splash_form.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/app/link_label.h"

namespace client {

TFrmSplash::TFrmSplash(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Cliente de Aplicación"), this);
    QFont big = caption->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    caption->setFont(big);
    layout->addWidget(caption);
    layout->addWidget(new QLabel(QStringLiteral("VARNOLET"), this));
    layout->addLayout(MakerLinksRow(this, m_web, m_mail));
    const QString year = QString::number(QDate::currentDate().year());
    layout->addWidget(new QLabel(QStringLiteral("© 2004-%1 Varnolet").arg(year), this));
    layout->addWidget(new QLabel(QStringLiteral("© 1988-%1 Varnolet").arg(year), this));
    m_status = new QLabel(this);
    m_status->setObjectName("MSG");
    layout->addWidget(m_status);
    // The about box closes with its button too (the splash has none).
    m_close = new QPushButton(QStringLiteral("&Cerrar"), this);
    m_close->setObjectName(QStringLiteral("btCerrar"));
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    setFixedHeight(222);
}

void TFrmSplash::SetStatus(const QString& text) {
    m_status->setText(text);
}

void TFrmSplash::ShowAbout(QWidget* parent) {
    TFrmSplash about(parent);
    about.AboutMode = true;
    // The about box is a window of its own: a title bar to move and close it.
    about.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    about.setWindowTitle(QStringLiteral("Acerca de Sistema Varnolet"));
    // Shown before the height is worked out, because a layout leaves hidden widgets out of its
    // size hint. A hint of 250 then gives 250, while one of 200 keeps the splash's 222.
    about.m_close->show();
    about.setFixedHeight(std::max(222, about.sizeHint().height()));
    about.exec();
}

void TFrmSplash::mousePressEvent(QMouseEvent* event) {
    // accept() ends the exec() in ShowAbout; the splash leaves AboutMode false and just passes the
    // click on.
    if (AboutMode) accept();
    QDialog::mousePressEvent(event);
}

}  // namespace client
