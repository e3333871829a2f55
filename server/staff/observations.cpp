/*
 * Holds two constant table descriptions, one for the kinds of observation and one for the dated
 * notes about employees, and no functions of its own. The commands of the table-object pattern
 * work from these values, so a change to a view, column list or text here changes what they do.
 * The notes refer to a kind by UUID, and their view joins the kinds table to show its description
 * and colour. The header must stay included: its extern declarations give these namespace-level
 * constants external linkage.
 */
#include "server/staff/observations.h"

namespace server::staff {
namespace {

using server::core::ColumnKind;
using server::core::DefaultsForm;
using server::core::LabelName;
using server::core::TableDescription;
namespace update = server::core::update;
namespace reply = server::core::reply;

// The observations answer with their kind's texts.
constexpr std::string_view kAddError = "No se ha podido agregar el Tipo de Observacion.";
constexpr std::string_view kUpdateError = "No se ha podido modificar el Tipo de Obsevacion.";
constexpr std::string_view kDeleteError = "No se ha podido eliminar el Tipo de Observacion.";

}  // namespace

// The view hides kinds with STATUS 'D' while uniqueness counts them too, so a description can be
// refused although no listed kind bears it.
const TableDescription kObservationKinds{
    .prefix = "EMPLOYEE_OBSERVATIONS_KINDS",
    .table = "EMPLOYEE_OBSERVATIONS_KINDS",
    .view = "SELECT * FROM EMPLOYEE_OBSERVATIONS_KINDS WHERE STATUS <> 'D'",
    .keyColumn = "UUID",
    .aliases = {{"", "EMPLOYEE_OBSERVATIONS_KINDS"}},
    .columns = {"DESCRIPTION", "COLOR"},
    .integerColumns = {"COLOR"},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya existe un Tipo de Observacion con esa Descripcion.",
    .defaults = DefaultsForm::B,
    .blankUuidIsNew = true,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .findColumn1 = "DESCRIPTION",
    .addLabel = "Alta de tipo de Observaciones ",
    .addError = kAddError,
    .updateError = kUpdateError,
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = kDeleteError,
    .trimInfoArguments = true,
};

// Only the note's own STATUS is filtered: a note whose kind was soft-deleted still shows that
// kind's description and colour, and the left joins keep a note whose kind or person row is
// absent, with nulls there. Key and search columns carry the aliases A, B and C because the joined
// tables share column names such as UUID.
const TableDescription kEmployeeObservations{
    .prefix = "EMPLOYEE_OBSERVATIONS",
    .table = "EMPLOYEE_OBSERVATIONS",
    .view =
        "SELECT A.*, B.DESCRIPTION EMPLOYEE_OBSERVATIONS_KIND_DESC, B.COLOR, C.NAME "
        "EMPLOYEE_NAME FROM EMPLOYEE_OBSERVATIONS A LEFT JOIN EMPLOYEE_OBSERVATIONS_KINDS B ON "
        "(A.employee_observations_kind_uuid = B.UUID) LEFT JOIN PERSONS C ON (A.EMPLOYEE_UUID = "
        "C.UUID) WHERE (A.STATUS <> 'D')",
    .keyColumn = "A.UUID",
    .aliases = {{"A", "EMPLOYEE_OBSERVATIONS"},
                {"B", "EMPLOYEE_OBSERVATIONS_KINDS"},
                {"C", "PERSONS"}},
    .columns = {"EMPLOYEE_UUID", "EMPLOYEE_OBSERVATIONS_KIND_UUID", "OBSERVATION",
                "OBSERVATION_DATE"},
    .typedColumns = {{"OBSERVATION", ColumnKind::StreamText},
                     {"OBSERVATION_DATE", ColumnKind::DateTime}},
    .defaults = DefaultsForm::B,
    .blankUuidIsNew = true,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .findColumn1 = "B.DESCRIPTION",
    .findColumn2 = "C.NAME",
    .addLabel = "Alta de Observaciones",
    .addLabelName = LabelName::None,
    .addError = kAddError,
    .updateError = kUpdateError,
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = kDeleteError,
    .mergesFilter = true,
    .trimInfoArguments = true,
};

}  // namespace server::staff
