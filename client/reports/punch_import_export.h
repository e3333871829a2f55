#pragma once
// "Importar/Exportar Fichadas": punches to and from other systems as text
// files laid out by a mask (punch_masks.h). The server formats and parses
// the lines; this window only chooses the mask and the file and moves the
// bytes.
// - Export: EMPLOYEE_ACCESSES_EXPORT for the date range; the reply's stream
//   0 is written, byte for byte, to the file named in the request the reply
//   answers (so editing the file name meanwhile changes nothing). A range
//   without punches writes an empty file and reports success.
// - Import: the file's bytes go in stream 0 of EMPLOYEE_ACCESSES_IMPORT;
//   the server adds all the punches or none, and answers the counts (added,
//   ignored: their UUID is stored already).
// Both requests may run long: the status bar shows the server's progress
// and "Detener" cancels the request (a late reply then reaches nothing).
//
// Owned by its window; main thread only.

#include <QString>

#include "client/framework/control_object.h"

class QDateEdit;
class QLineEdit;

namespace client::reports {

inline constexpr char kNoFileNameText[] = "Debe asignar un nombre de Archivo.";
inline constexpr char kNoMaskText[] = "Debe asignar una Máscara.";
inline constexpr char kExportedText[] = "Exportación Terminada Correctamente.";
inline constexpr char kNotWrittenText[] = "No se pudo Crear el Archivo Correctamente!!!";
inline constexpr char kNotReadText[] = "No se Pudo abrir el Archivo";
// The file requests may run long (seconds).
inline constexpr int kTransferTimeout = 360;

class TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT";
    TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT();

    QLineEdit* ExportFileName() const;
    QLineEdit* ImportFileName() const;
    QDateEdit* ExportStartDate() const;
    QDateEdit* ExportEndDate() const;
    // Chooses the mask of that UUID (as the lookup does).
    void ChooseMask(const std::string& uuid);

    void Export();
    void Import();
    void Stop();
    bool Running() const;

    void FrameCreated() override;
    void PrepareForm() override;
    void ShowProgress(const std::string& text, double percent) override;

  signals:
    // A request ended: done tells success from failure.
    void transferEnded(bool done);

  private:
    bool checked(QLineEdit* fileName);
    void failed(protocol::TClientServerMessage& reply);
};

extern const TFormClass TFrmEMPLOYEE_ACCESSES_IMPORT_EXPORT;

}  // namespace client::reports
