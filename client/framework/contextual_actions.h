#pragma once
// Row commands a table controller offers beyond the standard buttons.
//
// - TcustomContextualAction: one command, added by class in a controller's
//   constructor (TContextualActions::Add<T>); its caption and image go to a
//   button of the grid window's pop-up menu "ActionPopUp" and to an item of
//   the window's "Contextual" group of its navigation bar (a "Contextual"
//   bar where the window has none); a click on either runs OnExecute.
// - The contextual slots: the window's fixed items named COA... (pop-up)
//   and ACT... (bar), shown per row by the controller's Behaviour bits and
//   the row's STATUS (UpdateContextualItems).
// - TMessageProcessors: push processors, run first for every push a
//   controller receives; a processor names the commands it handles, or a
//   trigger parameter when it names none.
//
// Ownership: the list owns its actions; the window owns the menu, bar and
// items built for them (BuildItems), which the list only remembers through
// guarded pointers. Main thread only.

#include <QAction>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/client_server_message.h"

class QWidget;

namespace client {

class TControlObject;

inline constexpr char kContextualUnknownCaption[] = "Desconocido!";
inline constexpr char kActionPopUpName[] = "ActionPopUp";
inline constexpr char kContextualBarName[] = "Contextual";
// The navigation bar's group that takes the items in a grid window.
inline constexpr char kContextualGroupName[] = "NBAGrpcontextual";

class TcustomContextualAction {
  public:
    explicit TcustomContextualAction(TControlObject* owner) : Owner(owner) {}
    virtual ~TcustomContextualAction() = default;
    TcustomContextualAction(const TcustomContextualAction&) = delete;
    TcustomContextualAction& operator=(const TcustomContextualAction&) = delete;

    // Whether the action's items are enabled for the current row.
    virtual bool IsEnabled() const { return true; }

    TControlObject* Owner;
    QString Caption = QString::fromLatin1(kContextualUnknownCaption);
    int ImageIndex = -1;
    std::function<void(QObject* sender)> OnExecute;
};

class TContextualActions {
  public:
    TContextualActions() = default;
    TContextualActions(const TContextualActions&) = delete;
    TContextualActions& operator=(const TContextualActions&) = delete;

    template <class Action>
    Action& Add(TControlObject* owner) {
        auto action = std::make_unique<Action>(owner);
        Action& added = *action;
        m_actions.push_back(std::move(action));
        return added;
    }
    int Count() const { return static_cast<int>(m_actions.size()); }
    TcustomContextualAction* Items(int index) const;

    // Builds, in the window, one pop-up button and one bar item per action
    // (the pop-up "ActionPopUp" and the bar "Contextual" are created when
    // missing; the first button follows a separator). Right-clicking the
    // window's grid "MainGrid" opens the pop-up.
    void BuildItems(QWidget* window);
    int BarComponentCount() const { return static_cast<int>(m_components.size()); }
    QAction* BarComponents(int index) const;
    // Remembers a component built for an action (guarded: the window owns it).
    void RegisterBarComponent(QAction* component, TcustomContextualAction* action) {
        m_components.emplace_back(component, action);
    }
    // Enables and shows each action's items by its IsEnabled.
    void UpdateItems() const;

  private:
    std::vector<std::unique_ptr<TcustomContextualAction>> m_actions;
    std::vector<std::pair<QPointer<QAction>, TcustomContextualAction*>> m_components;
};

// Shows or hides the window's contextual slots (QActions named COA... and
// ACT..., matched upper-cased) for the current row: the annul items with
// bit 0x0004 unless STATUS is "D"; the others by their behaviour bit.
void UpdateContextualItems(QWidget* window, uint16_t behaviour, const std::string& rowStatus);
// The controller's slots and actions for its current row (on every row change).
void UpdateContextualRow(TControlObject& controlObject);
// Binds the window's contextual slot items (ACTANNUL, ACTRECEIPTPRINT...)
// to the controller's operations and shows them by its behaviour.
void BindContextualSlots(TControlObject& controlObject);
// Enables each contextual slot item (ACT... and its COA... twin) by the
// controller's ContextualSlotAllowed.
void ApplyContextualSlotRights(TControlObject& controlObject);
// In a browse or select window of a controller without actions whose
// behaviour is 0 or 2, hides the navigation bar's "Contextual" group.
void HideEmptyContextualGroup(TControlObject& controlObject);

class TMessageProcessor {
  public:
    virtual ~TMessageProcessor() = default;
    std::vector<std::string> Commands;
    std::string TriggerParameter;
    virtual void Process(protocol::TClientServerMessage& message) = 0;
};

class TMessageProcessors {
  public:
    explicit TMessageProcessors(TControlObject* owner) : m_owner(owner) {}

    void Add(std::unique_ptr<TMessageProcessor> processor) {
        m_processors.push_back(std::move(processor));
    }
    int Count() const { return static_cast<int>(m_processors.size()); }
    TControlObject* Owner() const { return m_owner; }
    // Exact text.
    static bool HandlesCommand(const TMessageProcessor& processor, const std::string& command);
    // Runs every processor that takes the push, in order.
    void Process(protocol::TClientServerMessage& message);

  private:
    TControlObject* m_owner;
    std::vector<std::unique_ptr<TMessageProcessor>> m_processors;
};

}  // namespace client
