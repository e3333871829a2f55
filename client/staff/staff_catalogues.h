#pragma once
// The small tables around the employees, each a table controller that only
// declares (the framework's grid window and the detail frame do the rest):
// sectors, meal breaks, identification kinds (list and select only),
// anomalies, card enrolment, punches, observation kinds and observations,
// holiday definitions and each year's holidays (with the action that
// creates a year's holidays from the definitions), leaves and ticket
// formats. Ticket formats are only edited and stored here; nothing in the
// system prints a ticket.
//
// Main thread only; each controller is owned by its window.

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "client/framework/control_object.h"

namespace client::staff {

// Controllers that only declare (no signals or slots of their own).
#define QUILTERA_STAFF_CATALOGUE(Table)                                    \
    class TControlObject##Table final : public TControlObject {            \
      public:                                                              \
        static constexpr const char* kClassName = "TControlObject" #Table; \
        TControlObject##Table();                                           \
    };                                                                     \
    extern const TFrameClass TFrmDetalle##Table;

QUILTERA_STAFF_CATALOGUE(SECTOR)
QUILTERA_STAFF_CATALOGUE(FEEDING)
QUILTERA_STAFF_CATALOGUE(IDENTIFICATION_KINDS)
QUILTERA_STAFF_CATALOGUE(ANOMALIES)
QUILTERA_STAFF_CATALOGUE(EMPLOYEE_CARDS)
QUILTERA_STAFF_CATALOGUE(EMPLOYEE_OBSERVATIONS_KINDS)
QUILTERA_STAFF_CATALOGUE(EMPLOYEE_OBSERVATIONS)
QUILTERA_STAFF_CATALOGUE(HOLIDAYS_YEAR)
QUILTERA_STAFF_CATALOGUE(EMPLOYEE_FURLOUGHS)
QUILTERA_STAFF_CATALOGUE(TICKET)

#undef QUILTERA_STAFF_CATALOGUE

// Punches: the check box "Acceso real" is shown (never sent, so a punch
// saved here is stored as not real) and the card label renamed.
//
// A punch is stored by card number, and it is his whose card it was at its
// instant. Where the window's card came from an employee (the one the
// attendance report or the employees window opened it for, the one chosen
// in the employee lookup, or the employee of the punch loaded), the card
// saved is the one he holds at the punch's date and time (punch_card.h):
// his cards are asked again (EMPLOYEE_CARDS_INFO) when it is saved, and
// when the user changes the date or the time the card field shows the
// card of the new instant (empty when none). When he holds no card then,
// the window says so and stores nothing. A card typed into the card field
// or chosen in its lookup shows its holder at the punch's instant (the
// rows of that number are asked, again when the date or time changes while
// it has none), and once the window shows him the card follows him as
// above. A card nobody holds at the punch's instant is stored as it is,
// with no name shown.
class TControlObjectEMPLOYEE_ACCESSES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEE_ACCESSES";
    TControlObjectEMPLOYEE_ACCESSES();
    void PrepareForm() override;
    void FrameCreated() override;
    bool ReadyToSave() override;
    void FindItemLoaded(protocol::TClientServerMessage& request,
                        protocol::TClientServerMessage& reply) override;

  private:
    // The employee whose card the window saves ("" when the card is the
    // user's own, or there is no employee).
    std::string cardHolder() const;
    // The card typed or chosen by the user, while no employee holds the
    // window's card.
    std::optional<qint64> typedCard() const;
    // Asks the holder's cards, or the rows of the typed card; their answer
    // shows the card (or the holder) of the punch's instant and, with
    // thenSave, saves on it (or says he has none).
    void askCards(bool thenSave);
    void cardsAnswered(const std::string& holder, const protocol::MemTable& rows);
    void typedCardAnswered(qint64 card, const protocol::MemTable& rows);
    void cardsFailed(protocol::TClientServerMessage& reply);
    // Saves with the card now placed.
    void saveOnPlacedCard();

    bool m_cardTyped = false;       // the card was typed, or chosen in its lookup
    bool m_saveAfterCards = false;  // a save waits for the cards asked
    bool m_cardPlaced = false;      // the save under way has its card placed
};
extern const TFrameClass TFrmDetalleEMPLOYEE_ACCESSES;

// Holiday definitions: the window keeps the day within 1-31 and the month
// within 1-12, and refuses a fixed holiday on a day its month never has
// (the server checks again when it creates a year's holidays).
class TControlObjectHOLIDAYS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectHOLIDAYS";
    TControlObjectHOLIDAYS();
    void Save() override;
};
extern const TFrameClass TFrmDetalleHOLIDAYS;

// The movement rules of a holiday definition, stored as one letter.
inline constexpr const char* kMovilityRuleLetters[] = {"F", "L", "V", "M", "W", "C"};
inline constexpr const char* kMovilityRuleCaptions[] = {"Fijo",
                                                        "Lunes anterior",
                                                        "Viernes anterior",
                                                        "Lunes siguiente",
                                                        "Viernes siguiente",
                                                        "Lunes o viernes mas cercano"};

// A day and month a holiday definition may hold: 1-31 and 1-12, and for a
// fixed holiday a day its month has in some year (29 February included).
bool ValidHolidayDay(int day, int month, bool fixed);

// "Crear feriados" of the holidays per year: asks the year (the next one
// proposed) and a confirmation, then asks the server to create that year's
// holidays from the definitions, replacing the ones already assigned.
class TCACreateHolidays final : public TcustomContextualAction {
  public:
    explicit TCACreateHolidays(TControlObject* owner);
    void Run();
    // Sends the request for that year (no questions).
    void Create(int year);

    // How the year is asked (tests answer it); none: a dialog. An empty
    // answer cancels.
    static std::function<std::optional<int>(int proposed)>& YearQuestion();
};

}  // namespace client::staff
