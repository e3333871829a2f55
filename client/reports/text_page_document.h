#pragma once
// TTextPageDocument: a printed report laid out like a text printer's page:
// texts and horizontal rules placed by line (from 1 at the top) and column
// (from 0 at the left margin) in character cells, kColumns compressed
// columns across and kLines lines down a page. A text is plain, bold,
// italic or compressed (any mix); every text takes one cell per character
// (the page runs at the compressed pitch), text that is not compressed is
// a little taller. The same pages are painted on a printer,
// in the print preview and into a PDF.
//
// The document keeps a current page: texts and rules go there; adding a
// page makes the new one current. Main thread (painting); building it is
// plain data.

#include <QString>
#include <cstdint>
#include <vector>

class QPainter;
class QPrinter;
class QRectF;
class QWidget;

namespace client::reports {

namespace text_style {
inline constexpr uint8_t kPlain = 0;
inline constexpr uint8_t kBold = 1;
inline constexpr uint8_t kItalic = 2;
inline constexpr uint8_t kCompressed = 4;
}  // namespace text_style

class TTextPageDocument {
  public:
    static constexpr int kColumns = 136;
    static constexpr int kLines = 60;

    struct Text {
        int column = 0;
        int line = 1;
        QString text;
        uint8_t style = text_style::kPlain;
    };
    struct Rule {
        int line = 1;
        int fromColumn = 0;
        int toColumn = 0;
    };
    struct Page {
        std::vector<Text> texts;
        std::vector<Rule> rules;
    };

    TTextPageDocument() { Clear(); }

    // Drops every page and opens an empty first one.
    void Clear();
    // Adds a page at the end and makes it current; its index (from 0).
    int AddPage();
    void SetCurrentPage(int index);
    int CurrentPage() const { return m_current; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    const Page& PageAt(int index) const { return m_pages.at(static_cast<size_t>(index)); }

    void AddText(int column, int line, const QString& text, uint8_t style);
    // A rule from one column to another (both included) through the middle
    // of the line.
    void AddRule(int line, int fromColumn, int toColumn);

    // Paints one page into the rectangle (device units).
    void PaintPage(QPainter& painter, const QRectF& area, int index) const;
    // Every page on the printer (A4, portrait); the page count.
    int Print(QPrinter& printer) const;
    // The same pages in a PDF; the page count (0 when it could not be written).
    int PrintToPdf(const QString& fileName) const;
    // The print preview, from which the user prints; modal.
    void Preview(QWidget* parent, const QString& caption) const;

  private:
    std::vector<Page> m_pages;
    int m_current = 0;
};

}  // namespace client::reports
