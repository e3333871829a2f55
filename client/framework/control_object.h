#pragma once
// TControlObject: the client's controller of one server table. A table's
// subclass only declares, in its constructor: the security item, the five
// commands, the fields, the lookups, the defaults of a new row, the detail
// frame and the audit table. The base does the rest from that declaration:
// the grid window (Browse), the add/modify window (New, Edit), the modal
// select window (Find), list and record loading, searching, saving and
// deleting, and the lookups into other tables. A subclass overrides single
// virtual operations where its table needs more.
//
// The road of a request: an operation clears the connection's shared request
// message, fills it and sends it asynchronously (2 seconds) with this object
// as owner. The object cancels its pending requests when it is destroyed, so
// no reply reaches a closed window.
//
// Ownership: a window (TBaseForm) owns its controller; the controller owns
// its descriptors, lookups, the grid's table (GridDataSet) and the settings
// cache. The controller points at the window's parts, never owns them.
// Every live controller is in ControlObjectList (notifiable.h).
//
// Main thread only. The operations are split by concern over
// control_object.cpp (declaration, life cycle, class operations),
// control_object_loading.cpp (lists, records, search), control_object_frame.cpp
// (frame controls) and control_object_editing.cpp (save, delete, lookups).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/framework/contextual_actions.h"
#include "client/framework/field_descriptor.h"
#include "client/framework/grid_column_layout.h"
#include "client/net/notifiable.h"
#include "client/net/query_server_queue.h"
#include "protocol/mem_table.h"

class QLineEdit;
class QWidget;
class QTimer;
class QTableView;
class QSortFilterProxyModel;

namespace client {

class TBaseForm;
class TControlObject;
class TControlObjectCache;
class TControlObjectCacheItem;
class TControlObjectDetailFindColumn;
class TMemTableModel;
class TSysConfigCache;

inline constexpr char kNoRightsText[] =
    "Usted no tiene permisos suficientes para realizar esa operación.";
inline constexpr char kAllColumnsText[] = "** TODAS **";

// Access names of the permission table.
inline constexpr char kSkBrowse[] = "SK_BROWSE";
inline constexpr char kSkNewItem[] = "SK_NEWITEM";
inline constexpr char kSkEditItem[] = "SK_EDITITEM";
inline constexpr char kSkDelItem[] = "SK_DELITEM";
inline constexpr char kSkFind[] = "SK_FIND";
inline constexpr char kSkPrint[] = "SK_PRINT";
inline constexpr char kSkExport[] = "SK_EXPORT";
inline constexpr char kSkAudit[] = "SK_AUDIT";

// The framework's requests wait this long (seconds).
inline constexpr int kFrameworkTimeout = 2;

// QLineEdit's own maximum length (no limit of ours).
inline constexpr int kUnlimitedEdit = 32767;

enum class TControlObjectMode : uint8_t {
    Browse = 0,
    New = 1,
    Modify = 2,
    Deleting = 3,
    Select = 4,
    NoOk = 5,  // OK hidden, layout not saved
    OwnWindow = 6,
};

// TButtonMask: which standard buttons (and navigation items) exist.
using TButtonMask = uint16_t;
namespace button_mask {
inline constexpr TButtonMask kAdd = 0x0001;
inline constexpr TButtonMask kModify = 0x0002;
inline constexpr TButtonMask kDelete = 0x0004;
inline constexpr TButtonMask kNext = 0x0008;
inline constexpr TButtonMask kPrevious = 0x0010;
inline constexpr TButtonMask kLast = 0x0020;
inline constexpr TButtonMask kFirst = 0x0040;
inline constexpr TButtonMask kDetail = 0x0100;
inline constexpr TButtonMask kGrid = 0x0200;
inline constexpr TButtonMask kPrint = 0x0400;
inline constexpr TButtonMask kExportExcel = 0x0800;
inline constexpr TButtonMask kClose = 0x1000;
inline constexpr TButtonMask kRefresh = 0x2000;
inline constexpr TButtonMask kMultiSelect = 0x4000;
inline constexpr TButtonMask kAll = 0x7fff;
}  // namespace button_mask

// TBehaviourFlags: contextual items and watched pushes.
using TBehaviourFlags = uint16_t;
namespace behaviour {
inline constexpr TBehaviourFlags kReceiptPrint = 0x0001;
inline constexpr TBehaviourFlags kDefault = 0x0002;
inline constexpr TBehaviourFlags kAnnul = 0x0004;
inline constexpr TBehaviourFlags kAccounts = 0x0008;
inline constexpr TBehaviourFlags kArticleHistory = 0x0010;
inline constexpr TBehaviourFlags kWatchAccounts = 0x0020;
inline constexpr TBehaviourFlags kMarkRead = 0x0040;
inline constexpr TBehaviourFlags kWatchStock = 0x0080;
inline constexpr TBehaviourFlags kInvoice = 0x0100;
inline constexpr TBehaviourFlags kRemit = 0x0200;
inline constexpr TBehaviourFlags kAddObservation = 0x0400;
inline constexpr TBehaviourFlags kAddAccess = 0x0800;
inline constexpr TBehaviourFlags kEmployeeAccesses = 0x1000;
inline constexpr TBehaviourFlags kEmployeeObservations = 0x2000;
}  // namespace behaviour

// A detail frame "class": its name (TFrmDetalle + table) and how to build
// it inside a parent. Frames are built in code; their controls are named
// like the descriptors and lookups they show.
struct TFrameClass {
    const char* Name = "";
    QWidget* (*Create)(QWidget* parent) = nullptr;
};

// An own window "class" (opened by OpenForm): its name and how to build
// it. The window's own controls are named like the descriptors and
// lookups (it has no frame); parent is the main window or none (modal).
struct TFormClass {
    const char* Name = "";
    TBaseForm* (*Create)(QWidget* parent) = nullptr;
};

// A control-object "class": its name (TControlObject + table) and its
// virtual constructor.
struct TControlObjectClass {
    const char* Name = "";
    std::unique_ptr<TControlObject> (*Create)() = nullptr;
};

template <class T>
const TControlObjectClass& ClassOf() {
    static const TControlObjectClass kClass{
        T::kClassName, []() -> std::unique_ptr<TControlObject> { return std::make_unique<T>(); }};
    return kClass;
}

// One lookup into another table (declared with AddFindItem).
class TControlObjectFindItem {
  public:
    std::string InfoCommand;
    std::string SearchCommand;
    std::string ChainedInfoCommand;
    QString DisplayText;
    std::string Key;
    std::string ControlName;
    uint8_t SearchByTyping = 1;
    bool Enabled = true;
    const TFrameClass* FrameClass = nullptr;
    const TControlObjectClass* ControlObjectClass = nullptr;
    std::vector<std::string> LocalFields;   // [0] is the key pair's local side
    std::vector<std::string> LinkedFields;  // of the linked row, paired by position
    std::function<void(TControlObjectFindItem&)> OnBeforeAction;
    std::function<void(TControlObjectFindItem&)> OnAfterAction;
};

// Lookup actions.
enum class TFindItemAction : uint8_t { New = 1, Modify = 2, Find = 4 };

struct TControlObjectDefault {
    std::string Entity;
    std::string Field;
    std::string Control;
};

class TControlObject : public QObject, public TNotifiable {
    Q_OBJECT

  public:
    // className: "TControlObject" + the table name; the settings key is the
    // part after "TControlObject".
    explicit TControlObject(std::string className);
    ~TControlObject() override;
    TControlObject(const TControlObject&) = delete;
    TControlObject& operator=(const TControlObject&) = delete;

    // --- Declaration (set by the subclass constructor)
    std::string SecurityKey;
    QString BrowseCaption;
    QString ModifyCaption;
    QString AddCaption;
    std::string InsertCommand;
    std::string UpdateCommand;
    std::string DeleteCommand;
    std::string InfoCommand;
    int HelpContext = 0;
    int ImageIndex = 33;
    const TFrameClass* FrameClass = nullptr;
    const TFormClass* FormClass = nullptr;  // own window of OpenForm
    std::string AuditTable;
    TButtonMask ButtonMask = button_mask::kAll;
    TBehaviourFlags Behaviour = behaviour::kDefault;
    TControlObjectFields Fields;
    std::vector<std::unique_ptr<TControlObjectFindItem>> FindItemList;
    std::vector<TControlObjectDefault> DefaultValues;
    std::vector<std::string> RelatedCommands;
    // Commands of other tables (or this one's) whose pushes change the
    // children kept for rows that the push does not name (a group's save
    // changes its members' group lists): every kept child list is dropped
    // on such a push and the current row's read again.
    std::vector<std::string> ChildListWriters;
    // A view that gives a key several rows (an employee once per active
    // card) names the column that tells them apart: the grid keeps each
    // row's own values through pushes, the modify window shows the row it
    // was opened from, and its save names that row (the column's name as a
    // request parameter). Empty: one row per key.
    std::string RowKeyField;
    // Commands of other tables whose pushes change what this table's view
    // shows of some of its rows (a card saved in the card window changes
    // its employee's rows), each with the column of the pushed rows that
    // holds this table's key; the push's own UUID also names the rows
    // whose RowKeyField holds it. Those keys' rows are read again
    // (InfoCommand with SQL_UUID) and merged as a push.
    std::vector<std::pair<std::string, std::string>> RowSources;
    // Row commands beyond the standard buttons, and push processors (run
    // first for every push this controller receives).
    TContextualActions Actions;
    TMessageProcessors Processors{this};

    // --- Find-as-you-type columns over the frame's detail grids
    // (control_object_detail_find.h). Declared once the frame exists (in
    // PrepareForm); the caller then sets the helper's OnSuccess.
    std::vector<TControlObjectDetailFindColumn*> DetailFindColumns;  // children of this object
    TControlObjectDetailFindColumn& AddDetailFindColumn(
        QTableView* grid, const TFrameClass* frameClass,
        const TControlObjectClass* controlObjectClass, const std::string& searchCommand,
        const std::string& infoCommand, const std::string& searchColumn,
        const std::string& keyField);

    // --- Detail caches: the child datasets kept per row
    // (control_object_caches.h; bodies in control_object_caches.cpp).
    std::vector<std::unique_ptr<TControlObjectCache>> DetailCaches;
    // Each unpacked child dataset is offered here first (its item's index
    // and a temporary table); true means it was taken care of.
    std::function<bool(int index, protocol::MemTable& table)> OnDetailUnpack;
    // A cache of the rows' children: tableName names its cache table,
    // keyField the request parameter that carries the row's key.
    TControlObjectCache& AddDetailCache(const std::string& tableName, const std::string& keyField,
                                        const std::string& infoCommand);
    // One child dataset of the cache of that info command (nullptr when
    // there is none): shown in the frame's grid named targetName, kept in
    // blobField, dataset datasetIndex of the reply and of the save request.
    TControlObjectCacheItem* AddDetailCacheItem(const std::string& targetName,
                                                const std::string& infoCommand, uint8_t flags,
                                                const std::string& blobField, int datasetIndex,
                                                bool kept);
    // Every cache shows CurrentUUID's children.
    void LoadDetailCaches();
    // False in a modify window while a saved child dataset of the row has
    // not arrived yet (saving then would drop the row's children).
    bool DetailCachesReady() const;
    // Every saved child dataset into the request, at its dataset index.
    void CollectDetailCaches(protocol::TClientServerMessage& request);
    // Pushed rows of the update command: their kept children are dropped
    // and the current row's asked again when it is one of them or the push
    // is this session's own.
    void DetailCachesPushed(const protocol::MemTable& rows, bool ownSession);
    // A push of one of ChildListWriters: every kept child list is dropped,
    // and the current row's read again unless its window holds changes.
    void DetailCachesChangedElsewhere();

    // --- Window binding
    TBaseForm* Form = nullptr;
    QWidget* Frame = nullptr;
    const TFrameClass* ActiveFrameClass = nullptr;
    std::unique_ptr<protocol::MemTable> GridDataSet;
    TMemTableModel* Model = nullptr;         // owned by the grid window
    QSortFilterProxyModel* Proxy = nullptr;  // owned by the grid window
    QTableView* GridView = nullptr;          // owned by the grid window
    std::unique_ptr<TSysConfigCache> Settings;
    std::string SettingsKey;

    // --- State
    TControlObjectMode Mode = TControlObjectMode::Browse;
    std::string CurrentUUID;
    // RowKeyField's value of the grid's current row, or of the record a
    // modify window shows (empty: none, or no RowKeyField).
    std::string CurrentRowKey;
    bool Modified = false;
    int CloseResult = 0;
    bool ContinuousAdd = false;
    bool DetailVisible = true;
    bool GridVisible = false;
    bool MultiSelect = false;
    int UpdateDepth = 0;
    int LastFilterIndex = 0;
    std::string BaseWhere;
    std::string ListOption;
    std::string InitialField;

    // --- Events (each optional)
    std::function<void(TControlObject&)> OnBeforeNew;
    std::function<void(TControlObject&)> OnBeforeSave;
    std::function<void(TControlObject&, bool enabled)> OnFrameEnabled;
    std::function<void(TControlObject&, const protocol::MemTable*)> OnFillFrame;
    std::function<void(TControlObject&, const protocol::MemTable*)> OnFrameFilled;
    std::function<bool(TControlObject&)> OnCanClose;

    const std::string& ClassName() const { return m_className; }
    // The class this controller was made from (set by the class operations).
    const TControlObjectClass* OwnClass = nullptr;

    // --- Declaration helpers
    TControlObjectField& AddKeyField(const std::string& name);
    TControlObjectField& AddField(const std::string& name, const std::string& caption,
                                  const std::string& maskedField, uint8_t maskMarker,
                                  const std::string& sqlExpression, TFieldFlags flags, int size,
                                  TFieldKind kind);
    TControlObjectField& AddTextField(const std::string& name, const std::string& caption,
                                      const std::string& sqlExpression = {});
    TControlObjectField& AddMemoField(const std::string& name, const std::string& caption,
                                      int streamIndex, bool readOnly);
    TControlObjectField& AddImageField(const std::string& name, const std::string& caption,
                                       int streamIndex);
    TControlObjectField& AddStatusField(const std::string& name, const std::string& caption,
                                        const std::string& sqlExpression, uint8_t offeredStates);
    // A field the list cannot show a row without: Save refuses to send an
    // empty one and names it by `caption` (the field's own when empty).
    void Require(const std::string& name, const std::string& caption = {});
    // A begin and an end the user enters, each a date field and optionally a
    // time field: Save refuses to send a period whose end comes before its
    // begin, names both captions, and leaves the window as the user left it.
    struct TPeriodFields {
        std::string beginDate, beginTime, endDate, endTime;
        std::string beginCaption, endCaption;  // UTF-8
    };
    void RequireOrder(TPeriodFields period);
    TControlObjectListField& AddListField(const std::string& name, const std::string& caption,
                                          const std::vector<QColor>& colours,
                                          std::vector<QString> captions,
                                          std::vector<QString> values, TFieldKind kind,
                                          const std::string& sqlExpression);
    TControlObjectFindItem& AddFindItem(const std::string& infoCommand,
                                        const std::string& searchCommand,
                                        const std::string& chainedInfoCommand,
                                        uint8_t searchByTyping, const TFrameClass* frameClass,
                                        const TControlObjectClass* controlObjectClass,
                                        std::vector<std::string> linkedFields,
                                        std::vector<std::string> localFields,
                                        const std::string& controlName);
    void AddDefaultValue(const std::string& entity, const std::string& field,
                         const std::string& control);
    void SetBehaviour(TBehaviourFlags behaviour) { Behaviour = behaviour; }

    // --- Queries
    TControlObjectField* FieldByName(const std::string& name) const {
        return Fields.FieldByName(name);
    }
    TControlObjectFindItem* FindItems(int index) const;
    int FindItemCount() const { return static_cast<int>(FindItemList.size()); }
    // The frame, else the window.
    QWidget* GetForm() const;
    QString GetCaption() const;
    void UpdateCaption();
    const std::string& GetCurrentUUID() const { return CurrentUUID; }
    // TSysConfig::HasAccess on SecurityKey through the current connection.
    bool HasRight(const char* accessName) const;
    // The control of that name in the frame, else in the window (names
    // compared upper-cased); nullptr when none.
    QWidget* ControlByName(const std::string& name) const;
    void LoadSettings();

    // --- Class operations (each checks the table right first)
    // The grid window; an open one of the class is brought to the front
    // unless forceNew. Returns the controller (owned by its window) or nullptr.
    static TControlObject* Browse(const TControlObjectClass& cls, const TFrameClass* frameClass,
                                  int imageIndex, bool forceNew);
    // The add window. Modal: returns with the new row's UUID in outUUID
    // (empty when cancelled). MDI: returns at once.
    static TControlObject* New(const TControlObjectClass& cls, const TFrameClass* frameClass,
                               bool modal, std::string* outUUID, const QVariant& initialValue = {},
                               const std::string& initialField = {});
    // rowKey: which of the key's rows the window shows (RowKeyField).
    static TControlObject* Edit(const TControlObjectClass& cls, const TFrameClass* frameClass,
                                const std::string& uuid, std::string* outUUID, bool modal,
                                const std::string& initialField = {},
                                const std::string& rowKey = {});
    // The modal select window; the chosen key in outUUID (empty: none).
    static void Find(const TControlObjectClass& cls, const TFrameClass* frameClass,
                     const std::string& where, std::string* outUUID, const QString& searchText = {},
                     std::unique_ptr<protocol::MemTable> dataset = nullptr,
                     const std::string& listOption = {});
    // The controller's own window (mode 6): formClass, else FormClass. MDI:
    // an open window of that class is brought to the front unless forceNew
    // (nullptr then), else a new one; returns its controller (owned by the
    // window). Modal: runs it and returns nullptr.
    static TControlObject* OpenForm(const TControlObjectClass& cls, const TFormClass* formClass,
                                    int imageIndex, bool forceNew, bool modal);

    // --- Virtual operations
    virtual void StopPendingLookup();
    // Stores the grid layout and panel states, then DoSaveLayout, then posts.
    virtual void SaveLayout();
    virtual void DoOpened() {}
    virtual void DoSaveLayout() {}
    virtual void BuildGrid();
    virtual void ReceiptPrint() {}
    virtual void ArticleHistory() {}
    virtual void Annul();
    virtual void RemitBudget() {}
    virtual void InvoiceBudget() {}
    virtual void UnboundContextualAction() {}
    virtual void PosBudget() {}
    virtual void AddEmployeeAccess() {}
    virtual void AddEmployeeObservation() {}
    // Whether the session may run the contextual slot of that name
    // ("ACTADDEMPLOYEEACCESS"...); one it may not is shown disabled.
    virtual bool ContextualSlotAllowed(const std::string& slot) const { return true; }
    virtual void ShowEmployeeAccesses() {}
    virtual void ShowEmployeeObservations() {}
    virtual void AddClick();
    virtual void ModifyClick();
    virtual void Save();
    // Asked by Save once the lookups typed into have named their rows, before
    // the frame is read: false holds this save (the table's own step then
    // saves again once what it waits for has come, or tells the user why it
    // does not).
    virtual bool ReadyToSave() { return true; }
    virtual void SaveSucceeded(protocol::TClientServerMessage& reply);
    virtual void RecordLoaded(protocol::TClientServerMessage& reply);
    virtual void RecordLoadFailed(protocol::TClientServerMessage& reply);
    virtual void ListLoaded(protocol::TClientServerMessage& reply);
    virtual void ListLoadFailed(protocol::TClientServerMessage& reply);
    virtual void RowChanged();
    virtual void FrameCreated() {}
    virtual void PrepareForm();
    virtual void FindItemAction(int index, TFindItemAction kind);
    virtual void FindItemLoaded(protocol::TClientServerMessage& request,
                                protocol::TClientServerMessage& reply);
    virtual void FindItemLoadFailed(protocol::TClientServerMessage& request,
                                    protocol::TClientServerMessage& reply);
    virtual void AfterRecordLoaded(protocol::TClientServerMessage& reply) {}
    virtual void AfterDefaults() {}
    virtual void PrepareFrame(bool displayOnly);
    virtual void ClearFrame(bool clear);
    // ServerNotification, SecurityChanged and ShowProgress come from
    // TNotifiable; the pushes' and rights' work is the base's too.
    void ServerNotification(protocol::TClientServerMessage& message) override;
    void SecurityChanged() override;
    void ShowProgress(const std::string& text, double percent) override;
    virtual void LoadPartialDataset(const protocol::MemTable& rows, bool append);
    virtual void AfterOpen() { DoOpened(); }
    virtual void ExtraHook() {}
    // The stored layout text of one grid column ("Idx:..;GrpIdx:..;W:..;").
    virtual std::string ColumnLayoutText(int column) const;

    // The blank form of a new row, as "Agregar" opens it and as a continuous
    // add starts each next row: the frame built afresh from its class (every
    // control, picture, check, colour, mask and detail grid as the frame
    // makes it), every descriptor, lookup (display text and key) and child
    // list as the declaration left them, then prepared, cleared, enabled,
    // the defaults and the pending window parameters applied, unmodified.
    // The window is Form; a window without a frame class keeps its controls
    // and has them cleared.
    void OpenBlankRow();

    // --- Loading and searching
    void LoadList(std::unique_ptr<protocol::MemTable> selectDataset = nullptr);
    void LoadRecord();
    void FillFrameFromRow(const protocol::MemTable* dataset = nullptr);
    // The search box's text as a WHERE and the list request (TBTFIND, Enter).
    void BuildFindWhere();
    void Refresh();
    void BeginGridUpdate();
    void EndGridUpdate();
    // Makes the table the grid's (the old one freed) and moves to the row
    // of that UUID, else the first.
    void ReplaceGridDataSet(std::unique_ptr<protocol::MemTable> table,
                            const std::string& keepUUID = {});
    // The grid's current row in GridDataSet, -1 when none.
    int CurrentRow() const;
    // Moves the grid to that row of GridDataSet.
    void SelectRow(int row);
    // The rows chosen in the grid (GridDataSet rows), in order.
    std::vector<int> SelectedRows() const;

    // --- Frame
    void SetFrameEnabled(bool enabled);
    void SetControlValue(const std::string& name, const QVariant& value);
    // A text field holds no more characters than the dataset's column of
    // it (a descriptor's size or the window's own limit may narrow it
    // further). The editors take any length: Save refuses a text that is
    // too long, naming the field and its size.
    void LimitEditorsToColumns(const protocol::MemTable& dataset);
    // The characters the text field of that name holds (0: no limit known).
    int TextLimit(const std::string& name) const;
    // Reads the frame into the shared request message (as Save sends it).
    void CollectFrame(protocol::TClientServerMessage& request);
    // After CollectFrame: false, with a message naming the first field
    // whose input cannot be sent as it is (a text longer than its field, a
    // masked value only partly typed, a number that is not one), the focus
    // then on its control.
    bool CollectedFrameAcceptable();

    // --- Editing
    void DeleteSelected();
    void SwitchMultiSelect();
    // Binds the window's buttons (named TBT...) to their operations.
    void BindToolbar();
    // The close button: asks when there are unsaved changes; true = closing.
    bool ConfirmClose();
    void LoadFindItem(int index, const std::string& kindUUID);
    // The typed search of the lookup control of that name. A text equal to
    // the lookup's display text is searched again unless the lookup holds
    // the row it names (its key field is filled) or its search is on the way.
    void LookupTyped(const std::string& controlName);
    // True while a search or info request of lookup `index` is on the way.
    bool LookupPending(int index) const;
    // Sends a framework request (2 seconds) with this object as owner.
    void Send(const std::string& command,
              std::function<void(protocol::TClientServerMessage& request,
                                 protocol::TClientServerMessage& reply)>
                  onError,
              std::function<void(protocol::TClientServerMessage& request,
                                 protocol::TClientServerMessage& reply)>
                  onSuccess,
              int timeoutSeconds = kFrameworkTimeout);

    // --- Saved filters of the grid window (grid_filters.cpp)
    // BuildGrid's filter step: FilFilter filled with the settings' filters,
    // the filter controls bound, FiltersVisible, LastFilter and Filtered
    // restored. Nothing for a window without FilFilter.
    void BuildFilters();
    // FilFilter's choice (0: "Sin filtros").
    void FilterChosen(int index);
    // FilStatus clicked: down applies the chosen filter, up clears it.
    void FilterStatusClicked(bool down);
    void ApplyFilter(int index);
    void ClearFilter();
    // FilFilter's index; -1 for a window without one.
    int SelectedFilterIndex() const;
    // A saved filter (not the first) is chosen and FilStatus is down.
    bool FilterButtonPressed() const;
    // A saved filter is applied to the grid's list.
    bool IsFiltered() const;
    // Saved filter `index` (not the first) into dataset 0 of the request,
    // its editors read first when asked; LastFilterIndex := index.
    void AddFilterDataset(protocol::TClientServerMessage& request, int index, bool readEditors);
    // Pushed rows under an applied filter: the server answers with those
    // that pass it, merged like a push.
    void RequeryPushedRows(const protocol::MemTable& pushed, bool ownPush);
    // Merges rows into the grid (insert: a key the grid lacks is appended);
    // an own change moves the grid to the last row, another's keeps the focus.
    void MergeRows(protocol::MemTable& rows, bool insert, bool ownPush);
    // FiltersVisible, LastFilter and Filtered into the layout key.
    void SaveFilterLayout();
    // The rows of that key are read again and merged as a push (a push of
    // one of RowSources); a reading asked while one of the key is on its
    // way follows it.
    void RereadRowsOfKey(const std::string& uuid);

  signals:
    // A list, search or record reply was applied (tests and windows wait on them).
    void listApplied();
    void recordApplied();
    void saved();
    void lookupApplied(int index);
    void requestFailed(int code);

  protected:
    void timerEvent(QTimerEvent* event) override;

    TGridColumnFit m_columnFit;  // the grid's columns sized to their rows

  private:
    // RowSources: the grid keys a push of one of them names.
    std::vector<std::string> keysNamedBy(protocol::TClientServerMessage& message,
                                         const std::string& keyField);
    // The grid row's RowKeyField value ("" for none).
    std::string rowKeyOf(int row) const;
    std::vector<std::string> m_rereadAgain;  // keys to read again once theirs comes
    // A select window's row added from inside it: chosen by the next Enter.
    // Its row is made current and the grid takes the focus as soon as the
    // row is in the grid (now, or when its push is merged).
    std::string m_addedToChoose;
    void focusAddedRow();
    std::vector<std::pair<std::string, std::string>> m_required;  // name, caption
    std::vector<TPeriodFields> m_periods;
    // Captions of the number fields whose text the last CollectFrame could
    // not read as a number (Save names the first and sends nothing), and the
    // control of the first.
    std::vector<QString> m_unreadableNumbers;
    QPointer<QWidget> m_unreadableControl;
    // The first refusal of the last CollectFrame (text too long, masked
    // value incomplete) and the control it names.
    QString m_refusedInput;
    QPointer<QWidget> m_refusedControl;
    // Field name (upper case) -> the characters its text may have.
    std::map<std::string, int> m_textLimits;
    void narrowTextLimit(const std::string& name, int limit);
    // The name a refusal gives the field: its label as the window shows it,
    // else its caption, else its name.
    QString shownFieldName(const TControlObjectField& field, QWidget* control) const;
    // Checks a line editor's text against its field (mask and length); the
    // text to send, or the first refusal into m_refusedInput.
    QString checkedEditText(const TControlObjectField& field, QLineEdit& edit);
    friend class TBaseForm;
    void searchLoaded(protocol::TClientServerMessage& reply, const QString& searchText);
    void searchFailed(protocol::TClientServerMessage& reply);
    void saveFailed(protocol::TClientServerMessage& reply);
    // The control the user enters a field in: the one named like it, else
    // the lookup's that fills it (a key shown by its name).
    QWidget* entryControlOf(const std::string& name) const;
    // False (with a message naming the first empty one) when a required
    // field of the request is empty.
    bool requiredFieldsFilled(const protocol::TClientServerMessage& request);
    // False (with a message naming both sides) when a period of the request
    // ends before it begins.
    bool periodsInOrder(const protocol::TClientServerMessage& request);
    void startPendingLookup(std::unique_ptr<protocol::MemTable> dataset, int index);
    void runPendingLookup();
    void applyDefaults();
    // OpenBlankRow's first step: the controller's row state as declared.
    void resetRowState();
    // Looks up the lookups typed into and not left yet (the save pressed
    // from inside one); true while any lookup of this window is asked.
    bool lookUpTypedFields();
    bool anyLookupPending() const;
    // The window is going (released, or agreed to close): its lookups ask
    // nothing and their answers show nothing.
    bool windowGoing() const;
    // The lookup's key field holds a value (the row its text names).
    bool lookupResolved(const TControlObjectFindItem& item) const;
    // The lookup names no row: its kept keys emptied, its fields shown red.
    void markLookupUnresolved(const TControlObjectFindItem& item);
    void hookFrameControls(bool displayOnly);
    void showControlValue(QWidget* control, const TControlObjectField* field,
                          const QVariant& value);
    void fillLookupFromRow(TControlObjectFindItem& item, const protocol::MemTable& row);
    // The linked field paired with the lookup's control (what it shows);
    // empty when none is.
    static std::string displayFieldOf(const TControlObjectFindItem& item);

    std::string m_className;
    ControlObjectEntry m_entry;
    std::unique_ptr<protocol::MemTable> m_pendingLookup;
    int m_pendingLookupIndex = -1;
    // A save waits for the lookups it started: it runs once each named
    // its row (a list one of them offered counts as naming it once a row is
    // chosen there), and not at all when one failed or its list was closed
    // with no choice.
    bool m_saveAfterLookups = false;
    int m_lookupTimer = 0;
    bool m_filtersBound = false;
    bool m_frameHooked = false;  // PrepareFrame and FrameCreated ran on the frame
    // After a re-check: pushed rows the filter no longer passes leave the grid.
    void dropFilteredOut(const std::vector<std::string>& pushed,
                         const std::vector<std::string>& passing);
};

}  // namespace client
