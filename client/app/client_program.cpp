/*
 * Takes the client from process start to exit code, with RunClientProgram calling the other
 * functions as steps in a fixed order. The translators and the log configuration need a live
 * QApplication, and the log folder also needs the application name set first. A splash window
 * covers the connection attempt, then the main form runs the login and the event loop. The
 * connection and the main form are locals of RunClientProgram, registered through SetCurrentClient
 * and SetWindowHost.
 */
#include "client/app/client_program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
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
#include "client/framework/field_focus.h"
#include "client/framework/focus_marks.h"
#include "client/net/base_client.h"
#include "platform/heap_policy.h"
#include "protocol/debug_log.h"

namespace client {

namespace {

// Texts of Qt's file dialogs that its Spanish translation leaves in English
// (the kinds of the dialog's "Tipo" column).
class TQtTextsSupplement final : public QTranslator {
  public:
    using QTranslator::QTranslator;
    // No file is ever loaded into this translator, so the base class would report it empty, and
    // installTranslator treats an empty translator as a failed install.
    bool isEmpty() const override { return false; }
    // A null QString means "not mine": Qt then asks the next translator and finally falls back to
    // the source text.
    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 &&
            qstrcmp(context, "QFileSystemModel") != 0)
            return {};
        // The Spanish text must keep "%1", which Qt fills in after the lookup.
        static const std::pair<const char*, const char*> kTexts[] = {
            {"Folder", "Carpeta"},     {"File", "Archivo"}, {"Drive", "Unidad"},
            {"%1 File", "Archivo %1"}, {"Alias", "Alias"},  {"Shortcut", "Acceso directo"}};
        for (const auto& [english, spanish] : kTexts)
            if (qstrcmp(sourceText, english) == 0) return QString::fromUtf8(spanish);
        return {};
    }
};

}  // namespace

bool UseSpanishLanguage() {
    const QLocale spanish(QLocale::Spanish, QLocale::Argentina);
    QLocale::setDefault(spanish);
    // Set only after a successful load, so later calls return early, while a failed load is tried
    // again on the next call. The supplement has its own pointer and is not installed twice by
    // such a retry.
    static QTranslator* qtTexts = nullptr;
    if (qtTexts) return true;
    static QTranslator* supplement = nullptr;
    if (!supplement) {
        supplement = new TQtTextsSupplement(qApp);
        QCoreApplication::installTranslator(supplement);
    }
    // Qt asks the translator installed last first, so this one is consulted before the supplement,
    // which answers only what it leaves untranslated.
    auto translator = std::make_unique<QTranslator>(qApp);
    if (!translator->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    qtTexts = translator.release();
    return true;
}

QString NoServerText(const TBaseClient& connection) {
    // The arg() calls bind to the "Servidor" literal alone, so a percent sign in the error text is
    // left as it is.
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
    // Each pass handles events for up to 20 ms and sleeps 5 ms. A window that is not yet exposed
    // cannot show its painting, and windowHandle() is null until the native window exists.
    while (waited.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window.windowHandle() && window.windowHandle()->isExposed()) break;
        QThread::msleep(5);
    }
    window.repaint();
    QApplication::processEvents();
}

protocol::DebugLogConfig ClientDebugLogConfig() {
    const QFileInfo ini(ProgramIniFile());
    QDir().mkpath(ini.absolutePath());
    protocol::DebugLogConfig config;
    config.iniPath = ini.absoluteFilePath().toStdString();
    config.programFileName =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    // AppLocalDataLocation contains the application name, so a call made before setApplicationName
    // would give another folder.
    config.logFolder = (QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                        QStringLiteral("/log"))
                           .toStdString();
    return config;
}

void UseClientDebugLog() {
    protocol::setDebugLogConfig(ClientDebugLogConfig());
}

int RunClientProgram(int argc, char** argv) {
    // Before any thread: the buffers of large outputs stay in the heap
    // (heap_policy.h).
    platform::applyHeapPolicy(platform::kClientHeapPolicy);
    // Qt's own lists (the file dialogs' dates) write dates the way the
    // system's locale does: the office's Spanish, whatever the machine's.
    if (qEnvironmentVariableIsEmpty("LC_ALL")) qputenv("LC_TIME", "es_AR.UTF-8");
    // On Unix this constructor reads the locale from the environment, so LC_TIME has to be set
    // before it. LC_ALL would override LC_TIME anyway.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sistema Varnolet"));
    UseClientDebugLog();
    UseSpanishLanguage();
    // Every field the program gives the focus to, in every window and
    // dialog (the login's too), comes with its text selected.
    SelectWholeTextOnProgramFocus();
    // Every focused button and check box carries its mark.
    ShowFocusMarks();
    // Copied after the constructor of QApplication, which removes the options it recognises from
    // argc and argv.
    std::vector<std::string> arguments(argv, argv + argc);

    auto splash = std::make_unique<TFrmSplash>();
    splash->SetStatus(QStringLiteral("Conectando con servidor..."));
    ShowAndPaint(*splash);

    TBaseClient connection;
    SetCurrentClient(&connection);
    TBaseClient::Options options;
    options.arguments = arguments;
    // The splash goes first so that it does not stand beside the error box. The exit code is 1.
    if (!connection.CreateConnection(0, {}, options)) {
        splash.reset();
        QMessageBox::critical(nullptr, QStringLiteral("Error"), NoServerText(connection));
        return 1;
    }
    splash->SetStatus(QStringLiteral("Abriendo aplicación..."));
    QApplication::processEvents();

    protocol::WriteDebugLog("Creando formulario principal");
    TMainForm mainForm(connection);
    SetWindowHost(&mainForm);
    InstallWindowUnits(mainForm);
    // exit(2) makes app.exec() below return 2, which becomes the program's exit code.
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

    // LOGOUT is queued asynchronously, so events get one turn before Disconnect.
    if (connection.Connected() && connection.LoggedIn) {
        Logout(connection);
        QApplication::processEvents();
    }
    // Both registered pointers refer to locals of this function and are cleared before those are
    // destroyed.
    SetWindowHost(nullptr);
    SetCurrentClient(nullptr);
    connection.Disconnect();
    return result;
}

}  // namespace client
