// Edits a backup (the first five messages and every calendar item) and ends
// the process before the N-th writing step of finishClean, as a crash would.
// Exits 3 when it stopped there, 0 when finishClean finished first, 1 else.
#include "frameworks/QNBackupCleaner/QNBackupSession.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 1;
    const int stopAt = std::atoi(argv[2]);
    int seen = 0;
    QNBackupSession::setFinishStepHook([&] {
        if (++seen == stopAt)
            std::_Exit(3);
    });
    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(QString::fromLocal8Bit(argv[1]));
    const auto messages = cleaner.searchMessage();
    if (messages.size() < 5)
        return 1;
    cleaner.prepareClean();
    if (!cleaner.delSomeMessage(messages.mid(0, 5)) || !cleaner.delAllCalendar())
        return 1;
    return cleaner.finishClean() ? 0 : 1;
}
