#pragma once
// Test support for the client's windows: a logged-in administrator on a
// ServerWorld with a main window that takes the MDI windows, the current
// connection and main window set for the framework while it lives.

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/client_helpers.h"
#include "client/session/sys_config.h"
#include "tests/client/support/client_test_world.h"

namespace client::testing {

// The main window's newest MDI child (nullptr when none).
inline QMdiSubWindow* NewestChild(TMainForm& main) {
    const auto subs = main.MdiArea()->subWindowList(QMdiArea::CreationOrder);
    return subs.isEmpty() ? nullptr : subs.last();
}

// A logged-in administrator with a main window that takes the MDI windows.
struct Session {
    explicit Session(const ServerWorld& world) : connection(world.connect()) {
        if (!connection) return;
        SetCurrentClient(connection.get());
        loggedIn = LoginSync(*connection, kAdminUser, kAdminPassword);
        SysConfigOf(*connection).PersonID = kAdministratorPersonId;
        main = std::make_unique<TMainForm>(*connection);
        SetWindowHost(main.get());
    }
    ~Session() {
        if (main) main->CloseChildren();
        QCoreApplication::processEvents();
        SetWindowHost(nullptr);
        main.reset();
        SetCurrentClient(nullptr);
    }

    // The newest add/modify window.
    TFrmAMBase* editWindow() const {
        const auto subs = main->MdiArea()->subWindowList(QMdiArea::CreationOrder);
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            if (auto* form = qobject_cast<TFrmAMBase*>((*it)->widget())) return form;
        }
        return nullptr;
    }
    bool idle() const { return !connection->IsBusy(); }

    // Adds a row through the server directly; its UUID.
    std::string add(const std::string& command,
                    const std::vector<std::pair<std::string, std::string>>& values) {
        auto& r = connection->RequestMessage();
        r.Clear();
        for (const auto& [name, value] : values) r.SetAsString(name, value);
        if (!connection->QueryServerSync(command, 10)) return {};
        return connection->ReplyMessage().GetAsString("UUID");
    }

    std::unique_ptr<TBaseClient> connection;
    std::unique_ptr<TMainForm> main;
    bool loggedIn = false;
};

}  // namespace client::testing
