#pragma once
// What the grid printer and the Excel export take from a table window: the
// columns to write (model or dataset column, caption and field kind, in the
// order of the table's field descriptors) and the rights both check first.
// The descriptors' kinds are the field kinds of the framework (1 text,
// 2 boolean, 3 date, ... 15 password).
//
// Pure data; any thread.

#include <QString>
#include <string_view>
#include <vector>

namespace client {

// What a secret (a password column) shows wherever a grid's rows go.
inline constexpr std::string_view kOutputSecretText = "********************";

enum class FieldKind : int {
    Text = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Time = 5,
    Integer = 6,
    Float = 7,
    Percent = 8,
    Currency = 9,
    ReceiptNumber = 10,
    Memo = 11,
    Picture = 12,
    Colour = 13,
    RecordStatus = 14,
    Password = 15,
};

struct OutputColumn {
    int column = 0;  // the model's (printing) or the dataset's (export) column
    QString caption;
    FieldKind kind = FieldKind::Text;
};
using OutputColumns = std::vector<OutputColumn>;

}  // namespace client
