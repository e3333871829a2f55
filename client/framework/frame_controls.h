#pragma once
// The controls of detail frames that Qt lacks, and the builder that lays a
// frame out in code.
//
// TButtonEdit: a line editor with a find button (the button editor of a
// lookup): the button and F4 find, F3 adds, F2 modifies in the linked
// table; leaving the editor after typing, or Enter, runs the typed search.
//
// TFrameBuilder: a two-column form (caption, control); every control gets
// the object name it is bound by (a descriptor's or a lookup's name). It
// offers a control for every field kind: editors, lookups, labels, combos,
// check boxes, spin, date, date-time, time and currency editors, memos,
// radio groups, page controls and tab bars, pictures and colour combos
// (frame_kind_controls.h holds the ones Qt lacks).
//
// Main thread only; controls are owned by their frame.

#include <QLineEdit>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "client/framework/mem_table_model.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QTableView;
class QTimeEdit;
class QToolButton;

namespace client {

class TColourCombo;
class TCurrencyEdit;
class TPictureBox;
class TRadioGroup;

class TButtonEdit final : public QLineEdit {
    Q_OBJECT

  public:
    explicit TButtonEdit(QWidget* parent = nullptr);
    // Shows or hides the find button (hidden while read-only).
    void SetButtonVisible(bool visible);
    bool ButtonVisible() const;
    // Whether the text was changed by hand since the field was last left,
    // and forgets it (the caller looks the text up).
    bool TakeTyped();

  signals:
    void findRequested();    // the button or F4
    void newRequested();     // F3
    void modifyRequested();  // F2
    void typed();            // focus left, or Enter, after the text changed by hand

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QAction* m_button;
    bool m_edited = false;
};

class TFrameBuilder {
  public:
    // Builds into a new frame (a QWidget named frameName) under parent.
    TFrameBuilder(QWidget* parent, const char* frameName);

    QWidget* Frame() const { return m_frame; }
    QLineEdit* AddEdit(const char* name, const QString& caption);
    TButtonEdit* AddLookup(const char* name, const QString& caption);
    QLabel* AddLabel(const char* name, const QString& caption);
    QComboBox* AddCombo(const char* name, const QString& caption);
    QCheckBox* AddCheck(const char* name);
    QSpinBox* AddSpin(const char* name, const QString& caption);
    QDateEdit* AddDate(const char* name, const QString& caption);
    QDateTimeEdit* AddDateTime(const char* name, const QString& caption);
    QTimeEdit* AddTime(const char* name, const QString& caption);
    TCurrencyEdit* AddCurrency(const char* name, const QString& caption);
    QPlainTextEdit* AddMemo(const char* name, const QString& caption);
    // Items as (caption, stored value); an empty value stores the index.
    TRadioGroup* AddRadioGroup(const char* name, const QString& caption,
                               const std::vector<std::pair<QString, QVariant>>& items);
    // A page control: one (empty) page per caption.
    QTabWidget* AddPages(const char* name, const QStringList& captions);
    QTabBar* AddTabBar(const char* name, const QStringList& captions);
    TPictureBox* AddPicture(const char* name, const QString& caption);
    TColourCombo* AddColour(const char* name, const QString& caption);
    // A read-only grid of a detail table (a QTableView named name over a
    // TMemTableModel of those columns; none: every field of the table). A
    // detail cache binds the table to it (control_object_caches.h).
    QTableView* AddDetailGrid(const char* name, const QString& caption,
                              std::vector<TGridColumn> columns = {});

  private:
    template <class T>
    T* addRow(const char* name, const QString& caption);

    QWidget* m_frame;
    QFormLayout* m_form;
};

}  // namespace client
