/*
 * Ties five named menu actions to the windows they open. Users and user groups open as browse
 * lists through TControlObject::Browse, the other three as forms through OpenForm.
 * InstallSecurityActions only registers the handlers, and a window is made when its action fires.
 * The handlers capture nothing, so they hold no reference to the host or to a window opened
 * earlier.
 */
#include "client/security/security_menu.h"

#include <QMdiSubWindow>

#include "client/framework/base_form.h"
#include "client/framework/window_host.h"
#include "client/security/change_password.h"
#include "client/security/permission_editor.h"
#include "client/security/security_items.h"
#include "client/security/users.h"

namespace client::security {

void InstallSecurityActions(TWindowHost& host) {
    host.SetActionHandler(QStringLiteral("AccionUsuariosClick"), [] {
        TControlObject::Browse(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, -1, false);
    });
    host.SetActionHandler(QStringLiteral("AccionGruposUsuariosClick"), [] {
        TControlObject::Browse(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, -1,
                               false);
    });
    host.SetActionHandler(QStringLiteral("AccionSeguridadClick"), [] {
        // Always a new window, maximized: the tree and the rights need room.
        TControlObject* editor =
            TControlObject::OpenForm(ClassOf<TControlObjectSECURITY>(), nullptr, 77, true, false);
        // OpenForm may give no object, or one without a form, and then there is nothing to
        // maximize. Inside the MDI area the subwindow is maximized, otherwise the form itself.
        if (!editor || !editor->Form) return;
        if (QMdiSubWindow* sub = editor->Form->SubWindow())
            sub->showMaximized();
        else
            editor->Form->showMaximized();
    });
    host.SetActionHandler(QStringLiteral("MnuChangePasswordClick"), [] {
        TControlObject::OpenForm(ClassOf<TControlObjectChangePassword>(), nullptr, -1, true, true);
    });
    host.SetActionHandler(QStringLiteral("MnuSecurityItemsClick"), [] {
        TControlObject::OpenForm(ClassOf<TControlObjectSECURITY_ITEMS>(), nullptr, -1, true, false);
    });
}

}  // namespace client::security
