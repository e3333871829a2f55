#pragma once
// Windows that one folder of windows opens from another (an employee's
// contextual action opening the attendance report, say) without linking it:
// the folder that owns a window registers an opener under a name when the
// program installs it, and the caller opens by name with its arguments
// (employee id, dates, ...). Main thread only.

#include <QString>
#include <QVariantMap>
#include <functional>

namespace client {

using TWindowOpener = std::function<void(const QVariantMap& arguments)>;

// Registers (or replaces) the opener of a window name.
void RegisterWindowOpener(const QString& name, TWindowOpener opener);
// Whether a window of that name can be opened.
bool HasWindowOpener(const QString& name);
// Opens the window; false (and nothing opens) when no folder registered it.
bool OpenRegisteredWindow(const QString& name, const QVariantMap& arguments = {});

}  // namespace client
