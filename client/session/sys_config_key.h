#pragma once
// TSysConfigKey: one key of the configuration store (a path such as
// /EMPLOYEES/Default) with its values, each kept as a typed text whose
// first letter is its type: "BT"/"BF", "I" + digits, "F" + number ("."
// as point, no trailing zeros), "S" + text, "D" + yyyymmdd, "T" +
// yyyymmddhhnnsszzz. A snapshot of the values as last loaded or posted
// gives the change lines ("DEL:", "ADD:", "MOD:" + path/name=value).
//
// Reading and writing never depend on the machine's locale. Main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/date_time.h"

namespace client {

class TSysConfigKey {
  public:
    explicit TSysConfigKey(std::string path) : Path(std::move(path)) {}

    std::string Path;

    int Count() const { return static_cast<int>(m_values.size()); }
    const std::string& Names(int index) const { return m_values.at(index).first; }
    const std::string& RawValue(int index) const { return m_values.at(index).second; }
    // The stored typed text ("" when the name is missing).
    std::string Stored(const std::string& name) const;
    // Stores a typed text as it is; an empty text removes the name.
    void SetStored(const std::string& name, const std::string& typedText);
    void Remove(const std::string& name);

    bool ReadBool(const std::string& name) const;
    int64_t ReadInteger(const std::string& name) const;
    std::string ReadText(const std::string& name) const;

    void WriteBool(const std::string& name, bool value);
    void WriteInteger(const std::string& name, int64_t value);
    void WriteFloat(const std::string& name, double value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteDate(const std::string& name, protocol::DateTime value);
    void WriteDateTime(const std::string& name, protocol::DateTime value);

    void TakeSnapshot() { m_snapshot = m_values; }
    // Appends the change lines since the snapshot; CR and LF inside a value
    // travel as the characters 1 and 2, so a value cannot start a line.
    void AppendChanges(std::vector<std::string>& lines) const;

    // Parsers of one stored text (0 / false when it does not read).
    static bool IsTrue(const std::string& stored);
    static int64_t ParseInteger(const std::string& stored);
    static double ParseFloat(const std::string& stored);
    static protocol::DateTime ParseDate(const std::string& stored);
    static protocol::DateTime ParseTimestamp(const std::string& stored);
    // "F" + the value with six decimals at most, trailing zeros and "." cut.
    static std::string FloatText(double value);

  private:
    using Values = std::vector<std::pair<std::string, std::string>>;
    static const std::string* find(const Values& values, const std::string& name);

    Values m_values;
    Values m_snapshot;
};

// Type word of a stored text: "Boolean", "Date", "Float", "Integer",
// "String", "DateTime", or "Unknown".
std::string ValueTypeName(const std::string& stored);
// Change-line values: CR/LF to the characters 1/2 and back.
std::string EncodeLineBreaks(std::string text);
std::string DecodeLineBreaks(std::string text);

}  // namespace client
