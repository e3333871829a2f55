#pragma once
// Windows that run one long request on the server and show its progress
// instead of editing a table.
//
// - TControlObjectPROCESSES: the controller of such a window (no table, no
//   commands, no security item: every user may open it). The server's
//   progress lines (code 999) of its requests go to the window's "Status"
//   bar; ProcessFailed and ProcessDone end a request.
// - BuildProcessWindow: the window every process shares: toolbar "Menu"
//   (TBTCLOSE "Cerrar", Esc), the page area, and the "Status" bar
//   (mnuStop "Detener", mnuStatusText, MnuStatusPercent "Progreso" and the
//   animation imgANIMACION in the container Contain).
// - TControlObjectCARGA_PEN_DRIVE ("Carga de Pen Drive"): the punch file
//   copied from a terminal's USB stick, sent byte for byte to the loader of
//   the chosen model's family. The chosen model is kept for the program's
//   life (PenDriveModel) and the combo always shows it.
//
// Owned by their windows; main thread only.

#include <QString>
#include <functional>
#include <optional>

#include "client/framework/control_object.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace client::terminals {

inline constexpr char kPenDriveDoneText[] = "Se completó la carga con éxito.";
// A load that left lines of the file out (%1: how many).
inline constexpr char kPenDriveSkippedText[] =
    "La carga terminó, pero %1 registro(s) inválido(s) del archivo no se cargaron.";
// The loaders may run long (seconds).
inline constexpr int kPenDriveTimeout = 360;

// A process window: the bars and an empty page area (Pages) for the
// subclass's controls. Named objectName; caption title.
TBaseForm* BuildProcessWindow(QWidget* parent, const char* objectName, const QString& title);
// The window's "Status" bar, its text and its progress: the text; the bar
// shown with a text or a percent; the progress and the animation only
// with a percent (rounded, "0 %"); both empty hide the bar.
void ShowProcessStatus(QWidget* window, const QString& text, double percent);
// Shows or hides an item of the "Status" bar (MnuStatusPercentItem, the
// progress; ContainItem, the animation).
void ShowStatusItem(QWidget* window, const char* item, bool visible);

class TControlObjectPROCESSES : public TControlObject {
    Q_OBJECT

  public:
    explicit TControlObjectPROCESSES(std::string className);

    void FrameCreated() override;
    void PrepareForm() override;
    void ShowProgress(const std::string& text, double percent) override;
    // The error box with the reply's ERROR_MSG (the last progress line when
    // the server gave none); the status hidden.
    virtual void ProcessFailed(protocol::TClientServerMessage& reply);
    // The status hidden; subclasses add their message.
    virtual void ProcessDone(protocol::TClientServerMessage& reply);
    // The last progress text shown (wire text).
    const std::string& LastProgressText() const { return m_lastText; }

  signals:
    // A request of the window ended: done tells success from failure.
    void processEnded(bool done);

  private:
    std::string m_lastText;
};

// The model id the punch-file window loads for: 1 (NDK-60) when the
// program starts, then the last one chosen.
int PenDriveModel();
void SetPenDriveModel(int modelId);

// The request of a model: its dialog title, file filter, command and
// FORMATO (0: none); nullopt for a model outside the table.
struct TPenDriveLoad {
    QString Title;
    QString Filter;
    std::string Command;
    int Formato = 0;
    bool ClockFromName = false;
};
std::optional<TPenDriveLoad> PenDriveLoadOf(int modelId);
// The clock number an Anviz file name carries: the eight characters that
// end seven characters before the end of the full name; nullopt when they
// do not read as an integer.
std::optional<int> AnvizClockNumber(const QString& fullName);

// Where the window asks for the file (tests answer it); none: the dialog.
using TFileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
void SetPunchFileChooser(TFileChooser chooser);

class TControlObjectCARGA_PEN_DRIVE final : public TControlObjectPROCESSES {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectCARGA_PEN_DRIVE";
    TControlObjectCARGA_PEN_DRIVE();

    QComboBox* Devices() const;
    QLabel* DevicePicture() const;
    QPushButton* LoadButton() const;

    // "Cargar": asks for the file of the chosen model and loads it.
    void Load();
    // Loads that file for the chosen model; false when nothing was sent.
    bool LoadFile(const QString& fileName);
    bool Running() const;

    void FrameCreated() override;
    void PrepareForm() override;
    void ProcessFailed(protocol::TClientServerMessage& reply) override;
    void ProcessDone(protocol::TClientServerMessage& reply) override;

  private:
    void modelChosen(int index);
};

extern const TFormClass TFrmCargaPenDrive;

}  // namespace client::terminals
