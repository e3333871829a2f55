#include "client/app/client_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "client/app/login_form.h"
#include "client/app/main_form.h"
#include "client/app/splash_form.h"
#include "client/app/window_units.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"
#include "platform/heap_policy.h"
#include "protocol/debug_log.h"

namespace client {

bool UseSpanishLanguage() {
    const QLocale spanish(QLocale::Spanish, QLocale::Argentina);
    QLocale::setDefault(spanish);
    static QTranslator* qtTexts = nullptr;
    if (qtTexts) return true;
    auto translator = std::make_unique<QTranslator>(qApp);
    if (!translator->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    qtTexts = translator.release();
    return true;
}

QString NoServerText(const TBaseClient& connection) {
    return QString::fromUtf8(connection.ConnectError().c_str()) + QLatin1Char('\n') +
           QStringLiteral("Servidor: %1:%2")
               .arg(QString::fromStdString(connection.Host()))
               .arg(connection.Port());
}

void ShowAndPaint(QWidget& window) {
    CentreOnScreen(&window);
    window.show();
    window.raise();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window.windowHandle() && window.windowHandle()->isExposed()) break;
        QThread::msleep(5);
    }
    window.repaint();
    QApplication::processEvents();
}

int RunClientProgram(int argc, char** argv) {
    // Before any thread: the buffers of large outputs stay in the heap
    // (heap_policy.h).
    platform::applyHeapPolicy(platform::kClientHeapPolicy);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sistema Varnolet"));
    UseSpanishLanguage();
    std::vector<std::string> arguments(argv, argv + argc);

    auto splash = std::make_unique<TFrmSplash>();
    splash->SetStatus(QStringLiteral("Conectando con servidor..."));
    ShowAndPaint(*splash);

    TBaseClient connection;
    SetCurrentClient(&connection);
    TBaseClient::Options options;
    options.arguments = arguments;
    if (!connection.CreateConnection(0, {}, options)) {
        splash.reset();
        QMessageBox::critical(nullptr, QStringLiteral("Error"), NoServerText(connection));
        return 1;
    }
    splash->SetStatus(QStringLiteral("Abriendo aplicacion..."));
    QApplication::processEvents();

    protocol::WriteDebugLog("Creando formulario principal");
    TMainForm mainForm(connection);
    SetWindowHost(&mainForm);
    InstallWindowUnits(mainForm);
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

    if (connection.Connected() && connection.LoggedIn) {
        Logout(connection);
        QApplication::processEvents();
    }
    SetWindowHost(nullptr);
    SetCurrentClient(nullptr);
    connection.Disconnect();
    return result;
}

}  // namespace client
