/*
 * Runs the client from start-up to exit. The connection comes first, then the main window built on
 * it, then the login, and only after a login does the window loop start. The return value tells
 * how it ended: 1 without a connection, 0 when the login fails, 2 when a lost connection ends the
 * loop, otherwise the loop's own result.
 */
#include "client/core/client_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

#include "client/core/base_client.h"
#include "client/core/base_form.h"
#include "client/core/client_helpers.h"
#include "client/core/login_form.h"
#include "client/core/main_form.h"
#include "client/core/splash_form.h"
#include "protocol/debug_log.h"

namespace client {

int RunClientProgram(int argc, char** argv, const std::function<void(TMainForm&)>& installWindows) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sistema Varnolet"));
    std::vector<std::string> arguments(argv, argv + argc);

    auto splash = std::make_unique<TFrmSplash>();
    splash->SetStatus(QStringLiteral("Conectando con servidor..."));
    splash->show();
    // The event loop is not running yet, so pending events are handled by hand to let the splash
    // appear before the connection is attempted.
    QApplication::processEvents();

    TBaseClient connection;
    SetCurrentClient(&connection);
    TBaseClient::Options options;
    options.arguments = arguments;
    if (!connection.CreateConnection(0, {}, options)) {
        // The splash stays on top of other windows, so it goes before the message box opens.
        splash.reset();
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QString::fromUtf8(connection.ConnectError().c_str()));
        return 1;
    }
    splash->SetStatus(QStringLiteral("Abriendo aplicacion..."));
    QApplication::processEvents();

    protocol::WriteDebugLog("Creando formulario principal");
    TMainForm mainForm(connection);
    SetMainWindow(&mainForm);
    if (installWindows) installWindows(mainForm);
    QObject::connect(&connection, &TBaseClient::connectionLost, &app, [&] {
        mainForm.hide();
        ShowError(QString::fromUtf8(kConnectionLostText));
        QApplication::exit(2);
    });
    splash.reset();

    protocol::WriteDebugLog("Va a loguear");
    if (!mainForm.Login()) {
        protocol::WriteDebugLog("No logueo... saliendo");
        return 0;
    }
    connection.LoggedIn = true;
    mainForm.showMaximized();
    const int result = app.exec();

    // LOGOUT travels over the connection, so it is sent only while that is still up, and before
    // Disconnect.
    if (connection.Connected() && connection.LoggedIn) {
        Logout(connection);
        QApplication::processEvents();
    }
    SetMainWindow(nullptr);
    SetCurrentClient(nullptr);
    connection.Disconnect();
    return result;
}

}  // namespace client
