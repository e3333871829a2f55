#pragma once
// TNavBar: the grid window's navigation bar "NBActions", a narrow side
// panel of item groups. Each group (TNavBarGroup) is a caption button that
// folds a vertical list of items; an item is a QAction named like the
// window's buttons (ACTADD, ACTREFRESH...), so the controller binds it by
// name. Two groups: "Estandar" (NBAGrpStandar: the twins of the standard
// buttons) and "Contextual" (NBAGrpcontextual: the contextual slots and the
// items of the controller's contextual actions, which come in later through
// QWidget::addAction on the group).
//
// The bar and its groups are children of the window; the items are
// children of their group. Main thread only.

#include <QString>
#include <QWidget>

class QActionEvent;
class QToolBar;
class QToolButton;

namespace client {

inline constexpr char kNavBarName[] = "NBActions";
inline constexpr char kNavStandardGroupName[] = "NBAGrpStandar";
inline constexpr char kNavContextualGroupName[] = "NBAGrpcontextual";

class TNavBarGroup final : public QWidget {
    Q_OBJECT

  public:
    TNavBarGroup(const QString& name, const QString& caption, QWidget* parent);

    QString Caption() const;
    // The visible list of items (the group's actions, in order).
    QToolBar* Items() const { return m_items; }

  protected:
    // Actions added to the group are listed under its caption.
    void actionEvent(QActionEvent* event) override;

  private:
    QToolButton* m_header;
    QToolBar* m_items;
};

class TNavBar final : public QWidget {
    Q_OBJECT

  public:
    // Builds both groups and their items.
    explicit TNavBar(QWidget* parent);

    TNavBarGroup* Standard() const { return m_standard; }
    TNavBarGroup* Contextual() const { return m_contextual; }

  private:
    TNavBarGroup* m_standard;
    TNavBarGroup* m_contextual;
};

// The window button a navigation item stands for (upper-cased names:
// "ACTADD" -> "TBTADD"...); any other name comes back as it is.
QString NavItemTwin(const QString& upperName);

}  // namespace client
