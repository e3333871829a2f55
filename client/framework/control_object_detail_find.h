#pragma once
// TControlObjectDetailFindColumn: find-as-you-type over a detail grid of a
// frame (a group's member list, say). In a new-row or modify window the
// grid's search column is its only editable column: entering an empty grid
// starts a row there; typing a text sends the linked table's search command
// (FIND_TEXT); F4 opens the linked table's select window and asks for the
// chosen row (SQL_UUID) through its info command. Both replies go to the
// owner's handler, which fills the row, with one row per record (rows of
// one "UUID" are one record); a typed text that names several records adds
// no row and is answered with a message naming them. A listed row (its key
// filled) is never typed over: typing on it appends a row for the typed
// text, as adding through the linked table's window does. A failed request
// empties the row's key; a row left without a key is removed once its
// request is answered. In grid and select windows the grid is read-only.
//
// Owned by its controller; its requests are the controller's, so they are
// cancelled with it. Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "protocol/client_server_message.h"

class QTableView;

namespace client {

class TControlObject;
class TMemTableModel;
struct TFrameClass;
struct TControlObjectClass;
enum class TControlObjectMode : uint8_t;

class TControlObjectDetailFindColumn final : public QObject {
    Q_OBJECT

  public:
    TControlObjectDetailFindColumn(TControlObject& owner, QTableView* grid,
                                   const TFrameClass* frameClass,
                                   const TControlObjectClass* controlObjectClass,
                                   std::string searchCommand, std::string infoCommand,
                                   std::string searchColumn, std::string keyField);
    ~TControlObjectDetailFindColumn() override;

    // The owner's handler of a search or info reply for the grid's row.
    std::function<void(TControlObjectDetailFindColumn&, int row,
                       protocol::TClientServerMessage& reply)>
        OnSuccess;

    // Read-only in grid and select windows, else only the search column
    // may be edited.
    void Setup(TControlObjectMode mode);
    TMemTableModel* Model() const;
    const std::string& KeyField() const { return m_keyField; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void edited(int row, int column);
    void findLinked(int row);
    void send(const std::string& command, int row);
    void failed(int row);
    // Removes the rows without a key, the current row kept where it can be.
    void dropRowsWithoutKey();
    int searchColumnIndex() const;
    // The row holds its key (a listed row, not one being typed).
    bool rowHasKey(int row) const;

    TControlObject& m_owner;
    QPointer<QTableView> m_grid;
    const TFrameClass* m_frameClass;
    const TControlObjectClass* m_controlObjectClass;
    std::string m_searchCommand;
    std::string m_infoCommand;
    std::string m_searchColumn;
    std::string m_keyField;
    bool m_editable = false;
};

}  // namespace client
