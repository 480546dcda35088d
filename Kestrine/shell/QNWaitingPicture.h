#pragma once

class QLabel;

// The pictures of the erase sheets' waiting and done views: the device with
// its restart arrows, which turn while the sheet waits for the device.
namespace QNWaitingPicture {

// Puts the waiting picture (with its turning arrows) and the done picture in
// place; either label may be null.
void install(QLabel* waiting, QLabel* done);
void setAnimating(QLabel* imageView, bool on);
bool isAnimating(const QLabel* imageView);

}  // namespace QNWaitingPicture
