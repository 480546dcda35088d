// Writes a demo simulated device that Kestrine can work on without hardware.
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "tools/QNDemoDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

// Returns 2 so that a caller can print the text and end main with the bad-usage status in one
// statement; failures while reading or writing files return 1 instead.
int usage(QTextStream& err) {
    err << "usage: kestrine-make-demo-device [--force] [--name NAME] [--model MODEL]\n"
           "                                 [--untrusted] [--find-my-on] [--backup-password-file FILE]\n"
           "                                 [--restart-ms N] [--photos N] [--messages N] [DIR]\n"
           "  DIR defaults to $KESTRINE_DEVICE, else $XDG_DATA_HOME/Kestrine/device\n"
           "  --force replaces a simulated device already in DIR\n"
           "  --photos N gives the photo library N photos and videos (up to 50000)\n"
           "  --messages N puts N messages (0 to 200000) in the device's message store\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QNDemoDevice::Options options;
    QString folderPath;
    // mid(1) drops the program name, leaving just the user's arguments.
    QStringList args = app.arguments().mid(1);
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        // Takes the word after an option and removes it from args, so the loop never sees it as an
        // option itself. The word is not inspected: "--name --force" sets the name to "--force".
        // It returns false when the option came last.
        auto value = [&](QString& target) {
            if (args.isEmpty())
                return false;
            target = args.takeFirst();
            return true;
        };
        QString text;
        if (arg == QLatin1String("--force")) {
            options.force = true;
        } else if (arg == QLatin1String("--untrusted")) {
            options.trusted = false;
        } else if (arg == QLatin1String("--find-my-on")) {
            options.findMyiPhoneEnabled = true;
        } else if (arg == QLatin1String("--name")) {
            if (!value(options.deviceName))
                return usage(err);
        } else if (arg == QLatin1String("--model")) {
            if (!value(options.marketingName))
                return usage(err);
        } else if (arg == QLatin1String("--restart-ms")) {
            bool ok = false;
            // The order matters: value() fills text, the comma expression stores the number and
            // then yields !ok, and the range test runs last. toInt gives 0 for text such as "abc",
            // which the range test would accept, so ok has to be checked separately.
            if (!value(text) || (options.restartMilliseconds = text.toInt(&ok), !ok) || options.restartMilliseconds < 0)
                return usage(err);
        } else if (arg == QLatin1String("--photos")) {
            bool ok = false;
            // Both limits are inclusive: 0 and 50000 pass, 50001 ends in the usage text.
            if (!value(text) || (options.photoCount = text.toInt(&ok), !ok) || options.photoCount < 0 ||
                options.photoCount > 50000)
                return usage(err);
        } else if (arg == QLatin1String("--messages")) {
            bool ok = false;
            if (!value(text) || (options.messages = text.toInt(&ok), !ok) || options.messages < 0 || options.messages > 200000)
                return usage(err);
        } else if (arg == QLatin1String("--backup-password-file")) {
            // Read from a file so that the password shows in no process list.
            if (!value(text))
                return usage(err);
            QFile file(text);
            if (!file.open(QIODevice::ReadOnly)) {
                err << "kestrine-make-demo-device: cannot read " << text << "\n";
                return 1;
            }
            // trimmed() drops the newline that editors leave at the end of a file, but also any
            // spaces around the password itself.
            options.backupPassword = QString::fromUtf8(file.readAll()).trimmed();
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Requested help goes to stdout and exits with 0, so the 2 from usage() is dropped
            // here.
            usage(out);
            return 0;
        } else if (folderPath.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            // Just one folder is accepted; a second one, or an unknown word starting with "-",
            // falls through to the usage error.
            folderPath = arg;
        } else {
            return usage(err);
        }
    }
    if (folderPath.isEmpty())
        folderPath = QNDeviceFolder::defaultFolder();

    QString error;
    if (!QNDemoDevice::generate(folderPath, options, &error)) {
        err << "kestrine-make-demo-device: " << error << "\n";
        return 1;
    }
    out << "demo device written to " << QNDeviceFolder(folderPath).root() << "\n";
    return 0;
}
