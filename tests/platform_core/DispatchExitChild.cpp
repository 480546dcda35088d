// Main-thread calls around the end of an application's life, each scenario
// in a process of its own. Exits with 0 when the queue behaved.
#include "platform/core/Dispatch.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dispatch = platform::dispatch;

namespace {

int destroyed = 0;
int destroyedWithoutApp = 0;
int ran = 0;

// Destroyed with the block that captures it.
struct Probe {
    std::function<void()> onDestroy;
    ~Probe() {
        ++destroyed;
        if (!QCoreApplication::instance())
            ++destroyedWithoutApp;
        if (onDestroy)
            onDestroy();
    }
};

void queueProbe(std::function<void()> onDestroy = {}) {
    auto probe = std::make_shared<Probe>();
    probe->onDestroy = std::move(onDestroy);
    dispatch::mainAsync([probe] { ++ran; });
}

bool check(bool ok, const char* what) {
    if (!ok)
        std::fprintf(stderr, "failed: %s (ran %d, destroyed %d, without app %d)\n", what, ran,
                     destroyed, destroyedWithoutApp);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scenario = argc > 1 ? argv[1] : "";
    bool ok = true;
    if (std::strcmp(scenario, "dropped-at-exit") == 0) {
        {
            QCoreApplication app(argc, argv);
            queueProbe();
            queueProbe();
        }
        ok = check(ran == 0 && destroyed == 2 && destroyedWithoutApp == 0,
                   "queued blocks are dropped while the application exists");
    } else if (std::strcmp(scenario, "requeue-while-dropped") == 0) {
        {
            QCoreApplication app(argc, argv);
            // Its destructor queues more, which must not wait on our own lock.
            queueProbe([] { queueProbe([] { queueProbe(); }); });
        }
        ok = check(ran == 0 && destroyed == 3 && destroyedWithoutApp == 0,
                   "blocks queued by dropped ones are dropped too");
    } else if (std::strcmp(scenario, "next-application") == 0) {
        {
            QCoreApplication first(argc, argv);
            queueProbe();
        }
        queueProbe();  // between applications: waits for the next one
        ok = check(ran == 0 && destroyed == 1, "the first application's block is dropped");
        {
            QCoreApplication second(argc, argv);
            QCoreApplication::processEvents();
            ok = check(ran == 1, "a block queued between applications runs in the next") && ok;
            queueProbe();
            QCoreApplication::processEvents();
            ok = check(ran == 2, "the next application gets wake-ups") && ok;
        }
    } else if (std::strcmp(scenario, "worker-during-exit") == 0) {
        std::atomic<bool> stop{false};
        std::atomic<bool> started{false};
        {
            QCoreApplication app(argc, argv);
            dispatch::globalAsync([&] {
                while (!stop.load()) {
                    dispatch::mainAsync([] {});
                    started.store(true);
                }
            });
            while (!started.load()) {
            }
        }
        stop.store(true);
        dispatch::waitForGlobalQueue();
    } else {
        std::fprintf(stderr, "unknown scenario\n");
        return 2;
    }
    return ok ? 0 : 3;
}
