// The frame builder's controls without a server: a detail grid shows every
// caption whole before rows arrive (its last column takes the rest), a
// frame's time editor is the one that takes typed times, and the edit
// masks of the catalogues read as Qt input masks.

#include "client/framework/frame_controls.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include "client/framework/edit_mask.h"
#include "client/framework/time_edit.h"

using namespace client;

// Builds grids and a time editor through TFrameBuilder on a bare parent widget, and passes edit
// masks through QtInputMask and ApplyEditMask, comparing the results with fixed expectations. Each
// test makes its own widgets and they share no state, so the tests can run in any order. The mask
// table in editMasks_data feeds editMasks, which Qt Test runs once per row.
class FrameControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void detailGridCaptionsAreWhole() {
        QWidget parent;
        TFrameBuilder b(&parent, "Frame");
        QTableView* one = b.AddDetailGrid("GRUPOS", QStringLiteral("Grupos:"),
                                          {{"DESCRIPTION", QStringLiteral("Nombre del Grupo")}});
        // Two columns matter here: "Tipo" is not the last one, so stretching can't give it its
        // width as it does the single column of the first grid.
        QTableView* two = b.AddDetailGrid("USUARIOS", QStringLiteral("Miembros:"),
                                          {{"CHILD_KIND", QStringLiteral("Tipo")},
                                           {"DESCRIPTION", QStringLiteral("Usuarios del Grupo")}});
        parent.resize(300, 400);
        parent.show();
        // Header sections get their final sizes once the shown window is laid out, so measuring
        // waits for that.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        for (QTableView* view : {one, two}) {
            QHeaderView* header = view->horizontalHeader();
            const QFontMetrics metrics(header->font());
            for (int c = 0; c < header->count(); ++c) {
                const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
                // The caption's width in the header's own font plus 12 pixels, so text that only
                // just fits fails too.
                QVERIFY2(header->sectionSize(c) >= metrics.horizontalAdvance(text) + 12,
                         qPrintable(text));
            }
            QVERIFY(header->stretchLastSection());
        }
    }

    void frameTimeEditorTakesTypedTimes() {
        QWidget parent;
        TFrameBuilder b(&parent, "Frame");
        QVERIFY(qobject_cast<TTimeEdit*>(b.AddTime("START", QStringLiteral("Hora:"))));
    }

    void editMasks_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("qt");
        // An empty mask stays empty: no ";_" is added, since Qt takes an empty string as no mask.
        QTest::newRow("none") << ""
                              << "";
        // The digit codes trade places: 0 demands a digit in the source mask, while Qt writes that
        // as 9 and uses 0 for an optional one, as the next row shows.
        QTest::newRow("cuit") << "00-00000000-0"
                              << "99-99999999-9;_";
        QTest::newRow("optional digits, sections") << "99.999.999;1;_"
                                                   << "00.000.000;_";
        QTest::newRow("letters") << ">LL-0000"
                                 << ">AA-9999;_";
        QTest::newRow("alnum and any") << "Aa-Cc"
                                       << "Nn-Xx;_";
        // H is plain text in the source mask but a hexadecimal digit to Qt, so it gains a
        // backslash; the 0 already escaped keeps its own.
        QTest::newRow("escaped and literal specials") << "\\0H-0"
                                                      << "\\0\\H-9;_";
        QTest::newRow("case off") << "<>L"
                                  << "!A;_";
    }
    void editMasks() {
        QFETCH(QString, mask);
        QFETCH(QString, qt);
        QCOMPARE(QtInputMask(mask), qt);
    }

    void applyingAMaskKeepsWhatItTakes() {
        QLineEdit edit;
        // Differs from Qt's default of 32767, so the last check proves that the limit was lifted.
        edit.setMaxLength(20);
        edit.setText(QStringLiteral("AB20123456789"));
        ApplyEditMask(edit, QStringLiteral("00-00000000-0"), edit.text());
        // A and B fit no digit place and are dropped; the eleven digits left fill the groups of 2,
        // 8 and 1.
        QCOMPARE(edit.text(), QStringLiteral("20-12345678-9"));
        // Without a mask the edit takes any length: Save checks the field's.
        ApplyEditMask(edit, QString(), QStringLiteral("X-1"));
        QCOMPARE(edit.text(), QStringLiteral("X-1"));
        QCOMPARE(edit.maxLength(), 32767);
    }
};

// Widgets need the QApplication to exist first; qExec's result becomes the exit code, nonzero when
// a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FrameControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frame_controls_test.moc"
