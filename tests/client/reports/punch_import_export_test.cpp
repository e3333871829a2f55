// Punch import and export against a real Server: a mask chosen through the
// window's lookup, the punches of a range exported to the file named when
// "Exportar" was pressed (byte for byte, CR LF lines), an empty range giving
// an empty file and success, the same file imported again reporting every
// line ignored (the mask carries "U"), new lines added, a bad line refused
// with its line and nothing of the file stored, missing file name or mask
// refused before anything is sent, and "Detener".

#include "client/reports/punch_import_export.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/framework/mem_table_model.h"
#include "client/reports/punch_masks.h"
#include "client/reports/reports_menu.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/window_shots.h"

using namespace client;
using namespace client::reports;
using namespace client::testing;

namespace {

// The exports show this card padded to the eight T positions of the mask, as 00000815.
constexpr int kCard = 815;
// Field widths are 14, 8, 2, 1 and 22, so with the four semicolons a line is 51 characters before
// its CR LF. importAddsAllOrNothing edits lines by position and depends on this layout: the hour
// at offset 8 and the U field as the last 22 characters.
constexpr char kMask[] = "YYYYMMDDHHNNSS;TTTTTTTT;CC;R;UUUUUUUUUUUUUUUUUUUUUU";

// A file that cannot be opened gives a marker text, not empty bytes, so comparing with an empty
// QByteArray also proves that the file exists.
QByteArray readFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Opened without the Text flag, so the CR LF in the bytes reaches the disk unchanged on every
// platform. A short write counts as failure.
bool writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share one server and one
// session. The order matters: the first test supplies the mask for the others, and the import test
// leaves two more punches on m_day, which the exact line count in exportWritesTheServersLines
// would not accept.
class PunchImportExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Built from *m_world and declared after it, so that default destruction also ends the session
    // first.
    std::unique_ptr<Session> m_session;
    // UUID of the mask made by maskMadeInTheMaskWindow; empty until that test has run.
    std::string m_mask;
    // Texts caught by the message sink, in order of arrival. init() empties it before each test,
    // and tests clear it again between steps.
    std::vector<QString> m_messages;
    QTemporaryDir m_files;
    // Taken once at construction, so a run that passes midnight still adds and exports the same
    // day.
    QDate m_day = QDate::currentDate().addDays(-2);

    // Returns null when the form is not of the expected class or the mask lookup does not finish
    // in time. With withMask false the window is returned with no mask chosen.
    TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT* openWindow(bool withMask = true) {
        auto* w = dynamic_cast<TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT*>(
            TControlObject::OpenForm(ClassOf<TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT>(),
                                     nullptr, -1, true, false));
        if (!w || !withMask) return w;
        w->ChooseMask(m_mask);
        // Choosing a mask is a request of its own, so the window must be idle again before a test
        // starts a transfer.
        if (!WaitFor([&] { return !w->Running(); })) return nullptr;
        return w;
    }
    // Runs the window's operation and waits for its end; true on success.
    template <class Work>
    bool run(TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT* w, Work work) {
        // The spy has to exist before work() starts, or an early signal would be missed.
        QSignalSpy ended(w, &TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::transferEnded);
        work();
        // False here means the wait ran out, the same value as a failed transfer. A test that
        // expects a failure therefore checks the message as well.
        if (!WaitFor([&] { return ended.count() >= 1; })) return false;
        return ended.first().first().toBool();
    }
    // Fills in the export fields, runs the export and returns the full path of the file, or an
    // empty string if it did not succeed. The success message stays in m_messages, so callers
    // clear it before checking a later one.
    QString exportRange(TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT* w, const QDate& from,
                        const QDate& to, const char* name) {
        const QString file = m_files.filePath(QString::fromLatin1(name));
        w->ExportFileName()->setText(file);
        w->ExportStartDate()->setDate(from);
        w->ExportEndDate()->setDate(to);
        return run(w, [w] { w->Export(); }) ? file : QString();
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_session = std::make_unique<Session>(*m_world);
        QVERIFY(m_session->loggedIn);
        InstallReportActions(*m_session->main);
        auto& c = *m_session->connection;
        QVERIFY(!AddEmployee(c, "GOMEZ ANA", kCard).empty());
        // These two punches are the whole content of m_day until the import test adds its own; the
        // expected line counts rest on them.
        QVERIFY(AddPunch(c, kCard, m_day, QTime(7, 5)));
        QVERIFY(AddPunch(c, kCard, m_day, QTime(16, 40)));
    }
    void cleanupTestCase() {
        // The session was built on the world, so it goes first.
        m_session.reset();
        m_world.reset();
    }
    void init() { m_messages.clear(); }
    // Qt Test calls this after a failed test too, so a window left open does not become the newest
    // child in the next one.
    void cleanup() {
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // The menu entries open the mask catalogue and the import/export
    // window; a mask is made in the catalogue's add window.
    void maskMadeInTheMaskWindow() {
        TMainForm& main = *m_session->main;
        QAction* masks = main.Action("MnuTiposMascaraImpExpClick");
        QVERIFY(masks && masks->isEnabled());
        masks->trigger();
        QMdiSubWindow* sub = NewestChild(main);
        QVERIFY(sub);
        auto* grid = qobject_cast<TBaseForm*>(sub->widget())->ControlObject();
        QCOMPARE(grid->ClassName(),
                 std::string(TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES::kClassName));
        QCOMPARE(sub->windowTitle(),
                 QStringLiteral("Mascaras de Importacion/Exportacion de fichadas"));
        grid->Form->findChild<QAction*>("TBTADD")->trigger();
        TFrmAMBase* add = m_session->editWindow();
        QVERIFY(add);
        QVERIFY(add->findChild<QGroupBox*>("Legend"));
        qobject_cast<QLineEdit*>(add->ControlObject()->ControlByName("DESCRIPTION"))
            ->setText("CON CLAVE");
        qobject_cast<QLineEdit*>(add->ControlObject()->ControlByName("MASK"))->setText(kMask);
        {
            QSignalSpy saved(add->ControlObject(), &TControlObject::saved);
            add->findChild<QAction*>("TBTOK")->trigger();
            QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        }
        QSignalSpy lists(grid, &TControlObject::listApplied);
        // The grid is reloaded explicitly, and the row is searched for only after the new list has
        // been applied.
        grid->Refresh();
        QVERIFY(WaitFor([&] { return lists.count() == 1; }));
        const int row = grid->Model->FindRow("DESCRIPTION", "CON CLAVE");
        QVERIFY(row >= 0);
        grid->SelectRow(row);
        // CurrentUUID follows the selected row, so the row must be selected first.
        m_mask = grid->CurrentUUID;
        QCOMPARE(m_mask.size(), size_t(22));

        QAction* transfer = main.Action("MnuImpExpFichadasClick");
        QVERIFY(transfer && transfer->isEnabled());
        transfer->trigger();
        QCOMPARE(NewestChild(main)->windowTitle(), QStringLiteral("Importar/Exportar Fichadas"));
        // The picture is taken only when the variable names a directory; otherwise this step is
        // skipped.
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        if (!shots.isEmpty()) {
            main.resize(1366, 740);
            main.show();
            QTest::qWait(300);
            QVERIFY(main.grab().save(QDir(shots).filePath("punch-import-export.png")));
        }
    }

    void refusedBeforeSending() {
        auto* w = openWindow(false);
        QVERIFY(w);
        QCOMPARE(w->ExportStartDate()->date(), QDate::currentDate().addDays(-30));
        // Neither file name nor mask is set, and the expected message is the one for the file
        // name: that check comes first.
        w->Export();
        w->ExportFileName()->setText(m_files.filePath("x.txt"));
        w->Export();
        w->ImportFileName()->setText(m_files.filePath("missing.txt"));
        // The named file does not exist, yet the missing mask is what gets reported, so the mask
        // is checked before the file is read.
        w->Import();
        QCOMPARE(m_messages, (std::vector<QString>{QString::fromUtf8(kNoFileNameText),
                                                   QString::fromUtf8(kNoMaskText),
                                                   QString::fromUtf8(kNoMaskText)}));
        QVERIFY(!w->Running());
        QVERIFY(!QFile::exists(m_files.filePath("x.txt")));

        // A file that cannot be read.
        m_messages.clear();
        w->ChooseMask(m_mask);
        QVERIFY(WaitFor([&] { return !w->Running(); }));
        QCOMPARE(w->Form->findChild<QLineEdit*>("EXPORT_MASK_DESC")->text(),
                 QStringLiteral("CON CLAVE"));
        // With the mask now chosen, the same import gets as far as reading the file and reports
        // that instead.
        w->Import();
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kNotReadText)});
    }

    void exportWritesTheServersLines() {
        auto* w = openWindow();
        QVERIFY(w);
        // Start and end are the same day, and both its punches are expected: the range includes
        // its end date.
        const QString file = exportRange(w, m_day, m_day, "day.txt");
        QVERIFY(!file.isEmpty());
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kExportedText)});
        const QByteArray bytes = readFile(file);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 3);  // two lines, each ended by CR LF
        QVERIFY(lines[2].isEmpty());
        // The punch at 7:05 becomes the date followed by 070500, the one at 16:40 by 164000,
        // earliest first.
        const QByteArray day = m_day.toString("yyyyMMdd").toLatin1();
        QVERIFY2(lines[0].startsWith(day + "070500;00000815;"), lines[0].constData());
        QVERIFY(lines[1].startsWith(day + "164000;00000815;"));
        QVERIFY(lines[0].endsWith('\r'));
        QVERIFY(SaveWindowShot(w->Form, "punch-import-export"));

        // A range without punches: an empty file and success.
        m_messages.clear();
        const QString empty = exportRange(w, QDate(1990, 1, 1), QDate(1990, 1, 31), "none.txt");
        QVERIFY(!empty.isEmpty());
        QCOMPARE(readFile(empty), QByteArray());
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kExportedText)});

        // The file named when "Exportar" was pressed, whatever the field says later.
        const QString first = m_files.filePath("first.txt");
        const QString later = m_files.filePath("later.txt");
        w->ExportFileName()->setText(first);
        w->ExportStartDate()->setDate(m_day);
        w->ExportEndDate()->setDate(m_day);
        // Export() returns before the reply is handled, so the field changes while the request is
        // pending. The file name must have been kept at the press.
        QVERIFY(run(w, [&] {
            w->Export();
            w->ExportFileName()->setText(later);
        }));
        QCOMPARE(readFile(first), bytes);
        QVERIFY(!QFile::exists(later));
    }

    void importAddsAllOrNothing() {
        auto* w = openWindow();
        QVERIFY(w);
        const QString file = exportRange(w, m_day, m_day, "again.txt");
        QVERIFY(!file.isEmpty());
        const QByteArray exported = readFile(file);

        // The same file again: every line ignored (the mask carries "U").
        m_messages.clear();
        w->ImportFileName()->setText(file);
        QVERIFY(run(w, [w] { w->Import(); }));
        QCOMPARE(m_messages, std::vector<QString>{QStringLiteral(
                                 "Importación Terminada Correctamente.\rSe han incorporado "
                                 "(0)\rSe han ignorado (2)")});

        // Two new punches (other hours, other keys) and a bad line: refused
        // with the line, nothing stored.
        QList<QByteArray> lines = exported.split('\n');
        QByteArray fresh;
        for (int i = 0; i < 2; ++i) {
            // Trimming removes the CR first, so that the last 22 characters are exactly the key.
            QByteArray line = lines[i].trimmed();
            // Offset 8 follows the eight date digits, so 07:05 becomes 10:05 and 16:40 becomes
            // 11:40.
            line.replace(8, 2, i == 0 ? "10" : "11");
            // The text has 21 characters and the added letter makes 22, ending in A for the first
            // line and B for the second, so the line length does not change.
            line.replace(line.size() - 22, 22, QByteArray("NUEVAFICHADA000000000") + char('A' + i));
            fresh += line + "\r\n";
        }
        const QString bad = m_files.filePath("bad.txt");
        // The bad line comes last, after two good ones, so the check below would show them if they
        // had been stored.
        QVERIFY(writeFile(bad, fresh + "esto no es una fichada\r\n"));
        m_messages.clear();
        w->ImportFileName()->setText(bad);
        QVERIFY(!run(w, [w] { w->Import(); }));
        QCOMPARE(m_messages.size(), size_t(1));
        // The third line (counted from 0).
        QVERIFY2(m_messages[0].endsWith("Se ha encontrado un error en la linea (2)."),
                 qPrintable(m_messages[0]));
        const QString check = exportRange(w, m_day, m_day, "check.txt");
        QCOMPARE(readFile(check), exported);

        // The good lines alone: both added, and exported from then on.
        const QString good = m_files.filePath("good.txt");
        QVERIFY(writeFile(good, fresh));
        m_messages.clear();
        w->ImportFileName()->setText(good);
        QVERIFY(run(w, [w] { w->Import(); }));
        // Zero ignored also confirms that the refused import left neither key behind.
        QCOMPARE(m_messages, std::vector<QString>{QStringLiteral(
                                 "Importación Terminada Correctamente.\rSe han incorporado "
                                 "(2)\rSe han ignorado (0)")});
        const QString after = exportRange(w, m_day, m_day, "after.txt");
        // Two original lines and two new ones, each with one line feed.
        QCOMPARE(readFile(after).count('\n'), 4);
        QVERIFY(readFile(after).contains("NUEVAFICHADA000000000B"));
    }

    void stopCancelsAndALateReplyReachesNothing() {
        auto* w = openWindow();
        QVERIFY(w);
        const QString file = m_files.filePath("stopped.txt");
        w->ExportFileName()->setText(file);
        QSignalSpy ended(w, &TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::transferEnded);
        w->Export();
        QVERIFY(w->Running());
        // isHidden() reads the widget's own state, so the check does not depend on the main window
        // being shown.
        QVERIFY(!w->Form->findChild<QToolBar*>("Status")->isHidden());
        w->Stop();
        QVERIFY(!w->Running());
        QVERIFY(w->Form->findChild<QToolBar*>("Status")->isHidden());
        // qWait keeps the event loop running, so a late reply would be delivered during this
        // second. Stop() itself must not emit transferEnded either.
        QTest::qWait(1000);
        QCOMPARE(ended.count(), 0);
        QVERIFY(!QFile::exists(file));
        // Closed with a request pending: the reply reaches nothing.
        w->Export();
        // From here on w is not used, since closing may destroy it; only the file and the messages
        // are checked.
        w->Form->close();
        QTest::qWait(1000);
        QVERIFY(!QFile::exists(file));
        QVERIFY(m_messages.empty());
    }
};

int main(int argc, char** argv) {
    // Called before the application object exists, so that nothing created later starts with the
    // user's own settings.
    UseTemporarySettings();
    QApplication app(argc, argv);
    PunchImportExportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "punch_import_export_test.moc"
