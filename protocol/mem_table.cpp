#include "protocol/mem_table.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "protocol/ascii.h"

namespace protocol {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

double roundCurrency(double v) {
    return std::nearbyint(v * 10000.0) / 10000.0;
}

bool textAsBoolean(std::string_view s, bool& out) {
    if (s.empty()) return false;
    const char c = s[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1') {
        out = true;
        return true;
    }
    if (c == 'F' || c == 'f' || c == 'N' || c == 'n' || c == '0') {
        out = false;
        return true;
    }
    return false;
}

[[noreturn]] void badText(std::string_view text, const FieldDef& f) {
    throw ConversionError("'" + std::string(text) + "' no es un valor v\xE1lido para el campo " +
                          f.name);
}

}  // namespace

size_t textMemoryBytes(size_t length) {
    static const size_t inlineRoom = std::string().capacity();
    return length <= inlineRoom ? 0 : length + 1;
}

std::string formatGeneralFloat(double v) {
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    // "1e+20" -> "1E20", "1e-05" -> "1E-5" as the general format writes exponents.
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

bool parseFloatText(std::string_view text, double& out) {
    text = trimBlanks(text);
    if (text.empty()) return false;
    if (text[0] == '+') text.remove_prefix(1);
    auto res =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(out);
}

bool parseIntegerText(std::string_view text, int64_t& out) {
    text = trimBlanks(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

void MemTable::clearFieldDefs() {
    close();
    m_fields.clear();
}

void MemTable::addFieldDef(FieldDef def) {
    close();
    m_fields.push_back(std::move(def));
}

int MemTable::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (equalsIgnoreCaseAscii(m_fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

void MemTable::open() {
    m_cells.clear();
    m_rowCount = 0;
    m_row = 0;
    m_active = true;
}

void MemTable::close() {
    m_cells.clear();
    m_rowCount = 0;
    m_row = 0;
    m_active = false;
}

void MemTable::emptyTable() {
    m_cells.clear();
    m_rowCount = 0;
    m_row = 0;
}

void MemTable::reserveRows(size_t rows) {
    m_cells.reserve(rows * m_fields.size());
}

void MemTable::append() {
    if (!m_active) open();
    m_cells.resize(m_cells.size() + m_fields.size());
    m_row = m_rowCount++;
}

void MemTable::deleteRow() {
    if (m_row >= m_rowCount) return;
    const size_t n = m_fields.size();
    m_cells.erase(m_cells.begin() + static_cast<ptrdiff_t>(m_row * n),
                  m_cells.begin() + static_cast<ptrdiff_t>((m_row + 1) * n));
    --m_rowCount;
    if (m_row > m_rowCount) m_row = m_rowCount;
}

size_t MemTable::cellIndex(size_t row, int f) const {
    if (row >= m_rowCount || f < 0 || f >= fieldCount())
        throw std::out_of_range("MemTable: no such row or field");
    return row * m_fields.size() + static_cast<size_t>(f);
}

const CellValue& MemTable::cell(size_t row, int f) const {
    return m_cells[cellIndex(row, f)];
}

void MemTable::setString(int f, std::string_view text) {
    setCell(m_row, f, CellValue{std::string(text)});
}

void MemTable::setCell(size_t row, int f, CellValue v) {
    CellValue& target = m_cells[cellIndex(row, f)];
    if (v.index() == 0) {
        target = std::monostate{};
        return;
    }
    const FieldDef& def = m_fields[static_cast<size_t>(f)];
    const bool isLargeInt = def.type == FieldType::LargeInt;
    const ValueClass cls = isLargeInt ? ValueClass::Int32 : valueClassOf(def.type);
    switch (cls) {
        case ValueClass::Int32: {
            int64_t n = 0;
            if (auto* i = std::get_if<int64_t>(&v))
                n = *i;
            else if (auto* d = std::get_if<double>(&v))
                n = static_cast<int64_t>(std::nearbyint(*d));
            else if (auto* b = std::get_if<bool>(&v))
                n = *b ? 1 : 0;
            else {
                const std::string& s = std::get<std::string>(v);
                if (trimBlanks(s).empty()) {
                    target = std::monostate{};
                    return;
                }
                if (!parseIntegerText(s, n)) badText(s, def);
            }
            if (!isLargeInt) n = static_cast<int32_t>(n);
            target = n;
            return;
        }
        case ValueClass::Boolean: {
            bool b = false;
            if (auto* i = std::get_if<int64_t>(&v))
                b = *i != 0;
            else if (auto* d = std::get_if<double>(&v))
                b = *d != 0;
            else if (auto* p = std::get_if<bool>(&v))
                b = *p;
            else {
                const std::string& s = std::get<std::string>(v);
                if (s.empty()) {
                    target = std::monostate{};
                    return;
                }
                if (!textAsBoolean(s, b)) badText(s, def);
            }
            target = b;
            return;
        }
        case ValueClass::Double:
        case ValueClass::Currency: {
            double d = 0;
            if (auto* i = std::get_if<int64_t>(&v))
                d = static_cast<double>(*i);
            else if (auto* p = std::get_if<double>(&v))
                d = *p;
            else if (auto* b = std::get_if<bool>(&v))
                d = *b ? 1 : 0;
            else {
                const std::string& s = std::get<std::string>(v);
                if (trimBlanks(s).empty()) {
                    target = std::monostate{};
                    return;
                }
                if (isDateType(def.type)) {
                    DateTime dt;
                    if (parseDateTimeText(s, dt))
                        d = dt.toDays();
                    else if (def.type == FieldType::Time &&
                             parseDateTimeText("30/12/1899 " + s, dt))
                        d = dt.toDays();
                    else
                        badText(s, def);
                } else if (!parseFloatText(s, d)) {
                    badText(s, def);
                }
            }
            target = cls == ValueClass::Currency ? roundCurrency(d) : d;
            return;
        }
        case ValueClass::Text:
            if (auto* s = std::get_if<std::string>(&v))
                target = std::move(*s);
            else if (auto* i = std::get_if<int64_t>(&v))
                target = std::to_string(*i);
            else if (auto* d = std::get_if<double>(&v))
                target = formatGeneralFloat(*d);
            else
                target = std::string(std::get<bool>(v) ? "True" : "False");
            return;
    }
}

std::string MemTable::cellAsString(size_t row, int f) const {
    const CellValue& v = cell(row, f);
    switch (v.index()) {
        case 0:
            return {};
        case 1:
            return std::to_string(std::get<int64_t>(v));
        case 2: {
            const double d = std::get<double>(v);
            switch (m_fields[static_cast<size_t>(f)].type) {
                case FieldType::Date:
                    return shortDateText(DateTime::fromDays(d));
                case FieldType::Time:
                    return formatDateTime("hh:nn:ss", DateTime::fromDays(d));
                case FieldType::DateTime:
                    return dateTimeText(DateTime::fromDays(d));
                default:
                    return formatGeneralFloat(d);
            }
        }
        case 3:
            return std::get<bool>(v) ? "True" : "False";
        default:
            return std::get<std::string>(v);
    }
}

int64_t MemTable::cellAsInteger(size_t row, int f) const {
    const CellValue& v = cell(row, f);
    switch (v.index()) {
        case 0:
            return 0;
        case 1:
            return std::get<int64_t>(v);
        case 2:
            return static_cast<int64_t>(std::nearbyint(std::get<double>(v)));
        case 3:
            return std::get<bool>(v) ? 1 : 0;
        default: {
            int64_t n = 0;
            const std::string& s = std::get<std::string>(v);
            if (!parseIntegerText(s, n)) badText(s, m_fields[static_cast<size_t>(f)]);
            return n;
        }
    }
}

double MemTable::cellAsFloat(size_t row, int f) const {
    const CellValue& v = cell(row, f);
    switch (v.index()) {
        case 0:
            return 0;
        case 1:
            return static_cast<double>(std::get<int64_t>(v));
        case 2:
            return std::get<double>(v);
        case 3:
            return std::get<bool>(v) ? 1 : 0;
        default: {
            double d = 0;
            const std::string& s = std::get<std::string>(v);
            if (!parseFloatText(s, d)) badText(s, m_fields[static_cast<size_t>(f)]);
            return d;
        }
    }
}

bool MemTable::cellAsBoolean(size_t row, int f) const {
    const CellValue& v = cell(row, f);
    switch (v.index()) {
        case 0:
            return false;
        case 1:
            return std::get<int64_t>(v) != 0;
        case 2:
            return std::get<double>(v) != 0;
        case 3:
            return std::get<bool>(v);
        default: {
            bool b = false;
            textAsBoolean(std::get<std::string>(v), b);
            return b;
        }
    }
}

void MemTable::copyFrom(const MemTable& source, bool withStructure) {
    if (this == &source) {
        first();
        return;
    }
    if (withStructure) {
        m_fields = source.m_fields;
        m_cells = source.m_cells;
        m_rowCount = source.m_rowCount;
        m_active = true;
        m_row = 0;
        return;
    }
    emptyTable();
    if (!m_active) open();
    std::vector<int> sourceField(m_fields.size(), -1);
    for (size_t i = 0; i < m_fields.size(); ++i)
        sourceField[i] = source.fieldIndex(m_fields[i].name);
    reserveRows(source.rowCount());
    for (size_t r = 0; r < source.rowCount(); ++r) {
        append();
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (sourceField[i] >= 0)
                setCell(m_row, static_cast<int>(i), source.cell(r, sourceField[i]));
    }
    m_row = 0;
}

}  // namespace protocol
