// Serves a device folder as a USB device on a private usbmuxd socket until
// interrupted:
//   kestrine-device-emulator --device DIR --socket PATH
// Point Kestrine at it with USBMUXD_SOCKET_ADDRESS=UNIX:PATH and
// KESTRINE_DEVICE unset.
#include "tools/QNDeviceEmulator.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString device, socket;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--device"))
            device = args[i + 1];
        else if (args[i] == QLatin1String("--socket"))
            socket = args[i + 1];
    }
    if (device.isEmpty() || socket.isEmpty()) {
        std::fprintf(stderr, "usage: kestrine-device-emulator --device DIR --socket PATH\n");
        return 2;
    }
    QNDeviceEmulator emulator(device, socket);
    if (!emulator.start()) {
        std::fprintf(stderr, "cannot serve on %s\n", qPrintable(socket));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("serving %s on %s\n", qPrintable(device), qPrintable(emulator.socketAddress()));
    std::fflush(stdout);
    while (!stopRequested)
        ::pause();
    emulator.stop();
    return 0;
}
