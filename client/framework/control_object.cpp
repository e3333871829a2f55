/*
 * Opens controllers in their windows and runs the state of the one row behind them. Browse, New,
 * Edit and Find each create the controller, test a right, hand it to a window and prepare frame
 * and data; only then is the window shown. Modal windows give their result back through
 * CloseResult and CurrentUUID, read before window and controller are freed. OpenBlankRow resets
 * that state for a new row, and a short timer opens a lookup's list outside the code that asked
 * for it. Server requests go through Send, which drops replies for a window that is going.
 */
#include "client/framework/control_object.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QTableView>
#include <QTimerEvent>
#include <algorithm>
#include <memory>

#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/control_object_detail_find.h"
#include "client/framework/control_object_params.h"
#include "client/framework/control_object_rights.h"
#include "client/framework/grid_form.h"
#include "client/framework/grid_window_settings.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/window_host.h"
#include "client/net/base_client.h"
#include "client/session/sys_config_cache.h"

namespace client {

namespace {

constexpr size_t kClassPrefixLength = 14;  // "TControlObject"
// Edit and runPendingLookup cut longer keys to this length; AddKeyField declares its field with
// the same size.
constexpr size_t kKeyLength = 22;

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the unsigned char: accented
    // ISO-8859-1 letters are negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// An open grid window of that controller class, if any.
TFrmGrilla* openGridOf(const TControlObjectClass& cls) {
    // Without a window host there is no MDI area to search, so Browse then opens a new window each
    // time.
    TWindowHost* main = WindowHost();
    if (!main) return nullptr;
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
        auto* grid = qobject_cast<TFrmGrilla*>(sub->widget());
        // Classes are compared by name, and the window must be in Browse mode; other children of
        // the area fail the qobject_cast and are passed over.
        if (grid && grid->ControlObject() && grid->ControlObject()->ClassName() == cls.Name &&
            grid->ControlObject()->Mode == TControlObjectMode::Browse) {
            return grid;
        }
    }
    return nullptr;
}

// Binds the grid window's parts to the controller.
void bindGrid(TControlObject& c, TFrmGrilla& form) {
    c.Model = form.Model();
    c.Proxy = form.Proxy();
    c.GridView = form.MainGrid();
    // The connection is to the selection model the grid has now. Setting another model on the view
    // would give it a new selection model, and row changes would no longer reach RowChanged.
    QObject::connect(form.MainGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged, &c,
                     [&c] { c.RowChanged(); });
    // In a select window a double click or Enter on a row chooses it.
    const auto choose = [&c, &form] {
        // CloseResult must be 1 before CloseWindow, since it is what makes RunModal report a
        // choice. The return value tells the handlers below whether a row was taken.
        if (c.Mode != TControlObjectMode::Select || c.CurrentRow() < 0) return false;
        c.CloseResult = 1;
        form.CloseWindow();
        return true;
    };
    QObject::connect(&form, &TFrmGrilla::enterOnGrid, &c, choose);
    QObject::connect(form.MainGrid(), &QAbstractItemView::doubleClicked, &c, [&c, &form, choose] {
        if (choose() || c.Mode == TControlObjectMode::Select) return;
        // In a browse window the double click stands for the TBTMODIFY button and obeys it: with
        // the button hidden or disabled, or with no UpdateCommand, nothing happens.
        auto* modify = form.findChild<QAction*>(QStringLiteral("TBTMODIFY"));
        if (c.Mode == TControlObjectMode::Browse && modify && modify->isVisible() &&
            modify->isEnabled() && !c.UpdateCommand.empty()) {
            c.ModifyClick();
        }
    });
    // Enter in the search box searches for a text typed (or picked) since
    // the list came; in a select window, with the list's own text still
    // there (none, or the one it was searched or opened with), it chooses
    // the highlighted row as Enter on the row does. The column box is only
    // a choice.
    auto listed = std::make_shared<QString>(form.FindKey()->currentText());
    // Both handlers share one string: this one renews it when a list is applied, the one below
    // compares with it. Type "abc" and press Enter: the text differs, so a search runs; once its
    // list is applied, a second Enter chooses the row in a select window.
    QObject::connect(&c, &TControlObject::listApplied, &form,
                     [listed, &form] { *listed = form.FindKey()->currentText(); });
    QObject::connect(form.FindKey()->lineEdit(), &QLineEdit::returnPressed, &c,
                     [&c, &form, choose, listed] {
                         if (form.FindKey()->currentText() == *listed && choose()) return;
                         c.BuildFindWhere();
                     });
}

}  // namespace

TControlObject::TControlObject(std::string className)
    : m_className(std::move(className)), m_entry(this) {}

// The timer and the queries under way are stopped first, so neither fires into a dying object. The
// model comes from the grid window (bindGrid) and is told to let go of its table.
TControlObject::~TControlObject() {
    StopPendingLookup();
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    if (Model) Model->SetTable(nullptr);
}

// --- Declaration helpers

TControlObjectField& TControlObject::AddKeyField(const std::string& name) {
    return Fields.Add(name, {}, {}, 0, {}, field_flags::kKey, 22, TFieldKind::Text);
}

TControlObjectField& TControlObject::AddField(const std::string& name, const std::string& caption,
                                              const std::string& maskedField, uint8_t maskMarker,
                                              const std::string& sqlExpression, TFieldFlags flags,
                                              int size, TFieldKind kind) {
    // A Status field becomes a list field of Text kind filled with the record states; maskedField,
    // maskMarker, flags and size are not used for it. AddStatusField is the one that asks for a
    // field of Status kind.
    if (kind == TFieldKind::Status) {
        auto& list = Fields.AddList(name, caption, {}, {}, {}, TFieldKind::Text, sqlExpression);
        FillRecordStatusList(list);
        return list;
    }
    return Fields.Add(name, caption, maskedField, maskMarker, sqlExpression, flags, size, kind);
}

void TControlObject::Require(const std::string& name, const std::string& caption) {
    m_required.emplace_back(name, caption);
}

void TControlObject::RequireOrder(TPeriodFields period) {
    m_periods.push_back(std::move(period));
}

TControlObjectField& TControlObject::AddTextField(const std::string& name,
                                                  const std::string& caption,
                                                  const std::string& sqlExpression) {
    return Fields.Add(name, caption, {}, 0, sqlExpression, field_flags::kEditable, 50,
                      TFieldKind::Text);
}

TControlObjectField& TControlObject::AddMemoField(const std::string& name,
                                                  const std::string& caption, int streamIndex,
                                                  bool readOnly) {
    auto& field = Fields.Add(name, caption, {}, 0, {},
                             readOnly ? field_flags::kReadOnlyMemo : field_flags::kHiddenBound, 0,
                             TFieldKind::Memo);
    // The cast relies on Fields.Add making a TControlObjectMemoField for the Memo kind;
    // AddImageField relies on the same for Picture.
    static_cast<TControlObjectMemoField&>(field).StreamIndex = streamIndex;
    return field;
}

TControlObjectField& TControlObject::AddImageField(const std::string& name,
                                                   const std::string& caption, int streamIndex) {
    auto& field =
        Fields.Add(name, caption, {}, 0, {}, field_flags::kPicture, 0, TFieldKind::Picture);
    static_cast<TControlObjectMemoField&>(field).StreamIndex = streamIndex;
    return field;
}

TControlObjectField& TControlObject::AddStatusField(const std::string& name,
                                                    const std::string& caption,
                                                    const std::string& sqlExpression,
                                                    uint8_t offeredStates) {
    auto& field = Fields.Add(name, caption, {}, 0, sqlExpression, field_flags::kHiddenBound, 0,
                             TFieldKind::Status);
    static_cast<TControlObjectStatusField&>(field).OfferedStates = offeredStates;
    return field;
}

TControlObjectListField& TControlObject::AddListField(const std::string& name,
                                                      const std::string& caption,
                                                      const std::vector<QColor>& colours,
                                                      std::vector<QString> captions,
                                                      std::vector<QString> values, TFieldKind kind,
                                                      const std::string& sqlExpression) {
    return Fields.AddList(name, caption, colours, std::move(captions), std::move(values), kind,
                          sqlExpression);
}

TControlObjectFindItem& TControlObject::AddFindItem(
    const std::string& infoCommand, const std::string& searchCommand,
    const std::string& chainedInfoCommand, uint8_t searchByTyping, const TFrameClass* frameClass,
    const TControlObjectClass* controlObjectClass, std::vector<std::string> linkedFields,
    std::vector<std::string> localFields, const std::string& controlName) {
    auto item = std::make_unique<TControlObjectFindItem>();
    item->InfoCommand = infoCommand;
    item->SearchCommand = searchCommand;
    item->ChainedInfoCommand = chainedInfoCommand;
    item->SearchByTyping = searchByTyping;
    item->FrameClass = frameClass;
    item->ControlObjectClass = controlObjectClass;
    item->LinkedFields = std::move(linkedFields);
    item->LocalFields = std::move(localFields);
    item->ControlName = controlName;
    // The position in the list is the item's index, which New sends as FindItemIndex and the
    // lookup timer keeps; items must not be reordered while either is under way. The returned
    // reference stays good as the list grows, since the items sit behind unique_ptrs.
    FindItemList.push_back(std::move(item));
    return *FindItemList.back();
}

void TControlObject::AddDefaultValue(const std::string& entity, const std::string& field,
                                     const std::string& control) {
    DefaultValues.push_back({entity, field, control});
}

// --- Queries

TControlObjectFindItem* TControlObject::FindItems(int index) const {
    // Null outside the range; runPendingLookup counts on that for -1, its mark for no lookup.
    if (index < 0 || index >= FindItemCount()) return nullptr;
    return FindItemList[static_cast<size_t>(index)].get();
}

QWidget* TControlObject::GetForm() const {
    return Frame ? Frame : static_cast<QWidget*>(Form);
}

QString TControlObject::GetCaption() const {
    return Form ? Form->windowTitle() : BrowseCaption;
}

void TControlObject::UpdateCaption() {
    QString caption;
    // New and Modify fall back to a general title when the class gives none; Deleting keeps the
    // present title.
    switch (Mode) {
        case TControlObjectMode::New:
            caption = AddCaption.isEmpty() ? QStringLiteral("Alta") : AddCaption;
            break;
        case TControlObjectMode::Modify:
            caption = ModifyCaption.isEmpty() ? QStringLiteral("Modificación") : ModifyCaption;
            break;
        case TControlObjectMode::Deleting:
            return;
        default:
            caption = BrowseCaption;
    }
    if (Form) {
        Form->setWindowTitle(caption);
        if (QMdiSubWindow* sub = Form->SubWindow()) sub->setWindowTitle(caption);
    }
}

// Without a client no right is held, so the class operations then refuse to open a new window.
bool TControlObject::HasRight(const char* accessName) const {
    TBaseClient* client = CurrentClient();
    return client && SysConfigOf(*client).HasAccess(SecurityKey, accessName);
}

QWidget* TControlObject::ControlByName(const std::string& name) const {
    const QString wanted = QString::fromStdString(upper(name));
    // The frame is searched before the window around it, so its control wins when a name occurs in
    // both. Names match whatever their case.
    for (QWidget* root : {Frame, static_cast<QWidget*>(Form)}) {
        if (!root) continue;
        if (root->objectName().toUpper() == wanted) return root;
        const auto children = root->findChildren<QWidget*>();
        for (QWidget* w : children) {
            if (w->objectName().toUpper() == wanted) return w;
        }
    }
    return nullptr;
}

void TControlObject::LoadSettings() {
    // A class named TControlObjectArticles gets "/Articles"; a name no longer than the prefix
    // gives just "/".
    SettingsKey =
        "/" + (m_className.size() > kClassPrefixLength ? m_className.substr(kClassPrefixLength)
                                                       : std::string());
    if (TBaseClient* client = CurrentClient()) {
        Settings = SysConfigOf(*client).LoadCache(TSysConfigScope::CurrentUser, SettingsKey);
    }
}

void TControlObject::Send(
    const std::string& command,
    std::function<void(protocol::TClientServerMessage&, protocol::TClientServerMessage&)> onError,
    std::function<void(protocol::TClientServerMessage&, protocol::TClientServerMessage&)> onSuccess,
    int timeoutSeconds) {
    TBaseClient* client = CurrentClient();
    if (!client) return;
    // A reply reaches only a controller that lives and whose window is not
    // going (a list answered after its window was released asks the
    // server, and the answer must change nothing there and say nothing).
    const QPointer<TControlObject> self(this);
    auto welcome = [self] { return self && !(self->Form && self->Form->IsGoing()); };
    // The owner passed here is the one the destructor gives to CancelQueries. Whether the reply is
    // welcome is tested when it comes, not now, so a window closed during the wait gets none.
    client->QueryServerAsync(
        this, command, timeoutSeconds, false,
        [welcome, onError = std::move(onError)](TQueryServerQueueItem& item) {
            if (onError && welcome()) onError(item.Request, item.Reply);
        },
        [welcome, onSuccess = std::move(onSuccess)](TQueryServerQueueItem& item) {
            if (onSuccess && welcome()) onSuccess(item.Request, item.Reply);
        });
}

void TControlObject::Annul() {
    RequestMessage().SetAsString("UUID", CurrentUUID);
}

// --- Class operations

TControlObject* TControlObject::Browse(const TControlObjectClass& cls,
                                       const TFrameClass* frameClass, int imageIndex,
                                       bool forceNew) {
    // Unless forceNew asks for another, an open browse window of the class is made the active one
    // and its controller returned; frameClass and imageIndex are then not used.
    if (!forceNew) {
        if (TFrmGrilla* open = openGridOf(cls)) {
            if (QMdiSubWindow* sub = open->SubWindow()) {
                sub->mdiArea()->setActiveSubWindow(sub);
            }
            return open->ControlObject();
        }
    }
    std::unique_ptr<TControlObject> owned = cls.Create();
    TControlObject& c = *owned;
    c.OwnClass = &cls;
    c.LoadSettings();
    // Refused before any window exists: owned then frees the controller on return. New, Edit and
    // Find keep the same order.
    if (!c.HasRight(kSkBrowse)) {
        ShowError(QString::fromUtf8(kNoRightsText));
        return nullptr;
    }
    auto* form = new TFrmGrilla(HostWidget());
    // Ownership moves to the window, but the controller itself stays where it is, so c remains
    // good. From here the window frees it.
    form->SetControlObject(std::move(owned));
    bindGrid(c, *form);
    if (!c.FrameClass) c.FrameClass = frameClass;
    c.GridVisible = true;
    c.MultiSelect = false;
    if (imageIndex != -1) c.ImageIndex = imageIndex;
    c.ActiveFrameClass = frameClass ? frameClass : c.FrameClass;
    c.Mode = TControlObjectMode::Browse;
    c.UpdateCaption();
    c.BuildGrid();
    c.LoadList();
    c.BindToolbar();
    if (c.ActiveFrameClass && c.ActiveFrameClass->Create) {
        c.Frame = c.ActiveFrameClass->Create(form);
        form->PlaceFrame(c.Frame);
    }
    c.PrepareFrame(true);
    c.FrameCreated();
    c.PrepareForm();
    c.AfterOpen();
    // The frame opens blank and disabled; Edit and OpenBlankRow enable theirs.
    c.ClearFrame(true);
    c.SetFrameEnabled(false);
    c.DetailVisible = true;
    RestoreGridPanels(c);
    // Fields the user may not browse: their controls hidden behind placeholders.
    ApplyOpeningFieldRights(c);
    form->ShowChild();
    form->FindKey()->setFocus();
    return &c;
}

TControlObject* TControlObject::New(const TControlObjectClass& cls, const TFrameClass* frameClass,
                                    bool modal, std::string* outUUID, const QVariant& initialValue,
                                    const std::string& initialField) {
    // Cleared first, so each early return below leaves the caller an empty key.
    if (outUUID) outUUID->clear();
    if (!initialField.empty() && initialValue.toString().isEmpty()) return nullptr;
    std::unique_ptr<TControlObject> owned = cls.Create();
    TControlObject& c = *owned;
    c.OwnClass = &cls;
    c.LoadSettings();
    if (!c.HasRight(kSkNewItem)) {
        ShowError(QString::fromUtf8(kNoRightsText));
        return nullptr;
    }
    if (c.InsertCommand.empty()) return nullptr;
    auto* form = new TFrmAMBase(modal ? nullptr : HostWidget());
    form->SetControlObject(std::move(owned));
    c.Mode = TControlObjectMode::New;
    if (c.OnBeforeNew) c.OnBeforeNew(c);
    c.UpdateCaption();
    c.BindToolbar();
    c.InitialField = initialField;
    c.ActiveFrameClass = frameClass ? frameClass : c.FrameClass;
    // ActiveFrameClass must be set by now, as OpenBlankRow builds the frame from it.
    c.OpenBlankRow();
    if (modal && !initialField.empty()) {
        // Only the first find item bound to the initial control is asked for. Its data comes later
        // through FindItemLoaded, normally while the modal loop runs; the &c in the callbacks
        // holds because Send runs them only while the controller lives.
        for (int i = 0; i < c.FindItemCount(); ++i) {
            TControlObjectFindItem& item = *c.FindItems(i);
            if (upper(item.ControlName) != upper(initialField)) continue;
            RequestMessage().Clear();
            RequestMessage().SetAsString("SQL_UUID", initialValue.toString().toStdString());
            RequestMessage().SetAsInteger("FindItemIndex", i);
            c.Send(
                item.InfoCommand,
                [&c](auto& request, auto& reply) { c.FindItemLoadFailed(request, reply); },
                [&c](auto& request, auto& reply) { c.FindItemLoaded(request, reply); });
            break;
        }
    }
    if (modal) {
        // AfterOpen comes before RunModal, which returns only when the window has closed. holder
        // then frees the window and with it c, so CurrentUUID is read first and no controller is
        // returned.
        c.AfterOpen();
        std::unique_ptr<TFrmAMBase> holder(form);
        if (holder->RunModal() && outUUID) *outUUID = c.CurrentUUID;
        return nullptr;
    }
    FocusFirstEdit(form, c.Frame);
    ApplyOpeningFieldRights(c);
    form->ShowChild();
    c.AfterOpen();
    return &c;
}

TControlObject* TControlObject::Edit(const TControlObjectClass& cls, const TFrameClass* frameClass,
                                     const std::string& uuid, std::string* outUUID, bool modal,
                                     const std::string& initialField, const std::string& rowKey) {
    if (outUUID) outUUID->clear();
    if (QString::fromStdString(uuid).trimmed().isEmpty()) return nullptr;
    std::unique_ptr<TControlObject> owned = cls.Create();
    TControlObject& c = *owned;
    c.OwnClass = &cls;
    c.LoadSettings();
    if (!c.HasRight(kSkEditItem)) {
        ShowError(QString::fromUtf8(kNoRightsText));
        return nullptr;
    }
    if (c.UpdateCommand.empty()) return nullptr;
    c.CurrentUUID = uuid.substr(0, kKeyLength);
    // Kept only for a class with a RowKeyField; elsewhere a given row key is ignored.
    c.CurrentRowKey = c.RowKeyField.empty() ? std::string() : rowKey;
    auto* form = new TFrmAMBase(modal ? nullptr : HostWidget());
    form->SetControlObject(std::move(owned));
    c.Mode = TControlObjectMode::Modify;
    c.UpdateCaption();
    c.BindToolbar();
    c.ActiveFrameClass = frameClass ? frameClass : c.FrameClass;
    if (c.ActiveFrameClass && c.ActiveFrameClass->Create) {
        c.Frame = c.ActiveFrameClass->Create(form);
        form->PlaceFrame(c.Frame);
    }
    c.PrepareFrame(false);
    c.FrameCreated();
    c.InitialField = initialField;
    // PrepareForm runs before LoadRecord for an MDI child and after ClearFrame for a modal window;
    // in both cases it runs once.
    if (!modal) c.PrepareForm();
    c.LoadRecord();
    c.ClearFrame(true);
    c.SetFrameEnabled(true);
    if (modal) {
        c.PrepareForm();
        c.AfterOpen();
        std::unique_ptr<TFrmAMBase> holder(form);
        if (holder->RunModal() && outUUID) *outUUID = c.CurrentUUID;
        return nullptr;
    }
    ApplyOpeningFieldRights(c);
    form->ShowChild();
    c.AfterOpen();
    return &c;
}

// Opens a select window and waits for it; outUUID stays empty unless a row was chosen. A dataset
// passed in goes to LoadList, but when the window opens with its filter applied the search runs
// instead and the dataset is not used.
void TControlObject::Find(const TControlObjectClass& cls, const TFrameClass* frameClass,
                          const std::string& where, std::string* outUUID, const QString& searchText,
                          std::unique_ptr<protocol::MemTable> dataset,
                          const std::string& listOption) {
    if (outUUID) outUUID->clear();
    std::unique_ptr<TControlObject> owned = cls.Create();
    TControlObject& c = *owned;
    c.OwnClass = &cls;
    if (!c.HasRight(kSkFind)) {
        ShowError(QString::fromUtf8(kNoRightsText));
        return;
    }
    // One key goes back through outUUID, so the multi-select bit is masked out whatever the class
    // allows.
    c.ButtonMask &= static_cast<TButtonMask>(~button_mask::kMultiSelect);
    c.LoadSettings();
    auto form = std::make_unique<TFrmGrilla>();
    form->SetControlObject(std::move(owned));
    // Must come before bindGrid, which takes the box's present text as the list's own. Set later,
    // it would count as newly typed until a list is applied, and Enter would search instead of
    // choosing the row.
    form->FindKey()->setEditText(searchText);
    bindGrid(c, *form);
    c.GridVisible = true;
    c.MultiSelect = false;
    c.ActiveFrameClass = frameClass ? frameClass : c.FrameClass;
    c.Mode = TControlObjectMode::Select;
    c.UpdateCaption();
    c.BaseWhere = where;
    c.ListOption = listOption;
    c.BuildGrid();
    // A select window left with its filter applied opens with the search.
    if (c.FilterButtonPressed())
        c.BuildFindWhere();
    else
        c.LoadList(std::move(dataset));
    c.BindToolbar();
    if (c.ActiveFrameClass && c.ActiveFrameClass->Create) {
        c.Frame = c.ActiveFrameClass->Create(form.get());
        form->PlaceFrame(c.Frame);
        c.ClearFrame(true);
        c.SetFrameEnabled(false);
        // Hidden only after the frame is placed, so the detail exists from the start and only
        // needs showing.
        form->FramePanel()->hide();
        c.DetailVisible = false;
        // "Detalle" shows the panel's state: up while the detail is hidden.
        if (auto* detail = form->findChild<QAction*>(QStringLiteral("TBTDETAIL")))
            detail->setChecked(false);
    }
    c.FrameCreated();
    c.PrepareForm();
    form->PanelGrilla()->show();
    // The search box is the window's focus as it opens, its text selected
    // once the window shows.
    form->FindKey()->setFocus();
    form->FocusSearchBoxSoon();
    c.AfterOpen();
    const bool chosen = form->RunModal();
    if (chosen && outUUID) *outUUID = c.CurrentUUID;
}

// --- The blank form of a new row

void TControlObject::resetRowState() {
    // What belongs to the row before must go: a lookup timer left running would open a list for a
    // row no longer there.
    m_saveAfterLookups = false;
    StopPendingLookup();
    m_pendingLookup.reset();
    m_pendingLookupIndex = -1;
    CurrentUUID.clear();
    for (const auto& field : Fields) field->ResetValue();
    for (const auto& item : FindItemList) {
        item->DisplayText.clear();
        item->Key.clear();
    }
    // The child lists start empty and closed (the window opens those it
    // shows); the rows kept per loaded key stay for the grid's sake.
    for (const auto& cache : DetailCaches) {
        for (const auto& item : cache->Items()) {
            item->Hide();
            item->Target = protocol::MemTable();
        }
    }
    // The find-as-you-type helpers follow the frame's grids: PrepareForm
    // declares them again.
    for (TControlObjectDetailFindColumn* column : DetailFindColumns) delete column;
    // The container holds plain pointers, so it must be emptied once they are deleted.
    DetailFindColumns.clear();
    CloseResult = 0;
}

// Gives the window a fresh row: state reset, a new frame from ActiveFrameClass, hooks, then blank
// and enabled controls. With a frame class the old frame is deleted and rebuilt each time; a
// window without one keeps its controls and only clears them.
void TControlObject::OpenBlankRow() {
    resetRowState();
    auto* window = qobject_cast<TFrmAMBase*>(Form);
    if (window && ActiveFrameClass && ActiveFrameClass->Create) {
        // The controls of the last row go with their frame, the placeholders
        // of hidden fields among them.
        for (const auto& field : Fields) field->Placeholder = nullptr;
        if (Frame) {
            // The focus leaves while its editor is whole: leaving ends what
            // an editor had under way, which must not run in its destructor.
            if (QWidget* focused = Frame->window()->focusWidget();
                focused && Frame->isAncestorOf(focused))
                focused->clearFocus();
            delete Frame;
        }
        Frame = ActiveFrameClass->Create(window);
        window->PlaceFrame(Frame);
        // A new frame has new controls, so PrepareFrame and FrameCreated must run again for it.
        m_frameHooked = false;
    }
    // A window's own controls (no frame class) are hooked once.
    if (!m_frameHooked) {
        PrepareFrame(false);
        FrameCreated();
        m_frameHooked = true;
    }
    ClearFrame(true);
    SetFrameEnabled(true);
    PrepareForm();
    ApplyPendingParams(*this);
    // Last, so that values set by the steps above do not count as the user's changes.
    Modified = false;
}

// --- Lookup timer

void TControlObject::StopPendingLookup() {
    // 0 marks no timer, so this may be called whether or not a lookup waits.
    if (m_lookupTimer) killTimer(m_lookupTimer);
    m_lookupTimer = 0;
}

// Puts off opening the list until the event loop runs again, so the modal window does not start
// inside the caller. A lookup still waiting is replaced, dataset and index alike.
void TControlObject::startPendingLookup(std::unique_ptr<protocol::MemTable> dataset, int index) {
    m_pendingLookup = std::move(dataset);
    m_pendingLookupIndex = index;
    StopPendingLookup();
    m_lookupTimer = startTimer(10);
}

void TControlObject::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_lookupTimer) return QObject::timerEvent(event);
    runPendingLookup();
}

void TControlObject::runPendingLookup() {
    // startTimer repeats, so the timer is stopped before Find; otherwise it would go on firing
    // every 10 ms under the modal list.
    StopPendingLookup();
    // Moved out before the modal loop, in which a new lookup may be stored in the members.
    std::unique_ptr<protocol::MemTable> dataset = std::move(m_pendingLookup);
    const int index = m_pendingLookupIndex;
    m_pendingLookupIndex = -1;
    TControlObjectFindItem* item = FindItems(index);
    if (!item || !item->ControlObjectClass) {
        // A save waiting for a lookup that cannot be run is given up.
        m_saveAfterLookups = false;
        return;
    }
    std::string chosen;
    // Find is static and creates another controller for the list; this one only waits for the
    // chosen key. The item's text becomes the search text.
    Find(*item->ControlObjectClass, item->FrameClass, {}, &chosen, item->DisplayText,
         std::move(dataset));
    if (chosen.empty()) {
        // Nothing chosen: a save that waited for the list does not go on.
        m_saveAfterLookups = false;
        return;
    }
    // m_saveAfterLookups is left as it was here: choosing a row does not give up a waiting save.
    item->Key = chosen.substr(0, kKeyLength);
    LoadFindItem(index, {});
}

}  // namespace client
