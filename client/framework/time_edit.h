#pragma once
// TTimeEdit: the time editor of every frame and window. A time typed over
// any selection, after a click or after Tab is taken as a whole, hours
// first ("08:25:00", "8:25", "0825", "8.25"); the colon or the Right arrow
// moves to the next part; a pasted time is read the same way (see
// TDateTimeTyping). Up and Down step the section under the caret as Qt's
// editor does. The rest of the QTimeEdit interface (time(), timeChanged)
// is Qt's.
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
};

}  // namespace client
