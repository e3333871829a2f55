#pragma once
// Shared helpers of every client window: the three message boxes, the
// failed-request text, amounts and hour totals in the fixed Spanish format
// (never the machine's locale), the value codes of saved grid filters and
// the bilinear picture resampler. The routines the server shares
// (GetTaggedValue, ParseAmount, FilterCodeToDate, SqlStr, SqlFloat,
// IsRunningUnderWine) come from protocol/shared_routines.h.
//
// Message boxes: main thread. The rest: pure, any thread.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/date_time.h"
#include "protocol/shared_routines.h"

class QDate;
class QDateTime;
class QImage;
class QWidget;

namespace client {

// Where the message boxes go: by default modal boxes; tests and the
// offscreen program may record them instead (caption, text). While a box is
// up the server's pushes wait (PushHold, base_client.h): none is handled
// inside its loop, under the code that raised it; and a window asked to go
// meanwhile (a reply's doing) is freed after the box (NestedLoop).
using MessageSink = std::function<void(const QString& caption, const QString& text)>;
void SetMessageSink(MessageSink sink);
// The framework's plain message box (caption: the application's name).
void ShowMessage(const QString& text, QWidget* parent = nullptr);
void ShowInformation(const QString& text, QWidget* parent = nullptr);
void ShowError(const QString& text, QWidget* parent = nullptr);
// The warning icon, captioned "Advertencia": done, but not all of it.
void ShowWarning(const QString& text, QWidget* parent = nullptr);
bool AskConfirmation(const QString& text, bool defaultNo, QWidget* parent = nullptr);
// A box with its own caption and the information icon.
void ShowCaptionedInformation(const QString& caption, const QString& text,
                              QWidget* parent = nullptr);
// A Yes/No/Cancel question captioned "Confirmación" (Cancel the default).
// The confirmation sink, when set, answers Yes or No.
enum class TAnswer { Yes, No, Cancel };
TAnswer AskYesNoCancel(const QString& text, QWidget* parent = nullptr);
// Where AskConfirmation goes instead of a box (tests answer it); none: the box.
void SetConfirmationSink(std::function<bool(const QString& text)> sink);
// "(" + code + ")", a line break and the server's text.
QString RequestErrorText(int code, const std::string& errorMessage);

// "###,###,##0.00" with "." grouping and "," decimals: 1234.5 -> "1.234,50".
std::string FormatAmount(double value);
// Digits and "." only, then ParseAmount; "" gives 0.
double ParseDecimalDigits(std::string_view text);
// Whole days * 24 + the hour of the time part.
int64_t TotalHours(protocol::DateTime value);
// "HH:MM" with at least two hour digits: 1 day 2 h 5 min -> "26:05".
std::string FormatTotalHours(protocol::DateTime value);

// "D" + ddmmyyyy.
std::string DateToFilterCode(protocol::DateTime date);
// The text after the first character as an integer; 0 when it does not read.
int FilterCodeToInt(std::string_view code);

// Fills the target, at its own size, from the source by bilinear
// interpolation (15-bit fixed point); both are converted to 24-bit RGB.
void ResampleBitmap(const QImage& source, QImage& target);

// Between Qt's dates and the wire's DateTime: a day is its midnight (an
// invalid QDate is the epoch); a moment keeps its milliseconds.
protocol::DateTime ToWireDate(const QDate& date);
QDate FromWireDate(protocol::DateTime value);
protocol::DateTime ToWireDateTime(const QDateTime& moment);
QDateTime FromWireDateTime(protocol::DateTime value);

// QString from and to the wire's ISO-8859-1 bytes.
inline QString fromWire(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toWire(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace client
