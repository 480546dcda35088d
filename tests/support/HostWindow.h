#pragma once

#include "platform/widgets/Window.h"

#include <QList>

// A window to run sheets on, recording the codes they end with. The target
// links platform_widgets itself.
struct HostWindow {
    platform::Window window;
    QList<int> codes;
    platform::SheetHost::Completion recorder() {
        return [this](int code) { codes.append(code); };
    }
};
