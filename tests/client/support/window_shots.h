#pragma once
// Test support: when QUILTERA_SHOT_DIR names a folder, a window is saved
// there as <name>.png (laid out first), to look at under Xvfb; without it
// nothing happens. True unless the picture could not be written.

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace client::testing {

inline bool SaveWindowShot(QWidget* window, const char* name) {
    const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
    if (shots.isEmpty() || !window) return true;
    QCoreApplication::processEvents();
    return window->grab().save(QDir(shots).filePath(QString::fromLatin1(name) + ".png"));
}

}  // namespace client::testing
