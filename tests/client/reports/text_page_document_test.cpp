// The printed report's pages as a reader sees them. A report of three
// employees with accents in their names, sectors and notes (summary page,
// day rows with plain, bold and italic punches, Sunday rules, observations)
// is printed to PDF on A4 upright and across, and poppler's pdftoppm renders
// every page; the same pages painted by the test one character per cell
// with QPainter::drawText (kColumns cells across, kLines lines down, each
// character alone in its cell) are rendered likewise, and the two must
// match pixel for pixel within a tight tolerance. The PDF keeps its text
// compact: one text object per style on a page, glyph offsets in whole
// units, pages deflated at the fastest level. And the report's fixed-width
// texts of times and days.

#include "client/reports/text_page_document.h"

#include <zlib.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <thread>

#include "client/framework/client_helpers.h"
#include "client/reports/attendance_print.h"
#include "client/reports/attendance_rows.h"
#include "platform/deflate_level.h"
#include "tests/client/reports/attendance_day_table.h"

using namespace client;
using namespace client::reports;

namespace {

std::string latin1(const char* utf8) {
    return QString::fromUtf8(utf8).toLatin1().toStdString();
}

// Day rows from a first day: two bands of punches on weekdays, a punch
// typed by hand (bold) or added (italic) here and there, an absence on
// some days.
protocol::MemTable dayRows(const QDate& first, int days, int seed) {
    protocol::MemTable t = client::testing::AttendanceDayTable(0);
    auto minutes = [](int m) { return protocol::DateTime::fromMilliseconds(int64_t(m) * 60'000); };
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        t.append();
        t.setDateTime(t.fieldIndex("DAY_DATE"), ToWireDate(day));
        if (day.dayOfWeek() > 5 || (d + seed) % 9 == 0) {
            t.setString(t.fieldIndex("MISSES"), day.dayOfWeek() > 5 ? "NO" : "SI");
            continue;
        }
        const int late = (d * 7 + seed) % 13;
        const int punches[] = {478 + late, 721, 779, 1023 - late};
        const char* fields[] = {"ENT_1", "EXIT_1", "ENT_2", "EXIT_2"};
        const char* letters[] = {"ENTT_1", "EXITT_1", "ENTT_2", "EXITT_2"};
        for (int k = 0; k < 4; ++k) {
            t.setDateTime(t.fieldIndex(fields[k]), minutes(punches[k]));
            const int mark = (d + k + seed) % 7;
            t.setString(t.fieldIndex(letters[k]), mark == 0 ? "M" : mark == 1 ? "A" : "R");
        }
        t.setDateTime(t.fieldIndex("TOTAL"), minutes(480 - late));
        if (late > 2) t.setDateTime(t.fieldIndex("TOTAL_POSENTHORA"), minutes(late));
        t.setDateTime(t.fieldIndex("TOTAL_TOTAL"), minutes(486 - 2 * late));
        t.setString(t.fieldIndex("MISSES"), "NO");
    }
    return t;
}

protocol::MemTable notes(const QDate& day, int count) {
    protocol::MemTable t;
    t.addFieldDef({"OBSERVATION_DATE", protocol::FieldType::Date, 0});
    t.addFieldDef({"EMPLOYEE_OBSERVATIONS_KIND_DESC", protocol::FieldType::String, 50});
    t.addFieldDef({"OBSERVATION", protocol::FieldType::Memo, 0});
    t.open();
    const char* texts[] = {"Avisó por teléfono que llegaría tarde", "Trámite en la Municipalidad",
                           "Reunión con el señor Ibáñez", "Capacitación ¿asistió? ¡Sí!"};
    for (int i = 0; i < count; ++i) {
        t.append();
        t.setDateTime(0, ToWireDate(day.addDays(i)));
        t.setString(1, latin1(i % 2 ? "Licencia médica" : "Aviso"));
        t.setString(2, latin1(texts[i % 4]));
    }
    return t;
}

void preparePrinter(QPrinter& printer, QPageLayout::Orientation orientation, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

// The document's pages as laid out, one character a cell: the fixed-pitch
// font of the page's size (bold, italic, a little taller unless
// compressed) squeezed so that its width takes a cell, the baseline a
// little above the bottom of the line, rules through the middle of theirs.
bool paintOneCharacterACell(const TTextPageDocument& doc, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double cell = double(paint.width()) / TTextPageDocument::kColumns;
    const double lineHeight = double(paint.height()) / TTextPageDocument::kLines;
    for (int p = 0; p < doc.PageCount(); ++p) {
        if (p > 0 && !printer.newPage()) return false;
        painter.save();
        painter.setPen(QPen(Qt::black, std::max(1.0, lineHeight / 20)));
        for (const auto& r : doc.PageAt(p).rules) {
            const double y = (r.line - 0.5) * lineHeight;
            painter.drawLine(QPointF(r.fromColumn * cell, y), QPointF((r.toColumn + 1) * cell, y));
        }
        for (const auto& t : doc.PageAt(p).texts) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setStyleHint(QFont::Monospace);
            const int size = std::max(1, int(lineHeight * 0.72));
            font.setPixelSize(t.style & text_style::kCompressed ? size
                                                                : std::max(1, int(size * 1.15)));
            font.setBold(t.style & text_style::kBold);
            font.setItalic(t.style & text_style::kItalic);
            const double advance =
                QFontMetricsF(font, &printer).horizontalAdvance(QLatin1Char('M'));
            painter.setFont(font);
            for (qsizetype i = 0; i < t.text.size(); ++i) {
                if (t.text.at(i) == QLatin1Char(' ')) continue;
                QTransform at;
                at.translate((t.column + double(i)) * cell, (t.line - 0.22) * lineHeight);
                at.scale(cell / advance, 1.0);
                painter.setTransform(at);
                painter.drawText(QPointF(0, 0), QString(t.text.at(i)));
            }
        }
        painter.restore();
    }
    return painter.end();
}

// The pages of a PDF as grey pictures at 100 dpi; none when pdftoppm is
// missing or fails.
QList<QImage> renderPages(const QString& pdf) {
    const QString prefix = pdf + QStringLiteral("-page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
             QStringLiteral("-png"), pdf, prefix});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    QList<QImage> pages;
    const QFileInfo info(prefix);
    const QStringList files =
        QDir(info.path())
            .entryList({info.fileName() + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        pages.push_back(QImage(info.path() + QLatin1Char('/') + file)
                            .convertToFormat(QImage::Format_Grayscale8));
    return pages;
}

struct Difference {
    int pixels = 0;   // pixels whose grey differs by more than the tolerance
    int largest = 0;  // the largest difference of grey
};

Difference compare(const QImage& a, const QImage& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::abs(int(ra[x]) - int(rb[x]));
            d.largest = std::max(d.largest, delta);
            if (delta > tolerance) ++d.pixels;
        }
    }
    return d;
}

int darkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) dark += row[x] < 128;
    }
    return dark;
}

// The page content streams of a PDF written by Qt (flate-compressed), in
// page order.
// The page streams of a PDF, inflated; levels (when given) gets the level
// field of each one's zlib header (0 for the fastest level, 2 for the
// default).
QList<QByteArray> pageStreams(const QString& pdf, std::set<int>* levels = nullptr) {
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    QList<QByteArray> streams;
    qsizetype at = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const qsizetype start = data.indexOf("stream\n", at);
        if (start < 0) break;
        const qsizetype end = data.indexOf("endstream", start);
        if (end < 0) break;
        const qsizetype object = data.lastIndexOf(" obj", start);
        const bool flate = data.mid(object, start - object).contains("/FlateDecode");
        QByteArray packed = data.mid(start + 7, end - start - 7);
        at = end + 9;
        if (!flate) continue;
        // qUncompress takes the expected size first; it grows past a guess.
        const quint32 guess = quint32(packed.size()) * 16 + 1024;
        packed.prepend(char(guess & 0xff)).prepend(char((guess >> 8) & 0xff));
        packed.prepend(char((guess >> 16) & 0xff)).prepend(char(guess >> 24));
        const QByteArray text = qUncompress(packed);
        if (!text.contains("\nBT\n") || !text.contains(" Tj\n")) continue;
        streams.push_back(text);
        if (levels) levels->insert(packed.size() > 5 ? (uint8_t(packed[5]) >> 6) : -1);
    }
    return streams;
}

// The level field of the zlib header of a stream this thread deflates,
// asked for at a level.
int deflatedLevelField(int level) {
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) return -1;
    unsigned char in[] = "glyphs", out[64];
    stream.next_in = in;
    stream.avail_in = sizeof in;
    stream.next_out = out;
    stream.avail_out = sizeof out;
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out[1] >> 6 : -1;
}

}  // namespace

class TextPageDocumentTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    protocol::MemTable m_days[3];
    protocol::MemTable m_notes;

    TTextPageDocument report() {
        const QDate first(2025, 6, 1);
        for (int i = 0; i < 3; ++i) m_days[i] = dayRows(first, 35, i);
        m_notes = notes(first.addDays(3), 6);
        const std::vector<TAttendanceEmployee> employees = {
            {QStringLiteral("José Núñez Peña"), QStringLiteral("101"), QStringLiteral("Producción"),
             QStringLiteral("Mañana"), false, false, &m_days[0], &m_notes},
            {QStringLiteral("María Ángeles Ibáñez"), QStringLiteral("102"),
             QStringLiteral("Administración"), QStringLiteral("Jornada"), true, false, &m_days[1],
             nullptr},
            {QStringLiteral("Iñaki Güemes Oñate"), QStringLiteral("103"),
             QStringLiteral("Depósito"), QStringLiteral("Tarde"), false, true, &m_days[2], nullptr},
        };
        return BuildAttendanceDocument(employees, {first, first.addDays(34), 0}, true);
    }

  private slots:
    void pagesLookAsOneCharacterACell_data() {
        QTest::addColumn<int>("orientation");
        QTest::newRow("upright") << int(QPageLayout::Portrait);
        QTest::newRow("across") << int(QPageLayout::Landscape);
    }
    void pagesLookAsOneCharacterACell() {
        QFETCH(int, orientation);
        const TTextPageDocument doc = report();
        QVERIFY(doc.PageCount() >= 6);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QString printed = m_files.filePath(name + QStringLiteral("-printed.pdf"));
        const QString expected = m_files.filePath(name + QStringLiteral("-expected.pdf"));
        {
            QPrinter printer(QPrinter::HighResolution);
            preparePrinter(printer, QPageLayout::Orientation(orientation), printed);
            QCOMPARE(doc.Print(printer), doc.PageCount());
        }
        {
            QPrinter printer(QPrinter::HighResolution);
            preparePrinter(printer, QPageLayout::Orientation(orientation), expected);
            QVERIFY(paintOneCharacterACell(doc, printer));
        }
        const QList<QImage> pages = renderPages(printed);
        if (pages.isEmpty()) QSKIP("pdftoppm is not installed");
        const QList<QImage> wanted = renderPages(expected);
        QCOMPARE(pages.size(), doc.PageCount());
        QCOMPARE(wanted.size(), doc.PageCount());
        for (int p = 0; p < doc.PageCount(); ++p) {
            QCOMPARE(pages[p].size(), wanted[p].size());
            // Every page carries its text: the comparison is not of blanks.
            QVERIFY(darkPixels(wanted[p]) > 300);
            // A glyph out of its cell, in another style or missing differs
            // by hundreds of pixels at full contrast.
            const Difference d = compare(pages[p], wanted[p], 16);
            QVERIFY2(d.pixels <= 4,
                     qPrintable(QStringLiteral("page %1: %2 pixels differ, by %3 at most")
                                    .arg(p + 1)
                                    .arg(d.pixels)
                                    .arg(d.largest)));
        }
    }

    void pdfHoldsOneTextObjectPerStyleOfAPage() {
        const TTextPageDocument doc = report();
        const QString file = m_files.filePath(QStringLiteral("compact.pdf"));
        QCOMPARE(doc.PrintToPdf(file), doc.PageCount());
        std::set<int> levels;
        const QList<QByteArray> streams = pageStreams(file, &levels);
        QCOMPARE(streams.size(), doc.PageCount());
        // Deflated at the fastest level.
        QCOMPARE(levels, std::set<int>{0});
        static const QRegularExpression glyph(QStringLiteral("^(\\S+) (\\S+) Td <[0-9A-F]+> Tj$"),
                                              QRegularExpression::MultilineOption);
        for (int p = 0; p < doc.PageCount(); ++p) {
            std::set<uint8_t> styles;
            qsizetype characters = 0;
            for (const auto& t : doc.PageAt(p).texts) {
                styles.insert(t.style);
                characters += t.text.size() - t.text.count(QLatin1Char(' '));
            }
            QCOMPARE(streams[p].count("\nBT\n"), qsizetype(styles.size()));
            // Along a line a glyph's offset is a whole number (a slanted
            // font's offset to the next line is not).
            qsizetype glyphs = 0;
            for (auto it = glyph.globalMatch(QString::fromLatin1(streams[p])); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (m.captured(2) == QLatin1String("0"))
                    QVERIFY2(!m.captured(1).contains(QLatin1Char('.')), qPrintable(m.captured(0)));
                ++glyphs;
            }
            QCOMPARE(glyphs, characters);
        }
    }

    // A level scope changes only the default-level streams of its own thread
    // while it lives.
    void deflateLevelScopeKeepsToItsThread() {
        QCOMPARE(deflatedLevelField(Z_DEFAULT_COMPRESSION), 2);
        {
            const platform::ScopedDeflateLevel fast(Z_BEST_SPEED);
            QCOMPARE(deflatedLevelField(Z_DEFAULT_COMPRESSION), 0);
            QCOMPARE(deflatedLevelField(Z_BEST_COMPRESSION), 3);
            int elsewhere = -1;
            std::thread([&elsewhere] {
                elsewhere = deflatedLevelField(Z_DEFAULT_COMPRESSION);
            }).join();
            QCOMPARE(elsewhere, 2);
        }
        QCOMPARE(deflatedLevelField(Z_DEFAULT_COMPRESSION), 2);
    }

    void timesAndDaysHaveFixedWidths() {
        struct Case {
            int64_t milliseconds;
            const char* clock;
            const char* total;
        };
        const Case cases[] = {
            {0, "00:00", "00:00"},
            {59'999, "00:00", "00:00"},
            {(7 * 60 + 58) * 60'000, "07:58", "07:58"},
            {(23 * 60 + 59) * 60'000, "23:59", "23:59"},
            {24 * 3'600'000, "00:00", "24:00"},
            {(99 * 60 + 59) * 60'000LL, "03:59", "99:59"},
            {(100 * 60 + 5) * 60'000LL, "04:05", "100:05"},
            {(1234 * 60 + 30) * 60'000LL, "10:30", "1234:30"},
        };
        for (const Case& c : cases) {
            QCOMPARE(ClockText(c.milliseconds), QString::fromLatin1(c.clock));
            QCOMPARE(TotalText(c.milliseconds), QString::fromLatin1(c.total));
        }
        struct Day {
            QDate date;
            const char* text;
        };
        const Day days[] = {
            {QDate(2025, 6, 7), "07/06/2025 sáb"},   {QDate(2025, 6, 8), "08/06/2025 dom"},
            {QDate(1999, 12, 31), "31/12/1999 vie"}, {QDate(2000, 1, 3), "03/01/2000 lun"},
            {QDate(9999, 12, 31), "31/12/9999 vie"},
        };
        for (const Day& d : days) {
            QCOMPARE(DayText(d.date), QString::fromUtf8(d.text));
            QCOMPARE(DateText(d.date), QString::fromUtf8(d.text).left(10));
        }
        QCOMPARE(DateText(QDate(812, 3, 4)),
                 QDate(812, 3, 4).toString(QStringLiteral("dd/MM/yyyy")));
        QVERIFY(DayText(QDate()).isEmpty());
        QVERIFY(DateText(QDate()).isEmpty());
    }
};

QTEST_MAIN(TextPageDocumentTest)
#include "text_page_document_test.moc"
