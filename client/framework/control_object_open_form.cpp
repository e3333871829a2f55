// TControlObject::OpenForm: a table with a window of its own (reports, the
// security editor): the window's own controls stand in for a frame.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_params.h"
#include "client/framework/window_host.h"

namespace client {

namespace {

// The property that names the form class a window was made from.
constexpr char kFormClassProperty[] = "formClass";

QMdiSubWindow* openChildOf(const TFormClass& formClass) {
    TWindowHost* main = WindowHost();
    if (!main) return nullptr;
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
        if (sub->widget() && sub->widget()->property(kFormClassProperty).toString() ==
                                 QString::fromLatin1(formClass.Name)) {
            return sub;
        }
    }
    return nullptr;
}

}  // namespace

TControlObject* TControlObject::OpenForm(const TControlObjectClass& cls,
                                         const TFormClass* formClass, int imageIndex, bool forceNew,
                                         bool modal) {
    std::unique_ptr<TControlObject> owned = cls.Create();
    TControlObject& c = *owned;
    c.OwnClass = &cls;
    const TFormClass* chosen = formClass ? formClass : c.FormClass;
    if (!forceNew && chosen) {
        if (QMdiSubWindow* open = openChildOf(*chosen)) {
            open->mdiArea()->setActiveSubWindow(open);
            return nullptr;
        }
    }
    if (!c.HasRight(kSkBrowse)) {
        ShowError(QString::fromUtf8(kNoRightsText));
        return nullptr;
    }
    if (!chosen || !chosen->Create) return nullptr;
    c.LoadSettings();
    c.FormClass = chosen;
    TBaseForm* form = chosen->Create(modal ? nullptr : HostWidget());
    form->setProperty(kFormClassProperty, QString::fromLatin1(chosen->Name));
    form->SetControlObject(std::move(owned));
    c.Mode = TControlObjectMode::OwnWindow;
    if (imageIndex != -1) c.ImageIndex = imageIndex;
    c.UpdateCaption();
    c.PrepareFrame(false);
    c.ClearFrame(true);
    c.SetFrameEnabled(true);
    c.BindToolbar();
    c.FrameCreated();
    c.Modified = false;
    if (modal) {
        std::unique_ptr<TBaseForm> holder(form);
        holder->RunModal();
        return nullptr;
    }
    // The first field has the focus as the window opens (PrepareForm may
    // give it to another control).
    form->FocusFirstFieldUnlessChosen();
    form->ShowChild();
    c.UpdateCaption();  // the sub-window exists now
    c.PrepareForm();
    ApplyPendingParams(c);
    return &c;
}

}  // namespace client
