// The Client program: the staff office's desktop program.

#include "client/core/client_program.h"
#include "client/staff/staff_menu.h"

int main(int argc, char** argv) {
    return client::RunClientProgram(argc, argv, [](client::TMainForm& mainForm) {
        client::staff::InstallCatalogueActions(mainForm);
    });
}
