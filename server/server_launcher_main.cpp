// The Server as the user starts it: a small program, linked statically so
// that nothing is loaded before its first step, which blocks the stop
// signals (SIGTERM, SIGINT) and then becomes the server program
// (../libexec/quiltera/Server beside its own folder) by execv. The blocked
// mask, and a stop that arrived meanwhile, pending, pass to the server
// program, which takes it and stops in order however early it came: the
// server program itself needs many libraries loaded before any of its own
// code can run. Its own path goes to the server program in the
// environment (protocol/program_path.h), so the data folder, INI and
// templates are found beside it as before.

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/program_path.h"

int main(int, char** argv) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "No se puede leer la ruta del programa: %s\n", std::strerror(errno));
        return 127;
    }
    self[length] = '\0';
    std::string program(self);
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string server = folder + "/../libexec/quiltera/Server";
    ::setenv(protocol::kProgramPathEnvironment, self, 1);
    ::execv(server.c_str(), argv);
    std::fprintf(stderr, "No se puede iniciar %s: %s\n", server.c_str(), std::strerror(errno));
    return 127;
}
