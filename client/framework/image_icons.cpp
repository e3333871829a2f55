#include "client/framework/image_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <utility>

namespace client {

namespace {

// Image number -> freedesktop.org icon name.
constexpr std::pair<int, const char*> kIconNames[] = {
    {images::kNewWindow, "document-new"},
    {images::kModifyWindow, "document-properties"},
    {images::kPrintPreview, "document-print-preview"},
    {10, "appointment-new"},            // punches
    {16, "appointment-soon"},           // accesses of a day
    {26, "accessories-text-editor"},    // observations
    {27, "preferences-system"},         // clocks
    {30, "applications-office"},        // attendance report
    {33, "emblem-documents"},           // a table's own image
    {45, "preferences-desktop"},        // configuration registry
    {55, "address-book-new"},           // groups and employees
    {64, "system-users"},               // users
    {71, "dialog-password"},            // change of password
    {77, "security-high"},              // permissions
    {81, "call-start"},                 // phone kinds
    {94, "call-start"},                 // phones
    {96, "network-wired"},              // remote connection with a node
    {114, "edit-find"},                 // a filter chosen, not applied
    {117, "emblem-default"},            // filter applied
    {118, "list-remove"},               // filter not applied
    {120, "document-save"},             // a new node's database package
    {125, "network-transmit-receive"},  // device monitor
    {130, "go-home"},                   // branches
    {131, "network-server"},            // nodes
    {132, "network-workgroup"},         // links between nodes
    {133, "mail-send-receive"},         // pending messages
    {134, "emblem-synchronizing"},      // processed messages
    {135, "drive-harddisk"},            // backup
};

void useDesktopTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    // The system's icon folder even when the data folders point elsewhere.
    const QString systemIcons = QStringLiteral("/usr/share/icons");
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(systemIcons)) QIcon::setThemeSearchPaths(paths << systemIcons);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

}  // namespace

const char* ImageIconName(int image) {
    for (const auto& [number, name] : kIconNames)
        if (number == image) return name;
    return "";
}

QIcon ImageIcon(int image) {
    const QString name = QString::fromLatin1(ImageIconName(image));
    if (name.isEmpty()) return {};
    useDesktopTheme();
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return qApp ? qApp->style()->standardIcon(QStyle::SP_FileIcon) : QIcon();
}

QIcon ThemeIcon(const QString& name) {
    useDesktopTheme();
    return QIcon::fromTheme(name);
}

void ApplyImageIcon(QObject* object, int image) {
    const QIcon icon = ImageIcon(image);
    if (icon.isNull()) return;
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setIcon(icon);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setIcon(icon);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setWindowIcon(icon);
    }
}

}  // namespace client
