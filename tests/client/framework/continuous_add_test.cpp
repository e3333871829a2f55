// "Alta continua" against a real Server, over a table whose frame holds a
// control of every field kind of the framework (text, boolean, date, date
// and time, time, integer, float, percent, currency, receipt number, memo,
// picture, colour, status, password, a list field) and a lookup that
// brings an edit mask: two rows typed alike, one after the other in the
// same window. The blank form after the first save is the form "Agregar"
// opened (every control, descriptor, lookup, mask and enabled state), the
// second row sends what the first sent, and the server stores both.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>
#include <map>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;

namespace {

// Takes one window through two identical rows in continuous-add mode and compares snapshots around
// the saves. TEveryKind declares the fields and builds a frame whose controls carry the same
// names, which is how the helpers pair them. formState records what the window shows and holds,
// sent records what a save would send, and typeRow repeats the same input. A difference between
// the rows therefore points to something the first save left behind. The server and the admin
// connection are started once, before the window opens, and stay up until the slots have run.
constexpr int kMemoStream = 0;
constexpr int kPictureStream = 1;

// Sectors, saved through their own command, with a field of every kind
// beside the description (the server stores the description; the test
// compares what each row sent).
class TEveryKind final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectEVERY_KIND";
    TEveryKind() : TControlObject(kClassName) {
        SecurityKey = "SI_SECTORS";
        InsertCommand = "SECTORS_ADD";
        UpdateCommand = "SECTORS_UPDATE";
        DeleteCommand = "SECTORS_DELETE";
        InfoCommand = "SECTORS_INFO";
        FrameClass = &kFrame;
        AddKeyField("UUID");
        AddTextField("DESCRIPTION", "Descripción");
        Require("DESCRIPTION");
        AddKeyField("KIND_UUID");
        AddField("KIND_DESC", "Tipo", {}, 0, {}, field_flags::kDisplay, 50, TFieldKind::Text);
        // Has no control of its own. It names KIND_VALUE as the field it acts on, and the mask the
        // lookup puts here becomes the input mask of that edit.
        AddField("KIND_MASK", "", "KIND_VALUE", 1, {}, 0, 50, TFieldKind::Text);
        add("KIND_VALUE", TFieldKind::Text);
        add("FLAG", TFieldKind::Boolean);
        add("BORN", TFieldKind::Date);
        add("STAMP", TFieldKind::DateTime);
        add("ENDS", TFieldKind::Time);
        add("COUNT", TFieldKind::Integer);
        add("RATIO", TFieldKind::Float);
        add("RATE", TFieldKind::Percent);
        add("AMOUNT", TFieldKind::Currency);
        add("RECEIPT", TFieldKind::ReceiptNumber);
        // The stream numbers given here and for the picture must be the ones sent reads back, or
        // the comparison would look at the wrong bytes.
        AddMemoField("NOTES", "Notas", kMemoStream, false);
        AddImageField("PHOTO", "Foto", kPictureStream);
        add("TINT", TFieldKind::Colour);
        AddStatusField("STATE", "Estado", {}, status_states::kActive | status_states::kInactive);
        add("SECRET", TFieldKind::Password);
        AddListField("GENDER", "Sexo", {}, {"Masculino", "Femenino"}, {"M", "F"}, TFieldKind::Text,
                     {});
        // The last two name lists run in parallel: UUID fills KIND_UUID, DESCRIPTION fills
        // KIND_DESC and MASK fills KIND_MASK. Keep their order and length the same when adding a
        // column.
        AddFindItem("IDENTIFICATION_KINDS_INFO", "IDENTIFICATION_KINDS_SEARCH", {}, 1, nullptr,
                    nullptr, {"UUID", "DESCRIPTION", "MASK"},
                    {"KIND_UUID", "KIND_DESC", "KIND_MASK"}, "KIND_DESC");
    }

    // Control names must repeat the field names of the constructor, since the test finds controls
    // through ControlByName. KIND_UUID and KIND_MASK get no control because the lookup fills them.
    static QWidget* buildFrame(QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleEVERY_KIND");
        b.AddEdit("DESCRIPTION", "Descripción");
        b.AddLookup("KIND_DESC", "Tipo");
        b.AddEdit("KIND_VALUE", "Número");
        b.AddCheck("FLAG");
        b.AddDate("BORN", "Nacimiento");
        b.AddDateTime("STAMP", "Momento");
        b.AddTime("ENDS", "Fin");
        b.AddSpin("COUNT", "Cantidad")->setRange(0, 9999);
        for (const char* name : {"RATIO", "RATE", "AMOUNT", "RECEIPT"})
            b.AddCurrency(name, QString::fromLatin1(name));
        b.AddMemo("NOTES", "Notas");
        b.AddPicture("PHOTO", "Foto");
        b.AddColour("TINT", "Color");
        b.AddCombo("STATE", "Estado");
        b.AddEdit("SECRET", "Clave");
        b.AddCombo("GENDER", "Sexo");
        return b.Frame();
    }
    static const TFrameClass kFrame;

  private:
    void add(const char* name, TFieldKind kind) {
        AddField(name, name, {}, 0, {}, field_flags::kEditable, 0, kind);
    }
};

const TFrameClass TEveryKind::kFrame{"TFrmDetalleEVERY_KIND", &TEveryKind::buildFrame};

// What a time editor shows: "now" for the current time of day (a blank
// form's), else the time.
QString timeShown(const QTime& time) {
    // The two snapshots are taken at different moments, so a clock reading would differ between
    // equal blank forms. With a blank form read at 10:00:05 and the next at 10:00:20, both become
    // "now" and compare equal.
    return std::abs(time.secsTo(QTime::currentTime())) < 120 ? QStringLiteral("now")
                                                             : time.toString();
}

// Everything the window shows and holds for a row, by name.
std::map<std::string, QString> formState(TControlObject& c) {
    std::map<std::string, QString> state;
    for (const auto& field : c.Fields) {
        const std::string& name = field->Name;
        // The descriptor's value is stored apart from the control's text, so a value that survives
        // behind a cleared control still shows up as a difference.
        state["value " + name] = field->GetValue().toString();
        QWidget* control = c.ControlByName(name);
        // Fields without a control, such as KIND_UUID, are compared by value alone.
        if (!control) continue;
        QString shown = QStringLiteral("%1/%2").arg(control->isEnabled()).arg(control->isVisible());
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // The mask, read-only state and style are compared along with the text: a mask left
            // over from the first row's lookup would be invisible in an empty text.
            shown += edit->text() + "|" + edit->inputMask() + "|" +
                     QString::number(edit->isReadOnly()) + "|" + edit->styleSheet();
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            shown += QString::number(check->isChecked());
        } else if (auto* time = qobject_cast<QTimeEdit*>(control)) {
            // This branch has to come before the QDateTimeEdit one. QTimeEdit derives from
            // QDateTimeEdit, so in the other order a time field would be recorded with a date as
            // well.
            shown += timeShown(time->time());
        } else if (auto* dates = qobject_cast<QDateTimeEdit*>(control)) {
            // QDateEdit lands here too, as it derives from QDateTimeEdit. The date must match
            // exactly; just the time of day gets the "now" allowance.
            shown += dates->date().toString() + " " + timeShown(dates->time());
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            shown += QString::number(spin->value());
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
            shown += real->text();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            shown += memo->toPlainText();
        } else if (auto* picture = qobject_cast<TPictureBox*>(control)) {
            // Records just whether there is a picture. Its contents are compared through the
            // picture stream in sent.
            shown += QString::number(picture->HasPicture());
        } else if (auto* colour = qobject_cast<TColourCombo*>(control)) {
            shown += colour->Colour().name();
        } else if (auto* box = qobject_cast<QComboBox*>(control)) {
            shown += QString::number(box->currentIndex()) + box->currentText();
        }
        state["shown " + name] = shown;
    }
    // The key is recorded next to the display text, because a key kept from the previous row would
    // not be seen on screen and could be saved with the next one.
    for (int i = 0; i < c.FindItemCount(); ++i) {
        const TControlObjectFindItem& item = *c.FindItems(i);
        state["lookup " + item.ControlName] =
            item.DisplayText + "|" + QString::fromStdString(item.Key);
    }
    // The blank form must also come back with the same modified state, not as a row with pending
    // changes.
    state["modified"] = QString::number(c.Modified);
    return state;
}

// What a row sends: every parameter and stream of the save's request.
std::map<std::string, std::string> sent(TControlObject& c) {
    protocol::TClientServerMessage request;
    // Fills a local request from the frame without sending it. It has to be called before the
    // save, since afterwards the form is blank again.
    c.CollectFrame(request);
    std::map<std::string, std::string> values;
    // Parameters the request lacks are left out instead of stored as empty, so absent and empty
    // stay distinct in the comparison.
    for (const auto& field : c.Fields)
        if (request.HasParam(field->Name)) values[field->Name] = request.GetTypedValue(field->Name);
    for (int stream : {kMemoStream, kPictureStream}) {
        const auto& bytes = request.Stream(stream);
        // The length is passed explicitly because picture bytes can contain zeros, which would
        // otherwise cut the string short.
        values["stream " + std::to_string(stream)] =
            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return values;
}

}  // namespace

class ContinuousAddTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Declared after the world, so it is destroyed first and the connection does not outlive the
    // server object.
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;

    // One row typed into the window as a person does it.
    void typeRow(TControlObject* c) {
        TypeInto(c->Frame, "DESCRIPTION", QStringLiteral("Todas las clases"));
        // The lookup must precede KIND_VALUE: choosing the kind is what brings the mask checked
        // below. The last argument names the field that receives the chosen key.
        QVERIFY(TypeIntoLookup(c, "KIND_DESC", QStringLiteral("CUIT"), "KIND_UUID"));
        auto* number = qobject_cast<QLineEdit*>(c->ControlByName("KIND_VALUE"));
        QVERIFY(!number->inputMask().isEmpty());
        // Clicks at the left edge so that typing starts at the first position of the mask. The
        // digits are typed without separators, which the mask supplies.
        QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(2, number->height() / 2));
        QTest::keyClicks(number, QStringLiteral("20123456786"));
        // A click toggles the box, so it depends on the blank state. Had the first row's tick
        // survived, the second click would remove it and the two rows would send different values.
        QTest::mouseClick(c->ControlByName("FLAG"), Qt::LeftButton);
        auto* born = qobject_cast<QDateEdit*>(c->ControlByName("BORN"));
        client_test::enter(born, client_test::TEnter::All);
        // A leap day, valid in 2024 but not in 2025, so day, month and year all have to arrive as
        // typed.
        client_test::typeInto(born, QStringLiteral("29/02/2024"));
        auto* stamp = qobject_cast<QDateTimeEdit*>(c->ControlByName("STAMP"));
        stamp->setDateTime(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9)));
        auto* ends = qobject_cast<QTimeEdit*>(c->ControlByName("ENDS"));
        client_test::enter(ends, client_test::TEnter::All);
        client_test::typeInto(ends, QStringLiteral("17:45:00"));
        auto* count = qobject_cast<QSpinBox*>(c->ControlByName("COUNT"));
        client_test::enter(count, client_test::TEnter::All);
        QTest::keyClicks(count, QStringLiteral("42"));
        // These fractions are exact in binary (99.25 is 99 + 1/4), so the values carry no rounding
        // of their own into the comparison.
        for (auto [name, value] : {std::pair{"RATIO", 1.5}, std::pair{"RATE", 12.5},
                                   std::pair{"AMOUNT", 99.25}, std::pair{"RECEIPT", 12.0}})
            qobject_cast<QDoubleSpinBox*>(c->ControlByName(name))->setValue(value);
        auto* notes = qobject_cast<QPlainTextEdit*>(c->ControlByName("NOTES"));
        // The click goes to the viewport, the child widget that takes mouse events in a scroll
        // area; the keys go to the edit itself.
        QTest::mouseClick(notes->viewport(), Qt::LeftButton);
        QTest::keyClicks(notes, QStringLiteral("una nota"));
        // The same size, format and colour on both calls, so the two rows have equal picture data
        // to send.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        qobject_cast<TPictureBox*>(c->ControlByName("PHOTO"))->SetPicture(image);
        qobject_cast<TColourCombo*>(c->ControlByName("TINT"))->SetColour(QColor(Qt::red));
        qobject_cast<QComboBox*>(c->ControlByName("STATE"))->setCurrentIndex(1);
        TypeInto(c->Frame, "SECRET", QStringLiteral("clave"));
        qobject_cast<QComboBox*>(c->ControlByName("GENDER"))->setCurrentIndex(1);
    }

  private slots:
    void initTestCase() {
        // Messages are collected instead of shown. The last one explains a failed save, and the
        // list must still be empty at the end, so a message fails the test even when both saves
        // succeed.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }

    void twoRowsTypedAlikeStartFromTheBlankForm() {
        TControlObject* c =
            TControlObject::New(ClassOf<TEveryKind>(), &TEveryKind::kFrame, false, nullptr);
        QVERIFY(c);
        // A QPointer becomes null when its widget is destroyed, so the checks after the saves
        // prove that this same window survived. A raw pointer would dangle instead.
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        // Taken after the window is shown, because the snapshot includes isVisible, and before
        // typing, so it holds the untouched form.
        const std::map<std::string, QString> blank = formState(*c);
        QVERIFY(!blank.empty());
        QVERIFY(client_test::clickActionButton(
            c->Form->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"))));
        QVERIFY(c->ContinuousAdd);

        typeRow(c);
        const std::map<std::string, std::string> first = sent(*c);
        // The digits 20123456786 come back with the mask's hyphens as 20-12345678-6. The leading S
        // was not typed; it belongs to the typed value.
        QCOMPARE(first.at("KIND_VALUE"), std::string("S20-12345678-6"));
        // With that one-character prefix, an empty value could still have length one, so more than
        // one character is needed to show that a key was chosen.
        QVERIFY(first.at("KIND_UUID").size() > 1);
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(window);
        // The next row's form is the form "Agregar" opened, kind by kind.
        const std::map<std::string, QString> next = formState(*c);
        // Each entry is compared on its own so that a failure names the field and both texts. A
        // key missing from the second snapshot makes at() throw.
        for (const auto& [what, shown] : blank)
            QVERIFY2(next.at(what) == shown, qPrintable(QString::fromStdString(what) + ": " +
                                                        next.at(what) + " <> " + shown));
        QVERIFY(c->ContinuousAdd);

        typeRow(c);
        const std::map<std::string, std::string> second = sent(*c);
        // This loop shows that what the first row sent is in the second with the same value, and
        // names the field that differs. The size check after it rules out extra entries, so
        // together they prove the maps equal.
        for (const auto& [name, value] : first)
            QVERIFY2(second.count(name) && second.at(name) == value, name.c_str());
        QCOMPARE(second.size(), first.size());
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(window);
        QVERIFY(m_messages.empty());
        c->Modified = false;
        qobject_cast<TBaseForm*>(c->Form)->CloseWindow();
        QCoreApplication::processEvents();

        // Both rows reached the server.
        m_admin->RequestMessage().Clear();
        // Asks over the admin connection for the sector list, so the count comes from the server's
        // answer and not from the window.
        QVERIFY(m_admin->QueryServerSync("SECTORS_INFO", 10));
        const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
        int stored = 0;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, "DESCRIPTION") == "Todas las clases") ++stored;
        // Exactly two: a lost row would give one and a save carried out twice would give three.
        // This relies on no other sector having that description.
        QCOMPARE(stored, 2);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first and its members go while the
    // QApplication still exists.
    ContinuousAddTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "continuous_add_test.moc"
