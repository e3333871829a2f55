#pragma once
// Frame controls for the field kinds that Qt has no widget for: a radio
// group whose items carry stored values, a picture box that keeps the
// picture it shows (and hands it out as JPEG), a colour combo of the HTML 4
// colour names, and a currency editor that shows its value through a
// display mask ("0.00 %;-0.00 %", "0000-00000000", the session's currency
// mask). The framework finds them by class when it fills, clears, enables
// and reads a frame.
//
// Colours travel as integers in blue-green-red order (0x00BBGGRR), the
// order the system's stored colours use.
//
// Main thread only; controls are owned by their frame.

#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QVariant>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace client {

class TRadioGroup final : public QGroupBox {
    Q_OBJECT

  public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // An item with its stored value; without one the item's index is stored.
    void AddItem(const QString& caption, const QVariant& value = {});
    int ItemCount() const { return static_cast<int>(m_buttons.size()); }
    // -1 while no item is chosen.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The chosen item's stored value; DefaultValue while none is chosen.
    QVariant Value() const;
    // Chooses the item whose stored value reads the same (trimmed text);
    // none when no item has it.
    void SetValue(const QVariant& value);
    QVariant DefaultValue;

    // Read-only: the items show but take no clicks or keys.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
    std::vector<QVariant> m_values;
    bool m_readOnly = false;
};

// A picture shown scaled into the control. Its context menu loads a picture
// from a file ("Cargar...", action PictureLoad) or clears it ("Borrar",
// PictureClear); both are off while the box is read-only.
class TPictureBox final : public QLabel {
    Q_OBJECT

  public:
    explicit TPictureBox(QWidget* parent = nullptr);

    // Loads an encoded picture (JPEG, PNG, BMP...); false when it does not
    // read, and the box is then empty.
    bool LoadPicture(const QByteArray& encoded);
    void SetPicture(const QImage& image);
    void ClearPicture();
    bool HasPicture() const { return !m_image.isNull(); }
    const QImage& Picture() const { return m_image; }
    // The picture as JPEG: the loaded bytes unchanged when they were JPEG,
    // else the picture compressed; empty without a picture.
    QByteArray JpegBytes() const;
    // False when the file does not read as a picture (the box is then empty).
    bool LoadFromFile(const QString& path);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }

  signals:
    // The user loaded or cleared the picture.
    void changed();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showScaled();

    QImage m_image;
    QByteArray m_jpeg;  // the loaded JPEG bytes, when the source was JPEG
    QAction* m_load;
    QAction* m_clear;
    bool m_readOnly = false;
};

// The HTML 4 colours by name; white until another is chosen.
class TColourCombo final : public QComboBox {
    Q_OBJECT

  public:
    explicit TColourCombo(QWidget* parent = nullptr);

    QColor Colour() const;
    // A colour outside the named ones gets an item of its own (#rrggbb).
    void SetColour(const QColor& colour);
};

// 0x00BBGGRR <-> colour.
int ColourToInt(const QColor& colour);
QColor ColourFromInt(qint64 value);
// A colour as the colour combos name it: its Spanish name among the HTML
// ones, else #rrggbb; and a small square painted with it.
QString ColourName(const QColor& colour);
QIcon ColourSwatch(const QColor& colour);

class TCurrencyEdit final : public QDoubleSpinBox {
    Q_OBJECT

  public:
    explicit TCurrencyEdit(QWidget* parent = nullptr);

    // The display mask (see number_mask.h); empty shows the amount plainly.
    void SetDisplayFormat(const QString& mask);
    const QString& DisplayFormat() const { return m_mask; }

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

  private:
    QString m_mask;
};

}  // namespace client
