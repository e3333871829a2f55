#pragma once
// TTimeEdit: the time editor of every frame and window. Qt's time editor
// edits one section at a time, so a time typed over a selection ("08:00"
// over the whole text) is refused or lands in the wrong sections. Here a
// digit typed while text is selected starts the typed time: the digits and
// separators (":" or ".") typed from then on are read as one time, hours
// first ("8", "08", "8:5", "0805", "08:05:30"), and the editor shows it at
// once; Backspace takes back the last character typed. Any other key, a
// click or leaving the editor ends it. A character that would make no time
// (hour 24, minute 60) is refused. Without a selection, keys edit the
// section under the cursor as Qt's editor does.
//
// Main thread only.

#include <QString>
#include <QTime>
#include <QTimeEdit>
#include <optional>

namespace client {

class TTimeEdit : public QTimeEdit {
    Q_OBJECT

  public:
    explicit TTimeEdit(QWidget* parent = nullptr);

    // The time that typed text reads as (nullopt: no time). Hours first;
    // parts after the hours may be left out; without separators the digits
    // go two by two. Pure.
    static std::optional<QTime> ParseTyped(const QString& typed);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool typeCharacter(QChar c);
    void showTyped();

    QString m_typed;
    bool m_typing = false;
};

}  // namespace client
