// Drives a simulated device: plug it in, trust the computer, withdraw the
// trust, unplug it, or show its state. A running Kestrine notices each change
// within a fraction of a second.
#include "frameworks/QNPelmara/QNDeviceFolder.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream& err) {
    err << "usage: kestrine-device [--device DIR] connect|trust|untrust|unplug|status\n"
           "  DIR defaults to $KESTRINE_DEVICE, else $XDG_DATA_HOME/Kestrine/device\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString folderPath = QNDeviceFolder::defaultFolder();
    QString command;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--device")) {
            if (args.isEmpty())
                return usage(err);
            folderPath = args.takeFirst();
        } else if (arg.startsWith(QLatin1String("--device="))) {
            folderPath = arg.mid(9);
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            usage(out);
            return 0;
        } else if (command.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            command = arg;
        } else {
            return usage(err);
        }
    }
    if (command.isEmpty() || folderPath.isEmpty())
        return usage(err);

    const QNDeviceFolder folder(folderPath);
    const auto device = folder.readDevice();
    if (!device) {
        err << "kestrine-device: no simulated device in " << folder.root()
            << " (make one with kestrine-make-demo-device)\n";
        return 1;
    }
    QNDeviceFolder::ConnectionState state = folder.effectiveState();

    if (command == QLatin1String("status")) {
        out << "device:     " << folder.root() << "\n"
            << "name:       " << device->value(QNDeviceKeys::kDeviceName).toString() << " ("
            << device->value(QNDeviceKeys::kMarketingName).toString() << ")\n"
            << "identifier: " << device->value(QNDeviceKeys::kUniqueDeviceID).toString() << "\n"
            << "attached:   " << (state.attached ? "yes" : "no") << "\n"
            << "trusted:    " << (state.trusted ? "yes" : "no") << "\n";
        return 0;
    }
    if (command == QLatin1String("connect"))
        state.attached = true;
    else if (command == QLatin1String("unplug"))
        state.attached = false;
    else if (command == QLatin1String("trust"))
        state.trusted = true;
    else if (command == QLatin1String("untrust"))
        state.trusted = false;
    else
        return usage(err);

    if (!folder.writeState(state)) {
        err << "kestrine-device: cannot write " << folder.stateFile() << "\n";
        return 1;
    }
    return 0;
}
