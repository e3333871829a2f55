#pragma once
// TFrmSplash: the start-up window with the maker's name and a status line;
// opened modally from the menu it is the about box (a click closes it).
// Main thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace client {

class TLinkLabel;

class TFrmSplash final : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmSplash(QWidget* parent = nullptr);
    void SetStatus(const QString& text);
    static void ShowAbout(QWidget* parent);
    bool AboutMode = false;
    // The maker's web page and mail address.
    TLinkLabel* Web() const { return m_web; }
    TLinkLabel* Mail() const { return m_mail; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QLabel* m_status;
    QPushButton* m_close;
    TLinkLabel* m_web;
    TLinkLabel* m_mail;
};

}  // namespace client
