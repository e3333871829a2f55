#pragma once
// TFrmGrilla: the grid window of every table, in browse mode (an MDI child)
// and select mode (modal). Built in code; its parts carry the names the
// controller binds by (objectName):
// - toolbar "Exploracion": actions TBTADD, TBTMODIFY, TBTDELETE, TBTDETAIL,
//   TBTGRID, TBTMULTISELECT, TBTFIRST, TBTPREVIOUS, TBTNEXT, TBTLAST,
//   TBTREFRESH, TBTPRINT, TBTEXPORTEXCEL, TBTAUDIT, TBTFILTERS, TBTCLOSE;
// - toolbar "Busqueda": combos FIND_COLUMN and FIND_KEY, action TBTFIND;
// - DetailPanel (a splitter) with PanelGrilla holding MainGrid (a
//   QTableView over a sort proxy over the TMemTableModel) and FramePanel
//   (a scroll area that takes the detail frame);
// - FilterPanel (FilFilter, FilStatus, FilPanel) and AuditPanel, hidden.
// - NBASplitter: the navigation bar NBActions (groups NBAGrpStandar and
//   NBAGrpcontextual with the ACT... items, nav_bar.h) beside DetailPanel;
// - at the end of the search bar, the checkable mnuShowGroupBox (the
//   group-by bar GroupByBox above the grid) and mnuConfigurarGrilla (the
//   column chooser), out of the exploration bar's overflow.
// The exploration bar shows pictures; the record and output buttons show
// their picture alone, with the caption as tool tip.
// Keys: F3 add, F2 modify, F5 refresh, Esc close. The arrow and page keys
// in the search box go through the grid's rows (the grid takes the focus);
// Enter on the grid's row is the controller's (enterOnGrid).
//
// The window owns the model, the proxy and the controller. Main thread only.

#include "client/framework/base_form.h"

class QAction;
class QComboBox;
class QScrollArea;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QToolBar;
class QWidget;

namespace client {

class TMemTableModel;
class TGridColumnChooser;
class TGridGroupBox;
class TGridSortProxy;
class TNavBar;

class TFrmGrilla final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmGrilla(QWidget* parent = nullptr);

    TMemTableModel* Model() const { return m_model; }
    QSortFilterProxyModel* Proxy() const { return m_proxy; }
    QTableView* MainGrid() const { return m_grid; }
    QComboBox* FindKey() const { return m_findKey; }
    QComboBox* FindColumn() const { return m_findColumn; }
    QScrollArea* FramePanel() const { return m_framePanel; }
    QWidget* PanelGrilla() const { return m_panelGrilla; }
    QWidget* FilterPanel() const { return m_filterPanel; }
    QWidget* AuditPanel() const { return m_auditPanel; }
    QToolBar* ExplorationBar() const { return m_bar; }
    TNavBar* NavBar() const { return m_navBar; }
    TGridSortProxy* SortProxy() const;
    TGridGroupBox* GroupBox() const { return m_groupBox; }
    TGridColumnChooser* ColumnChooser() const { return m_columnChooser; }

    // Puts the frame into the frame panel; the panel is as high as the
    // frame, at most two fifths of the window.
    void PlaceFrame(QWidget* frame);
    // The panel rules: the frame and the grid are never both hidden.
    void SetDetailVisible(bool visible);
    void SetGridVisible(bool visible);
    // Puts the focus into the search box, its text selected, once the
    // events in hand ran (the window shown).
    void FocusSearchBoxSoon();

  signals:
    // Enter (or the keypad's) pressed on a row of the grid.
    void enterOnGrid();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The frame panel is fitted again whenever DetailPanel changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pressAction(const char* name);
    void fitFramePanel();
    void buildSidePanels();
    void buildPopUps(QAction* groupBox, QAction* chooser);
    bool gridKey(QKeyEvent* event);
    bool searchBoxKey(QKeyEvent* event);

    TMemTableModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QToolBar* m_bar;
    QToolBar* m_searchBar = nullptr;
    QComboBox* m_findColumn;
    QComboBox* m_findKey;
    QSplitter* m_detailPanel;
    QWidget* m_panelGrilla;
    QTableView* m_grid;
    QScrollArea* m_framePanel;
    QWidget* m_filterPanel;
    QWidget* m_auditPanel;
    TNavBar* m_navBar = nullptr;
    TGridGroupBox* m_groupBox = nullptr;
    TGridColumnChooser* m_columnChooser = nullptr;
};

}  // namespace client
