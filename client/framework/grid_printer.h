#pragma once
// TGridPrinter: prints the rows of a grid's model as a table document painted
// on a QPrinter (a PDF file in tests) and shows its preview in a
// QPrintPreviewDialog. The title heads the first page; the column captions
// head every page; pages are numbered at the foot. Cells show the model's
// display text; password columns show the secret placeholder, never the
// value; a flag prints "Sí" or "No". Each column is as wide as its caption
// and content; when they pass the page, texts and captions wrap between
// their words (FitPrintColumns) while dates, times, numbers and flags keep
// their whole width, and a row is as tall as its tallest cell. A portrait
// page that cannot hold the columns' least widths turns to landscape; one
// that still cannot is drawn smaller as a whole, so nothing is cut.
//
// The model is not owned and must outlive the printer's use. Main thread
// only (it paints with fonts of the GUI).

#include <QString>
#include <memory>
#include <vector>

#include "client/framework/grid_output.h"

class QAbstractItemModel;
class QFont;
class QFontMetrics;
class QPaintDevice;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace client {

// A printed column's widths (device units, without padding): natural fits
// the caption and every cell on one line; minimum is what it may shrink to
// (a caption's or a text's longest word, a date's or number's whole text).
struct PrintColumnMeasure {
    int natural = 0;
    int minimum = 0;
};
PrintColumnMeasure MeasurePrintColumn(const OutputColumn& column, const std::vector<QString>& cells,
                                      const QFontMetrics& body, const QFontMetrics& bold);
// The columns' widths on a page (padding added to each): natural when they
// fit; else each its minimum plus a share of the rest in proportion to
// what it misses; else (the page is too narrow) each its minimum.
std::vector<double> FitPrintColumns(const std::vector<PrintColumnMeasure>& columns,
                                    double pageWidth, double padding);
// The width the columns need at least, padding included.
double MinimumPrintWidth(const std::vector<PrintColumnMeasure>& columns, double padding);
// Lines the text takes at that width (word wrap, a word longer than the
// width broken), at least 1.
int WrappedLineCount(const QString& text, const QFont& font, QPaintDevice* device, double width);

class TGridPrinter {
  public:
    TGridPrinter(const QAbstractItemModel& model, OutputColumns columns);

    QString ReportTitle = QStringLiteral("Listado");
    QString DocumentCaption = QStringLiteral("Impresion");
    // Rows of the model to print, in order; empty: every row.
    std::vector<int> SelectedRows;

    // Paints the document on the printer's page as it is set (a page too
    // narrow for the columns is drawn smaller as a whole); returns the
    // number of pages (0 when the printer could not be opened).
    int Print(QPrinter& printer) const;
    // The page a new document starts on: landscape when the columns' least
    // widths do not fit a portrait page. The user's later choice stands.
    void ChooseOrientation(QPrinter& printer) const;
    // Writes the document as a PDF file; the page count (0 on failure).
    int PrintToPdf(const QString& fileName) const;
    // Shows the preview, caption "Presentación Preliminar - " + windowCaption.
    void Preview(QWidget* parent, const QString& windowCaption) const;
    // The same preview as a window of its own, not yet shown (it keeps the
    // printer and frees itself when closed; it closes when the model goes).
    static QPrintPreviewDialog* PreviewWindow(std::shared_ptr<const TGridPrinter> printer,
                                              const QString& windowCaption);

  private:
    QString cellText(int row, const OutputColumn& column) const;
    // The rows to print, and the columns measured with the printer's fonts.
    std::vector<int> printedRows() const;
    std::vector<PrintColumnMeasure> measure(const std::vector<int>& rows,
                                            const QFontMetrics& metrics,
                                            const QFontMetrics& boldMetrics) const;

    const QAbstractItemModel& m_model;
    OutputColumns m_columns;
};

}  // namespace client
