#pragma once
// The controls of detail frames that Qt lacks, and the builder that lays a
// frame out in code.
//
// TButtonEdit: a line editor with a find button (the button editor of a
// lookup): the button and F4 find, F3 adds, F2 modifies in the linked
// table; leaving the editor after typing runs the typed search.
//
// TFrameBuilder: a two-column form (caption, control); every control gets
// the object name it is bound by (a descriptor's or a lookup's name).
//
// Main thread only; controls are owned by their frame.

#include <QLineEdit>
#include <functional>
#include <vector>

#include "client/core/mem_table_model.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSpinBox;
class QTableView;
class QToolButton;

namespace client {

class TButtonEdit final : public QLineEdit {
    Q_OBJECT

  public:
    explicit TButtonEdit(QWidget* parent = nullptr);
    // Shows or hides the find button (hidden while read-only).
    void SetButtonVisible(bool visible);
    bool ButtonVisible() const;

  signals:
    void findRequested();    // the button or F4
    void newRequested();     // F3
    void modifyRequested();  // F2
    void typed();            // focus left after the text changed by hand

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
    // A read-only grid of a detail table (a QTableView named name over a
    // TMemTableModel of those columns; none: every field of the table). A
    // detail cache binds the table to it (control_object_caches.h).
    QTableView* AddDetailGrid(const char* name, const QString& caption,
                              std::vector<TGridColumn> columns = {});

  private:
    QWidget* m_frame;
    QFormLayout* m_form;
};

}  // namespace client
