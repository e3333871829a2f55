/*
 * Message boxes and value conversions for the client's windows. A box function first looks for an
 * installed sink and hands it the text; without one it raises a modal QMessageBox while a PushHold
 * and a NestedLoop live on the stack. The confirmations have a sink of their own, which returns
 * the answer. The conversions keep no state: dates to and from the wire type, amounts and hour
 * totals as text, filter codes, and a fixed-point image resampler.
 */
#include "client/framework/client_helpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QMessageBox>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "client/net/base_client.h"
#include "client/net/nested_loop.h"

namespace client {

namespace {
// The reference is to a function-local static, made on first use, so SetMessageSink assigns the
// very object the box functions test; an empty one means real boxes.
MessageSink& sink() {
    static MessageSink s;
    return s;
}
}  // namespace

void SetMessageSink(MessageSink s) {
    sink() = std::move(s);
}

// With a sink set the call returns at once and parent goes unused. Otherwise both guards must be
// declared before the box: they live until it is answered and end in reverse order, the NestedLoop
// before the PushHold.
void ShowMessage(const QString& text, QWidget* parent) {
    if (sink()) return sink()(QCoreApplication::applicationName(), text);
    PushHold hold;
    NestedLoop loop;
    QMessageBox::information(parent, QCoreApplication::applicationName(), text);
}

void ShowInformation(const QString& text, QWidget* parent) {
    if (sink()) return sink()(QStringLiteral("Información"), text);
    PushHold hold;
    NestedLoop loop;
    QMessageBox::information(parent, QStringLiteral("Información"), text);
}

void ShowError(const QString& text, QWidget* parent) {
    if (sink()) return sink()(QStringLiteral("Error"), text);
    PushHold hold;
    NestedLoop loop;
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

void ShowWarning(const QString& text, QWidget* parent) {
    if (sink()) return sink()(QStringLiteral("Advertencia"), text);
    PushHold hold;
    NestedLoop loop;
    QMessageBox::warning(parent, QStringLiteral("Advertencia"), text);
}

namespace {
std::function<bool(const QString&)>& confirmationSink() {
    static std::function<bool(const QString&)> s;
    return s;
}
}  // namespace

void SetConfirmationSink(std::function<bool(const QString& text)> s) {
    confirmationSink() = std::move(s);
}

bool AskConfirmation(const QString& text, bool defaultNo, QWidget* parent) {
    if (confirmationSink()) return confirmationSink()(text);
    PushHold hold;
    NestedLoop loop;
    // defaultNo only picks the button that Enter presses; any result but Yes counts as false.
    return QMessageBox::question(
               parent, QStringLiteral("Confirmación"), text, QMessageBox::Yes | QMessageBox::No,
               defaultNo ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void ShowCaptionedInformation(const QString& caption, const QString& text, QWidget* parent) {
    if (sink()) return sink()(caption, text);
    PushHold hold;
    NestedLoop loop;
    QMessageBox::information(parent, caption, text);
}

// The sink's bool can give only Yes or No, so Cancel comes from a real box alone, where Escape or
// closing the box also ends in the default branch.
TAnswer AskYesNoCancel(const QString& text, QWidget* parent) {
    if (confirmationSink()) return confirmationSink()(text) ? TAnswer::Yes : TAnswer::No;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmación"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    PushHold hold;
    NestedLoop loop;
    switch (box.exec()) {
        case QMessageBox::Yes:
            return TAnswer::Yes;
        case QMessageBox::No:
            return TAnswer::No;
        default:
            return TAnswer::Cancel;
    }
}

protocol::DateTime ToWireDate(const QDate& date) {
    if (!date.isValid()) return {};
    return protocol::DateTime::fromDate(date.year(), date.month(), date.day());
}

QDate FromWireDate(protocol::DateTime value) {
    const protocol::CivilDateTime c = value.civil();
    return QDate(c.year, c.month, c.day);
}

protocol::DateTime ToWireDateTime(const QDateTime& moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    const protocol::CivilDateTime c{d.year(),   d.month(),  d.day(), t.hour(),
                                    t.minute(), t.second(), t.msec()};
    protocol::DateTime out;
    protocol::DateTime::tryFromCivil(c, out);
    return out;
}

QDateTime FromWireDateTime(protocol::DateTime value) {
    const protocol::CivilDateTime c = value.civil();
    return QDateTime(QDate(c.year, c.month, c.day),
                     QTime(c.hour, c.minute, c.second, c.millisecond));
}

QString RequestErrorText(int code, const std::string& errorMessage) {
    return QStringLiteral("(%1)\n").arg(code) + fromWire(errorMessage);
}

std::string FormatAmount(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f", std::fabs(value));
    std::string digits = buffer;
    const size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    // The sign is judged on the rounded digits: -0.004 prints as "0,00", without a minus.
    const bool negative = value < 0 && digits != "0.00";
    return (negative ? "-" : "") + grouped + "," + digits.substr(point + 1);
}

double ParseDecimalDigits(std::string_view text) {
    if (text.empty()) return 0;
    std::string kept;
    for (char c : text) {
        // Signs, commas and blanks are dropped, so "-1,234.50" is parsed as "1234.50".
        if ((c >= '0' && c <= '9') || c == '.') kept += c;
    }
    return protocol::ParseAmount(kept);
}

int64_t TotalHours(protocol::DateTime value) {
    return value.wholeDays() * 24 + value.timeOfDayMs() / 3'600'000;
}

std::string FormatTotalHours(protocol::DateTime value) {
    char buffer[32];
    const int64_t minutes = (value.timeOfDayMs() / 60'000) % 60;
    std::snprintf(buffer, sizeof(buffer), "%02lld:%02lld",
                  static_cast<long long>(TotalHours(value)), static_cast<long long>(minutes));
    return buffer;
}

std::string DateToFilterCode(protocol::DateTime date) {
    return "D" + protocol::formatDateTime("ddmmyyyy", date);
}

int FilterCodeToInt(std::string_view code) {
    if (code.size() < 2) return 0;
    int v = 0;
    const char* end = code.data() + code.size();
    auto [ptr, ec] = std::from_chars(code.data() + 1, end, v);
    // The number must reach the end of the text: "N12" gives 12 and "N12x" gives 0, as does a
    // value too large for int.
    return ec == std::errc() && ptr == end ? v : 0;
}

void ResampleBitmap(const QImage& sourceImage, QImage& target) {
    const QImage source = sourceImage.convertToFormat(QImage::Format_RGB888);
    target = target.convertToFormat(QImage::Format_RGB888);
    if (source.isNull() || target.isNull()) return;
    // Steps through the source in 1/32768 pixels. Dividing by the target's width, not width - 1,
    // keeps x0 at most at the last source column but one: 5 source and 4 target columns give a
    // step of 32768, so c = 3 reads columns 3 and 4.
    const int64_t xStep = (int64_t(source.width() - 1) * 32768) / target.width();
    const int64_t yStep = (int64_t(source.height() - 1) * 32768) / target.height();
    for (int r = 0; r < target.height(); ++r) {
        const int64_t y = r * yStep;
        const int y0 = int(y / 32768);
        const int y1 = source.height() == 1 ? y0 : y0 + 1;
        const int64_t fy = y % 32768;
        // Rows are fetched by scan line because QImage pads each line to 32 bits; the * 3 offsets
        // hold only inside one line.
        const uchar* top = source.constScanLine(y0);
        const uchar* bottom = source.constScanLine(std::min(y1, source.height() - 1));
        uchar* out = target.scanLine(r);
        for (int c = 0; c < target.width(); ++c) {
            const int64_t x = c * xStep;
            const int x0 = int(x / 32768);
            const int x1 = std::min(source.width() == 1 ? x0 : x0 + 1, source.width() - 1);
            const int64_t fx = x % 32768;
            // Each right weight is truncated and its left one takes the rest, so the four always
            // add up to 32768 and a channel cannot pass 255. With fx = fy = 16384 each is 8192.
            const int64_t wTR = fx * (32768 - fy) / 32768;
            const int64_t wTL = (32768 - fy) - wTR;
            const int64_t wBR = fx * fy / 32768;
            const int64_t wBL = fy - wBR;
            for (int k = 0; k < 3; ++k) {
                out[c * 3 + k] = uchar((top[x0 * 3 + k] * wTL + top[x1 * 3 + k] * wTR +
                                        bottom[x0 * 3 + k] * wBL + bottom[x1 * 3 + k] * wBR) /
                                       32768);
            }
        }
    }
}

}  // namespace client
