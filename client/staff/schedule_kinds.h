#pragma once
// Work-schedule kinds ("tipos de horario") and their time bands. A kind is
// not analysed, weekly (days 1 to 7, day 1 Monday) or rotating (a cycle of
// DURATION_IN_DAYS days from START_DATE). The bands are edited in the
// frame's table through the band dialog and travel with the kind's save.
//
// A band's end is a clock time: a band that runs past midnight ends on the
// next day, earlier than it starts, as the server stores it. A band is
// never placed past the cycle's last day.
//
// Main thread only; the controller is owned by its window.

#include <QTime>

#include "client/framework/control_object.h"

class QDialog;

namespace client::staff {

// The kind's values of the KIND field.
enum class TScheduleKind : int { NotAnalysed = 0, Weekly = 1, Rotating = 2 };

// Day name of a band's day: base is 1 (Monday) for a weekly kind, else the
// ISO weekday of the rotating kind's start date.
QString ScheduleDayName(int base, int dayNumber);
// The clock time a band ends (start + duration, past midnight wrapping).
QTime BandEnd(const QTime& start, const QTime& duration);
// The duration between a start and an end, a day added when the end is
// earlier than the start.
QTime BandDuration(const QTime& start, const QTime& end);

// One band as the dialog edits it.
struct TTimeBand {
    int DayNumber = 1;
    QTime Start{0, 0};
    QTime Duration{0, 0};
    int SearchBefore = 240;
    int SearchAfter = 240;
    int FlexPreEntry = 0;
    int FlexPostEntry = 0;
    int FlexPreExit = 0;
    int FlexPostExit = 0;
};

class TControlObjectTipoHorario final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectTipoHorario";
    TControlObjectTipoHorario();

    void FrameCreated() override;
    void PrepareForm() override;
    void AfterRecordLoaded(protocol::TClientServerMessage& reply) override;
    // Refuses a band placed past the cycle (a rotating kind shortened after
    // its bands were entered), naming the first such day.
    void Save() override;

    // The frame's bands (opened with their columns when closed).
    protocol::MemTable& Bands();
    TScheduleKind Kind() const;
    // The last day a band may take: the rotating kind's duration, 7 for a
    // weekly one, 365 when the rotating kind names no duration.
    int LastDay() const;

    void AddBandClick();
    void EditBandClick();
    void RepeatBandClick();
    void RemoveBandClick();
    // Appends a band (or writes it over the band at `row`).
    void WriteBand(const TTimeBand& band, int row = -1);
    TTimeBand BandAt(int row);
    // Every band's DAY_NAME from its day number.
    void Renumber();
    // Shows the pages of the kind.
    void KindChanged(int index);

    // How the band dialog runs (tests answer it); none: modally.
    static std::function<bool(QDialog&)>& DialogRunner();

  private:
    int dayBase() const;
    bool runBandDialog(TTimeBand& band, bool editing);
};

extern const TFrameClass TFrmDetalleTipoHorario;

}  // namespace client::staff
