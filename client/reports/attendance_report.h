#pragma once
// The attendance report ("Asistencia de empleados"): the office's window
// onto the attendance the server computes. The user picks employees (one
// by one, or by ticking groups or sectors, which replaces the employees'
// ticks with theirs; an employee is listed once, whatever number of active
// cards he carries, and the punches of any of them, or of a card given to
// him while the window is open, refresh his report; the list is by name,
// then key, at every load), a
// period and two display options; the window shows
// the focused employee's days as the server sends them
// (ATTENDANCE_REPORT_EMPLOYEE), with footer sums, his header data and the
// period's observations, and follows punches and observations pushed for
// him inside the period.
//
// The toolbar prints the ticked employees (or the focused one) as text
// pages with summary pages for several, exports them to an Excel workbook,
// and writes their period totals into the payroll database (the settlement
// number of "Liquidación:"; the address from the server's payroll setting,
// read before connecting). Print, workbook and payroll take every
// employee's computation in one ATTENDANCE_REPORT_EMPLOYEES request; a
// failed computation or write is told to the user.
//
// Other folders open it by name (window_openers.h): "ATTENDANCE_REPORT"
// with EMPLOYEE_UUID (QString, the employee shown first), START_DATE and
// END_DATE (QDate), and optionally EMPLOYEE_UUIDS (QStringList, ticked).
// A double-click on a punch cell opens "EMPLOYEE_ACCESS" (when a folder
// registered it) with EMPLOYEE_UUID, NAME, CARD_NUMBER,
// ACCESS_DATETIME_DATE, ACCESS_DATETIME_TIME and, for an existing punch,
// UUID. A new punch goes to the employee's card that holds that day at the
// time it opens with (his card rows come with his report); on a day none
// of his cards holds, the window says so and opens nothing. The punch
// window keeps the card his when the date or time is changed there
// (client/staff/punch_card.h, shared with this choice and its message).
//
// Owned by its window; main thread only.

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <string>

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"
#include "client/reports/latest_request.h"
#include "client/reports/text_page_document.h"

class QCheckBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QTableView;
class QTimer;

namespace client::reports {

// A period that ends before it starts gives no report.
inline constexpr char kPeriodOutOfOrderText[] =
    "\"Fecha Final\" no puede ser anterior a \"Fecha Inicial\".";

class TAttendanceRowsModel;
class TFrmATTENDANCE_REPORT;

class TControlObjectATTENDANCE_REPORT final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectATTENDANCE_REPORT";
    TControlObjectATTENDANCE_REPORT();

    TFrmATTENDANCE_REPORT* ReportForm() const;

    // The opener's arguments (see the header).
    void ApplyArguments(const QVariantMap& arguments);

    // The window's operations; the *To forms write without dialogs (false
    // or 0 when refused or failed, the reason shown).
    void PrintReport();
    int PrintToPdf(const QString& fileName);
    void ExportExcel();
    bool ExportToExcel(const QString& fileName);
    void ExportPayroll();

    // Asks for the focused employee's report as the window now stands
    // (period and options). The answer to the state asked last is what
    // is shown (TLatestRequest): whatever is asked while a request is on
    // its way (another state, or the same one again after a change on the
    // server) is asked once it has answered.
    void RequestCurrentEmployee();
    const std::string& LastEmployeeUUID() const { return m_lastEmployee; }
    bool Busy() const { return m_busy; }

    void FrameCreated() override;
    void PrepareForm() override;
    void ServerNotification(protocol::TClientServerMessage& message) override;

  signals:
    // The pickers arrived; an employee's report is shown; the employees'
    // ticks were replaced by those of the ticked groups or sectors.
    void pickersLoaded();
    void reportApplied();
    void selectionApplied();

  private:
    void pickersReceived(protocol::TClientServerMessage& reply);
    void reportReceived(protocol::TClientServerMessage& reply);
    void groupsReceived(protocol::TClientServerMessage& reply);
    void groupTicked(bool groups);
    void deferredUpdate();
    void armTimer(bool reload);
    void showHeader(const QString& kind, const QString& sector);
    void editPunch(const QModelIndex& index);
    void showModelColumns(int model);
    void updateFooter();
    // The ticked employees' UUIDs in list order, each once (withFile: only
    // those with a file number).
    QStringList tickedEmployees(bool withFile) const;
    // The UUIDs to print or export: the ticked employees, else the focused one.
    QStringList chosenEmployees() const;
    // ATTENDANCE_REPORT_EMPLOYEES for them into reply; false (shown) on failure.
    bool computeEmployees(const QStringList& uuids, protocol::TClientServerMessage& reply);
    QDate firstDate() const;
    QDate lastDate() const;
    // False, with the error box, when the period ends before it starts.
    bool periodInOrder();
    // The period's error box once per pair of dates, when the user leaves a
    // date field with the end before the start.
    void periodEdited();

    void reportAnswered(protocol::TClientServerMessage& reply, bool ok);
    // Takes a card row pushed by the card window into the employees' cards.
    void cardPushed(const std::string& server, protocol::TClientServerMessage& message);

    std::string m_lastEmployee;
    TLatestRequest m_latest;  // the employee's report asked last
    // The shown employee's card rows over the period (reply dataset 2):
    // the card a punch added on one of its days goes to. Not active when
    // the server sent none.
    protocol::MemTable m_cardRows;
    std::pair<QDate, QDate> m_refusedPeriod;
    std::string m_presetEmployee;
    QStringList m_presetTicks;
    QSet<QString> m_pushedObservations;    // observations appended since the last report
    QHash<QString, QSet<qint64>> m_cards;  // each listed employee's active cards
    QString m_name, m_file, m_kind, m_sector;
    bool m_reloadPending = false;
    bool m_groupsPending = true;  // which picker the deferred selection reads
    bool m_listLocked = false;
    bool m_busy = false;
    int m_model = 0;
    QTimer* m_timer = nullptr;
};

// The window: toolbar, parameters and pickers on the left, the employee's
// header, day grid with footer and observations on the right.
class TFrmATTENDANCE_REPORT final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmATTENDANCE_REPORT(QWidget* parent = nullptr);

    QAction* Action(const char* name) const;
    QDateEdit* StartDate() const { return m_start; }
    QDateEdit* EndDate() const { return m_end; }
    QCheckBox* ShowClock() const { return m_showClock; }
    QCheckBox* ShowRegisteredTime() const { return m_showRegistered; }
    QDoubleSpinBox* Settlement() const { return m_settlement; }
    QTableView* EmployeeGrid() const { return m_employeeGrid; }
    QTableView* GroupGrid() const { return m_groupGrid; }
    QTableView* SectorGrid() const { return m_sectorGrid; }
    QTableView* DayGrid() const { return m_dayGrid; }
    QTableView* FooterGrid() const { return m_footerGrid; }
    QTableView* ObservationGrid() const { return m_observationGrid; }
    TAttendanceRowsModel* Employees() const { return m_employees; }
    TAttendanceRowsModel* Groups() const { return m_groups; }
    TAttendanceRowsModel* Sectors() const { return m_sectors; }
    TAttendanceRowsModel* Days() const { return m_days; }
    TAttendanceRowsModel* Footer() const { return m_footer; }
    TAttendanceRowsModel* Observations() const { return m_observations; }
    // The header panel's value labels.
    QLabel* HeaderValue(const char* name) const;

  private:
    QDateEdit* m_start;
    QDateEdit* m_end;
    QCheckBox* m_showClock;
    QCheckBox* m_showRegistered;
    QDoubleSpinBox* m_settlement;
    QTableView* m_employeeGrid;
    QTableView* m_groupGrid;
    QTableView* m_sectorGrid;
    QTableView* m_dayGrid;
    QTableView* m_footerGrid;
    QTableView* m_observationGrid;
    TAttendanceRowsModel* m_employees;
    TAttendanceRowsModel* m_groups;
    TAttendanceRowsModel* m_sectors;
    TAttendanceRowsModel* m_days;
    TAttendanceRowsModel* m_footer;
    TAttendanceRowsModel* m_observations;
};

extern const TFormClass TFrmATTENDANCE_REPORT_CLASS;

// Sizes the day grid's columns to their values and the longest word of
// their captions (which wrap).
void FitDayColumns(QTableView* grid);

// Registers the "ATTENDANCE_REPORT" opener.
void RegisterAttendanceReportOpener();
// Opens the report (a new window) for those arguments; its controller.
TControlObjectATTENDANCE_REPORT* OpenAttendanceReport(const QVariantMap& arguments);

}  // namespace client::reports
