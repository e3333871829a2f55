#pragma once
// The program's pictures: each image number of the windows, menus, tabs and
// buttons stands for an icon of the desktop's freedesktop.org icon theme
// (Debian's Adwaita when the desktop names none), so the program carries no
// pictures of its own. A name the theme lacks gives a plain fallback icon.
//
// Main thread only (QIcon).

#include <QIcon>

class QObject;

namespace client {

// The icon theme's name for an image number ("" for a number without one).
const char* ImageIconName(int image);
// The image's icon; a fallback icon when the theme lacks the name; a null
// icon for a number without one.
QIcon ImageIcon(int image);
// The desktop theme's icon of that name (set up as ImageIcon does; a null
// icon when the theme lacks it), for pictures no image number names.
QIcon ThemeIcon(const QString& name);
// Gives a button, an action or a window the icon of its image number.
void ApplyImageIcon(QObject* object, int image);

// Image numbers with a meaning of their own.
namespace images {
inline constexpr int kNewWindow = 1;
inline constexpr int kModifyWindow = 2;
inline constexpr int kPrintPreview = 9;
inline constexpr int kRemoteConnection = 96;
inline constexpr int kNodePackage = 120;
inline constexpr int kBranches = 130;
inline constexpr int kNodes = 131;
inline constexpr int kNodeLinks = 132;
inline constexpr int kPendingMessages = 133;
inline constexpr int kProcessedMessages = 134;
inline constexpr int kBackup = 135;
}  // namespace images

}  // namespace client
