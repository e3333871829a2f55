/*
 * Frames the focused control in the highlight colour, by way of a proxy style set over the whole
 * application. Both draw overrides let the base style paint first, then work out a rectangle and
 * hand it to mark(), so the frame lies on top of the finished control. Disabled or unfocused
 * controls get none.
 */
#include "client/framework/focus_marks.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace client {

namespace {

class TFocusMarkStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (!(option->state & State_HasFocus) || !(option->state & State_Enabled)) return;
        // A base style may come back here for parts such as CE_PushButtonLabel; those fall to
        // default, so the frame is drawn once.
        switch (element) {
            case CE_PushButton:
                mark(painter, option, option->rect.adjusted(3, 3, -3, -3));
                break;
            case CE_CheckBox:
                mark(painter, option,
                     boxMark(SE_CheckBoxIndicator, SE_CheckBoxFocusRect, option, widget));
                break;
            case CE_RadioButton:
                mark(painter, option,
                     boxMark(SE_RadioButtonIndicator, SE_RadioButtonFocusRect, option, widget));
                break;
            default:
                break;
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && (option->state & State_HasFocus) &&
            (option->state & State_Enabled))
            mark(painter, option, option->rect.adjusted(2, 2, -2, -2));
    }

  private:
    // The box and its caption, with a little room, inside the control.
    QRect boxMark(SubElement indicator, SubElement caption, const QStyleOption* option,
                  const QWidget* widget) const {
        const QRect both = subElementRect(indicator, option, widget)
                               .united(subElementRect(caption, option, widget))
                               .adjusted(-2, -1, 2, 1);
        // Kept a pixel short at the right and bottom, because the stroke is centred on the outline
        // and needs room there.
        return both.intersected(option->rect.adjusted(0, 0, -1, -1));
    }

    static void mark(QPainter* painter, const QStyleOption* option, const QRect& rect) {
        // A button under 7 pixels wide has nothing left after the inset of 3 a side.
        if (!rect.isValid()) return;
        // The painter belongs to the caller, so its pen, brush and hints must come back unchanged.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }
};

}  // namespace

void ShowFocusMarks() {
    static QPointer<QStyle> installed;
    // QApplication owns the style and deletes it when another replaces it; the QPointer then reads
    // null and a later call installs a new one.
    if (!qApp || (installed && QApplication::style() == installed)) return;
    installed = new TFocusMarkStyle();
    QApplication::setStyle(installed);
}

}  // namespace client
