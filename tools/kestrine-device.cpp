// Drives a simulated device: plug it in, trust the computer, withdraw the
// trust, unplug it, or show its state; back it up, restore it, turn its backup
// encryption and its locating service on or off. A running Kestrine notices
// each change within a fraction of a second.
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"

#include "platform/core/NotificationCenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

namespace {

namespace N = QNPelmaraNotifications;

int usage(QTextStream& err) {
    err << "usage: kestrine-device [--device DIR] COMMAND\n"
           "  connect | trust | untrust | unplug | status\n"
           "  backup OUT              back the device up into OUT/<device identifier>\n"
           "  restore DIR             restore the backup in DIR (or in DIR/<device identifier>)\n"
           "  encryption on|off|change  passwords are read from standard input, one a line\n"
           "                          (on: new; off: current; change: current, then new)\n"
           "  locating on|off         the device's locating service\n"
           "  DIR defaults to $KESTRINE_DEVICE, else $XDG_DATA_HOME/Kestrine/device\n";
    return 2;
}

QString reason(int code) {
    namespace E = QNDeviceErrors;
    switch (code) {
    case E::kNoDevice: return QStringLiteral("no trusted device is attached (or it is restarting)");
    case E::kBackupEncrypted: return QStringLiteral("the device's backups are encrypted (turn encryption off first)");
    case E::kBusy: return QStringLiteral("a backup, restore or erase of the device is already running");
    case E::kCancelled: return QStringLiteral("cancelled");
    case E::kWriteFailed: return QStringLiteral("cannot write the files");
    case E::kDeviceLost: return QStringLiteral("the device went away");
    case E::kNoBackup: return QStringLiteral("no backup to restore");
    case E::kInvalidBackup: return QStringLiteral("the backup is damaged (a file, its size or a path does not match Manifest.db)");
    case E::kUnfinishedBackup: return QStringLiteral("the backup is not finished");
    case E::kEncryptedBackup: return QStringLiteral("the backup is encrypted");
    case E::kWrongPassword: return QStringLiteral("wrong password");
    case E::kAlreadyEncrypted: return QStringLiteral("backup encryption is already on");
    case E::kNotEncrypted: return QStringLiteral("backup encryption is off");
    case E::kInvalidPassword: return QStringLiteral("the new password is empty");
    case E::kUnreadableData: return QStringLiteral("a file or folder of the device cannot be read (or its name is not UTF-8)");
    case E::kPathTooLong: return QStringLiteral("a path of the device is longer than this computer allows");
    default: return QStringLiteral("error %1").arg(code);
    }
}

// One line of standard input, without echoing anything.
QString readSecretLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// Waits for the result of a backup or restore run by the device in this
// process, and for the device's return after a restore.
class RunWatcher {
public:
    explicit RunWatcher(const void* device) {
        const auto record = [this](const platform::Notification& n) {
            std::lock_guard lock(mutex_);
            if (n.name() == N::kBackupResult || n.name() == N::kRestoreResult) {
                result_ = n.userInfo();
                done_ = true;
                if (n.name() == N::kRestoreResult && n.userInfo().value(N::kRestoreResultSuccess).toBool())
                    restarting_ = true;
            } else if (restarting_) {
                events_.append(n.name());
                if (n.name() == N::kDeviceConnected)
                    back_ = true;
            }
            changed_.notify_all();
        };
        for (const QString& name : {N::kBackupResult, N::kRestoreResult, N::kDeviceDisconnected,
                                    N::kDeviceConnecting, N::kDeviceConnected})
            observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(name, device, record));
    }
    QVariantMap waitForResult() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return result_;
    }
    // The events of the restart, once the device is back (false on timeout).
    bool waitForReturn(std::chrono::milliseconds timeout, QStringList* events) {
        std::unique_lock lock(mutex_);
        const bool back = changed_.wait_for(lock, timeout, [this] { return back_; });
        *events = events_;
        return back;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QVariantMap result_;
    bool done_ = false;
    bool restarting_ = false;
    bool back_ = false;
    QStringList events_;
    std::vector<platform::Observation> observations_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString folderPath = QNDeviceFolder::defaultFolder();
    QString command;
    QString argument;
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
        } else if (!command.isEmpty() && argument.isEmpty()) {
            argument = arg;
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
            << "trusted:    " << (state.trusted ? "yes" : "no") << "\n"
            << "encrypted backups: " << (device->value(QNDeviceKeys::kBackupEncrypted).toBool() ? "yes" : "no") << "\n"
            << "locating service:  " << (device->value(QNDeviceKeys::kFindMyiPhoneEnabled).toBool() ? "on" : "off") << "\n";
        return 0;
    }
    const auto failWith = [&err](const QString& why) {
        err << "kestrine-device: " << why << "\n";
        return 1;
    };
    const bool takesArgument = command == QLatin1String("backup") || command == QLatin1String("restore") ||
                               command == QLatin1String("encryption") || command == QLatin1String("locating");
    if (takesArgument == argument.isEmpty())
        return usage(err);

    if (command == QLatin1String("backup") || command == QLatin1String("restore")) {
        QNSimulatedDevice::Options options;
        options.restartInFolder = true;  // a Kestrine watching the folder sees the restart
        QNSimulatedDevice sim(folder.root(), options);
        RunWatcher watcher(&sim);
        if (command == QLatin1String("backup")) {
            sim.backup(QFileInfo(argument).absoluteFilePath(), 1);
            const QVariantMap result = watcher.waitForResult();
            if (!result.value(N::kBackupResultSuccess).toBool())
                return failWith(QStringLiteral("backup failed: ") + reason(result.value(N::kBackupResultErrorCode).toInt()));
            out << "backup written to " << result.value(N::kBackupResultPath).toString() << "\n";
            return 0;
        }
        QString dir = QFileInfo(argument).absoluteFilePath();
        const QString udid = device->value(QNDeviceKeys::kUniqueDeviceID).toString();
        const bool plainName = !udid.isEmpty() && !udid.contains(QLatin1Char('/')) && !udid.startsWith(QLatin1Char('.'));
        const QString own = dir + QLatin1Char('/') + udid;
        if (plainName && !QFileInfo::exists(dir + QStringLiteral("/Manifest.db")) &&
            QFileInfo::exists(own + QStringLiteral("/Manifest.db")))
            dir = own;
        sim.applicationDidFinishLaunching();  // to see the restart
        sim.restoreFromFolder(dir, 1);
        const QVariantMap result = watcher.waitForResult();
        if (!result.value(N::kRestoreResultSuccess).toBool())
            return failWith(QStringLiteral("restore failed: ") + reason(result.value(N::kRestoreResultErrorCode).toInt()));
        out << "restored from " << dir << "; the device restarts\n";
        out.flush();
        QStringList events;
        const int restartMs = device->value(QNDeviceKeys::kRestartMilliseconds).toInt(3000);
        const bool back = watcher.waitForReturn(std::chrono::milliseconds(restartMs + 30000), &events);
        out << "events: " << events.join(QLatin1Char(' ')) << "\n";
        sim.stopWatching();
        return back ? 0 : failWith(QStringLiteral("the device did not come back"));
    }
    if (command == QLatin1String("encryption")) {
        QNSimulatedDevice sim(folder.root());
        QString oldPassword, newPassword;
        if (argument == QLatin1String("on")) {
            newPassword = readSecretLine();
        } else if (argument == QLatin1String("off") || argument == QLatin1String("change")) {
            oldPassword = readSecretLine();
            if (argument == QLatin1String("change"))
                newPassword = readSecretLine();
            // To the device an empty current password asks to turn encryption
            // on: it would answer "already on".
            if (oldPassword.isEmpty())
                return failWith(QStringLiteral("cannot change backup encryption: no current password given"));
            if (argument == QLatin1String("change") && newPassword.isEmpty())
                return failWith(reason(QNDeviceErrors::kInvalidPassword));
        } else {
            return usage(err);
        }
        int error = 0;
        if (!sim.changeBackupPassword(oldPassword, newPassword, &error))
            return failWith(QStringLiteral("cannot change backup encryption: ") + reason(error));
        out << "backup encryption " << (sim.isEncryptBackup() ? "on" : "off") << "\n";
        return 0;
    }
    if (command == QLatin1String("locating")) {
        if (argument != QLatin1String("on") && argument != QLatin1String("off"))
            return usage(err);
        QJsonObject changed = *device;
        changed.insert(QNDeviceKeys::kFindMyiPhoneEnabled, argument == QLatin1String("on"));
        if (!folder.writeDevice(changed))
            return failWith(QStringLiteral("cannot write ") + folder.deviceFile());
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
