/*
 * Implements frame controls that hold a field's value in a form Qt's own widgets lack, with the
 * conversions between colours and stored integers. The framework sets and reads values through
 * plain methods; in the radio group and the picture box, changed() comes from the user's clicks
 * and menu actions and not from those setters, so filling a frame does not look like an edit.
 * Read-only likewise holds back the user, while the setters go on working.
 */
#include "client/framework/frame_kind_controls.h"

#include <QAction>
#include <QBuffer>
#include <QButtonGroup>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include "client/framework/client_helpers.h"
#include "client/framework/number_mask.h"
#include "client/net/nested_loop.h"

namespace client {

// --- TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), m_group(new QButtonGroup(this)) {
    // Passing this installs the layout on the group box, where AddItem finds it through layout().
    new QVBoxLayout(this);
    m_group->setExclusive(true);
    // idClicked reports the user's choice; setChecked() does not raise it.
    connect(m_group, &QButtonGroup::idClicked, this, [this] { emit changed(); });
}

void TRadioGroup::AddItem(const QString& caption, const QVariant& value) {
    auto* button = new QRadioButton(caption, this);
    // Taken before the button is stored, so button id, position in m_buttons and position in
    // m_values are the same number. ItemIndex and Value rely on that.
    const int index = ItemCount();
    m_group->addButton(button, index);
    layout()->addWidget(button);
    button->installEventFilter(this);
    m_buttons.push_back(button);
    m_values.push_back(value.isValid() ? value : QVariant(index));
    // Applies the read-only focus policy to a button added after the group was made read-only.
    if (m_readOnly) SetReadOnly(true);
}

int TRadioGroup::ItemIndex() const {
    return m_group->checkedId();
}

// An index outside the items, such as -1, or 3 in a group of three, clears the choice.
void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < ItemCount()) {
        m_buttons[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: lift it to clear.
    m_group->setExclusive(false);
    for (QRadioButton* b : m_buttons) b->setChecked(false);
    m_group->setExclusive(true);
}

QVariant TRadioGroup::Value() const {
    const int index = ItemIndex();
    return index >= 0 ? m_values[static_cast<size_t>(index)] : DefaultValue;
}

// Compares as trimmed text, so the number 1 finds an item stored as "1 ", but "01" does not. The
// first match wins when two items store the same value. A null value clears the choice even if an
// item stores an empty text.
void TRadioGroup::SetValue(const QVariant& value) {
    const QString wanted = value.toString().trimmed();
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (!value.isNull() && m_values[i].toString().trimmed() == wanted) {
            SetItemIndex(static_cast<int>(i));
            return;
        }
    }
    SetItemIndex(-1);
}

void TRadioGroup::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    // The buttons are not disabled, so they keep their normal look; without focus they are skipped
    // by Tab, and eventFilter swallows clicks and keys.
    for (QRadioButton* b : m_buttons) b->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (m_readOnly) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return true;  // the items show but do not change
            default:
                break;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// --- TPictureBox

TPictureBox::TPictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(64, 64);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    m_load = new QAction(QStringLiteral("Cargar..."), this);
    m_load->setObjectName(QStringLiteral("PictureLoad"));
    connect(m_load, &QAction::triggered, this, [this] {
        NestedLoop loop;
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Cargar imagen"), {},
            QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.bmp *.gif);;Todos los Archivos (*.*)"));
        // A cancelled dialog gives an empty path and leaves the present picture alone.
        if (!path.isEmpty() && LoadFromFile(path)) emit changed();
    });
    m_clear = new QAction(QStringLiteral("Borrar"), this);
    m_clear->setObjectName(QStringLiteral("PictureClear"));
    connect(m_clear, &QAction::triggered, this, [this] {
        ClearPicture();
        emit changed();
    });
    addAction(m_load);
    addAction(m_clear);
}

bool TPictureBox::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ClearPicture();
        return false;
    }
    return LoadPicture(file.readAll());
}

void TPictureBox::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    m_load->setEnabled(!readOnly);
    m_clear->setEnabled(!readOnly);
}

bool TPictureBox::LoadPicture(const QByteArray& encoded) {
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(), while the data is still at its start. The format is detected from the
    // content, so a file's extension plays no part.
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull()) {
        ClearPicture();
        return false;
    }
    m_image = std::move(image);
    // Keeping the source bytes lets JpegBytes hand them back as they came; encoding a JPEG again
    // would lose quality each time a record is saved.
    m_jpeg = format == "jpeg" || format == "jpg" ? encoded : QByteArray();
    showScaled();
    return true;
}

void TPictureBox::SetPicture(const QImage& image) {
    m_image = image;
    // Without this JpegBytes would go on returning the bytes of the picture loaded before.
    m_jpeg.clear();
    showScaled();
}

void TPictureBox::ClearPicture() {
    m_image = QImage();
    m_jpeg.clear();
    clear();
}

QByteArray TPictureBox::JpegBytes() const {
    if (m_image.isNull()) return {};
    if (!m_jpeg.isEmpty()) return m_jpeg;
    // JPEG has no alpha: flatten onto white through a plain bitmap first.
    QImage bitmap(m_image.size(), QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    {
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, m_image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // A failed encoding gives the same empty result as no picture. The bytes are not kept, so a
    // picture that was not loaded as JPEG is compressed anew on each call.
    if (!writer.write(bitmap)) return {};
    return bytes;
}

void TPictureBox::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showScaled();
}

void TPictureBox::showScaled() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    // Scales from the full picture and not from the pixmap on show, so repeated resizing does not
    // blur it. An 800x600 picture in a 200x200 area shows at 200x150; a smaller one is enlarged.
    setPixmap(QPixmap::fromImage(m_image).scaled(contentsRect().size(), Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation));
}

// --- TColourCombo

namespace {
// The sixteen colours of HTML 4, named in Spanish.
const std::pair<const char*, QRgb> kHtmlColours[] = {
    {"Negro", 0x000000},       {"Plata", 0xc0c0c0},   {"Gris", 0x808080},
    {"Blanco", 0xffffff},      {"Granate", 0x800000}, {"Rojo", 0xff0000},
    {"Púrpura", 0x800080},     {"Fucsia", 0xff00ff},  {"Verde", 0x008000},
    {"Lima", 0x00ff00},        {"Oliva", 0x808000},   {"Amarillo", 0xffff00},
    {"Azul marino", 0x000080}, {"Azul", 0x0000ff},    {"Verde azulado", 0x008080},
    {"Aguamarina", 0x00ffff},
};

}  // namespace

QIcon ColourSwatch(const QColor& colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Goes through QColor because the table's values carry no alpha byte, while rgb() returns one set
// to opaque on both sides. Transparency is thus ignored in the match.
QString ColourName(const QColor& colour) {
    for (const auto& [name, rgb] : kHtmlColours)
        if (QColor(rgb).rgb() == colour.rgb()) return QString::fromUtf8(name);
    return colour.name();
}

TColourCombo::TColourCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    for (const auto& [name, rgb] : kHtmlColours) {
        const QColor colour(rgb);
        addItem(ColourSwatch(colour), QString::fromUtf8(name), colour);
    }
    // A combo selects the first item added to it, here "Negro", so white has to be chosen
    // explicitly.
    SetColour(Qt::white);
}

QColor TColourCombo::Colour() const {
    const QVariant data = currentData();
    return data.isValid() ? data.value<QColor>() : QColor(Qt::white);
}

void TColourCombo::SetColour(const QColor& colour) {
    const QColor wanted = colour.isValid() ? colour : QColor(Qt::white);
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).value<QColor>().rgb() == wanted.rgb()) {
            setCurrentIndex(i);
            return;
        }
    }
    // The new item stays in the list, so setting the same colour again finds it in the loop above
    // and adds no second one.
    addItem(ColourSwatch(wanted), wanted.name(), wanted);
    setCurrentIndex(count() - 1);
}

// Red goes in the lowest byte: (255, 128, 0) gives 255 + 128 * 256 = 33023, or 0x000080FF. Alpha
// is dropped.
int ColourToInt(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// The masks drop whatever lies above the low 24 bits, so a negative number also yields a valid
// colour: -1 reads as white.
QColor ColourFromInt(qint64 value) {
    return QColor(static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>((value >> 16) & 0xff));
}

// --- TCurrencyEdit

TCurrencyEdit::TCurrencyEdit(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(4);
    // The default range, 0 to 99.99, would clamp larger amounts and refuse negative ones.
    setRange(-1e15, 1e15);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignRight);
}

void TCurrencyEdit::SetDisplayFormat(const QString& mask) {
    m_mask = mask;
    // Rewrites the text at once; otherwise the new mask would show when the value next changed.
    lineEdit()->setText(textFromValue(value()));
}

QString TCurrencyEdit::textFromValue(double value) const {
    if (m_mask.isEmpty()) return QString::fromStdString(FormatAmount(value));
    return FormatWithMask(value, m_mask);
}

// Example: "-1.234,50" loses its point and leaves the digits "1234.50" with the sign kept apart. A
// minus counts only ahead of the digits, so "0001-00000123" reads as one number, 100000123. Other
// characters, such as a mask's "%", are skipped.
double TCurrencyEdit::valueFromText(const QString& text) const {
    // The Spanish display: "." groups and "," is the decimal point. A mask
    // without decimals (receipt numbers) reads every digit.
    QString digits;
    bool negative = false;
    for (QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        } else if (c == ',') {
            digits += '.';
        } else if (c == '-' && digits.isEmpty()) {
            negative = true;
        }
    }
    const double v = ParseDecimalDigits(digits.toStdString());
    return negative ? -v : v;
}

// Masks put in characters that QDoubleSpinBox's own check would reject, so every text is accepted
// and valueFromText picks out what it can use.
QValidator::State TCurrencyEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

}  // namespace client
