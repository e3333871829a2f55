#include "client/reports/text_page_document.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

namespace client::reports {

namespace {

// The printer runs at its compressed pitch, so every text keeps to its
// cells; text that is not compressed is printed a little taller.
constexpr double kTallerText = 1.15;

void preparePrinter(QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer.setCopyCount(1);
}

}  // namespace

void TTextPageDocument::Clear() {
    m_pages.assign(1, Page{});
    m_current = 0;
}

int TTextPageDocument::AddPage() {
    m_pages.emplace_back();
    m_current = PageCount() - 1;
    return m_current;
}

void TTextPageDocument::SetCurrentPage(int index) {
    if (index >= 0 && index < PageCount()) m_current = index;
}

void TTextPageDocument::AddText(int column, int line, const QString& text, uint8_t style) {
    if (text.isEmpty()) return;
    m_pages[size_t(m_current)].texts.push_back({column, line, text, style});
}

void TTextPageDocument::AddRule(int line, int fromColumn, int toColumn) {
    m_pages[size_t(m_current)].rules.push_back({line, fromColumn, toColumn});
}

void TTextPageDocument::PaintPage(QPainter& painter, const QRectF& area, int index) const {
    if (index < 0 || index >= PageCount()) return;
    const Page& page = m_pages[size_t(index)];
    const double cell = area.width() / kColumns;
    const double lineHeight = area.height() / kLines;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, int(lineHeight * 0.72)));
    painter.save();
    painter.setPen(QPen(Qt::black, std::max(1.0, lineHeight / 20)));
    for (const Rule& r : page.rules) {
        const double y = area.top() + (r.line - 0.5) * lineHeight;
        painter.drawLine(QPointF(area.left() + r.fromColumn * cell, y),
                         QPointF(area.left() + (r.toColumn + 1) * cell, y));
    }
    for (const Text& t : page.texts) {
        QFont f = font;
        f.setBold(t.style & text_style::kBold);
        f.setItalic(t.style & text_style::kItalic);
        if (!(t.style & text_style::kCompressed))
            f.setPixelSize(std::max(1, int(font.pixelSize() * kTallerText)));
        const QFontMetricsF metrics(f, painter.device());
        const double advance = std::max(0.01, metrics.horizontalAdvance(QLatin1Char('M')));
        const double wanted = cell;
        painter.setFont(f);
        painter.save();
        // The baseline a little above the bottom of the line.
        painter.translate(area.left() + t.column * cell,
                          area.top() + t.line * lineHeight - lineHeight * 0.22);
        painter.scale(wanted / advance, 1.0);
        painter.drawText(QPointF(0, 0), t.text);
        painter.restore();
    }
    painter.restore();
}

int TTextPageDocument::Print(QPrinter& printer) const {
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, paint.width(), paint.height());
    for (int i = 0; i < PageCount(); ++i) {
        if (i > 0 && !printer.newPage()) return 0;
        PaintPage(painter, area, i);
    }
    painter.end();
    return PageCount();
}

int TTextPageDocument::PrintToPdf(const QString& fileName) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    preparePrinter(printer);
    const int pages = Print(printer);
    return QFileInfo::exists(fileName) ? pages : 0;
}

void TTextPageDocument::Preview(QWidget* parent, const QString& caption) const {
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Presentación Preliminar - ") + caption);
    dialog.resize(1000, 700);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                     [this](QPrinter* p) { Print(*p); });
    dialog.exec();
}

}  // namespace client::reports
