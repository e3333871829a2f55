/*
 * Holds the table of terminal models and paints the pictures that stand for them. ModelOf indexes
 * the table directly by id, and ModelCaption builds on it; BaseModelOfFamily goes the other way,
 * from a family text to the first matching row. ModelPicture takes a colour and a face type from
 * lookOf and draws them on a fixed 48-unit grid scaled to the requested size, and
 * DefaultPersonPicture does the same on a 96-unit grid.
 */
#include "client/terminals/terminal_models.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace client::terminals {

namespace {

const QColor kWindowText;  // invalid: the grid uses the window text colour

// Row n must carry Id n, because ModelOf uses the id as the index. Within a family the base model
// must come first, since BaseModelOfFamily stops at the first match. A row left out at the end
// would have null texts, and that search reads Page[0].
const std::array<TTerminalModel, kModelCount> kModels{{
    {0, "", QColor(0x80, 0x00, 0x00), "", ""},
    {1, "NDK-60", QColor(0xff, 0xff, 0xe1), "NDK-60", "pgNDK60"},
    {2, "NDK-20", QColor(0x00, 0xff, 0x00), "NDK-20", "pgNDK20"},
    {3, "NDK-18", QColor(0xff, 0xff, 0xff), "NDK-18", "pgNDK18"},
    {4, "NDK-53", QColor(0xff, 0xfb, 0xf0), "NDK-53", "pgNDK53"},
    {5, "Varnolet USB", QColor(0xff, 0xff, 0x00), "WISON", "pgWison"},
    {6, "A300", QColor(0x00, 0x80, 0x00), "A300", "pgAnvizA"},
    {7, "EP300", QColor(0x80, 0x80, 0x80), "A300", "pgAnvizA"},
    {8, "TC550", QColor(0xc0, 0xc0, 0xc0), "A300", "pgAnvizA"},
    {9, "OA200", QColor(0x00, 0x00, 0x00), "OA200", "pgBioOA200"},
    {10, "ZK Software", QColor(0x80, 0x80, 0x80), "ZK", "pgBioZK"},
    {11, "RP4000", QColor(0x00, 0x00, 0xff), "", ""},
    {12, "Optima Quiltera", QColor(0xff, 0x00, 0x00), "", ""},
    {13, "UT52", kWindowText, "UT52", "pgUT52"},
    {14, "UT60", kWindowText, "UT52", "pgUT52"},
    {15, "UT61", kWindowText, "UT52", "pgUT52"},
    {16, "CAA01", kWindowText, "UT52", "pgUT52"},
    {17, "UT610", kWindowText, "UT610", "pgUT610"},
    {18, "CAF01", kWindowText, "UT610", "pgUT610"},
    {19, "UT1800", kWindowText, "UT1800", "pgUT1800"},
    {20, "UT6800", kWindowText, "UT1800", "pgUT1800"},
}};

// The look of a model's picture: body colour and what its face carries.
enum class Face { Keypad, Finger, Card };
struct Look {
    QColor body;
    Face face;
};

// ModelPicture turns 0 and 12 away before calling, so among the table's ids the default look
// serves 17 to 20.
Look lookOf(int id) {
    switch (id) {
        case 1:
        case 2:
        case 3:
        case 4:
            return {QColor(0x2f, 0x4f, 0x7f), Face::Keypad};
        case 5:
            return {QColor(0xc8, 0x9b, 0x1e), Face::Card};
        case 6:
        case 7:
        case 8:
            return {QColor(0x3a, 0x6e, 0x3a), Face::Finger};
        case 9:
        case 10:
            return {QColor(0x33, 0x33, 0x33), Face::Finger};
        case 11:
            return {QColor(0x6a, 0x2c, 0x70), Face::Card};
        case 13:
        case 14:
        case 15:
        case 16:
            return {QColor(0x1f, 0x5f, 0x8f), Face::Keypad};
        default:
            return {QColor(0x4a, 0x4a, 0x5a), Face::Finger};
    }
}

}  // namespace

// The range test comes before the cast to size_t, which would turn a negative id into a huge
// index.
const TTerminalModel* ModelOf(int id) {
    return id >= 0 && id < kModelCount ? &kModels[static_cast<size_t>(id)] : nullptr;
}

// An id outside the table and id 0 both give an empty text.
QString ModelCaption(int id) {
    const TTerminalModel* model = ModelOf(id);
    return model ? QString::fromUtf8(model->Caption) : QString();
}

// "A300" is shared by rows 6, 7 and 8 and gives 6; "UT52" gives 13. The comparison is
// case-sensitive. Rows without a page are skipped, so an empty family gives -1 instead of matching
// row 0.
int BaseModelOfFamily(const QString& family) {
    for (const TTerminalModel& model : kModels) {
        if (model.Page[0] != '\0' && family == QLatin1String(model.Family)) return model.Id;
    }
    return -1;
}

QPixmap ModelPicture(int id, int size) {
    if (id <= 0 || id == 12 || id >= kModelCount || size < 16) return {};
    const Look look = lookOf(id);
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents; the fill also keeps the corners around the rounded
    // body transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are in 48ths of the picture: at size 96 the factor is 2, and pen widths
    // grow with it.
    const qreal s = size / 48.0;
    p.scale(s, s);
    // The body: a rounded box with a soft light from above.
    QLinearGradient shade(0, 2, 0, 46);
    // The gradient runs from y 2 to 46, the top and bottom of the body drawn below.
    shade.setColorAt(0, look.body.lighter(150));
    shade.setColorAt(1, look.body.darker(130));
    p.setPen(QPen(look.body.darker(180), 1.2));
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(7, 2, 34, 44), 5, 5);
    // The display.
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 0.8));
    p.setBrush(QColor(0x9c, 0xd6, 0xf0));
    p.drawRoundedRect(QRectF(11, 6, 26, 12), 1.5, 1.5);
    p.setPen(QPen(QColor(0x20, 0x50, 0x70), 1));
    p.drawLine(QPointF(14, 10), QPointF(30, 10));
    p.drawLine(QPointF(14, 14), QPointF(25, 14));
    switch (look.face) {
        case Face::Keypad:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xee, 0xee, 0xee));
            for (int row = 0; row < 4; ++row) {
                for (int col = 0; col < 3; ++col) {
                    // Keys repeat every 8 units across and 5.5 down; the last one spans x 29 to 35
                    // and y 38.5 to 42.5, still inside the body.
                    p.drawRoundedRect(QRectF(13 + col * 8, 22 + row * 5.5, 6, 4), 1, 1);
                }
            }
            break;
        case Face::Finger: {
            p.setBrush(QColor(0x20, 0x20, 0x20));
            p.setPen(QPen(QColor(0xe0, 0x30, 0x30), 1.2));
            p.drawEllipse(QPointF(24, 33), 8, 9);
            p.setPen(QPen(QColor(0xff, 0x80, 0x80), 0.7));
            p.setBrush(Qt::NoBrush);
            // Radii 2, 4 and 6 stay inside the 8 by 9 ellipse. Qt counts arc angles in sixteenths
            // of a degree, so 180 * 16 is the upper half circle.
            for (qreal r = 2; r <= 6; r += 2)
                p.drawArc(QRectF(24 - r, 33 - r, 2 * r, 2 * r), 0, 180 * 16);
            break;
        }
        case Face::Card:
            p.setPen(QPen(QColor(0xf0, 0xf0, 0xf0), 1));
            p.setBrush(Qt::NoBrush);
            // Arcs from 30 to 150 degrees at radii 3, 6 and 9 open upwards, above the green dot.
            for (qreal r = 3; r <= 9; r += 3)
                p.drawArc(QRectF(24 - r, 33 - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
            p.setBrush(QColor(0x40, 0xd0, 0x40));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(24, 39), 1.8, 1.8);
            break;
    }
    return pixmap;
}

QImage DefaultPersonPicture(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    // A new QImage is uninitialised, and RGB32 has no transparency, so the background must be
    // painted.
    image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 96.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xa8, 0xb4, 0xc0));
    p.drawEllipse(QPointF(48, 34), 18, 20);
    QPainterPath shoulders;
    shoulders.moveTo(12, 96);
    // With both control points at y 62 the curve peaks at 70.5, below the head, which ends at 54.
    shoulders.cubicTo(12, 62, 84, 62, 84, 96);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setPen(QPen(QColor(0x70, 0x80, 0x90), 2));
    p.setBrush(Qt::NoBrush);
    p.setFont(QFont(QStringLiteral("Sans"), 18, QFont::Bold));
    // The text box spans y 18 to 52, which centres the mark on the head.
    p.drawText(QRectF(0, 18, 96, 34), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

}  // namespace client::terminals
