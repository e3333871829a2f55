/*
 * Describes the catalogue of punch masks: a frame with two edits and a legend, and a controller
 * holding its captions, server commands and fields. The controller adds no behaviour to
 * TControlObject, only settings made in the constructor. The edits in createFrame carry the names
 * of the fields added there, DESCRIPTION and MASK, so a rename must touch both.
 */
#include "client/reports/punch_masks.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>

#include "client/framework/frame_controls.h"

namespace client::reports {

namespace {

// The mask's letters, as the legend shows them.
constexpr struct {
    // Plain ASCII, so createFrame reads it as Latin-1; the captions have accents and need
    // fromUtf8.
    const char* letter;
    const char* caption;  // UTF-8
} kLegend[] = {
    {"Y", "Año"},
    {"M", "Mes"},
    {"D", "Día"},
    {"H", "Hora"},
    {"N", "Minutos"},
    {"S", "Segundos"},
    {"C", "Numero de Reloj"},
    {"R", "Acceso Real"},
    {"U", "Clave Unica (22 caracteres fijos)"},
    {"T", "Número de enrolamiento"},
};

QWidget* createFrame(QWidget* parent) {
    TFrameBuilder b(parent, "TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES");
    b.AddEdit("DESCRIPTION", QStringLiteral("Descripcion:"));
    b.AddEdit("MASK", QStringLiteral("Mascara:"));
    auto* legend = new QGroupBox(QStringLiteral(" Definiciones de la mascara "), b.Frame());
    legend->setObjectName(QStringLiteral("Legend"));
    auto* grid = new QGridLayout(legend);
    int row = 0;
    // One row per entry in the table's order, from Y in row 0 to T in row 9; a new entry needs no
    // change here.
    for (const auto& entry : kLegend) {
        grid->addWidget(new QLabel(QString::fromLatin1(entry.letter), legend), row, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(entry.caption), legend), row, 1);
        ++row;
    }
    b.Frame()->layout()->addWidget(legend);
    return b.Frame();
}

}  // namespace

const TFrameClass TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES{"TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES",
                                                          &createFrame};

TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES::TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES()
    : TControlObject(kClassName) {
    SecurityKey = "SI_IMP_EXP_KINDS";
    BrowseCaption = QStringLiteral("Mascaras de Importacion/Exportacion de fichadas");
    ModifyCaption = QStringLiteral("Modificar mascara de Importacion/Exportacion de fichadas");
    AddCaption = QStringLiteral("Agregar mascara de Importacion/Exportacion de fichadas");
    InsertCommand = "EMPLOYEE_ACCESSES_MASK_TYPES_ADD";
    UpdateCommand = "EMPLOYEE_ACCESSES_MASK_TYPES_UPDATE";
    DeleteCommand = "EMPLOYEE_ACCESSES_MASK_TYPES_DELETE";
    InfoCommand = "EMPLOYEE_ACCESSES_MASK_TYPES_INFO";
    HelpContext = 1330;
    FrameClass = &TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES;
    AuditTable = "EMPLOYEE_ACCESSES_MASK_TYPES";
    // The key has no edit in the frame. It is the UUID that the import and export window copies
    // into EXPORT_MASK_UUID.
    AddKeyField("UUID");
    AddField("DESCRIPTION", "Descripción", {}, 0, {}, 0x0e, 50, TFieldKind::Text);
    AddField("MASK", "Mascara", {}, 0, {}, 0x0e, 100, TFieldKind::Text);
}

}  // namespace client::reports
