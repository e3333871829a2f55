/*
 * Holds the persons window and the phone and address dialogs that other windows use to edit rows
 * of a MemTable. An add or edit copies the row into a value map, runs a modal dialog over it, and
 * writes the map back only when the dialog ended with a successful save. Before the write,
 * ApplyRoleRules adjusts the role letters of the other rows, so it must run while the table still
 * holds the old values. The dialog's controller sends its own request to the server, while the row
 * itself changes only in memory and is left for the table's owner to save. The IfAllowed variants
 * check the user's rights first and then do the same work.
 */
#include "client/staff/persons_data.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/address_tree_lookups.h"
#include "protocol/ascii.h"

namespace client::staff {

namespace {

// Lookups in declaration order.
enum Lookup { kPhoneKind, kCountry, kState, kDistrict, kCity, kRoad, kAddressKind };

// Read back from the phone dialog by name. A new phone field must be added here too, or what the
// user enters in it never reaches the row.
constexpr const char* kPhoneTexts[] = {"PHONE_KIND_UUID", "PHONE_KIND_DESC", "NUMBER", "INTERNAL",
                                       "PHONE_TYPE"};
// The address dialog and the address rows name these keys alike, so values pass between them
// without translation. Country, state and district drop the ADDRESS_ prefix that the person
// address table uses.
constexpr const char* kAddressKeys[] = {"ADDRESS_KIND_UUID", "ADDRESS_ROAD_UUID",
                                        "ADDRESS_CITY_UUID", "DISTRICT_UUID",
                                        "STATE_UUID",        "COUNTRY_UUID"};
// Each name with the key that says it was chosen rather than typed.
constexpr std::pair<const char*, const char*> kAddressNames[] = {{"ROAD_NAME", "ADDRESS_ROAD_UUID"},
                                                                 {"CITY_NAME", "ADDRESS_CITY_UUID"},
                                                                 {"DISTRICT_NAME", "DISTRICT_UUID"},
                                                                 {"STATE_NAME", "STATE_UUID"},
                                                                 {"COUNTRY_NAME", "COUNTRY_UUID"}};
constexpr const char* kAddressTexts[] = {"ADDRESS_DETAIL", "ZIP", "ADDRESS_TYPE"};

void addField(protocol::MemTable& t, const char* name, int size) {
    t.addFieldDef({name, protocol::FieldType::String, size});
}

// A column the table does not have is skipped, since datasets may arrive with fewer columns than
// OpenPhoneRows and OpenAddressRows define.
void setText(protocol::MemTable& t, const char* name, const QVariant& value) {
    const int f = t.fieldIndex(name);
    if (f >= 0) t.setString(f, toWire(value.toString()));
}

// Refuses, with the message, both when the right is missing and when there is no current client.
// Callers need not show anything more.
bool allowed(const std::string& key, const char* access) {
    TBaseClient* client = CurrentClient();
    if (client && SysConfigOf(*client).HasAccess(key, access)) return true;
    ShowError(QString::fromUtf8(kNoRightsText));
    return false;
}

// Builds the common shell of both dialogs: a bar with "Aceptar" (F10) and "Cerrar", and below it
// the frame that build fills. build is a plain function pointer, so the lambdas passed in cannot
// capture anything.
TBaseForm* dialog(QWidget* parent, const char* name, void (*build)(TFrameBuilder&)) {
    auto* form = new TBaseForm(parent);
    form->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(form);
    auto* bar = new QToolBar(QStringLiteral("Menu"), form);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (auto [action, caption, key] : {std::tuple{"TBTOK", "Aceptar", Qt::Key_F10},
                                        std::tuple{"TBTCLOSE", "Cerrar", Qt::Key_Escape}}) {
        auto* a = new QAction(QString::fromUtf8(caption), bar);
        a->setObjectName(QString::fromLatin1(action));
        if (key != Qt::Key_Escape) a->setShortcut(QKeySequence(key));  // Esc closes the dialog
        bar->addAction(a);
    }
    layout->addWidget(bar);
    TFrameBuilder b(form, "Controls");
    build(b);
    layout->addWidget(b.Frame());
    return form;
}

// Runs one dialog over values: the entries fill the controls of the same name, and after a
// successful save the controls are read back into the map. Mode 1 is the phone, any other value is
// read as an address. On false the map is exactly as the caller passed it.
bool runDialog(uint8_t mode, const TFormClass& formClass, const QString& caption,
               QVariantMap& values) {
    auto owned = std::make_unique<TControlObjectPERSONS_DATA>();
    // The form takes the controller over a few lines below. The reference stays good because the
    // object itself does not move, but only while form lives, so everything read from c must be
    // read before this function returns.
    TControlObjectPERSONS_DATA& c = *owned;
    c.OwnClass = &ClassOf<TControlObjectPERSONS_DATA>();
    c.DialogMode = mode;
    c.FormClass = &formClass;
    std::unique_ptr<TBaseForm> form(formClass.Create(nullptr));
    form->SetControlObject(std::move(owned));
    // New also when an existing row is edited: the dialog sends its data with the one insert
    // command in both cases.
    c.Mode = TControlObjectMode::New;
    c.PrepareFrame(false);
    // Clearing comes before the values are set, or it would wipe them.
    c.ClearFrame(true);
    c.SetFrameEnabled(true);
    c.BindToolbar();
    c.FrameCreated();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        c.SetControlValue(it.key().toStdString(), it.value());
    // Filling the controls is not an edit by the user, so the mark is taken back before the dialog
    // opens.
    c.Modified = false;
    form->setWindowTitle(caption);
    if (mode == 1) FocusFirstEdit(form.get(), nullptr);
    if (!form->RunModal()) return false;
    protocol::TClientServerMessage read;
    c.CollectFrame(read);
    // The key that SaveSucceeded took from the reply. writeRow leaves it out of the row.
    values.insert(QStringLiteral("UUID"), fromWire(c.CurrentUUID));
    auto take = [&](const char* name) {
        values.insert(QString::fromLatin1(name), fromWire(read.GetAsString(name)));
    };
    if (mode == 1) {
        for (const char* name : kPhoneTexts) take(name);
        return true;
    }
    for (const char* name : kAddressKeys) take(name);
    for (const char* name : kAddressTexts) take(name);
    take("ADDRESS_KIND_DESC");
    // A chosen level reads as stored; a typed one as typed, without a key.
    for (const auto& [name, key] : kAddressNames) {
        // With a city chosen from the list, ADDRESS_CITY_UUID is filled and the name comes from
        // the field's value. With a city merely typed, the key is empty and the name comes from
        // the collected text, so the row keeps the name with an empty key.
        if (!read.GetAsString(key).empty()) {
            const TControlObjectField* field = c.FieldByName(name);
            values.insert(QString::fromLatin1(name),
                          field ? field->GetValue().toString() : fromWire(read.GetAsString(name)));
        } else {
            take(name);
        }
    }
    // Taken from the spin box itself, so the map holds an integer, and 0 when the control is not
    // there.
    auto* number = qobject_cast<QSpinBox*>(c.ControlByName("ADDRESS_NUMBER"));
    values.insert(QStringLiteral("ADDRESS_NUMBER"), number ? number->value() : 0);
    return true;
}

// Copies the current row as text under its column names. Null cells are left out, so their
// controls stay as ClearFrame left them.
QVariantMap rowValues(const protocol::MemTable& t) {
    QVariantMap values;
    for (int f = 0; f < t.fieldCount(); ++f)
        if (!t.isNull(f))
            values.insert(QString::fromStdString(t.field(f).name), fromWire(t.asString(f)));
    return values;
}

// Writes the map into the current row; the caller has already appended it or moved to it. Names
// without a column, such as PHONE_KIND_DESC, are passed over. KIND_DESC has to be written after
// the loop: on an edit the map still carries the old description under that name, and the loop
// writes it first.
void writeRow(protocol::MemTable& t, const QVariantMap& values, bool address) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::string name = it.key().toStdString();
        if (name == "UUID") continue;  // rows keep the key they have
        const int f = t.fieldIndex(name);
        if (f < 0) continue;
        if (name == "ADDRESS_NUMBER")
            t.setInteger(f, it.value().toInt());
        else
            t.setString(f, toWire(it.value().toString()));
    }
    // The list shows the kind's description.
    setText(t, "KIND_DESC", values.value(address ? "ADDRESS_KIND_DESC" : "PHONE_KIND_DESC"));
}

// Add (row < 0) or edit the current row through the dialog.
bool editThroughDialog(protocol::MemTable& t, bool address, bool adding) {
    // An edit needs an open table with a row in it. Adding may start from a closed table, which is
    // opened further down.
    if (!adding && (!t.active() || t.isEmpty())) return false;
    const char* role = address ? "ADDRESS_TYPE" : "PHONE_TYPE";
    QVariantMap values;
    if (adding) {
        // The proposed role: the first row starts as L (legal), later ones as A (additional). The
        // user can change it in the dialog.
        values.insert(QString::fromLatin1(role), t.active() && !t.isEmpty() ? "A" : "L");
    } else {
        values = rowValues(t);
        // The rows call the description KIND_DESC, but the dialogs have a control for each sort of
        // kind, so the value is repeated under the control's name.
        if (!address)
            values.insert(QStringLiteral("PHONE_KIND_DESC"), values.value("KIND_DESC"));
        else
            values.insert(QStringLiteral("ADDRESS_KIND_DESC"), values.value("KIND_DESC"));
    }
    // Remembered before the dialog runs, so the edit lands on the row it was started from even if
    // the table's position changes meanwhile.
    const size_t current = t.active() ? t.recNo() : 0;
    const bool ok = address ? TControlObjectPERSONS_DATA::ShowAddressDialog(values)
                            : TControlObjectPERSONS_DATA::ShowPhoneDialog(values);
    if (!ok) return false;
    // Opened only after the dialog was accepted: cancelling the first phone or address leaves a
    // closed table closed.
    if (address)
        OpenAddressRows(t);
    else
        OpenPhoneRows(t);
    // Must come before the append and the write. The new row would otherwise be in the table
    // already and be counted among the others. The returned role replaces the chosen one in the
    // map, because it can differ from it.
    const std::string written =
        ApplyRoleRules(t, role, values.value(QString::fromLatin1(role)).toString().toStdString());
    values.insert(QString::fromLatin1(role), QString::fromStdString(written));
    if (adding)
        t.append();
    else
        t.moveTo(current);
    writeRow(t, values, address);
    return true;
}

// Deletes after the question. Returns false, with nothing changed, when there is no current row or
// the user declines.
bool deleteCurrent(protocol::MemTable& t, const char* question) {
    if (!t.active() || t.isEmpty() || t.eof()) return false;
    if (!AskConfirmation(QString::fromUtf8(question), true)) return false;
    t.deleteRow();
    return true;
}

}  // namespace

// Gives a closed table its columns. An open one is left alone, with whatever columns and rows it
// has, so this can be called before every write.
void OpenPhoneRows(protocol::MemTable& t) {
    if (t.active()) return;
    t.clearFieldDefs();
    for (const char* name : {"UUID", "PERSON_UUID", "PHONE_KIND_UUID"}) addField(t, name, 22);
    addField(t, "KIND_DESC", 50);
    addField(t, "NUMBER", 50);
    addField(t, "INTERNAL", 6);
    addField(t, "PHONE_TYPE", 1);
    addField(t, "CHANGE_SESSION", 22);
    t.addFieldDef({"CHANGE_TIMESTAMP", protocol::FieldType::DateTime, 0});
    t.open();
}

// Counterpart of OpenPhoneRows for addresses, with the same rule for an open table. Each level has
// a key and a name column, because a level may be typed without being chosen from the catalogue.
void OpenAddressRows(protocol::MemTable& t) {
    if (t.active()) return;
    t.clearFieldDefs();
    for (const char* name : {"UUID", "PERSON_UUID", "ADDRESS_KIND_UUID"}) addField(t, name, 22);
    addField(t, "KIND_DESC", 50);
    t.addFieldDef({"ADDRESS_NUMBER", protocol::FieldType::Integer, 0});
    addField(t, "ZIP", 20);
    addField(t, "ADDRESS_DETAIL", 50);
    // The size follows from the ending: ADDRESS_ROAD_UUID ends in UUID and gets 22, ROAD_NAME gets
    // 50.
    for (const char* level :
         {"ADDRESS_ROAD_UUID", "ROAD_NAME", "ADDRESS_CITY_UUID", "CITY_NAME", "DISTRICT_UUID",
          "DISTRICT_NAME", "STATE_UUID", "STATE_NAME", "COUNTRY_UUID", "COUNTRY_NAME"})
        addField(t, level, std::string_view(level).ends_with("UUID") ? 22 : 50);
    addField(t, "ADDRESS_TYPE", 1);
    t.open();
}

// Settles the roles before a row with this role is written. L and E are held by one row, so the
// first row that has the wanted one becomes A. Any other role turns into L when no row is L.
// Adding an L to rows L, A leaves A, A and returns L; adding an A to an empty table returns L;
// adding an E to rows L, A changes nothing and returns E. The caller must store the returned role,
// not the one it passed.
std::string ApplyRoleRules(protocol::MemTable& rows, const char* roleField,
                           const std::string& role) {
    const int f = rows.fieldIndex(roleField);
    if (f < 0) return role;
    // Compares trimmed text, so a padded cell still matches. Returns the first matching row, or
    // -1.
    auto firstOf = [&](const char* wanted) -> int {
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (protocol::trimWhitespace(rows.cellAsString(r, f)) == wanted)
                return static_cast<int>(r);
        return -1;
    };
    // setString works on the current row, so demoting another row moves the position; it is put
    // back before returning.
    const size_t keep = rows.recNo();
    std::string written = role;
    if (role == "L" || role == "E") {
        // On an edit the match can be the edited row itself. It becomes A for a moment, and
        // writeRow then stores the returned role over it.
        if (const int r = firstOf(role.c_str()); r >= 0) {
            rows.moveTo(static_cast<size_t>(r));
            rows.setString(f, "A");
        }
    } else if (firstOf("L") < 0) {
        written = "L";
    }
    rows.moveTo(keep);
    return written;
}

// The columns of the two grids are those of the detail tables, with the same names OpenPhoneRows
// and OpenAddressRows use.
const TFrameClass TFrmDetallePERSONS{
    "TFrmDetallePERSONS", [](QWidget* parent) {
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        TFrameBuilder b(parent, "TFrmDetallePERSONS");
        b.AddEdit("NAME", "Nombre");
        b.AddEdit("CODE", u("Código"));
        b.AddEdit("IDENTIFICATION_KIND_DESC", "Tipo de ID");
        b.AddEdit("IDENTIFICATION_KIND_VALUE", "ID");
        b.AddEdit("INGRESOS_BRUTOS", "Ing. Brutos");
        b.AddEdit("IVA_CONDITION_DESC", u("Condición de IVA"));
        b.AddEdit("EMAIL", "E-MAIL");
        b.AddMemo("OBSERVATION", "Observaciones")->setMaximumHeight(70);
        // Shown only: the persons window edits no phone and no address.
        b.AddDetailGrid("PERSON_PHONES", u("Teléfonos"),
                        {{"KIND_DESC", "Tipo"},
                         {"NUMBER", "Numero"},
                         {"INTERNAL", "Interno"},
                         {"PHONE_TYPE", "Rol"}});
        b.AddDetailGrid("PERSON_ADDRESS", "Direcciones",
                        {{"KIND_DESC", "Tipo"},
                         {"ROAD_NAME", "Calle"},
                         {"ADDRESS_NUMBER", "Numero", TFieldKind::Integer},
                         {"ADDRESS_DETAIL", "Detalle"},
                         {"COUNTRY_NAME", "Pais"},
                         {"STATE_NAME", "Provincia"},
                         {"CITY_NAME", "Ciudad"},
                         {"ZIP", "CP"},
                         {"ADDRESS_TYPE", "Rol"}});
        return b.Frame();
    }};

// The persons table: its own columns carry prefix A, while the identification kind (B) and the IVA
// condition (C) are shown by description next to their hidden keys. Other windows choose a person
// through this class, as the owner lookups of phones and addresses do.
TControlObjectPERSONS::TControlObjectPERSONS() : TControlObject(kClassName) {
    using field_flags::kDisplay;
    using field_flags::kEditable;
    SecurityKey = "SI_PERSONAS";
    BrowseCaption = QStringLiteral("Personas");
    ModifyCaption = QStringLiteral("Modificar persona");
    AddCaption = QStringLiteral("Agregar persona");
    InfoCommand = "PERSONS_INFO";
    FrameClass = &TFrmDetallePERSONS;
    AuditTable = "PERSONS";
    AddKeyField("UUID");
    AddField("NAME", "Nombre", {}, 0, "A.NAME", kEditable, 50, TFieldKind::Text);
    AddField("CODE", "Código", {}, 0, "A.CODE", kEditable, 10, TFieldKind::Text);
    AddKeyField("IDENTIFICATION_KIND_UUID");
    AddField("IDENTIFICATION_KIND_VALUE", "ID", {}, 0, "A.IDENTIFICATION_KIND_VALUE", kEditable, 20,
             TFieldKind::Text);
    AddField("IDENTIFICATION_KIND_DESC", "Tipo de ID", {}, 0, "B.DESCRIPTION", kDisplay, 50,
             TFieldKind::Text);
    AddField("INGRESOS_BRUTOS", "Ing. Brutos", {}, 0, "A.INGRESOS_BRUTOS", kEditable, 20,
             TFieldKind::Text);
    AddKeyField("IVA_CONDITION");
    AddField("IVA_CONDITION_DESC", "Condición de IVA", {}, 0, "C.DESCRIPTION", kDisplay, 50,
             TFieldKind::Text);
    AddField("EMAIL", "E-MAIL", {}, 0, "A.EMAIL", kEditable, 100, TFieldKind::Text);
    AddMemoField("OBSERVATION", "Observaciones", 0, false);
    // Phones and addresses are details of the person on the current row. Both items name the same
    // command and are told apart by their cache name and by 0 and 1. The item names must equal the
    // grid names in the frame above.
    AddDetailCache("DETAIL_CACHE", "PERSON_UUID", "PERSONS_DETAIL_INFO");
    AddDetailCacheItem("PERSON_PHONES", "PERSONS_DETAIL_INFO", 1, "CACHE_PHONE", 0, false);
    AddDetailCacheItem("PERSON_ADDRESS", "PERSONS_DETAIL_INFO", 1, "CACHE_ADDRESS", 1, false);
}

// Each radio option pairs its caption with the letter stored in the row. A phone is A or L; only
// addresses also have E, for delivery.
const TFormClass TFrmADD_PHONE{
    "TFrmADD_PHONE", [](QWidget* parent) {
        return dialog(parent, "TFrmADD_PHONE", [](TFrameBuilder& b) {
            b.AddLookup("PHONE_KIND_DESC", "Tipo:");
            b.AddEdit("NUMBER", "Numero:");
            b.AddEdit("INTERNAL", "Interno:");
            b.AddRadioGroup("PHONE_TYPE", "Tipo de telefono", {{"Adicional", "A"}, {"Legal", "L"}});
        });
    }};

const TFormClass TFrmADD_ADDRESS{
    "TFrmADD_ADDRESS", [](QWidget* parent) {
        return dialog(parent, "TFrmADD_ADDRESS", [](TFrameBuilder& b) {
            b.AddLookup("ADDRESS_KIND_DESC", "Tipo de Domicilio:");
            b.AddLookup("ROAD_NAME", "Calle:");
            // The range keeps the number from being negative and caps it at 999999; an address
            // without a number reads as 0.
            b.AddSpin("ADDRESS_NUMBER", "Numero:")->setRange(0, 999999);
            b.AddEdit("ADDRESS_DETAIL", "Descripcion:");
            b.AddEdit("ZIP", "C.P.");
            b.AddLookup("COUNTRY_NAME", "Pais:");
            b.AddLookup("STATE_NAME", "Provincia:");
            b.AddLookup("DISTRICT_NAME", "Partido:");
            b.AddLookup("CITY_NAME", "Ciudad:");
            b.AddRadioGroup("ADDRESS_TYPE", "Tipo de Direccion",
                            {{"Adicional", "A"}, {"Legal", "L"}, {"Entrega", "E"}});
        });
    }};

// One controller serves both dialogs, so it declares the fields and lookups of both; those of the
// other dialog simply have no control in the frame. The AddFindItem calls must keep the order of
// the Lookup enum, because FindItemAction goes by position.
TControlObjectPERSONS_DATA::TControlObjectPERSONS_DATA() : TControlObject(kClassName) {
    using field_flags::kBound;
    InsertCommand = "PERSONS_DATA_ADD";
    for (const char* key : {"UUID", "PHONE_KIND_UUID", "ADDRESS_KIND_UUID", "ADDRESS_ROAD_UUID",
                            "ADDRESS_CITY_UUID", "DISTRICT_UUID", "STATE_UUID", "COUNTRY_UUID"})
        AddKeyField(key);
    AddField("PHONE_KIND_DESC", "", {}, 0, {}, kBound, 50, TFieldKind::Text);
    AddField("NUMBER", "", {}, 0, {}, kBound, 50, TFieldKind::Text);
    AddField("INTERNAL", "", {}, 0, {}, kBound, 6, TFieldKind::Text);
    AddField("PHONE_TYPE", "", {}, 0, {}, kBound, 1, TFieldKind::Text);
    AddField("ADDRESS_NUMBER", "", {}, 0, {}, kBound, 20, TFieldKind::Integer);
    AddField("ADDRESS_DETAIL", "", {}, 0, {}, kBound, 50, TFieldKind::Text);
    AddField("ZIP", "", {}, 0, {}, kBound, 20, TFieldKind::Text);
    AddField("ADDRESS_TYPE", "", {}, 0, {}, kBound, 1, TFieldKind::Text);
    // Editable, because a road or a level that is not in the catalogue may be typed; runDialog
    // then finds its key empty.
    for (const char* name : {"ADDRESS_KIND_DESC", "ROAD_NAME", "CITY_NAME", "DISTRICT_NAME",
                             "STATE_NAME", "COUNTRY_NAME"})
        AddField(name, "", {}, 0, {}, field_flags::kEditable, 50, TFieldKind::Text);

    AddFindItem("PHONE_KINDS_INFO", "PHONE_KINDS_SEARCH", {}, 1, &TFrmDetallePHONE_KINDS,
                &ClassOf<TControlObjectPHONE_KINDS>(), {"UUID", "DESCRIPTION"},
                {"PHONE_KIND_UUID", "PHONE_KIND_DESC"}, "PHONE_KIND_DESC");
    // Lists paired by position, as in the person address table, but with the shorter names of the
    // address rows: DEFAULT_STATE_UUID goes to STATE_UUID, DEFAULT_CITY_UUID to ADDRESS_CITY_UUID.
    AddFindItem(
        "ADDRESS_COUNTRY_INFO", "ADDRESS_COUNTRY_SEARCH", {}, 1, &TFrmDetalleADDRESS_COUNTRY,
        &ClassOf<TControlObjectADDRESS_COUNTRY>(),
        {"UUID", "NAME", "DEFAULT_STATE_UUID", "DEFAULT_STATE_NAME", "DEFAULT_DISTRICT_UUID",
         "DEFAULT_DISTRICT_NAME", "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
        {"COUNTRY_UUID", "COUNTRY_NAME", "STATE_UUID", "STATE_NAME", "DISTRICT_UUID",
         "DISTRICT_NAME", "ADDRESS_CITY_UUID", "CITY_NAME"},
        "COUNTRY_NAME");
    AddFindItem("ADDRESS_STATE_INFO", "ADDRESS_STATE_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME", "DEFAULT_DISTRICT_UUID", "DEFAULT_DISTRICT_NAME",
                 "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
                {"STATE_UUID", "STATE_NAME", "DISTRICT_UUID", "DISTRICT_NAME", "ADDRESS_CITY_UUID",
                 "CITY_NAME"},
                "STATE_NAME");
    AddFindItem("ADDRESS_DISTRICT_INFO", "ADDRESS_DISTRICT_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME", "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
                {"DISTRICT_UUID", "DISTRICT_NAME", "ADDRESS_CITY_UUID", "CITY_NAME"},
                "DISTRICT_NAME");
    AddFindItem("ADDRESS_CITY_INFO", "ADDRESS_CITY_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"ADDRESS_CITY_UUID", "CITY_NAME"}, "CITY_NAME");
    AddFindItem("ADDRESS_ROAD_INFO", "ADDRESS_ROAD_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"ADDRESS_ROAD_UUID", "ROAD_NAME"}, "ROAD_NAME");
    AddFindItem("ADDRESS_KINDS_INFO", "ADDRESS_KINDS_SEARCH", {}, 1, &TFrmDetalleADDRESS_KINDS,
                &ClassOf<TControlObjectADDRESS_KINDS>(), {"UUID", "DESCRIPTION"},
                {"ADDRESS_KIND_UUID", "ADDRESS_KIND_DESC"}, "ADDRESS_KIND_DESC");
}

// State, district, city and road are searched under the parent chosen in this dialog: the state
// under the country, the district under the state, and both the city and the road under the
// district. The country and the two kinds have no parent and go to the base.
void TControlObjectPERSONS_DATA::FindItemAction(int index, TFindItemAction kind) {
    switch (index) {
        case kState:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_STATE>(), &TFrmDetalleADDRESS_STATE,
                          "ADDRESS_COUNTRY_UUID", "COUNTRY_UUID", "STATE_UUID",
                          "ADDRESS_COUNTRY_NAME", "ADDRESS_COUNTRY_NAME"});
            return;
        case kDistrict:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_DISTRICT>(), &TFrmDetalleADDRESS_DISTRICT,
                          "ADDRESS_STATE_UUID", "STATE_UUID", "DISTRICT_UUID", "ADDRESS_STATE_NAME",
                          "ADDRESS_STATE_NAME"});
            return;
        case kCity:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_CITY>(), &TFrmDetalleADDRESS_CITY,
                          "A.ADDRESS_DISTRICT_UUID", "DISTRICT_UUID", "ADDRESS_CITY_UUID",
                          "ADDRESS_DISTRICT_NAME", "ADDRESS_DISTRICT_NAME"});
            return;
        case kRoad:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_ROAD>(), &TFrmDetalleADDRESS_ROAD,
                          "ADDRESS_DISTRICT_UUID", "DISTRICT_UUID", "ADDRESS_ROAD_UUID",
                          "ADDRESS_DISTRICT_NAME", "ADDRESS_DISTRICT_NAME"});
            return;
        default:
            TControlObject::FindItemAction(index, kind);
    }
}

// Sends the dialog's data under InsertCommand, with DOC_TYPE telling a phone (1) from an address
// (2). On failure the message is shown and the dialog stays open with what was entered.
void TControlObjectPERSONS_DATA::Save() {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsInteger("DOC_TYPE", DialogMode);
    CollectFrame(request);
    // Judges the frame that CollectFrame has just read, so it must follow it. Returning here sends
    // nothing and leaves the dialog open.
    if (!CollectedFrameAcceptable()) return;
    Send(
        InsertCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            SaveSucceeded(reply);
        });
}

// The order matters: the key is read before the reply is cleared, and the close result is set
// before the window closes, since runDialog goes on from there and reads CurrentUUID.
void TControlObjectPERSONS_DATA::SaveSucceeded(protocol::TClientServerMessage& reply) {
    CurrentUUID = reply.GetAsString("UUID");
    if (TControlObjectField* key = FieldByName("UUID")) key->SetValue(fromWire(CurrentUUID));
    m_saved = true;
    CloseResult = 1;
    reply.Clear();
    emit saved();
    if (Form) Form->CloseWindow();
}

// Mode 1 makes runDialog read back the phone fields and Save send DOC_TYPE 1. The caller's map
// changes only when this returns true.
bool TControlObjectPERSONS_DATA::ShowPhoneDialog(QVariantMap& values) {
    return runDialog(1, TFrmADD_PHONE, QStringLiteral("Telefono"), values);
}

bool TControlObjectPERSONS_DATA::ShowAddressDialog(QVariantMap& values) {
    return runDialog(2, TFrmADD_ADDRESS, QStringLiteral("Direccion"), values);
}

// The six functions from here on return true only when the table was changed, so a caller can use
// the result to mark its record as modified. The two flags are address and adding, in that order.
bool TControlObjectPERSONS_DATA::AddPhone(protocol::MemTable& t) {
    return editThroughDialog(t, false, true);
}
bool TControlObjectPERSONS_DATA::EditPhone(protocol::MemTable& t) {
    return editThroughDialog(t, false, false);
}
bool TControlObjectPERSONS_DATA::DeletePhone(protocol::MemTable& t) {
    return deleteCurrent(t, "¿Desea Borrar este Telefono?");
}
bool TControlObjectPERSONS_DATA::AddAddress(protocol::MemTable& t) {
    return editThroughDialog(t, true, true);
}
bool TControlObjectPERSONS_DATA::EditAddress(protocol::MemTable& t) {
    return editThroughDialog(t, true, false);
}
bool TControlObjectPERSONS_DATA::DeleteAddress(protocol::MemTable& t) {
    return deleteCurrent(t, "¿Desea Borrar esta Dirección?");
}
// The right is checked before any dialog opens. False can mean refused or cancelled; a refusal has
// already shown its message.
bool TControlObjectPERSONS_DATA::AddPhoneIfAllowed(const std::string& key, protocol::MemTable& t) {
    return allowed(key, kSkNewItem) && AddPhone(t);
}
bool TControlObjectPERSONS_DATA::EditPhoneIfAllowed(const std::string& key, protocol::MemTable& t) {
    return allowed(key, kSkEditItem) && EditPhone(t);
}
// Without the right the question is not asked either, as the && stops before DeletePhone.
bool TControlObjectPERSONS_DATA::DeletePhoneIfAllowed(const std::string& key,
                                                      protocol::MemTable& t) {
    return allowed(key, kSkDelItem) && DeletePhone(t);
}
// The key names the caller's own security entry, so the same address dialog can be allowed in one
// window and refused in another.
bool TControlObjectPERSONS_DATA::AddAddressIfAllowed(const std::string& key,
                                                     protocol::MemTable& t) {
    return allowed(key, kSkNewItem) && AddAddress(t);
}
bool TControlObjectPERSONS_DATA::EditAddressIfAllowed(const std::string& key,
                                                      protocol::MemTable& t) {
    return allowed(key, kSkEditItem) && EditAddress(t);
}
bool TControlObjectPERSONS_DATA::DeleteAddressIfAllowed(const std::string& key,
                                                        protocol::MemTable& t) {
    return allowed(key, kSkDelItem) && DeleteAddress(t);
}

}  // namespace client::staff
