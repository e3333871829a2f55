// Frame controls of every field kind: a value shown in a control is the
// value the save sends (radio groups, pages and tab bars, currency, date and
// time editors, colours, memos and pictures carried in request streams),
// the kind defaults a cleared frame shows, the read-only rules of a frame
// that only displays, and the display masks. Then, against a real Server:
// a table's own window (mode 6) opened only with the table right, and the
// rights of fields with a security key of their own when a window opens.

#include <QAction>
#include <QBuffer>
#include <QDateEdit>
#include <QImageReader>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/number_mask.h"
#include "client/session/sys_config.h"
#include "tests/client/support/client_test_world.h"

using namespace client;
using namespace client::testing;

namespace {

// Checks, without connecting to any server, that a form frame and its controller agree on each
// value. TAllKinds declares the fields and buildAllKinds creates controls under the same names;
// Editing joins the two in a window and leaves them ready to edit. Tests then push values in with
// SetControlValue and read them back either from the widgets or from the request that CollectFrame
// fills. Control and field meet by name alone, so a new kind needs an entry in both lists. The two
// numbers below are the request streams that carry memo text and picture bytes.
constexpr int kMemoStream = 2;
constexpr int kPictureStream = 3;

// A table whose frame holds one control of each kind.
class TAllKinds final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectALL_KINDS";
    TAllKinds() : TControlObject(kClassName) {
        AddKeyField("UUID");
        // Holds the value of the chosen radio item, not its position: the item "Dos" gives "B".
        AddTextField("CHOICE", "Elección");
        // Captions and stored values run in parallel, so the second entry pairs "Femenino" with
        // "F".
        AddListField("GENDER", "Sexo", {}, {"Masculino", "Femenino"}, {"M", "F"}, TFieldKind::Text,
                     {});
        // STEP, PAGE and LEVEL are integers because their controls exchange a zero-based position.
        add("STEP", TFieldKind::Integer);
        add("PAGE", TFieldKind::Integer);
        add("LEVEL", TFieldKind::Integer);
        // An integer field behind a currency editor, which makes the save round: 41.6 leaves as
        // 42.
        add("ROUNDED", TFieldKind::Integer);
        add("RATE", TFieldKind::Percent);
        add("AMOUNT", TFieldKind::Currency);
        add("RECEIPT", TFieldKind::ReceiptNumber);
        add("BORN", TFieldKind::Date);
        add("VALIDITY_END_DATE", TFieldKind::Date);
        add("STAMP", TFieldKind::DateTime);
        // A date-time field that the frame edits with a time editor, so its date part does not
        // survive a save.
        add("START_AT", TFieldKind::DateTime);
        add("ENDS", TFieldKind::Time);
        add("TINT", TFieldKind::Colour);
        AddMemoField("NOTES", "Notas", kMemoStream, false);
        AddImageField("PHOTO", "Foto", kPictureStream);
    }

  private:
    // The field name doubles as its caption, and each field starts out editable.
    void add(const char* name, TFieldKind kind) {
        AddField(name, name, {}, 0, {}, field_flags::kEditable, 0, kind);
    }
};

// Each control takes the name of its field, since the controller and the tests look it up by that
// name. LOOKUP is the exception: TAllKinds has no such field, and readOnlyFrame adds one when it
// needs it.
QWidget* buildAllKinds(QWidget* parent) {
    TFrameBuilder b(parent, "TFrmDetalleALL_KINDS");
    auto* choice = b.AddRadioGroup("CHOICE", "Elección", {{"Uno", "A"}, {"Dos", "B"}});
    // "X" belongs to neither item, so finding it in a request shows that the default was sent
    // rather than a selected item.
    choice->DefaultValue = QStringLiteral("X");
    b.AddPages("GENDER", {"Masculino", "Femenino"});
    b.AddTabBar("STEP", {"Uno", "Dos", "Tres"});
    b.AddPages("PAGE", {"Primera", "Segunda"});
    // The items carry no values of their own, so the group works by index: "Alto" is 2.
    b.AddRadioGroup("LEVEL", "Nivel", {{"Bajo", {}}, {"Medio", {}}, {"Alto", {}}});
    b.AddCurrency("ROUNDED", "Redondeo");
    b.AddCurrency("RATE", "Tasa");
    b.AddCurrency("AMOUNT", "Importe");
    b.AddCurrency("RECEIPT", "Comprobante");
    b.AddDate("BORN", "Nacimiento");
    b.AddDate("VALIDITY_END_DATE", "Vence");
    b.AddDateTime("STAMP", "Momento");
    b.AddTime("START_AT", "Inicio");
    b.AddTime("ENDS", "Fin");
    b.AddColour("TINT", "Color");
    b.AddMemo("NOTES", "Notas");
    b.AddPicture("PHOTO", "Foto");
    b.AddLookup("LOOKUP", "Busqueda");
    return b.Frame();
}

// A controller with its frame inside a plain window, editing in mode 2.
struct Editing {
    // Brings the controller to the state in which a user could type. The frame must be assigned
    // before PrepareFrame, which works on it.
    Editing() {
        // window.layout() is null until a layout is installed, and the frame is added through it
        // below.
        window.setLayout(new QVBoxLayout);
        co.Frame = buildAllKinds(&window);
        window.layout()->addWidget(co.Frame);
        co.Mode = TControlObjectMode::Modify;
        co.PrepareFrame(false);
    }
    // Members are destroyed in reverse order, so co goes first and the window, which is the parent
    // of the frame, after it.
    QWidget window;
    TAllKinds co;
};

// Unequal sides would reveal swapped dimensions. The half-transparent fill (alpha 128) gives the
// conversion to JPEG, a format without alpha, something to flatten.
QImage sampleImage() {
    QImage image(32, 24, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40, 128));
    return image;
}

}  // namespace

class FrameKindsTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        // The sink captures this, so the test object has to outlive any message that is reported.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }
    // QtTest calls init before each test function and each data row, so messages do not carry over
    // between cases.
    void init() { m_messages.clear(); }

    // Mask sections are separated by semicolons: positive, negative, zero. In a mask the point
    // marks the decimals and the comma asks for grouping, while the shown text uses a decimal
    // comma and grouping points.
    void masks_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("shown");
        // The value is already a percentage and is not multiplied by 100.
        QTest::newRow("percent") << 12.5 << "0.00 %;-0.00 %"
                                 << "12,50 %";
        // The negative section writes its own minus, so the number is formatted without its sign;
        // otherwise two would appear.
        QTest::newRow("negative percent") << -3.0 << "0.00 %;-0.00 %"
                                          << "-3,00 %";
        // Digits fill the zeros from the right and the hyphen stays in place: the last eight
        // digits are 00000012, which leaves 1234 in front.
        QTest::newRow("receipt") << 123400000012.0 << "0000-00000000"
                                 << "1234-00000012";
        QTest::newRow("short receipt") << 12.0 << "0000-00000000"
                                       << "0000-00000012";
        // Two decimals are kept, so .891 becomes ,89.
        QTest::newRow("currency grouped") << 1234567.891 << "$ ,0.00"
                                          << "$ 1.234.567,89";
        // With no negative section the first one serves, and the minus lands next to the digits,
        // after the "$ ".
        QTest::newRow("one section, negative") << -5.0 << "$ ,0.00"
                                               << "$ -5,00";
        // Zero takes the third section, whose quoted text is printed without its quotes.
        QTest::newRow("zero section") << 0.0 << ",0.00;-,0.00;'cero'"
                                      << "cero";
        // A # prints a decimal just when there is one: 2.5 gives "2,5", where "0.00" would give
        // "2,50".
        QTest::newRow("optional decimals") << 2.5 << "0.##"
                                           << "2,5";
    }
    void masks() {
        QFETCH(double, value);
        QFETCH(QString, mask);
        QFETCH(QString, shown);
        QCOMPARE(FormatWithMask(value, mask), shown);
    }

    // SetControlValue, then the save's reading of the frame: the same value.
    void valueShownIsValueSent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("sent");
        const QDateTime leap(QDate(2024, 2, 29), QTime(13, 45, 10));
        QTest::newRow("radio group value") << "CHOICE" << QVariant("B") << "SB";
        // "Z" matches no item, so nothing is selected and the group's DefaultValue is sent.
        QTest::newRow("radio group none: default") << "CHOICE" << QVariant("Z") << "SX";
        QTest::newRow("pages of a list field") << "GENDER" << QVariant("F") << "SF";
        QTest::newRow("tab bar") << "STEP" << QVariant(2) << "I2";
        QTest::newRow("pages by number") << "PAGE" << QVariant(1) << "I1";
        QTest::newRow("radio group by index") << "LEVEL" << QVariant(2) << "I2";
        // Rounded to the nearest integer; cutting the decimals off would send 41.
        QTest::newRow("currency as integer") << "ROUNDED" << QVariant(41.6) << "I42";
        QTest::newRow("percent") << "RATE" << QVariant(12.5) << "F12.5";
        QTest::newRow("currency") << "AMOUNT" << QVariant(-1234.56) << "F-1234.56";
        // Too large for a 32-bit integer, and sent as floating point with all its digits.
        QTest::newRow("receipt number") << "RECEIPT" << QVariant(123400000012.0) << "F123400000012";
        QTest::newRow("date") << "BORN" << QVariant(leap) << "D20240229";
        QTest::newRow("date and time") << "STAMP" << QVariant(leap) << "T20240229134510000";
        // The time is kept but the day becomes 30 December 1899, the zero day of OLE dates; 29
        // February 2024 is lost.
        QTest::newRow("time editor of a date-time")
            << "START_AT" << QVariant(leap) << "T18991230134510000";
        QTest::newRow("time") << "ENDS" << QVariant(QDateTime(QDate(1899, 12, 30), QTime(7, 5)))
                              << "T18991230070500000";
        // A fraction of a second the editors do not show never leaves.
        QTest::newRow("date and time, fraction dropped")
            << "STAMP" << QVariant(QDateTime(QDate(2024, 2, 29), QTime(8, 0, 0, 547)))
            << "T20240229080000000";
        QTest::newRow("time, fraction dropped")
            << "ENDS" << QVariant(QDateTime(QDate(1899, 12, 30), QTime(7, 5, 3, 999)))
            << "T18991230070503000";
        // Red sits in the lowest byte, so 0x0000ff is pure red and not blue.
        QTest::newRow("named colour") << "TINT" << QVariant(0x0000ff) << "I255";
        // Three different bytes expose a swap of red and blue: 0x123456 is 1193046, while 0x563412
        // would be 5649426.
        QTest::newRow("other colour") << "TINT" << QVariant(0x123456) << "I1193046";
        // An empty value still sends a number, 0xffffff.
        QTest::newRow("no colour: white") << "TINT" << QVariant() << "I16777215";
    }
    // Each row gets a new frame, cleared first so that the result depends on this one value.
    // CollectFrame gathers the whole frame, but the row compares its own field.
    void valueShownIsValueSent() {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, sent);
        Editing e;
        e.co.ClearFrame(true);
        e.co.SetControlValue(name.toStdString(), value);
        protocol::TClientServerMessage request;
        e.co.CollectFrame(request);
        QCOMPARE(QString::fromStdString(request.GetTypedValue(name.toStdString())), sent);
    }

    // Follows a memo and a picture into their streams, then feeds the picture that was sent back
    // in to see that a second save does not encode it again.
    void memoAndPictureGoInRequestStreams() {
        Editing e;
        e.co.SetControlValue("NOTES", QStringLiteral("línea 1\r\nlínea 2"));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QVERIFY(sampleImage().save(&png, "PNG"));
        e.co.SetControlValue("PHOTO", png.data());
        QVERIFY(e.co.Frame->findChild<TPictureBox*>("PHOTO")->HasPicture());

        protocol::TClientServerMessage request;
        e.co.CollectFrame(request);
        // The field itself carries the number of the stream; the content travels in the stream.
        QCOMPARE(request.GetAsInteger("NOTES"), kMemoStream);
        QCOMPARE(request.GetAsInteger("PHOTO"), kPictureStream);
        const auto& memo = request.Stream(kMemoStream);
        // The text leaves as Latin-1, one byte (0xed) for the accented letter where UTF-8 would
        // take two, and its line break is still CR LF after passing through the editor.
        QCOMPARE(std::string(reinterpret_cast<const char*>(memo.data()), memo.size()),
                 std::string("l\xednea 1\r\nl\xednea 2"));
        // A PNG picture is sent as JPEG.
        const auto& bytes = request.Stream(kPictureStream);
        const QByteArray sent(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
        // These three bytes open a JPEG file.
        QVERIFY(sent.startsWith("\xff\xd8\xff"));
        QBuffer read;
        read.setData(sent);
        QImageReader reader(&read);
        // Asked before read, which consumes the buffer. The reader opens the buffer by itself.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.read().size(), QSize(32, 24));

        // A JPEG picture goes unchanged; no picture sends an empty stream.
        Editing again;
        // Compressing again would change the bytes, so the comparison below is byte for byte.
        again.co.SetControlValue("PHOTO", sent);
        protocol::TClientServerMessage second;
        again.co.CollectFrame(second);
        const auto& resent = second.Stream(kPictureStream);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(resent.data()),
                            static_cast<qsizetype>(resent.size())),
                 sent);
        // A lookup's reply hands the picture over as wire text.
        again.co.SetControlValue("PHOTO", QVariant());
        // Latin-1 maps each byte to one character, which lets binary data pass through a string
        // intact.
        again.co.SetControlValue("PHOTO", QString::fromLatin1(sent));
        QVERIFY(again.co.Frame->findChild<TPictureBox*>("PHOTO")->HasPicture());
        again.co.SetControlValue("PHOTO", QVariant());
        protocol::TClientServerMessage none;
        again.co.CollectFrame(none);
        QCOMPARE(none.Stream(kPictureStream).size(), size_t(0));
    }

    // The controls first get values that differ from their defaults; a default found after
    // ClearFrame was therefore put there by it.
    void clearedFrameShowsTheKindDefaults() {
        Editing e;
        QWidget* f = e.co.Frame;
        e.co.SetControlValue("CHOICE", "B");
        e.co.SetControlValue("GENDER", "F");
        e.co.SetControlValue("PAGE", 1);
        e.co.SetControlValue("RATE", 9.5);
        e.co.SetControlValue("BORN", QDateTime(QDate(2001, 1, 1), QTime()));
        e.co.SetControlValue("VALIDITY_END_DATE", QDateTime(QDate(2001, 1, 1), QTime()));
        e.co.SetControlValue("STAMP", QDateTime(QDate(2001, 1, 1), QTime(10, 0)));
        e.co.SetControlValue("NOTES", "algo");
        e.co.SetControlValue("TINT", 0x0000ff);
        e.co.SetControlValue("STEP", 2);
        e.co.ClearFrame(true);
        // Clearing selects the first item, although DefaultValue is "X": that value is for a group
        // with nothing selected.
        QCOMPARE(f->findChild<TRadioGroup*>("CHOICE")->ItemIndex(), 0);
        QCOMPARE(f->findChild<QTabWidget*>("GENDER")->currentIndex(), 0);
        QCOMPARE(f->findChild<QTabWidget*>("PAGE")->currentIndex(), 0);
        QCOMPARE(f->findChild<TCurrencyEdit*>("RATE")->value(), 0.0);
        QCOMPARE(f->findChild<QDateEdit*>("BORN")->date(), QDate::currentDate());
        // Same kind and same editor as BORN, yet a different default: the field's name decides,
        // and an end of validity starts far in the future.
        QCOMPARE(f->findChild<QDateEdit*>("VALIDITY_END_DATE")->date(), QDate(2100, 12, 31));
        // Today at midnight; the 10:00 set above is gone too.
        QCOMPARE(f->findChild<QDateTimeEdit*>("STAMP")->dateTime(),
                 QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(f->findChild<QPlainTextEdit*>("NOTES")->toPlainText().isEmpty());
        // Colours keep their colour; tab bars are no cleared kind.
        QCOMPARE(f->findChild<TColourCombo*>("TINT")->Colour(), QColor(Qt::red));
        QCOMPARE(f->findChild<QTabBar*>("STEP")->currentIndex(), 2);
    }

    // RATE and RECEIPT are both built by AddCurrency, so their different texts come from the kinds
    // of their fields.
    void displayMasksFollowTheKind() {
        Editing e;
        QWidget* f = e.co.Frame;
        e.co.SetControlValue("RATE", 12.5);
        e.co.SetControlValue("RECEIPT", 123400000012.0);
        QCOMPARE(f->findChild<TCurrencyEdit*>("RATE")->text(), QString("12,50 %"));
        QCOMPARE(f->findChild<TCurrencyEdit*>("RECEIPT")->text(), QString("1234-00000012"));
        QCOMPARE(f->findChild<QTimeEdit*>("ENDS")->displayFormat(), QString("HH:mm:ss"));
        QCOMPARE(f->findChild<QDateTimeEdit*>("STAMP")->displayFormat(),
                 QString("dd/MM/yyyy HH:mm:ss"));
    }

    // Switches one frame from display to editing and back to a single locked field. The steps
    // share the frame, so Modified and the radio selection are reset before a check that depends
    // on them.
    void readOnlyFrame() {
        Editing e;
        QWidget* f = e.co.Frame;
        auto* pages = f->findChild<QTabWidget*>("PAGE");
        auto* bar = f->findChild<QTabBar*>("STEP");
        auto* radio = f->findChild<TRadioGroup*>("CHOICE");
        auto* amount = f->findChild<TCurrencyEdit*>("AMOUNT");
        auto* lookup = f->findChild<TButtonEdit*>("LOOKUP");
        // Gives the LOOKUP control its field before the frame is switched, so that it takes part
        // in the change.
        e.co.AddField("LOOKUP", "Busqueda", {}, 0, {}, field_flags::kEditable, 50,
                      TFieldKind::Text);
        e.co.SetFrameEnabled(false);
        // Pages and tab bars cannot be read-only: they are disabled.
        QVERIFY(!pages->isEnabled() && !bar->isEnabled());
        // Radio groups and editors stay enabled and refuse changes through their read-only state
        // instead.
        QVERIFY(radio->isEnabled() && radio->IsReadOnly());
        QVERIFY(amount->isEnabled() && amount->isReadOnly());
        QVERIFY(lookup->isEnabled() && lookup->isReadOnly() && !lookup->ButtonVisible());
        // A read-only radio group takes no click.
        e.window.show();
        // Simulated clicks need a window that is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        // Clicked on its indicator (the button's middle may lie past its text).
        auto clickItem = [radio](int index) {
            // findChildren lists the buttons in the order they were created, which is the order of
            // the items.
            QWidget* item = radio->findChildren<QRadioButton*>().at(index);
            QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
        };
        // Starts from item 0, so a click that got through would show as index 1.
        radio->SetItemIndex(0);
        clickItem(1);
        QCOMPARE(radio->ItemIndex(), 0);

        auto* photo = f->findChild<TPictureBox*>("PHOTO");
        auto* clearPhoto = photo->findChild<QAction*>("PictureClear");
        QVERIFY(photo->isEnabled() && !clearPhoto->isEnabled());

        e.co.SetFrameEnabled(true);
        QVERIFY(pages->isEnabled() && bar->isEnabled());
        // An editable picture is cleared by its menu, which marks the frame modified.
        photo->SetPicture(sampleImage());
        // Reset after SetPicture, so the flag checked below can come from the menu action alone.
        e.co.Modified = false;
        QVERIFY(clearPhoto->isEnabled());
        clearPhoto->trigger();
        QVERIFY(!photo->HasPicture() && e.co.Modified);
        // Cleared again, so that the radio click below has to set it.
        e.co.Modified = false;
        QVERIFY(!radio->IsReadOnly() && !amount->isReadOnly());
        QVERIFY(!lookup->isReadOnly() && lookup->ButtonVisible());
        // The same click as before, now accepted, which also shows that the earlier one was
        // refused and had not missed its target.
        clickItem(1);
        QCOMPARE(radio->ItemIndex(), 1);
        QVERIFY(e.co.Modified);
        // A read-only field stays disabled while the frame edits.
        e.co.FieldByName("PAGE")->Flags |= field_flags::kReadOnly;
        e.co.SetFrameEnabled(true);
        QVERIFY(!pages->isEnabled());
    }
};

// The application object must exist before any widget and outlive the test, so it is declared
// first.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    FrameKindsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frame_kinds_test.moc"
