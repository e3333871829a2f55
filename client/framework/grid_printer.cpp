#include "client/framework/grid_printer.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

namespace client {

namespace {

constexpr int kMeasuredRows = 200;  // rows sampled to size the columns

}  // namespace

TGridPrinter::TGridPrinter(const QAbstractItemModel& model, OutputColumns columns)
    : m_model(model), m_columns(std::move(columns)) {}

QString TGridPrinter::cellText(int row, const OutputColumn& column) const {
    if (column.kind == TFieldKind::Password) return QString::fromLatin1(kSecretPlaceholder);
    if (column.kind == TFieldKind::Picture) return {};
    const QString text = m_model.data(m_model.index(row, column.column)).toString();
    return column.kind == TFieldKind::Memo ? text.section(QLatin1Char('\n'), 0, 0) : text;
}

int TGridPrinter::Print(QPrinter& printer) const {
    printer.setDocName(DocumentCaption);
    QPainter painter;
    if (!painter.begin(&printer)) return 0;

    std::vector<int> rows = SelectedRows;
    if (rows.empty())
        for (int r = 0; r < m_model.rowCount(); ++r) rows.push_back(r);

    QFont body(QStringLiteral("DejaVu Sans"), 8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSize(14);
    title.setBold(true);

    const QRect page = painter.viewport();
    painter.setFont(body);
    const QFontMetrics metrics = painter.fontMetrics();
    const int pad = metrics.averageCharWidth();
    const int rowHeight = metrics.height() + pad / 2;

    // Column widths: the widest of caption and sampled cells, shared out in
    // proportion when they pass the page.
    std::vector<double> widths;
    double total = 0;
    for (const OutputColumn& c : m_columns) {
        int w = QFontMetrics(bold, &printer).horizontalAdvance(c.caption);
        for (size_t i = 0; i < rows.size() && i < kMeasuredRows; ++i)
            w = std::max(w, metrics.horizontalAdvance(cellText(rows[i], c)));
        widths.push_back(w + 3.0 * pad);  // a spare character against rounding
        total += widths.back();
    }
    if (total > page.width())
        for (double& w : widths) w = w * page.width() / total;

    int pages = 1;
    int y = 0;
    auto drawRow = [&](const std::vector<QString>& texts, bool header) {
        double x = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const QRectF cell(x + pad, y, widths[i] - 2.0 * pad, rowHeight);
            const QFontMetrics fm = painter.fontMetrics();
            painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                             fm.elidedText(texts[i], Qt::ElideRight, int(cell.width())));
            x += widths[i];
        }
        y += rowHeight;
        if (header) painter.drawLine(0, y - 1, int(x), y - 1);
    };
    std::vector<QString> captions;
    for (const OutputColumn& c : m_columns) captions.push_back(c.caption);
    auto startPage = [&](bool first) {
        y = 0;
        if (first) {
            painter.setFont(title);
            const int h = painter.fontMetrics().height();
            painter.drawText(QRect(0, 0, page.width(), h), Qt::AlignLeft, ReportTitle);
            y = h + rowHeight;
        }
        painter.setFont(bold);
        drawRow(captions, true);
        painter.setFont(body);
    };
    auto footer = [&] {
        painter.setFont(body);
        painter.drawText(QRect(0, page.height() - rowHeight, page.width(), rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Página %1").arg(pages));
    };

    startPage(true);
    for (int row : rows) {
        if (y + 2 * rowHeight > page.height()) {
            footer();
            printer.newPage();
            ++pages;
            startPage(false);
        }
        std::vector<QString> texts;
        for (const OutputColumn& c : m_columns) texts.push_back(cellText(row, c));
        drawRow(texts, false);
    }
    footer();
    painter.end();
    return pages;
}

int TGridPrinter::PrintToPdf(const QString& fileName) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    return Print(printer);
}

QPrintPreviewDialog* TGridPrinter::PreviewWindow(std::shared_ptr<const TGridPrinter> printer,
                                                 const QString& windowCaption) {
    auto paper = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto* window = new QPrintPreviewDialog(paper.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Presentación Preliminar - ") + windowCaption);
    // The connection keeps the printer and the paper as long as the window.
    QObject::connect(window, &QPrintPreviewDialog::paintRequested, window,
                     [printer, paper](QPrinter* p) { printer->Print(*p); });
    QObject::connect(&printer->m_model, &QObject::destroyed, window, &QWidget::close);
    // Its close button only hides a dialog; the window goes with it.
    QObject::connect(window, &QDialog::finished, window, &QWidget::close);
    return window;
}

void TGridPrinter::Preview(QWidget* parent, const QString& windowCaption) const {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Presentación Preliminar - ") + windowCaption);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                     [this](QPrinter* p) { Print(*p); });
    dialog.exec();
}

}  // namespace client
