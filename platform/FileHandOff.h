#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace platform {

// Where a file handed to the desktop went.
enum class HandOffRoute {
    None, // nowhere: the hand-off failed
    Portal, // the desktop portal (its application chooser for share)
    FileManager, // the file manager, showing the file in its folder
    DefaultApplication, // the desktop's default application for the type, started directly
};

struct HandOffResult {
    bool ok = false;
    HandOffRoute route = HandOffRoute::None;
    QString error; // plain text a user may see, when !ok
};

// Hands a file the app has saved to the user's desktop. Both calls always complete without blocking
// the caller's thread; a service that does not answer fails after the backend's time limit. The path
// is an absolute local path and is passed on as data, never through a command interpreter.
class FileHandOff {
public:
    virtual ~FileHandOff() = default;

    // Offers the file to the user's applications (the system's chooser), or at least shows it in
    // the file manager so the user can take it from there.
    virtual QCoro::Task<HandOffResult> share(QString path) = 0;
    // Opens the file in the default application for its type.
    virtual QCoro::Task<HandOffResult> open(QString path) = 0;
};

using FileHandOffFactory = std::function<std::unique_ptr<FileHandOff>()>;

} // namespace platform
