#pragma once
// Employees: each a person (name, code, identification, e-mail) with the
// data of employment: file number, enrolment card and its validity,
// sector, schedule kind, photo, observations, the flags "Dado de baja" and
// "Habilitar apertura de puerta", the person's phones and addresses and
// the schedule changes over time (saved with the employee as request
// datasets 0, 1 and 2). From the grid, the contextual actions add a punch
// or an observation and open the attendance report or the observations
// report of the last 30 days.
//
// The photo is read with Qt's image readers; a file that does not read is
// refused with a message and the photo stays as it was. It travels as JPEG.
//
// Main thread only; the controller is owned by its window.

#include <QDate>
#include <QDialog>
#include <functional>
#include <vector>

#include "client/framework/control_object.h"

class QComboBox;
class QDateEdit;
class QLineEdit;

namespace client::staff {

// Names the other folders register their windows under.
inline constexpr char kAttendanceReportWindow[] = "ATTENDANCE_REPORT";
inline constexpr char kObservationsReportWindow[] = "EMPLOYEE_OBSERVATIONS_RPT";

// The picture formats this Qt build reads, as a file-dialog filter.
QString PictureFileFilter();

class TControlObjectEMPLOYEES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEES";
    TControlObjectEMPLOYEES();

    std::string PhoneSecurityKey = "SI_EMPLOYEES";
    std::string AddressSecurityKey = "SI_EMPLOYEES";

    void AddEmployeeAccess() override;
    void AddEmployeeObservation() override;
    bool ContextualSlotAllowed(const std::string& slot) const override;
    void ShowEmployeeAccesses() override;
    void ShowEmployeeObservations() override;
    void FrameCreated() override;
    void PrepareForm() override;
    void FindItemAction(int index, TFindItemAction kind) override;
    void AfterRecordLoaded(protocol::TClientServerMessage& reply) override;

    // The photo from a file: false (with a message, the photo unchanged)
    // when it does not read as a picture.
    bool LoadPhotoFile(const QString& path);
    void ClearPhoto();

    void AddHourChangeClick();
    void EditHourChangeClick();
    void DeleteHourChangeClick();

    protocol::MemTable& Phones();
    protocol::MemTable& Addresses();
    protocol::MemTable& HourChanges();

    // How file and schedule-change dialogs run (tests answer them); none:
    // the real dialogs.
    static std::function<QString()>& PictureChooser();

  private:
    void onDetail(int item, bool (*work)(protocol::MemTable&));
    // The grid's current employee: its key and the named columns' texts.
    bool currentEmployee(std::string& uuid, QString& name, int* card = nullptr) const;
    void openReport(const char* window, const QString& title);
};

extern const TFrameClass TFrmDetalleEMPLOYEES;

// Employee groups: named sets of employees (the attendance report selects
// employees by them). Members are edited in the window and saved with the
// group; an employee is listed once.
class TControlObjectEMPLOYEE_GROUPS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEE_GROUPS";
    TControlObjectEMPLOYEE_GROUPS();

    void FrameCreated() override;
    void PrepareForm() override;

    // The members (opened with their columns when closed).
    protocol::MemTable& Members();
    bool IsMember(const std::string& employee);
    // Picks an employee in the employees' select window and adds it.
    void AddMemberClick();
    // Adds the employee of that key unless listed (asks its name first).
    void AddMember(const std::string& employee);
    // Removes the current member (no question).
    void RemoveMemberClick();

  private:
    void writeMember(int row, const std::string& employee, const std::string& name);
};

extern const TFrameClass TFrmDetalleEMPLOYEE_GROUPS;

// One schedule change: the reason, the kind (chosen from the kinds the
// dialog loads) and the dates.
class TfrmEMPLOYEE_HOUR_CHANGE final : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmEMPLOYEE_HOUR_CHANGE(QWidget* parent = nullptr);

    QLineEdit* Subject() const { return m_subject; }
    QComboBox* Kinds() const { return m_kinds; }
    QDateEdit* BeginDate() const { return m_begin; }
    QDateEdit* EndDate() const { return m_end; }
    // The chosen kind (after Aceptar).
    std::string KindUUID() const;
    QString KindDescription() const;

    // Runs the dialog; tests answer it through Runner.
    bool Run();
    static std::function<bool(TfrmEMPLOYEE_HOUR_CHANGE&)>& Runner();
    // Aceptar: checks the reason and the kind, then closes with OK.
    void AcceptClick();

  private:
    QLineEdit* m_subject;
    QComboBox* m_kinds;
    QDateEdit* m_begin;
    QDateEdit* m_end;
    std::vector<std::pair<std::string, QString>> m_kindRows;  // UUID, description
};

// A schedule change deleted after the question.
void DeleteHourChange(protocol::MemTable& changes);

}  // namespace client::staff
