#pragma once
// TLinkLabel: a text that opens its address when clicked (the maker's web
// page in the default browser, a new mail to the maker's address), navy,
// bold and italic, red under the mouse. The login dialog and the about box
// show the maker's addresses with it. Main thread only.

#include <QLabel>
#include <QString>
#include <QUrl>

class QHBoxLayout;

namespace client {

class TLinkLabel;

// The maker's web and mail links in a row ("<lead> web - mail"), their
// labels named "lnkWeb" and "lnkMail" and handed back through `web` and
// `mail`; `lead`, when given, stands before them.
QHBoxLayout* MakerLinksRow(QWidget* parent, TLinkLabel*& web, TLinkLabel*& mail,
                           const QString& lead = {});

class TLinkLabel final : public QLabel {
    Q_OBJECT

  public:
    TLinkLabel(const QString& text, QUrl address, QWidget* parent = nullptr);
    const QUrl& Address() const { return m_address; }
    // A web address ("http://" + text) and a mail address ("mailto:" + text).
    static TLinkLabel* Web(const QString& text, QWidget* parent);
    static TLinkLabel* Mail(const QString& text, QWidget* parent);

  signals:
    void opened(const QUrl& address);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void paintIn(const QColor& colour);

    QUrl m_address;
};

}  // namespace client
