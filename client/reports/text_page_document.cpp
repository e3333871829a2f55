#include "client/reports/text_page_document.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <tuple>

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
    QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    base.setStyleHint(QFont::Monospace);
    base.setPixelSize(std::max(1, int(lineHeight * 0.72)));
    painter.save();
    painter.setPen(QPen(Qt::black, std::max(1.0, lineHeight / 20)));
    for (const Rule& r : page.rules) {
        const double y = area.top() + (r.line - 0.5) * lineHeight;
        painter.drawLine(QPointF(area.left() + r.fromColumn * cell, y),
                         QPointF(area.left() + (r.toColumn + 1) * cell, y));
    }
    // One font per style, scaled so that a character takes one cell.
    struct Style {
        bool ready = false;
        QFont font;
        QRawFont raw;
        double advance = 1;
        double scale = 1;
    };
    std::array<Style, 8> styles;
    auto styleOf = [&](uint8_t bits) -> const Style& {
        Style& s = styles[bits & 7];
        if (s.ready) return s;
        s.font = base;
        s.font.setBold(bits & text_style::kBold);
        s.font.setItalic(bits & text_style::kItalic);
        if (!(bits & text_style::kCompressed))
            s.font.setPixelSize(std::max(1, int(base.pixelSize() * kTallerText)));
        const QFontMetricsF metrics(s.font, painter.device());
        s.advance = std::max(0.01, metrics.horizontalAdvance(QLatin1Char('M')));
        s.scale = cell / s.advance;
        s.raw = QRawFont::fromFont(s.font);
        s.ready = true;
        return s;
    };
    // The texts of a line in one style become one run padded with blanks
    // (the font is fixed-pitch), so a page takes few text items.
    std::vector<const Text*> order;
    order.reserve(page.texts.size());
    for (const Text& t : page.texts) order.push_back(&t);
    std::sort(order.begin(), order.end(), [](const Text* a, const Text* b) {
        return std::tie(a->line, a->style, a->column) < std::tie(b->line, b->style, b->column);
    });
    const QTransform original = painter.transform();
    auto draw = [&](int line, uint8_t bits, int column, const QString& run) {
        const Style& s = styleOf(bits);
        painter.setFont(s.font);
        // The baseline a little above the bottom of the line.
        QTransform at = original;
        at.translate(area.left() + column * cell,
                     area.top() + line * lineHeight - lineHeight * 0.22);
        at.scale(s.scale, 1.0);
        painter.setTransform(at);
        // A fixed-pitch run needs no shaping: its glyphs go one a cell.
        const QList<quint32> glyphs =
            s.raw.isValid() ? s.raw.glyphIndexesForString(run) : QList<quint32>();
        if (glyphs.size() != run.size() || glyphs.contains(0u)) {
            painter.drawText(QPointF(0, 0), run);
            return;
        }
        // Blanks take their cells without a glyph.
        QList<quint32> shown;
        QList<QPointF> positions;
        shown.reserve(glyphs.size());
        positions.reserve(glyphs.size());
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            if (run.at(g) == QLatin1Char(' ')) continue;
            shown.push_back(glyphs[g]);
            positions.push_back(QPointF(double(g) * s.advance, 0));
        }
        if (shown.isEmpty()) return;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(s.raw);
        glyphRun.setGlyphIndexes(shown);
        glyphRun.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    };
    for (size_t i = 0; i < order.size();) {
        const Text& first = *order[i];
        QString run = first.text;
        int end = first.column + int(run.size());
        size_t k = i + 1;
        for (; k < order.size() && order[k]->line == first.line && order[k]->style == first.style &&
               order[k]->column >= end;
             ++k) {
            run += QString(order[k]->column - end, QLatin1Char(' ')) + order[k]->text;
            end = order[k]->column + int(order[k]->text.size());
        }
        draw(first.line, first.style, first.column, run);
        i = k;
    }
    painter.setTransform(original);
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
