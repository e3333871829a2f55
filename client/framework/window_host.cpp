#include "client/framework/window_host.h"

namespace client {

namespace {
TWindowHost* g_host = nullptr;
}  // namespace

void SetWindowHost(TWindowHost* host) {
    g_host = host;
}

TWindowHost* WindowHost() {
    return g_host;
}

QWidget* HostWidget() {
    return g_host ? g_host->HostWidget() : nullptr;
}

}  // namespace client
