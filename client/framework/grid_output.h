#pragma once
// What the grid printer and the Excel export take from a table window: the
// columns to write (model or dataset column, caption and field kind, in the
// order of the table's field descriptors).
// Kinds are the descriptors' field kinds.
//
// Pure data; any thread.

#include <QString>
#include <vector>

#include "client/framework/field_descriptor.h"

namespace client {

struct OutputColumn {
    int column = 0;  // the model's (printing) or the dataset's (export) column
    QString caption;
    TFieldKind kind = TFieldKind::Text;
};
using OutputColumns = std::vector<OutputColumn>;

}  // namespace client
