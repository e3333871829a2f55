// The Client program: the staff office's desktop program.

#include "client/app/client_program.h"

int main(int argc, char** argv) {
    return client::RunClientProgram(argc, argv);
}
