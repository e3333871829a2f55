#include "client/reports/text_page_document.h"

#include <zlib.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRawFont>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>

#include "client/net/nested_loop.h"
#include "platform/deflate_level.h"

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
    // A report's pages are much alike: the new one starts with room for as
    // many texts and rules as the last one holds.
    const size_t texts = m_pages.empty() ? 0 : m_pages.back().texts.size();
    const size_t rules = m_pages.empty() ? 0 : m_pages.back().rules.size();
    m_pages.emplace_back();
    m_pages.back().texts.reserve(texts);
    m_pages.back().rules.reserve(rules);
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

namespace {

// The fonts of a page's styles on one device and page size, each scaled so
// that a character takes one cell. Built once for all the pages painted
// together.
class PageFonts {
  public:
    PageFonts(QPaintDevice* device, const QRectF& area)
        : m_device(device),
          m_cell(area.width() / TTextPageDocument::kColumns),
          m_lineHeight(area.height() / TTextPageDocument::kLines) {
        m_base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_base.setStyleHint(QFont::Monospace);
        m_base.setPixelSize(std::max(1, int(m_lineHeight * 0.72)));
    }

    struct Style {
        QFont font;
        QRawFont raw;
        double advance = 1;  // a character's width, in the font's units
        double scale = 1;    // from the font's width to a cell
        int fine = 1;        // glyph run units per device unit (see below)
        // The glyphs of the Latin-1 characters, looked up once each
        // (kUnknownGlyph until then; 0 when the font lacks the character).
        std::array<quint32, 256> latin1Glyphs;

        // The glyph of each character of the text into `indexes`; false
        // when a character has none (or the font is not usable).
        bool glyphsOf(const QString& text, QVarLengthArray<quint32, 256>& indexes);
    };
    static constexpr quint32 kUnknownGlyph = 0xFFFFFFFFu;

    double cell() const { return m_cell; }
    double lineHeight() const { return m_lineHeight; }

    Style& of(uint8_t bits) {
        std::optional<Style>& slot = m_styles[bits & 7];
        if (slot) return *slot;
        Style s;
        s.latin1Glyphs.fill(kUnknownGlyph);
        s.font = m_base;
        s.font.setBold(bits & text_style::kBold);
        s.font.setItalic(bits & text_style::kItalic);
        if (!(bits & text_style::kCompressed))
            s.font.setPixelSize(std::max(1, int(m_base.pixelSize() * kTallerText)));
        const QFontMetricsF metrics(s.font, m_device);
        s.advance = std::max(0.01, metrics.horizontalAdvance(QLatin1Char('M')));
        s.scale = m_cell / s.advance;
        s.raw = QRawFont::fromFont(s.font);
        // The glyph runs are drawn at a finer scale (with a font as many
        // times larger) where a character's width is a whole number of
        // units: every glyph then sits where the font's own advance puts it,
        // and its offset in a PDF is a short whole number. A width is a
        // whole number of 64ths.
        while (s.fine < 64 && s.advance * s.fine != std::round(s.advance * s.fine)) s.fine *= 2;
        if (s.raw.isValid() && s.fine > 1) s.raw.setPixelSize(s.raw.pixelSize() * s.fine);
        return slot.emplace(std::move(s));
    }

  private:
    QPaintDevice* m_device;
    double m_cell;
    double m_lineHeight;
    QFont m_base;
    std::array<std::optional<Style>, 8> m_styles;
};

bool PageFonts::Style::glyphsOf(const QString& text, QVarLengthArray<quint32, 256>& indexes) {
    const int size = int(text.size());
    indexes.resize(size);
    if (!raw.isValid()) return false;
    for (int i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= latin1Glyphs.size()) {
            int count = size;
            return raw.glyphIndexesForChars(text.constData(), size, indexes.data(), &count) &&
                   count == size && std::find(indexes.begin(), indexes.end(), 0u) == indexes.end();
        }
        quint32& glyph = latin1Glyphs[c];
        if (glyph == kUnknownGlyph) {
            const QChar one(c);
            int count = 1;
            if (!raw.glyphIndexesForChars(&one, 1, &glyph, &count) || count != 1) glyph = 0;
        }
        if (glyph == 0) return false;
        indexes[i] = glyph;
    }
    return true;
}

// Paints a page: its rules as one set of lines, then its texts as one glyph
// run per style, the font set once for all the texts of that style. The
// glyphs go one a cell (the font is fixed-pitch, so they need no shaping);
// blanks take their cells without a glyph. A text with a character the
// font lacks (or outside the basic plane) is laid out by Qt on its own, with
// the font fallback of any text.
void paintPage(QPainter& painter, const QRectF& area, const TTextPageDocument::Page& page,
               PageFonts& fonts) {
    using Text = TTextPageDocument::Text;
    const double cell = fonts.cell();
    const double lineHeight = fonts.lineHeight();
    painter.save();
    painter.setPen(QPen(Qt::black, std::max(1.0, lineHeight / 20)));
    if (!page.rules.empty()) {
        QVarLengthArray<QLineF, 32> lines;
        for (const TTextPageDocument::Rule& r : page.rules) {
            const double y = area.top() + (r.line - 0.5) * lineHeight;
            lines.append(QLineF(area.left() + r.fromColumn * cell, y,
                                area.left() + (r.toColumn + 1) * cell, y));
        }
        painter.drawLines(lines.constData(), int(lines.size()));
    }
    std::array<std::vector<const Text*>, 8> byStyle;
    for (const Text& t : page.texts) byStyle[t.style & 7].push_back(&t);
    const QTransform original = painter.transform();
    // The baseline a little above the bottom of the line.
    auto baseline = [&](int line) { return area.top() + line * lineHeight - lineHeight * 0.22; };
    QVarLengthArray<quint32, 256> indexes;
    for (uint8_t bits = 0; bits < byStyle.size(); ++bits) {
        std::vector<const Text*>& texts = byStyle[bits];
        if (texts.empty()) continue;
        std::stable_sort(texts.begin(), texts.end(), [](const Text* a, const Text* b) {
            return std::tie(a->line, a->column) < std::tie(b->line, b->column);
        });
        PageFonts::Style& s = fonts.of(bits);
        QTransform scaled = original;
        scaled.translate(area.left(), 0);
        scaled.scale(s.scale / s.fine, 1.0 / s.fine);
        painter.setTransform(scaled);
        qsizetype characters = 0;
        for (const Text* t : texts) characters += t->text.size();
        QList<quint32> glyphs;
        QList<QPointF> positions;
        glyphs.reserve(characters);
        positions.reserve(characters);
        std::vector<const Text*> laidOut;
        for (const Text* t : texts) {
            const int size = int(t->text.size());
            if (!s.glyphsOf(t->text, indexes)) {
                laidOut.push_back(t);
                continue;
            }
            const double y = baseline(t->line) * s.fine;
            for (int g = 0; g < size; ++g) {
                if (t->text.at(g) == QLatin1Char(' ')) continue;
                glyphs.push_back(indexes[g]);
                positions.push_back(QPointF(std::round((t->column + g) * s.advance * s.fine), y));
            }
        }
        if (!glyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(s.raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        if (laidOut.empty()) continue;
        painter.setFont(s.font);
        for (const Text* t : laidOut) {
            QTransform at = original;
            at.translate(area.left() + t->column * cell, baseline(t->line));
            at.scale(s.scale, 1.0);
            painter.setTransform(at);
            painter.drawText(QPointF(0, 0), t->text);
        }
    }
    painter.setTransform(original);
    painter.restore();
}

}  // namespace

void TTextPageDocument::PaintPage(QPainter& painter, const QRectF& area, int index) const {
    if (index < 0 || index >= PageCount()) return;
    PageFonts fonts(painter.device(), area);
    paintPage(painter, area, m_pages[size_t(index)], fonts);
}

int TTextPageDocument::Print(QPrinter& printer) const {
    // Qt deflates each page of a PDF (a file, or the job a printer is sent)
    // at zlib's default level; at the fastest level the pages' text (a few
    // glyph codes and offsets over and over) takes about a quarter more
    // bytes and far less time.
    const platform::ScopedDeflateLevel fastPages(Z_BEST_SPEED);
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, paint.width(), paint.height());
    PageFonts fonts(&printer, area);
    for (int i = 0; i < PageCount(); ++i) {
        if (i > 0 && !printer.newPage()) return 0;
        paintPage(painter, area, m_pages[size_t(i)], fonts);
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
    NestedLoop loop;
    dialog.exec();
}

}  // namespace client::reports
