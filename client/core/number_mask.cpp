/*
 * Turns a number into text by a display mask. FormatWithMask cuts the mask into sections, picks
 * one by the value's sign, and has it split into tokens that formatSection fills with digits. The
 * digits come from the absolute value, so a minus is either a literal of the chosen section or put
 * in front at the end. No state is kept between calls.
 */
#include "client/core/number_mask.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace client {

namespace {

// One piece of a section: a digit placeholder ('0' or '#'), the decimal
// point, the grouping flag, or literal text.
struct Token {
    enum Kind { Digit, Point, Group, Literal } kind;
    QChar ch;
    QString text;
};

// Splits at each ";" outside quotes. The quotes stay in the text because tokenize needs them to
// find the literals. The result has at least one section, even for an empty mask, so the caller
// can read the first unchecked.
QStringList splitSections(const QString& mask) {
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// Only the first "." is the decimal point; a later "." or a "," after it becomes literal text. A
// quote without its partner makes the rest of the section literal.
std::vector<Token> tokenize(const QString& section) {
    std::vector<Token> tokens;
    bool pointSeen = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == '"' || c == '\'') {
            const qsizetype end = section.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            tokens.push_back({Token::Literal, {}, section.mid(i + 1, stop - i - 1)});
            // Stops on the closing quote, which the loop's increment then skips.
            i = stop;
        } else if (c == '0' || c == '#') {
            tokens.push_back({Token::Digit, c, {}});
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
            tokens.push_back({Token::Point, c, {}});
        } else if (c == ',' && !pointSeen) {
            tokens.push_back({Token::Group, c, {}});
        } else {
            tokens.push_back({Token::Literal, {}, QString(c)});
        }
    }
    return tokens;
}

// Puts a "." wherever a multiple of three digits remains: "1234567" gives "1.234.567".
QString group(const QString& digits) {
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// First counts the placeholders on each side of the point, then rounds to that many decimals,
// trims or pads the digits, and writes the integer and decimal parts in turn. Without a point
// token, the whole section is integer part.
QString formatSection(double value, const std::vector<Token>& tokens) {
    size_t point = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Point) {
            point = i;
            break;
        }
    }
    int intZeros = 0, intDigits = 0, decimals = 0, decimalZeros = 0;
    bool grouping = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Group) grouping = true;
        if (t.kind != Token::Digit) continue;
        if (i < point) {
            ++intDigits;
            if (t.ch == '0' || intZeros > 0) ++intZeros;  // zeros count from the first '0'
        } else {
            ++decimals;
            // The position of the last "0" is the least number of decimals kept: "0.0#" writes 1.5
            // as "1,5" and 2 as "2,0".
            if (t.ch == '0') decimalZeros = decimals;
        }
    }
    const QString number = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = number.section('.', 0, 0);
    QString fracPart = decimals > 0 ? number.section('.', 1, 1) : QString();
    while (fracPart.size() > decimalZeros && fracPart.endsWith('0')) fracPart.chop(1);
    // A lone zero vanishes when no "0" asks for it, so "#.##" writes 0.5 as ",5" and a zero
    // section of plain text shows just that text.
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (intPart.size() < intZeros) intPart.prepend('0');

    QString out;
    // Integer part.
    if (grouping || intDigits == 0) {
        // Literals before the first digit, the grouped digits, the literals after the last.
        size_t first = point, last = point;
        for (size_t i = 0; i < point; ++i) {
            if (tokens[i].kind != Token::Digit) continue;
            if (first == point) first = i;
            last = i;
        }
        for (size_t i = 0; i < first && i < point; ++i)
            if (tokens[i].kind == Token::Literal) out += tokens[i].text;
        out += grouping ? group(intPart) : intPart;
        for (size_t i = last == point ? point : last + 1; i < point; ++i)
            if (tokens[i].kind == Token::Literal) out += tokens[i].text;
    } else {
        // Placeholders take the digits from the right; surplus digits go
        // in front of the first placeholder.
        QString reversed;
        // Walks the tokens from right to left: 123456789 in "0000-00000000" is padded to twelve
        // digits and comes out as "0001-23456789".
        qsizetype next = intPart.size() - 1;
        size_t firstDigit = point;
        for (size_t i = 0; i < point; ++i)
            if (tokens[i].kind == Token::Digit) firstDigit = std::min(firstDigit, i);
        for (size_t k = point; k-- > 0;) {
            const Token& t = tokens[k];
            if (t.kind == Token::Literal) {
                // A literal between digits only shows when digits remain on its left.
                bool digitsLeft = false;
                for (size_t j = 0; j < k; ++j) digitsLeft |= tokens[j].kind == Token::Digit;
                // With "##-##", 12 gives "12" without the dash, while a literal before the first
                // placeholder is written regardless.
                if (!digitsLeft || next >= 0) {
                    // Added back to front, since the whole buffer is reversed at the end.
                    for (qsizetype c = t.text.size(); c-- > 0;) reversed += t.text[c];
                }
                continue;
            }
            if (t.kind != Token::Digit) continue;
            if (next >= 0) reversed += intPart[next--];
            if (k == firstDigit) {
                while (next >= 0) reversed += intPart[next--];
            }
        }
        std::reverse(reversed.begin(), reversed.end());
        out += reversed;
    }
    // Decimal part.
    qsizetype used = 0;
    for (size_t i = point; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Point) {
            // No decimals left means no comma either: "0.##" writes 3 as "3".
            if (!fracPart.isEmpty()) out += ',';
        } else if (t.kind == Token::Digit) {
            if (used < fracPart.size()) out += fracPart[used++];
        } else if (t.kind == Token::Literal) {
            out += t.text;
        }
    }
    return out;
}

}  // namespace

// A missing or empty negative section falls back to the first one with "-" in front: -3.5 in
// "0.00" gives "-3,50". A negative section of its own must bring its sign, as in "0.00 %;-0.00 %",
// which gives "-3,50 %".
QString FormatWithMask(double value, const QString& mask) {
    const QStringList sections = splitSections(mask);
    const bool negative = value < 0;
    QString chosen = sections[0];
    bool sign = false;
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) {
        chosen = sections[1];
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        chosen = sections[2];
    } else if (negative) {
        sign = true;
    }
    const QString text = formatSection(value, tokenize(chosen));
    return sign ? QStringLiteral("-") + text : text;
}

}  // namespace client
