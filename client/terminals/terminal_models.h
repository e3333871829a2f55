#pragma once
// The terminal models the client knows: one row per DEVICE_MODEL_ID (0 to
// 20) with its caption, its grid colour, the family text that selects the
// server's driver and the configuration page that edits it; and the
// pictures of the terminal windows, drawn by the program itself (a small
// terminal per model, a person's outline for an unknown face).
//
// Pictures: main thread (QPixmap). The table: pure, any thread.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace client::terminals {

inline constexpr int kModelCount = 21;

struct TTerminalModel {
    int Id;
    const char* Caption;  // UTF-8
    QColor GridColour;    // invalid: the window text colour
    const char* Family;   // DEVICE_MODEL; "" for none
    const char* Page;     // the configuration page's name; "" for none
};

// The model of that id; nullptr outside 0..20.
const TTerminalModel* ModelOf(int id);
QString ModelCaption(int id);
// The page's base id for a family text (1 NDK-60 ... 19 UT1800); -1 for a
// text no page knows.
int BaseModelOfFamily(const QString& family);

// The model's picture, at most 48 x 48 pixels; a null pixmap for ids 0,
// 12 and any id outside the table.
QPixmap ModelPicture(int id, int size = 48);
// The face shown when a punch's employee has no photo.
QImage DefaultPersonPicture(int size = 96);

}  // namespace client::terminals
