#pragma once
// The catalogue of punch masks ("Mascaras de Importacion/Exportacion de
// fichadas"): a description and a mask per row, whose letters say where each
// part of a punch stands in a line of an import or export file (the frame
// shows the legend). The server formats and parses the lines.
//
// Main thread only.

#include "client/framework/control_object.h"

namespace client::reports {

class TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES";
    TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES();
};

extern const TFrameClass TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES;

}  // namespace client::reports
