#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class WindowController;

// Something that sheets can be laid over: a Window (over its content area,
// below its toolbar) or another sheet's WindowController (over its panel).
//
// Rules:
//  - beginSheet attaches `child`; if a sheet is already shown here, the child
//    waits in line and is shown when the one before it ends.
//  - endSheet(child, code) detaches the child and runs its completion
//    synchronously, before endSheet returns. A child that is not attached
//    here (never begun, already ended, ended elsewhere) makes it a no-op.
//  - When the ending child itself hosts sheets, those end first, innermost
//    first, each with kSheetReturnBack.
//  - After the completion has been called the machinery never touches the
//    child again. If the child is owned by a std::shared_ptr, a strong
//    reference is held across the completion and its last release is
//    deferred to the main queue, so a completion may drop the controller.
//  - A controller destroyed while attached is detached silently (no
//    completion).
//  - A sheet being shown takes the keyboard focus, on its first text field
//    when it has one; when the last sheet ends the focus goes back to the
//    area it covered.
class SheetHost {
public:
    using Completion = std::function<void(int returnCode)>;

    SheetHost();
    virtual ~SheetHost();
    SheetHost(const SheetHost&) = delete;
    SheetHost& operator=(const SheetHost&) = delete;

    void beginSheet(WindowController* child, Completion completion = {});
    void endSheet(WindowController* child, int returnCode);

    // The sheet shown now (nullptr when none); queued ones are not counted.
    WindowController* attachedSheet() const;
    // Shown and queued sheets, in order.
    std::vector<WindowController*> sheets() const;
    bool hasSheet(const WindowController* child) const;

    // The window that keys pressed in `widget` belong to: the innermost sheet
    // shown now that holds it, else its top-level window.
    static QWidget* keyWindowFor(const QWidget* widget);
    // True when `widget` lies under a shown sheet of a host it belongs to
    // (covered content, or a sheet with another sheet over it).
    static bool isCoveredBySheet(const QWidget* widget);

protected:
    // The widget the sheets cover; nullptr when it does not exist yet.
    virtual QWidget* sheetHostArea() = 0;
    // Keeps the sheets above widgets added to the host area later.
    void raiseSheets();
    // Call from the destructor while the host area still exists: sheets
    // are detached silently and their windows handed back to their owners.
    void hostAreaGone();

private:
    friend class WindowController;
    struct Entry {
        WindowController* child;
        Completion completion;
    };
    void showFront();
    void detachSilently(WindowController* child);
    // Takes the entry off the queue, puts its panel away and shows the next
    // sheet; answers the entry's completion, not yet run.
    Completion detach(std::vector<Entry>::iterator it);
    void releaseWindow(WindowController* child);

    std::vector<Entry> entries_;
    QPointer<QWidget> overlay_;
    bool tearingDown_ = false;
};

}  // namespace platform
