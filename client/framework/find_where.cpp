/*
 * Builds the SQL condition for one typed text searched over several columns. BuildFindCondition
 * asks ColumnCondition for each field's test, which reads the text according to the field's kind;
 * a field that can't take the text answers with an empty string and drops out. The remaining tests
 * are joined with OR and narrowed by the caller's base condition.
 */
#include "client/framework/find_where.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "protocol/mem_table.h"

namespace client {

namespace {

// The first format that fits wins. Day and month may have one digit, the year needs four:
// "5/3/2024" is 5 March, "5/3/24" is no date.
QDate readDate(const QString& text) {
    for (const char* format : {"d/M/yyyy", "yyyy-M-d", "d-M-yyyy", "d.M.yyyy"}) {
        const QDate date = QDate::fromString(text, QString::fromLatin1(format));
        if (date.isValid()) return date;
    }
    return {};
}

QTime readTime(const QString& text) {
    for (const char* format : {"H:m:s", "H:m"}) {
        const QTime time = QTime::fromString(text, QString::fromLatin1(format));
        if (time.isValid()) return time;
    }
    return {};
}

std::string latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace

std::string SqlQuoted(const QString& text) {
    std::string result = "'";
    for (char c : latin1(text)) {
        result += c;
        // A quote inside the text is doubled so that it doesn't end the literal: O'Brien becomes
        // 'O''Brien'.
        if (c == '\'') result += '\'';
    }
    return result + "'";
}

// When the text doesn't fit the kind, the result is false and isoLiteral keeps what it had.
bool ReadTypedDateTime(const QString& typed, TFieldKind kind, std::string& isoLiteral) {
    const QString text = typed.trimmed();
    if (kind == TFieldKind::Time) {
        const QTime time = readTime(text);
        if (!time.isValid()) return false;
        isoLiteral = latin1(time.toString(QStringLiteral("HH:mm:ss")));
        return true;
    }
    // For a DateTime, "5/3/2024 14:30" splits at the space and ends as 2024-03-05 14:30:00;
    // without a time part, midnight is used.
    const QString datePart = text.section(' ', 0, 0, QString::SectionSkipEmpty);
    const QString timePart = text.section(' ', 1, -1, QString::SectionSkipEmpty);
    const QDate date = readDate(datePart);
    if (!date.isValid()) return false;
    if (kind == TFieldKind::Date) {
        if (!timePart.isEmpty()) return false;
        isoLiteral = latin1(date.toString(QStringLiteral("yyyy-MM-dd")));
        return true;
    }
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        time = readTime(timePart);
        if (!time.isValid()) return false;
    }
    isoLiteral = latin1(QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return true;
}

bool IsSearchableField(const TControlObjectField& field) {
    // Either flag alone excludes the field, unlike Has, which wants all the given bits.
    if (field.Flags & (field_flags::kNoSearch | field_flags::kNeverLoaded)) return false;
    return field.Kind == TFieldKind::Text || IsNumberKind(field.Kind);
}

std::string ColumnCondition(const TControlObjectField& field, const QString& text) {
    const std::string expression = field.ExpressionOf(true);
    switch (field.Kind) {
        case TFieldKind::Text:
            // Upper case on both sides makes the match ignore case: "perez" is searched as
            // '%PEREZ%'.
            return "(UPPER(" + expression + ") LIKE " + SqlQuoted("%" + text.toUpper() + "%") + ")";
        case TFieldKind::Date:
        case TFieldKind::DateTime:
        case TFieldKind::Time: {
            std::string iso;
            if (!ReadTypedDateTime(text, field.Kind, iso)) return {};
            return "(" + expression + " = '" + iso + "')";
        }
        case TFieldKind::Integer: {
            int64_t value = 0;
            if (!protocol::parseIntegerText(latin1(text.trimmed()), value)) return {};
            return "(" + expression + " = " + std::to_string(value) + ")";
        }
        case TFieldKind::Float:
        case TFieldKind::Percent:
        case TFieldKind::Currency:
        case TFieldKind::ReceiptNumber: {
            // The office types "," as the decimal point; the condition carries ".".
            QString typed = text.trimmed();
            // "1234,5" becomes 1234.5; a text that also has a point goes to the parser unchanged.
            if (typed.count(',') == 1 && !typed.contains('.')) typed.replace(',', '.');
            double value = 0;
            if (!protocol::parseFloatText(latin1(typed), value)) return {};
            return "(" + expression + " = " + protocol::formatGeneralFloat(value) + ")";
        }
        default:
            return {};
    }
}

std::string BuildFindCondition(const std::vector<const TControlObjectField*>& fields,
                               const QString& text, const std::string& baseWhere) {
    std::string condition;
    for (const TControlObjectField* field : fields) {
        const std::string one = ColumnCondition(*field, text);
        if (one.empty()) continue;
        if (!condition.empty()) condition += " OR ";
        condition += one;
    }
    // When no field can take the text, the result is empty even if there is a base condition.
    if (condition.empty()) return {};
    // AND binds tighter than OR, so without these parentheses the base condition would limit only
    // the last column's test.
    condition = "(" + condition + ")";
    if (!baseWhere.empty()) condition += " AND (" + baseWhere + ")";
    return condition;
}

}  // namespace client
