// The time editor of the frames, through the keyboard: a time typed over
// the selected text is taken as typed (whole text or one section selected,
// with or without separators), Backspace takes back what was typed, a
// character that makes no time is refused, and without a selection keys
// edit the section as Qt's editor does.

#include "client/framework/time_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

using client::TTimeEdit;

class TimeEditTest : public QObject {
    Q_OBJECT

  private slots:
    void typedOverASelection_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("select");  // 0 all (Ctrl+A), 1 hour section, 2 double click
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("expected");
        const QString hms = QStringLiteral("HH:mm:ss");
        const QString hm = QStringLiteral("HH:mm");
        QTest::newRow("all, 08:00") << hms << 0 << "08:00" << QTime(8, 0);
        QTest::newRow("all, 0800") << hms << 0 << "0800" << QTime(8, 0);
        QTest::newRow("all, 8:5") << hms << 0 << "8:5" << QTime(8, 5);
        QTest::newRow("all, 17:45:30") << hms << 0 << "17:45:30" << QTime(17, 45, 30);
        QTest::newRow("all, 9") << hms << 0 << "9" << QTime(9, 0);
        QTest::newRow("all, 8.30") << hm << 0 << "8.30" << QTime(8, 30);
        QTest::newRow("hour, 08:05") << hm << 1 << "08:05" << QTime(8, 5);
        QTest::newRow("hour, 2359") << hm << 1 << "2359" << QTime(23, 59);
        QTest::newRow("all, 24 refused") << hm << 0 << "24" << QTime(2, 0);
        QTest::newRow("all, 12:60 refused") << hm << 0 << "12:60" << QTime(12, 6);
        QTest::newRow("double click, 07:15") << hm << 2 << "07:15" << QTime(7, 15);
    }
    void typedOverASelection() {
        QFETCH(QString, format);
        QFETCH(int, select);
        QFETCH(QString, typed);
        QFETCH(QTime, expected);
        TTimeEdit edit;
        edit.setDisplayFormat(format);
        edit.setTime(QTime(13, 45, 10));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QLineEdit* line = edit.findChild<QLineEdit*>();
        QVERIFY(line);
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
        if (select == 0) {
            QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        } else if (select == 1) {
            edit.setSelectedSection(QDateTimeEdit::HourSection);
        } else {
            QTest::mouseDClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
        }
        QVERIFY(line->hasSelectedText());
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.time(), expected);
    }

    void backspaceTakesBackTheTypedCharacter() {
        TTimeEdit edit;
        edit.setDisplayFormat(QStringLiteral("HH:mm"));
        edit.setTime(QTime(13, 45));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::mouseClick(edit.findChild<QLineEdit*>(), Qt::LeftButton);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&edit, QStringLiteral("08:35"));
        QCOMPARE(edit.time(), QTime(8, 35));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, QStringLiteral("0"));
        QCOMPARE(edit.time(), QTime(8, 30));
        QCOMPARE(edit.findChild<QLineEdit*>()->text(), QStringLiteral("08:30"));
    }

    void withoutASelectionKeysEditTheSection() {
        TTimeEdit edit;
        edit.setDisplayFormat(QStringLiteral("HH:mm"));
        edit.setTime(QTime(13, 45));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::mouseClick(edit.findChild<QLineEdit*>(), Qt::LeftButton);
        QTest::keyClick(&edit, Qt::Key_Home);
        QTest::keyClick(&edit, Qt::Key_Up);  // the hour section steps
        QCOMPARE(edit.time(), QTime(14, 45));
    }

    void parseTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("expected");  // invalid: no time
        QTest::newRow("empty") << "" << QTime();
        QTest::newRow("8") << "8" << QTime(8, 0);
        QTest::newRow("08:") << "08:" << QTime(8, 0);
        QTest::newRow("080510") << "080510" << QTime(8, 5, 10);
        QTest::newRow(":30") << ":30" << QTime();
        QTest::newRow("1:2:3:4") << "1:2:3:4" << QTime();
        QTest::newRow("123:00") << "123:00" << QTime();
        QTest::newRow("23:59:59") << "23:59:59" << QTime(23, 59, 59);
        QTest::newRow("25") << "25" << QTime();
    }
    void parseTyped() {
        QFETCH(QString, typed);
        QFETCH(QTime, expected);
        const auto time = TTimeEdit::ParseTyped(typed);
        QCOMPARE(time.has_value(), expected.isValid());
        if (time) QCOMPARE(*time, expected);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TimeEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "time_edit_test.moc"
