/*
 * Turns the conditions of a saved filter into labelled editors on a panel, and what the user
 * enters back into coded values. BuildPanel clears the previous controls, asks rowFor for each
 * item's label and editor, and stores the editor in the item. ReadEditors later finds it there,
 * encodes its value and marks what changed. The filters object holds the panel, the created
 * controls and the change callback, and must outlive the editors, whose connections refer to it.
 */
#include "client/framework/filter_panel.h"

#include <QDateEdit>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/session/control_object_filters.h"

namespace client {
namespace {

enum class EditorKind { None, Date, Integer };

struct Row {
    const char* label = nullptr;
    EditorKind editor = EditorKind::None;
};

// Codes 4 and 6 also depend on the value kind; a kind they don't handle, like an unknown code,
// gives an empty Row, for which BuildPanel creates nothing.
Row rowFor(const TControlObjectFilterItem& item) {
    switch (item.Expression) {
        case 3:
            return {"Mayor a:", EditorKind::Integer};
        case 4:
            if (item.ValueKind == kKindDate) return {"Fecha Inicial:", EditorKind::Date};
            if (item.ValueKind == kKindInteger) return {"Mayor o igual a:", EditorKind::Integer};
            return {};
        case 5:
            return {"Menor a:", EditorKind::Integer};
        case 6:
            if (item.ValueKind == kKindDate) return {"Fecha final:", EditorKind::Date};
            if (item.ValueKind == kKindInteger) return {"Menor o igual a:", EditorKind::Integer};
            return {};
        case 7:
            return {"Igual a:", EditorKind::Integer};
        // From here to code 16 the row has a label but no editor, so ReadEditors passes over the
        // item and its stored value stays.
        case 8:
            return {"Distinto a:", EditorKind::None};
        case 9:
            return {"Comienza con:", EditorKind::None};
        case 10:
            return {"Termina con:", EditorKind::None};
        case 11:
            return {"Empieza con:", EditorKind::None};
        case 13:
        case 14:
        case 15:
        case 16:
            return {"Mes pasado:", EditorKind::None};
        case 19:
            return {"Ultimos N días:", EditorKind::Integer};
        case 22:
            return {"Año:", EditorKind::Integer};
        case 25:
            return {"Mayor a:", EditorKind::Integer};
        default:
            return {};
    }
}

}  // namespace

void ClearPanel(TControlObjectFilters& filters) {
    for (QWidget* w : filters.CreatedControls) delete w;
    filters.CreatedControls.clear();
    // The pointers of all filters are reset, as nothing here records which one was built last; one
    // left behind would have ReadEditors use a deleted widget.
    for (int i = 0; i < filters.Count(); ++i) {
        auto& f = filters.Filter(i);
        for (int n = 0; n < f.ItemCount(); ++n) f.Item(n).Editor = nullptr;
    }
}

bool BuildPanel(TControlObjectFilters& filters, int filterIndex) {
    // Clearing comes before the checks, so a bad index also leaves no old editors behind.
    ClearPanel(filters);
    QWidget* panel = filters.Panel;
    if (!panel || filterIndex < 0 || filterIndex >= filters.Count()) return false;
    TControlObjectFilter& filter = filters.Filter(filterIndex);
    if (filter.ItemCount() == 0) {
        panel->hide();
        if (panel->parentWidget()) panel->parentWidget()->setFixedHeight(25);
        return false;
    }
    panel->show();
    // Editors start at 80 pixels, or further right when a label needs it,
    // so that labels and dates are shown whole in any font.
    int left = 80;
    // First pass: one left edge for all editors. A label 90 pixels wide gives 12 + 90 = 102, while
    // one of 60 keeps the 80.
    for (int n = 0; n < filter.ItemCount(); ++n) {
        if (const char* label = rowFor(filter.Item(n)).label)
            left = std::max(left,
                            12 + panel->fontMetrics().horizontalAdvance(QString::fromUtf8(label)));
    }
    int row = 0;
    for (int n = 0; n < filter.ItemCount(); ++n) {
        TControlObjectFilterItem& item = filter.Item(n);
        const Row r = rowFor(item);
        QWidget* editor = nullptr;
        if (r.editor == EditorKind::Date) {
            auto* date = new TDateEdit(FromWireDate(protocol::FilterCodeToDate(item.Value)), panel);
            date->setDisplayFormat("dd/MM/yyyy");
            // Connected after the starting value is in, so filling the panel doesn't call the
            // callback. A callback assigned after the build gets no calls from these editors.
            if (filters.OnEditorChange) {
                QObject::connect(date, &QDateEdit::dateChanged, panel,
                                 [&filters] { filters.OnEditorChange(); });
            }
            editor = date;
        } else if (r.editor == EditorKind::Integer) {
            auto* spin = new QSpinBox(panel);
            // The range must be widened before setValue: a QSpinBox starts at 0 to 99 and would
            // cut 2024 down to 99.
            spin->setRange(-1'000'000'000, 1'000'000'000);
            spin->setValue(FilterCodeToInt(item.Value));
            if (filters.OnEditorChange) {
                QObject::connect(spin, &QSpinBox::valueChanged, panel,
                                 [&filters] { filters.OnEditorChange(); });
            }
            editor = spin;
        }
        if (editor) {
            editor->setGeometry(left, row * 25 + 2, std::max(85, editor->sizeHint().width()), 21);
            editor->show();
            item.Editor = editor;
            filters.CreatedControls.push_back(editor);
        }
        if (r.label) {
            auto* label = new QLabel(QString::fromUtf8(r.label), panel);
            label->move(4, row * 25 + 4);
            label->show();
            filters.CreatedControls.push_back(label);
            // Only a label moves on to the next row, 25 pixels lower: the third label sits at 2 *
            // 25 + 4 = 54.
            ++row;
        }
    }
    if (row == 0) return false;
    if (panel->parentWidget()) panel->parentWidget()->setFixedHeight(row * 25);
    return true;
}

void ReadEditors(TControlObjectFilter& filter) {
    for (int n = 0; n < filter.ItemCount(); ++n) {
        TControlObjectFilterItem& item = filter.Item(n);
        std::string code;
        if (auto* date = qobject_cast<QDateEdit*>(item.Editor)) {
            const QDate d = date->date();
            code = DateToFilterCode(protocol::DateTime::fromDate(d.year(), d.month(), d.day()));
        } else if (auto* spin = qobject_cast<QSpinBox*>(item.Editor)) {
            code = "I" + std::to_string(spin->value());
        } else {
            continue;
        }
        // A spin box at 15 gives "I15"; if the item already holds that code, neither flag is
        // touched.
        if (code != item.Value) {
            item.Value = code;
            item.Dirty = true;
            filter.Changed = true;
        }
    }
}

}  // namespace client
